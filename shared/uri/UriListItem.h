// One entry of a link list: the link's unescaped text (url), the address of
// the page it was found on (SrcUrl) and its anchor text (linkText). An entry
// made by UriList::Add also keeps a private copy of the parsed address, so
// that what is fetched, filtered or merged later is the address that was
// added, not a re-parse of its unescaped text.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class Uri;

class GM_EXPORT UriListItem : public IObject {
public:
    UriListItem();
    ~UriListItem() override;
    QString typeName() const override;

    const QString& url() const { return url_; }
    // Also drops the kept address: the entry then stands for this text alone.
    void setUrl(const QString& value);
    const QString& SrcUrl() const { return srcUrl_; }
    void setSrcUrl(const QString& value) { srcUrl_ = value; }
    const QString& linkText() const { return linkText_; }
    void setLinkText(const QString& value) { linkText_ = value; }

    // The escaped form of the kept address (what is fetched and queued);
    // url when there is none.
    QString externalUrl() const;

    // The kept address, or null. Callers never change it.
    const Uri* parsedUri() const { return uri_.get(); }
    // Keeps a copy of `address` (UriList::Add).
    void keepAddress(const Uri& address);

private:
    QString url_;
    QString srcUrl_;
    QString linkText_;
    std::shared_ptr<const Uri> uri_;  // private copy of the added address; null when none
};
