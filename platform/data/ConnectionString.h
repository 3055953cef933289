// A connection string in the OLE DB text form: ordered "name=value" entries
// separated by ';'. Values may be quoted with '"' or '\'' (a doubled quote
// inside is literal) or, in ODBC attribute lists, with braces ("{...}", "}}"
// literal). render() gives back every untouched entry byte for byte, so
// render(parse(s)) == s for any s; only entries changed through set() or
// remove() are rewritten. Value type.
#pragma once

#include <QString>
#include <vector>

#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT ConnectionString {
public:
    struct Entry {
        QString name;   // as written, outer blanks removed
        QString value;  // unquoted: outer blanks removed; quoted: the inner text, doubled quotes undone
        QChar quote;    // '"', '\'', '{' or null for an unquoted value
    };

    ConnectionString() = default;
    static ConnectionString parse(const QString& text);

    // The value of the first entry whose name equals key without regard to
    // letter case (outer blanks ignored); "" when there is none.
    QString get(const QString& key) const;
    bool contains(const QString& key) const;
    // Replaces the first matching entry's value in place (its name and '=' as
    // written, its quote kept where the value allows it), or appends
    // "key=value" (before a trailing ';' when there is one). A value holding
    // ';', a quote or outer blanks is quoted.
    void set(const QString& key, const QString& value);
    // Removes every matching entry; false when there was none.
    bool remove(const QString& key);
    QString render() const;
    // The entries that hold a '=', in order (segments without one are kept
    // for render() only).
    std::vector<Entry> entries() const;

    // The text form of a value for an entry: as is, or quoted when it holds
    // ';', a quote or outer blanks.
    static QString quoteValue(const QString& value);
    // value in braces, "}" doubled, when it holds ';', '"' or '}', begins
    // with '{' or '\'', or has outer blanks; otherwise value unchanged.
    static QString braceQuote(const QString& value);

private:
    struct Segment {
        QString raw;  // the text between separators, exactly as written
        Entry entry;
        bool named = false;  // raw holds a '='
    };
    static Segment parseSegment(const QString& raw);
    int find(const QString& key) const;

    std::vector<Segment> segments_;  // joined with ';' by render()
};

}  // namespace db
