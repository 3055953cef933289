// The secrets in play, known by value: the places that read a password, a
// typed cookie or an address's user information register its value here, and
// maskPasswords() hides each registered value wherever it stands in a text.
// Thread-safe; it holds values only and never writes them anywhere.
#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT KnownSecrets {
public:
    // Values shorter than this are not registered: a run of one to three
    // characters stands in ordinary text too often to hide it everywhere (the
    // forms maskPasswords recognises still hide it where a key names it).
    static constexpr qsizetype kShortest = 4;

    KnownSecrets();
    ~KnownSecrets();
    KnownSecrets(const KnownSecrets&) = delete;
    KnownSecrets& operator=(const KnownSecrets&) = delete;

    // The registry every text we write is masked with.
    static KnownSecrets& global();

    // Registers a value (once; registering it again changes nothing).
    void add(const QString& value);
    // Registers the password of an address's user information
    // ("http://bob:hunter2@host/" registers "hunter2"), percent escapes
    // undone; an address without one registers nothing.
    void addAddress(const QString& address);
    // The address without the password of its user information, read as
    // addAddress reads it ("http://bob:hunter2@host/" gives
    // "http://bob@host/"); an address without one as given.
    static QString withoutPassword(const QString& address);

    // Every registered value in the text replaced by "****": as written, and
    // as a URL, a form body or an XML text spells it (percent escapes in any
    // case of hex digit, '+' for a blank, character entities), overlapping
    // matches masked as one. Linear in the text and, once built, independent
    // of the number of values; a registration since the last call rebuilds
    // the matcher once, in time linear in the registered values.
    QString mask(const QString& text) const;

private:
    class Matcher;
    std::shared_ptr<const Matcher> matcher() const;

    mutable std::mutex mutex_;
    std::set<QByteArray> values_;  // UTF-8
    mutable std::shared_ptr<const Matcher> matcher_;
    mutable bool dirty_ = false;
};
