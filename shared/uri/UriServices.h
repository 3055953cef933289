// The URI model's services for the text library (TextFilter::GetUrl): new
// addresses and the link classifier, behind the interfaces the text library
// declares. registerUriServices() installs them at start-up.
#pragma once

#include "platform/runtime/Export.h"
#include "shared/text/IUriServices.h"

class GM_EXPORT UriServices : public IUriServices {
public:
    std::shared_ptr<IUriRef> NewUri() const override;
    ResourceType GetResourceType(const QString& text, const IUriRef* base) const override;
};

// Registers UriServices with the text filters; called by KestrovaShared::initialise().
GM_EXPORT void registerUriServices();
