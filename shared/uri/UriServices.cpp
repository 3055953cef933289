#include "shared/uri/UriServices.h"

#include "platform/runtime/Failure.h"
#include "shared/text/TextFilter.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriRefAdapter.h"

std::shared_ptr<IUriRef> UriServices::NewUri() const
{
    return std::make_shared<UriRefAdapter>(std::make_shared<Uri>());
}

ResourceType UriServices::GetResourceType(const QString& text, const IUriRef* base) const
{
    const Uri* baseUri = nullptr;
    try {
        baseUri = UriRefAdapter::uriOf(base);
    } catch (const Failure&) {
        // A base of another kind counts as none; the classifier never raises.
    }
    return HttpUtility::GetResourceType(text, baseUri);
}

void registerUriServices()
{
    TextFilter::setUriServices(std::make_shared<const UriServices>());
}
