/*
 * Turns the stored address list into a clean one and writes it back. remember() reads the list,
 * has remembered() compute the new order without touching storage, and then rewrites the numbered
 * values, where list index 0 is stored as url1.
 */
#include "editor/shell/AddressHistory.h"

#include "editor/shell/TypedAddress.h"

#include "platform/registry/IniRegistry.h"
#include "shared/env/CIEOptions.h"

namespace AddressHistory {

QString typedUrlsKey() { return QStringLiteral("Software\\Microsoft\\Internet Explorer\\TypedURLs"); }

namespace {

QString valueName(int i) { return QStringLiteral("url%1").arg(i); }

bool containsNoCase(const QStringList& list, const QString& s)
{
    for (const QString& item : list)
        if (item.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

QStringList read()
{
    QStringList out;
    try {
        for (const Variant& v : CIEOptions().GetRecentUrls()) {
            if (v.isEmpty() || v.isNull())
                continue;
            // The password goes before the comparison, so two stored addresses that differ just in
            // their password become one entry.
            const QString text = TypedAddress::withoutPassword(v.toString());
            if (text.isEmpty() || containsNoCase(out, text))
                continue;
            out << text;
        }
    } catch (...) {
    }
    return out;
}

QStringList remembered(const QStringList& current, const QString& url)
{
    // The new address goes in first, so its spelling wins: "b" remembered over {"A", "B"} gives
    // {"b", "A"}.
    QStringList out{TypedAddress::withoutPassword(url)};
    for (const QString& item : current) {
        if (out.size() >= kMaxUrls)
            break;
        if (!item.isEmpty() && !containsNoCase(out, item))
            out << item;
    }
    return out;
}

void remember(const QString& url)
{
    if (url.isEmpty())
        return;
    try {
        const QStringList list = remembered(read(), url);
        IniRegistry reg;
        reg.createKey(RegistryRoot::CurrentUser, typedUrlsKey());
        // The loop covers the full range of slots, not just the list, so stale values are removed:
        // with 3 addresses, url4 to url25 are deleted.
        for (int i = 1; i <= kMaxUrls; ++i) {
            if (i <= list.size())
                reg.setValue(RegistryRoot::CurrentUser, typedUrlsKey(), valueName(i), RegistryValue::sz(list.at(i - 1)));
            else
                reg.deleteValue(RegistryRoot::CurrentUser, typedUrlsKey(), valueName(i));
        }
    } catch (...) {
    }
}

}  // namespace AddressHistory
