// Response header text as the transport hands it over: the header grammar
// (names, repeated lines, elements and their parameters) and the Set-Cookie
// lines that fill the cookie jar; the same text as a request Cookie header.
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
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
        CookieContainer jar;
        jar.LoadFromRequestHeader(input);
        jar.GetRequestHeader();
        jar.Serialize();
    } catch (const Failure&) {
    }
    return 0;
}
