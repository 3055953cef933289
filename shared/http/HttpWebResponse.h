// The result of one HTTP exchange: status, method, headers (one HttpHeader
// per name, repeated lines joined), the cookies the answers set, the body as
// text and as bytes, and the address finally requested. The exchange loads
// the same object after its first answer and again after every follow-up
// send, so it always describes the latest answer; its cookie jar, though,
// accumulates over the loads. ResponseUri is the request's own address
// object, so a later redirect shows through it.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/http/ByteStream.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpStatusType.h"

class BString;
class HttpWebRequest;
class Uri;
namespace http {
class HttpTransport;
}

class GM_EXPORT HttpWebResponse : public IObject {
public:
    static constexpr qint32 kInvalidHeader = qint32(0xAA37DA1Au);

    HttpWebResponse();
    ~HttpWebResponse() override;
    QString typeName() const override { return QStringLiteral("HttpWebResponse"); }

    qint32 StatusCode() const { return statusCode_; }
    const QString& StatusText() const { return statusText_; }
    QString Method() const { return method_.toUpper(); }
    HttpStatusType StatusType() const;
    static HttpStatusType statusTypeOf(qint32 code);

    std::shared_ptr<CookieContainer> Cookies() const { return cookies_; }
    void setCookies(std::shared_ptr<CookieContainer> jar) { cookies_ = std::move(jar); }
    // Header name -> HttpHeader, names compared without case.
    std::shared_ptr<Dictionary> Headers();
    void setHeaders(std::shared_ptr<Dictionary> headers) { headers_ = std::move(headers); }
    // A new stream holding the body bytes, its position at the end.
    std::shared_ptr<ByteStream> BodyStream() const;
    std::shared_ptr<BString> BodyText() const { return bodyText_; }
    std::shared_ptr<Uri> ResponseUri();
    QString HeadersToString();

    // Fills the response from the header text, the transport (may be null:
    // status and body bytes then stay) and the request.
    void Load(const QString& headerText, http::HttpTransport* http, HttpWebRequest& request);

private:
    void ParseHeaders(const QString& headerText);

    qint32 statusCode_ = 0;
    QString statusText_;
    QString method_;
    std::shared_ptr<Dictionary> headers_;  // text compare; items are HttpHeader objects
    std::shared_ptr<CookieContainer> cookies_;
    std::optional<QByteArray> body_;       // none until a transport gave one
    std::shared_ptr<BString> bodyText_;
    std::shared_ptr<Uri> responseUri_;     // the request's RequestUri object itself
};
