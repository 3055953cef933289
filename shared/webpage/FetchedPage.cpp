#include "shared/webpage/FetchedPage.h"

#include "shared/http/ByteStream.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/Uri.h"

FetchedPage FetchedPage::fromResponse(HttpWebResponse& response, const QString& requested)
{
    FetchedPage page;
    if (const auto stream = response.BodyStream()) {
        stream->setPosition(0);
        page.body = stream->read(stream->size());
    }
    if (const auto headers = response.Headers()) {
        const Variant header = headers->value(QStringLiteral("Content-Type"));
        if (const auto h = std::dynamic_pointer_cast<HttpHeader>(header.isObject() ? header.toObject() : nullptr))
            page.contentType = h->Value();
    }
    page.finalUrl = requested;
    if (const auto uri = response.ResponseUri())
        page.finalUrl = uri->ToExternalForm()->ToString();
    return page;
}
