// The address box's history: the typed addresses of the current user,
// "url1".."url25" under the TypedURLs key, most recent first, read through
// the browser options (CIEOptions). Reading skips
// empty values and case-insensitive duplicates (the first spelling stays);
// remembering an address puts it first, drops its duplicates and keeps 25.
// No password is read or written: an address's user information keeps only
// its user name (TypedAddress::withoutPassword).
#pragma once

#include <QString>
#include <QStringList>

namespace AddressHistory {

inline constexpr int kMaxUrls = 25;

QString typedUrlsKey();  // "Software\Microsoft\Internet Explorer\TypedURLs"
// The addresses as the address box lists them.
QStringList read();
// The list after remembering url (pure).
QStringList remembered(const QStringList& current, const QString& url);
// Writes url as the most recent address; write errors are ignored.
void remember(const QString& url);

}  // namespace AddressHistory
