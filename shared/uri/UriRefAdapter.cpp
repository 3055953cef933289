#include "shared/uri/UriRefAdapter.h"

#include "platform/runtime/Failure.h"
#include "shared/uri/Uri.h"

UriRefAdapter::UriRefAdapter(std::shared_ptr<Uri> uri) : uri_(std::move(uri))
{
    if (!uri_)
        raiseRuntime(91);
}

UriRefAdapter::~UriRefAdapter() = default;

const Uri* UriRefAdapter::uriOf(const IUriRef* ref)
{
    if (!ref)
        return nullptr;
    const auto* adapter = dynamic_cast<const UriRefAdapter*>(ref);
    if (!adapter)
        raiseRuntime(13);
    return adapter->uri_.get();
}

void UriRefAdapter::Parse(const QString& relUri, const IUriRef* base)
{
    uri_->Parse(relUri, uriOf(base));
}

std::shared_ptr<BString> UriRefAdapter::ToExternalForm() const
{
    return uri_->ToExternalForm();
}
