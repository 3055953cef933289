/*
 * Builds the Cookie header text of a request and hands back the kept text when the same cookies
 * match again. header() first drops entries built from another jar state, then finds or gathers
 * the host's entry, then tests the request path against that entry's paths. The gather passed in
 * must fit the host and secure flag, because its result is filed under them.
 */
#include "shared/http/CookieHeaderCache.h"

#include "shared/http/CookieRules.h"

void CookieHeaderCache::clear()
{
    entries_.clear();
    kept_ = false;
}

// Numbers the distinct paths by first appearance, so header() tests each once however many cookies
// share it: /a, /, /a give pathOf 0, 1, 0. Without any expiry endsMs stays unset.
CookieHeaderCache::Entry CookieHeaderCache::entryOf(std::vector<std::shared_ptr<Cookie>> cookies, qint64 nowMs)
{
    Entry entry;
    entry.builtMs = nowMs;
    QHash<QString, qsizetype> pathIndex;
    entry.pathOf.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        auto at = pathIndex.constFind(cookie->path());
        if (at == pathIndex.constEnd()) {
            at = pathIndex.insert(cookie->path(), entry.paths.size());
            entry.paths << cookie->path();
        }
        entry.pathOf.push_back(*at);
        if (const auto& expires = cookie->expiresAt()) {
            const qint64 ms = expires->toMSecsSinceEpoch();
            if (!entry.endsMs || ms < *entry.endsMs)
                entry.endsMs = ms;
        }
    }
    entry.cookies = std::move(cookies);
    return entry;
}

QString CookieHeaderCache::header(const QString& host, bool secure, const QString& path, const QDateTime& now,
                                  quint64 generation, const Gather& gather, bool* typed)
{
    const quint64 edits = Cookie::heldEdits();
    if (!kept_ || generation != generation_ || edits != edits_) {
        entries_.clear();
        kept_ = true;
        generation_ = generation;
        edits_ = edits;
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QString key = (secure ? u's' : u'p') + host;
    auto it = entries_.find(key);
    // An entry holds exactly the cookies not expired from when it was built
    // until its earliest expiry.
    if (it == entries_.end() || nowMs < it->builtMs || (it->endsMs && nowMs >= *it->endsMs)) {
        // Only a new key can exceed the limit; rebuilding a lapsed entry replaces it and leaves
        // the other hosts' entries kept.
        if (it == entries_.end() && entries_.size() >= kMaxHosts)
            entries_.clear();
        it = entries_.insert(key, entryOf(gather(), nowMs));
    }
    Entry& entry = *it;
    // With paths /a and /, a request for /b gives "01", and request paths with the same pattern
    // share one text.
    QByteArray matched(entry.paths.size(), '0');
    for (qsizetype i = 0; i < entry.paths.size(); ++i) {
        if (CookieRules::pathMatches(path, entry.paths[i]))
            matched[i] = '1';
    }
    auto kept = entry.texts.constFind(matched);
    if (kept == entry.texts.constEnd()) {
        Text text;
        for (size_t i = 0; i < entry.cookies.size(); ++i) {
            if (matched[entry.pathOf[i]] == '1') {
                const Cookie& cookie = *entry.cookies[i];
                text.header += cookie.Name() + u'=' + cookie.Value() + QLatin1String("; ");
                text.typed = text.typed || !cookie.site().isEmpty();
            }
        }
        if (entry.texts.size() >= kMaxTexts)
            entry.texts.clear();
        kept = entry.texts.insert(matched, text);
    }
    if (typed)
        *typed = kept->typed;
    return kept->header;
}
