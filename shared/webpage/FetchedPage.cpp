#include "shared/webpage/FetchedPage.h"

#include "shared/http/ByteStream.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/Uri.h"

namespace {

// The names HTTP gives its error statuses.
const char* errorStatusName(qint32 status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return nullptr;
    }
}

}  // namespace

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
    page.status = response.StatusCode();
    page.reasonPhrase = response.StatusText();
    return page;
}

QString FetchedPage::errorAnswerText(qint32 status, const QString& reasonPhrase)
{
    if (status < 400)
        return {};
    QString name;
    if (const char* known = errorStatusName(status)) {
        name = QString::fromLatin1(known);
    } else {
        // Control characters would break the line the text is shown on.
        QString phrase = reasonPhrase.left(4 * kMostReasonUnits);
        for (QChar& c : phrase)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = u' ';
        name = phrase.simplified().left(kMostReasonUnits).trimmed();
    }
    QString text = QStringLiteral("The server answered ") + QString::number(status);
    if (!name.isEmpty())
        text += QLatin1Char(' ') + name;
    return text + QLatin1Char('.');
}
