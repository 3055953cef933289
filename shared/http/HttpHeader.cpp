/*
 * Turns a header's value text into shared element objects when they are first asked for.
 */
#include "shared/http/HttpHeader.h"

#include "errors/ExceptionHandler.h"

HttpHeader::HttpHeader() = default;
HttpHeader::~HttpHeader() = default;

const HttpHeader::ElementList& HttpHeader::Elements()
{
    GM_TRY {
        if (!elements_) {
            // Filled apart from elements_, so a throw midway leaves no partial list.
            ElementList list;
            for (const HttpUtility::HeaderElement& e : HttpUtility::ParseHttpHeader(value_))
                list.add(std::make_shared<HttpHeaderElement>(e));
            elements_ = std::move(list);
        }
        return *elements_;
    }
    GM_CATCH("HttpHeader.Elements")
}
