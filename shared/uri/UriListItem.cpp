/*
 * Pairs a link's text with an optional parsed copy, which externalUrl prefers over the text.
 */
#include "shared/uri/UriListItem.h"

#include "shared/uri/Uri.h"

UriListItem::UriListItem() = default;
UriListItem::~UriListItem() = default;

QString UriListItem::typeName() const
{
    return QStringLiteral("UriListItem");
}

void UriListItem::setUrl(const QString& value)
{
    url_ = value;
    // Otherwise externalUrl would still return the previous link.
    uri_.reset();
}

QString UriListItem::externalUrl() const
{
    if (!uri_)
        return url_;
    return uri_->ToExternalForm()->ToString();
}

void UriListItem::keepAddress(const Uri& address)
{
    uri_ = address.cloneUri();
}
