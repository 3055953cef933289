// What the text filters need of the URI model, declared here because the URI
// model links this library and not the other way round. The URI model
// implements both interfaces and registers its services at start-up
// (TextFilter::setUriServices).
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "shared/text/ResourceType.h"

class BString;

// One address of the URI model.
class GM_EXPORT IUriRef {
public:
    virtual ~IUriRef() = default;
    // Clears the address and reads relUri resolved against base (none when
    // null). Throws Failure; the parts read before the failure stay set.
    virtual void Parse(const QString& relUri, const IUriRef* base) = 0;
    // The whole address as text in escaped form. Throws Failure.
    virtual std::shared_ptr<BString> ToExternalForm() const = 0;
};

class GM_EXPORT IUriServices {
public:
    virtual ~IUriServices() = default;
    // A new, empty address.
    virtual std::shared_ptr<IUriRef> NewUri() const = 0;
    // Never throws.
    virtual ResourceType GetResourceType(const QString& text, const IUriRef* base) const = 0;
};
