#include "platform/http/HttpTransport.h"

#include "platform/http/CurlHttpTransport.h"

namespace http {

HttpTransport::~HttpTransport() = default;

namespace {

std::function<std::shared_ptr<HttpTransport>()>& factory()
{
    thread_local std::function<std::shared_ptr<HttpTransport>()> f;
    return f;
}

}  // namespace

std::shared_ptr<HttpTransport> createTransport()
{
    if (factory())
        return factory()();
    return std::make_shared<CurlHttpTransport>();
}

void setTransportFactory(std::function<std::shared_ptr<HttpTransport>()> f) { factory() = std::move(f); }

}  // namespace http
