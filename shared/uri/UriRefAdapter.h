// The URI model as the text filters see it: an IUriRef over one Uri, so the
// text library reaches Uri without linking this one. Holds its Uri by
// std::shared_ptr.
#pragma once

#include <memory>

#include "platform/runtime/Export.h"
#include "shared/text/IUriServices.h"

class Uri;

class GM_EXPORT UriRefAdapter : public IUriRef {
public:
    explicit UriRefAdapter(std::shared_ptr<Uri> uri);
    ~UriRefAdapter() override;

    // base must be null or a UriRefAdapter (another IUriRef raises 13).
    void Parse(const QString& relUri, const IUriRef* base) override;
    std::shared_ptr<BString> ToExternalForm() const override;

    const std::shared_ptr<Uri>& uri() const { return uri_; }
    // The Uri behind ref; null for null, 13 for an IUriRef of another kind.
    static const Uri* uriOf(const IUriRef* ref);

private:
    std::shared_ptr<Uri> uri_;  // never null
};
