#include "shared/http/HttpWebResponse.h"

#include "errors/ExceptionHandler.h"
#include "platform/http/HttpTransport.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"

namespace {

std::shared_ptr<Dictionary> newHeaderDictionary()
{
    auto d = std::make_shared<Dictionary>();
    d->setCompareMode(rt::CompareMethod::Text);
    return d;
}

}  // namespace

HttpWebResponse::HttpWebResponse()
    : headers_(newHeaderDictionary()), cookies_(std::make_shared<CookieContainer>()),
      bodyText_(BString::create(QString()))
{
}

HttpWebResponse::~HttpWebResponse() = default;

HttpStatusType HttpWebResponse::statusTypeOf(qint32 c)
{
    if (c >= 100 && c <= 199)
        return HttpStatusType::Informational;
    if (c >= 200 && c <= 299)
        return HttpStatusType::Successful;
    if (c >= 300 && c <= 399)
        return HttpStatusType::Redirect;
    if (c >= 400 && c <= 499)
        return HttpStatusType::ClientError;
    if (c >= 500 && c <= 599)
        return HttpStatusType::ServerError;
    return HttpStatusType::None;
}

HttpStatusType HttpWebResponse::StatusType() const { return statusTypeOf(statusCode_); }

std::shared_ptr<Dictionary> HttpWebResponse::Headers()
{
    if (!headers_)
        headers_ = std::make_shared<Dictionary>();
    return headers_;
}

std::shared_ptr<ByteStream> HttpWebResponse::BodyStream() const
{
    GM_TRY {
        auto stream = std::make_shared<ByteStream>();
        if (body_)
            stream->write(*body_);
        return stream;
    }
    GM_CATCH("HttpWebResponse.BodyStream")
}

std::shared_ptr<Uri> HttpWebResponse::ResponseUri()
{
    if (!responseUri_)
        responseUri_ = std::make_shared<Uri>();
    return responseUri_;
}

QString HttpWebResponse::HeadersToString()
{
    QString text;
    for (const Variant& item : Headers()->items()) {
        if (auto header = std::dynamic_pointer_cast<HttpHeader>(item.toObject()))
            text += header->Name() + QLatin1String(" : ") + header->Value() + QLatin1String("\r\n");
    }
    return text;
}

void HttpWebResponse::ParseHeaders(const QString& headerText)
{
    GM_TRY {
        for (const QString& line : headerText.split(QStringLiteral("\r\n"))) {
            if (line.isEmpty())
                continue;
            qsizetype p = line.indexOf(u':');
            if (p < 0)
                p = line.indexOf(u' ');
            if (p < 0) {
                throw Failure(kInvalidHeader, QStringLiteral("HttpWebResponse.ParseHeaders"),
                              QStringLiteral("Invalid header format encountered in: ") + line);
            }
            auto header = std::make_shared<HttpHeader>();
            header->setName(rt::Trim(line.left(p)));
            const QString value = rt::Trim(line.mid(p + 1));
            header->setValue(value);
            QStringList lines{value};
            if (headers_->exists(header->Name())) {
                const auto held = std::dynamic_pointer_cast<HttpHeader>(headers_->value(header->Name()).toObject());
                if (held) {
                    header->setValue(held->Value() + QLatin1String(", ") + value);
                    lines = held->lineValues() + lines;
                }
            }
            header->setLineValues(lines);
            // setItem keeps the key (and place) of the first line with this name.
            headers_->setItem(header->Name(), Variant(header));
        }
    }
    GM_CATCH("HttpWebResponse.ParseHeaders(headerText)", headerText)
}

void HttpWebResponse::Load(const QString& headerText, http::HttpTransport* http, HttpWebRequest& request)
{
    GM_TRY {
        responseUri_ = request.RequestUri();
        method_ = request.Method();
        headers_ = newHeaderDictionary();
        ParseHeaders(headerText);
        cookies_->LoadFromResponseHeaders(headers_, *request.RequestUri());
        bodyText_ = BString::create(QString());
        if (!http)
            return;
        // Each read on its own: one that fails leaves its field as it was.
        try {
            bodyText_->setValue(http->responseText());
        } catch (...) {
        }
        try {
            body_ = http->responseBody();
        } catch (...) {
        }
        try {
            statusCode_ = http->status();
        } catch (...) {
        }
        try {
            statusText_ = http->statusText();
        } catch (...) {
        }
    }
    GM_CATCH("HttpWebResponse.Load(headerText,http,request)", headerText, QStringLiteral("{HttpTransport}"),
             QStringLiteral("{HttpWebRequest}"))
}
