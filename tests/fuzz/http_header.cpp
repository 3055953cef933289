// Response header text as the transport hands it over: the header grammar
// (names, repeated lines, elements and their parameters) and the Set-Cookie
// lines that fill the cookie jar, stored for an address (over https, then
// over plain http, read and merged) and matched against others; the same text as a request Cookie header, as a cookie date, as a
// host to put in canonical form and as a jar's stored text; and each raw
// line as the transport reads a header line's bytes.
#include "platform/http/CurlHttpTransport.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/Uri.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    for (const QByteArray& line : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n'))
        http::headerLineText(line);
    try {
        HttpWebRequest request;
        HttpWebResponse response;
        response.Load(input, nullptr, request);
        response.HeadersToString();
        const std::shared_ptr<Dictionary> headers = response.Headers();
        for (qsizetype i = 0; i < headers->count(); ++i) {
            const auto header = std::dynamic_pointer_cast<HttpHeader>(headers->itemAt(i).toObject());
            if (header)
                header->Elements();
        }
        response.Cookies()->GetRequestHeader();
    } catch (const Failure&) {
    }
    try {
        HttpWebRequest request;
        request.RequestUri()->Parse(QStringLiteral("https://www.shop.example/a/b"));
        HttpWebResponse response;
        response.Load(input, nullptr, request);
        Uri other;
        other.Parse(QStringLiteral("http://api.shop.example/a/b/c"));
        response.Cookies()->GetRequestHeader(*request.RequestUri());
        response.Cookies()->GetRequestHeader(other);
        // The same answer over plain http, read into the jar the https one
        // filled and merged into a client's jar after it.
        HttpWebRequest plain;
        plain.RequestUri()->Parse(QStringLiteral("http://www.shop.example/a/b"));
        HttpWebResponse plainResponse;
        plainResponse.Load(input, nullptr, plain);
        CookieContainer client;
        client.MergeFrom(*response.Cookies());
        client.MergeFrom(*plainResponse.Cookies());
        client.GetRequestHeader(*request.RequestUri());
        response.Cookies()->LoadFromResponseHeaders(plainResponse.Headers(), *plain.RequestUri());
        response.Cookies()->GetRequestHeader(*request.RequestUri());
        CookieRules::parseDate(input);
    } catch (const Failure&) {
    }
    try {
        CookieContainer jar;
        jar.LoadFromRequestHeader(input);
        jar.GetRequestHeader();
        Uri here;
        here.Parse(QStringLiteral("http://127.0.0.1/x"));
        jar.PlaceUnplaced(here);
        jar.GetRequestHeader(here);
        jar.Serialize();
    } catch (const Failure&) {
    }
    try {
        CookieRules::canonicalHost(input);
        CookieContainer jar;
        jar.Deserialize(input);
        jar.PlaceUnplaced(QStringList{QStringLiteral("http://127.0.0.1:80"), input});
        Uri here;
        here.Parse(QStringLiteral("http://127.0.0.1/x"));
        jar.GetRequestHeader(here);
        CookieContainer back;
        back.Deserialize(jar.Serialize());
    } catch (const Failure&) {
    }
    return 0;
}
