// The secrets in play, known by value: the places that read a password, a
// typed cookie or an address's user information register its value here
// (an address's through AddressSecrets, which reads it as the address
// reader does), and maskPasswords() hides each registered value wherever it
// stands in a text.
// Thread-safe; it holds values only and never writes them anywhere.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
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
    // Registers, in a text a person typed, the password of every user
    // information wherever it stands, whatever a reader makes of the text:
    // "alice:pw@host/p" read as the scheme "alice", an address typed onto
    // the end of a local path ("/srv/a.htmlalice:pw@host/p"), an address
    // with a scheme. In each run of the text between '/', '?', '#', backslashes
    // and blanks (a blank past the run's first ':' does not end it), user
    // information ends at the run's last '@' and its password starts past
    // the run's first ':'; percent escapes undone. And since a person may
    // type '/', '?', '#' into a password, the text from a ':' in the
    // authority after the first "//" (before any '/', '?', '#', '@') to each later '@' (at most
    // kTypedReadings of them) is known too, with its pieces between those
    // characters. Linear in the text for each reading.
    void addTypedText(const QString& text);
    static constexpr int kTypedReadings = 16;
    // The typed text without those passwords, each with the ':' before it
    // ("/srv/a.htmlalice:pw@host/p" gives "/srv/a.htmlalice@host/p").
    static QString withoutTypedPasswords(const QString& text);

    // Registers a cookie the user typed: its value is hidden where it
    // stands as that cookie's value ("name=value", as a Cookie header or a
    // query spells it), and wherever it stands only when it is long enough
    // to be a token (kTokenLength), so "theme=dark" hides "dark" there and
    // nowhere else.
    void addCookie(const QString& name, const QString& value);
    static constexpr qsizetype kTokenLength = 12;

    // Registers a sentence the system itself writes into its messages (a
    // failure's fixed text): a registered value standing wholly inside it,
    // as written, is one of its words, not a secret, and stays ("The
    // request carries a password or a cookie" keeps "password" where a
    // password is "password"). What a sentence quotes around it is masked
    // as ever.
    void addOwnText(const QString& sentence);

    // Whether a character next to a value makes it part of a longer word: a
    // letter or digit of any script (QChar::isLetterOrNumber), save the
    // letters of scripts written without blanks between words (Han, kana,
    // Thai and their kin), or connector punctuation ('_'), which joins the
    // parts of one word. Other punctuation, blanks and symbols of every
    // script end a word.
    static bool continuesWord(char32_t c);

    // Whether a value is too long and mixed to be a word of any text: at
    // least kDistinctLength characters, a letter among them and a digit,
    // mark or symbol ("hunter2pw", "O'Brien1!"). Such a value is hidden
    // wherever it stands, inside a longer word of any script or as a key
    // too; any other keeps the whole-token rule of mask().
    static bool isDistinctive(const QString& value);
    static constexpr qsizetype kDistinctLength = 8;

    // Every registered value in the text replaced by "****" wherever it
    // stands when it is distinctive (isDistinctive), any other where it stands
    // as a whole token and not as a name: not inside a longer word
    // ("abcd" stays in "abcdefgh", "admin" in "admin_users"), nor as a key
    // followed by its value ("password=x", "{\"password\": x") or an
    // address's scheme ("http://"); next to quotes, brackets, blanks and
    // dashes of any script it is masked ("“hunter2”", "<hunter2>",
    // "hunter2=" with nothing after it), and after a command line's short
    // option glued to it ("-phunter2"). As written, and as a URL, a form
    // body, an XML text, a JSON string or an SQL literal spells it (percent
    // escapes in any case of hex digit, percent-encoded twice, '+' for a
    // blank, character entities, "\u", "\n", "\t", "\r" escapes, an
    // apostrophe doubled or escaped), overlapping matches masked as one. Linear in
    // the text and, at most, in log2 of the number of values; a scan keeps
    // the text's bytes, never a buffer as long as the longest value.
    // Registering is incremental: a value costs amortised O(log n) of its
    // length in building, never a rebuild of every value.
    QString mask(const QString& text) const;
    // What mask() replaces: the spans [from, to) of the text, in order,
    // apart and not touching.
    std::vector<std::pair<qsizetype, qsizetype>> maskedSpans(const QString& text) const;

private:
    struct Pattern {
        QByteArray bytes;         // UTF-8
        std::int32_t maskFrom = 0;  // the bytes masked start here
        bool anywhere = false;      // hidden wherever it stands (isDistinctive)
        bool operator<(const Pattern& o) const
        {
            return bytes != o.bytes ? bytes < o.bytes
                 : maskFrom != o.maskFrom ? maskFrom < o.maskFrom
                                          : anywhere > o.anywhere;
        }
    };
    class Matcher;
    using Levels = std::vector<std::shared_ptr<const Matcher>>;
    void insert(Pattern pattern);
    std::shared_ptr<const Levels> levels() const;

    mutable std::mutex mutex_;
    std::set<std::tuple<QByteArray, std::int32_t, bool>> known_;
    std::shared_ptr<const Levels> levels_;
    std::set<QByteArray> ownTexts_;
    std::shared_ptr<const Matcher> own_;  // over ownTexts_; null: none
};
