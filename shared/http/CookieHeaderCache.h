// The Cookie headers a jar has built, kept for the jar (CookieContainer)
// alone: one entry per host and kind of scheme (secure or not), holding the
// host's cookies in the order they go out, and the header text for each set
// of cookie paths a request's path has matched. Everything kept goes when the
// jar's generation or the count of in-place edits of held cookies
// (Cookie::heldEdits) moves, and an entry goes once the clock reaches the
// earliest expiry of its cookies (or runs back before it was built), so a
// header is always what building it anew would give.
//
// Limits: at most kMaxHosts entries and kMaxTexts texts per entry are kept
// (past either, those kept go), so the memory kept stays within a fixed
// number of headers whatever the hosts and paths requested.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/http/Cookie.h"

class CookieHeaderCache {
public:
    static constexpr qsizetype kMaxHosts = 64;
    static constexpr qsizetype kMaxTexts = 16;

    // The cookies of a host a request may carry at `now`, whatever its path:
    // none expired, Secure ones only for a secure request, longer paths
    // first, then in the jar's order.
    using Gather = std::function<std::vector<std::shared_ptr<Cookie>>()>;

    // The Cookie header of a request to host (its site, "scheme://host:port"
    // with the host in canonical form, where the jar holds cookies bound to
    // one site) and path at now, for a jar in state `generation`: the
    // cookies gather() gives whose path matches, as "name=value; " each.
    // *typed (when given) says whether it holds a cookie a user typed.
    QString header(const QString& host, bool secure, const QString& path, const QDateTime& now,
                   quint64 generation, const Gather& gather, bool* typed = nullptr);
    void clear();

private:
    struct Text {
        QString header;
        bool typed = false;  // holds a cookie a user typed (Cookie::site)
    };
    struct Entry {
        std::vector<std::shared_ptr<Cookie>> cookies;  // in the order they go out
        std::vector<qsizetype> pathOf;                 // each cookie's index in paths
        QStringList paths;                             // the cookies' paths, each once
        qint64 builtMs = 0;
        std::optional<qint64> endsMs;                  // the earliest expiry among cookies
        QHash<QByteArray, Text> texts;                 // which paths match ('1' each) -> header
    };
    static Entry entryOf(std::vector<std::shared_ptr<Cookie>> cookies, qint64 nowMs);

    QHash<QString, Entry> entries_;  // 's' or 'p' and the host -> its entry
    bool kept_ = false;              // whether generation_ and edits_ say what entries_ was built from
    quint64 generation_ = 0;
    quint64 edits_ = 0;
};
