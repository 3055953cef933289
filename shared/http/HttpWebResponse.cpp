/*
 * Turns a transport's answer into an object callers can keep: Load takes address and method from
 * the request, builds a fresh header table from the header text, feeds the cookie jar from that
 * table, then copies body and status out of the transport. The headers have to be parsed before
 * the jar is loaded, since the cookies are read from them. A newly made response already answers
 * with empty objects rather than null, and with status 0.
 */
#include "shared/http/HttpWebResponse.h"

#include "errors/ExceptionHandler.h"
#include "platform/http/HttpTransport.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"

#include <QHash>
#include <vector>

namespace {

// Text compare makes Content-Type and content-type one key; the mode is set while the table is
// still empty.
std::shared_ptr<Dictionary> newHeaderDictionary()
{
    auto d = std::make_shared<Dictionary>();
    d->setCompareMode(rt::CompareMethod::Text);
    return d;
}

}  // namespace

// The jar made here is the one each Load adds to until setCookies replaces it; Load uses it
// unchecked, so a replacement must not be null.
HttpWebResponse::HttpWebResponse()
    : headers_(newHeaderDictionary()), cookies_(std::make_shared<CookieContainer>()),
      bodyText_(BString::create(QString()))
{
}

HttpWebResponse::~HttpWebResponse() = default;

// Sorts by hundreds: 204 is Successful, 404 is ClientError. Codes outside 100 to 599 give None,
// among them the 0 held before a load and HttpWebRequest::kNoResponse (700).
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
    // With no body yet the stream is empty, not null. Each call fills its own stream, so reading
    // or moving one does not disturb another.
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
    // Before a load, an empty address is made and kept, so repeated calls give the same object;
    // Load then puts the request's in its place.
    if (!responseUri_)
        responseUri_ = std::make_shared<Uri>();
    return responseUri_;
}

QString HttpWebResponse::HeadersToString()
{
    QString text;
    // Items that are not HttpHeader objects are passed over. Lines of one name come out as a
    // single line, their values already joined.
    for (const Variant& item : Headers()->items()) {
        if (auto header = std::dynamic_pointer_cast<HttpHeader>(item.toObject()))
            text += header->Name() + QLatin1String(" : ") + header->Value() + QLatin1String("\r\n");
    }
    return text;
}

namespace {

// Without the blanks (U+0020 only) at either end.
QStringView trimBlanks(QStringView text)
{
    // Text of blanks alone ends with begin == end, an empty view; a tab stays.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

void HttpWebResponse::ParseHeaders(const QString& headerText)
{
    GM_TRY {
        // Lines of one name are gathered first and each header is built once,
        // so n repeated lines cost n, not n squared. Each line costs one new
        // string, its value.
        struct Gathered {
            // Both names are views into headerText, valid only during the call, so store() copies
            // them. "Set-Cookie: a" then "set-cookie: b" gives key Set-Cookie and header name
            // set-cookie.
            QStringView key;   // the name as its first line spelt it: the dictionary's key
            QStringView name;  // as its last line spelt it
            QStringList lines;
        };
        std::vector<Gathered> gathered;
        QHash<QString, size_t> byName;  // case-folded name -> gathered index
        size_t lastUsed = 0;
        // The headers read so far are the dictionary's also when a later
        // line fails.
        const auto store = [&] {
            for (const Gathered& g : gathered) {
                auto header = std::make_shared<HttpHeader>();
                header->setName(g.name.toString());
                // The separate lines are kept beside the joined value because a comma can also
                // stand inside one value, as in a cookie's Expires date.
                header->setValue(g.lines.join(QLatin1String(", ")));
                header->setLineValues(g.lines);
                const QString key = g.key.toString();
                // An entry the table already holds under this key is replaced, not extended.
                if (headers_->exists(key))
                    headers_->setItem(key, Variant(header));
                else
                    headers_->add(key, Variant(header));
            }
        };
        const QStringView text(headerText);
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype end = headerText.indexOf(QLatin1String("\r\n"), from);
            if (end < 0)
                end = text.size();
            const QStringView line = text.mid(from, end - from);
            from = end + 2;  // past the line and its CR LF: each turn moves on
            if (line.isEmpty())
                continue;
            qsizetype p = line.indexOf(u':');
            if (p < 0)
                p = line.indexOf(u' ');
            if (p < 0) {
                store();
                throw Failure(kInvalidHeader, QStringLiteral("HttpWebResponse.ParseHeaders"),
                              QStringLiteral("Invalid header format encountered in: ") + line.toString());
            }
            const QStringView name = trimBlanks(line.left(p));
            const QString value = trimBlanks(line.mid(p + 1)).toString();
            // A run of lines with the same name is matched here without building a folded key or
            // searching the hash.
            if (!gathered.empty() && gathered[lastUsed].key.compare(name, Qt::CaseInsensitive) == 0) {
                gathered[lastUsed].name = name;
                gathered[lastUsed].lines << value;
                continue;
            }
            const QString folded = name.toString().toCaseFolded();
            const auto at = byName.constFind(folded);
            if (at == byName.constEnd()) {
                lastUsed = gathered.size();
                byName.insert(folded, lastUsed);
                gathered.push_back(Gathered{name, name, QStringList{value}});
            } else {
                lastUsed = *at;
                gathered[lastUsed].name = name;
                gathered[lastUsed].lines << value;
            }
        }
        store();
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
