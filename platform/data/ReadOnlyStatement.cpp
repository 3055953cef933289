#include "platform/data/ReadOnlyStatement.h"

#include <QSet>
#include <vector>

namespace db {

namespace {

struct Token {
    enum class Kind { Word, Symbol, Other } kind;
    QString text;  // a word upper-cased; a symbol as written; empty for strings, quoted names, variables
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

// The tokens of sql as the server reads it: blanks and comments dropped,
// the code of an executable comment kept, strings and quoted names one
// token each. backslashEscapes: a backslash in a string escapes the next
// character (the server's default; NO_BACKSLASH_ESCAPES turns it off).
// Every step moves i forward by at least one unit.
std::vector<Token> tokensOf(const QString& sql, bool backslashEscapes)
{
    std::vector<Token> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    bool inExecutable = false;  // inside /*! ... */, whose text is code
    const auto skipQuoted = [&](QChar quote, bool escapes) {
        ++i;  // the opening quote
        while (i < n) {
            const QChar c = sql[i];
            if (escapes && c == u'\\') {
                i += 2;
            } else if (c == quote) {
                if (i + 1 < n && sql[i + 1] == quote) {
                    i += 2;
                } else {
                    ++i;
                    return;
                }
            } else {
                ++i;
            }
        }
        i = n;
    };
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c.isSpace() || c.unicode() < 0x20) {
            ++i;
        } else if (c == u'#' || (c == u'-' && next == u'-' && (i + 2 >= n || sql[i + 2].unicode() <= 0x20))) {
            // To the end of the line; ending it at CR as well shows the
            // check more code than the server sees, never less.
            while (i < n && sql[i] != u'\n' && sql[i] != u'\r')
                ++i;
        } else if (c == u'/' && next == u'*') {
            const bool mariaDb = i + 3 < n && sql[i + 2] == u'M' && sql[i + 3] == u'!';
            if ((i + 2 < n && sql[i + 2] == u'!') || mariaDb) {
                i += mariaDb ? 4 : 3;
                while (i < n && sql[i].isDigit())
                    ++i;  // the server version it asks for: taken as met
                inExecutable = true;
            } else {
                const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            }
        } else if (c == u'*' && next == u'/' && inExecutable) {
            i += 2;
            inExecutable = false;
        } else if (c == u'\'' || c == u'"') {
            skipQuoted(c, backslashEscapes);
            out.push_back({Token::Kind::Other, {}});
        } else if (c == u'`') {
            skipQuoted(c, false);
            out.push_back({Token::Kind::Other, {}});
        } else if (c == u'@') {
            ++i;
            if (i < n && sql[i] == u'@')
                ++i;
            if (i < n && (sql[i] == u'\'' || sql[i] == u'"' || sql[i] == u'`'))
                skipQuoted(sql[i], sql[i] != u'`' && backslashEscapes);
            else
                while (i < n && (isWordChar(sql[i]) || sql[i] == u'.'))
                    ++i;
            out.push_back({Token::Kind::Other, {}});
        } else if (c == u':' && next == u'=') {
            i += 2;
            out.push_back({Token::Kind::Symbol, QStringLiteral(":=")});
        } else if (isWordChar(c)) {
            const qsizetype start = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
            out.push_back({Token::Kind::Word, sql.mid(start, i - start).toUpper()});
        } else {
            ++i;
            out.push_back({Token::Kind::Symbol, QString(c)});
        }
    }
    return out;
}

bool isWord(const std::vector<Token>& t, size_t i, const char* word)
{
    return i < t.size() && t[i].kind == Token::Kind::Word && t[i].text == QLatin1String(word);
}

bool isSymbol(const std::vector<Token>& t, size_t i, const char* symbol)
{
    return i < t.size() && t[i].kind == Token::Kind::Symbol && t[i].text == QLatin1String(symbol);
}

QString refusalIn(const std::vector<Token>& t)
{
    // Statements that only read.
    static const QSet<QString> reads{QStringLiteral("SELECT"),   QStringLiteral("WITH"),    QStringLiteral("VALUES"),
                                     QStringLiteral("TABLE"),    QStringLiteral("SHOW"),    QStringLiteral("DESCRIBE"),
                                     QStringLiteral("DESC"),     QStringLiteral("EXPLAIN"), QStringLiteral("HELP")};
    // Words that make a read write rows or lock them, unless they call a
    // function (INSERT(), REPLACE()).
    static const QSet<QString> changes{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                       QStringLiteral("REPLACE"), QStringLiteral("LOCK")};
    // Functions that take or free a lock, move a sequence, wait on
    // replication or read a server file.
    static const QSet<QString> functions{
        QStringLiteral("GET_LOCK"),         QStringLiteral("RELEASE_LOCK"),     QStringLiteral("RELEASE_ALL_LOCKS"),
        QStringLiteral("NEXTVAL"),          QStringLiteral("SETVAL"),           QStringLiteral("LOAD_FILE"),
        QStringLiteral("MASTER_POS_WAIT"),  QStringLiteral("MASTER_GTID_WAIT"), QStringLiteral("SOURCE_POS_WAIT"),
        QStringLiteral("WAIT_FOR_EXECUTED_GTID_SET"), QStringLiteral("WAIT_UNTIL_SQL_THREAD_AFTER_GTIDS")};
    size_t first = 0;
    while (isSymbol(t, first, "("))
        ++first;
    if (first >= t.size())
        return {};  // nothing to run
    if (t[first].kind != Token::Kind::Word || !reads.contains(t[first].text))
        return t[first].kind == Token::Kind::Word ? t[first].text : QStringLiteral("a statement that is no read");
    for (size_t i = first; i < t.size(); ++i) {
        const Token& k = t[i];
        if (k.kind == Token::Kind::Symbol) {
            if (k.text == u":=")
                return k.text;
            if (k.text == u";") {
                size_t j = i + 1;
                while (isSymbol(t, j, ";"))
                    ++j;
                if (j < t.size())
                    return QStringLiteral("a second statement");
            }
            continue;
        }
        if (k.kind != Token::Kind::Word)
            continue;
        const bool call = isSymbol(t, i + 1, "(");
        if (k.text == u"INTO")
            return k.text;
        if (!call && changes.contains(k.text))
            return k.text;
        if (call && functions.contains(k.text))
            return k.text + QStringLiteral("()");
        if (k.text == u"FOR" && isWord(t, i + 1, "SHARE"))
            return QStringLiteral("FOR SHARE");
        if (k.text == u"NEXT" && isWord(t, i + 1, "VALUE"))
            return QStringLiteral("NEXT VALUE FOR");
    }
    return {};
}

}  // namespace

QString ReadOnlyStatement::mySqlRefusal(const QString& sql)
{
    // Read with and without backslash escapes: a quote the server takes as
    // a string's end under one mode hides code from a reading in the other.
    QString refused = refusalIn(tokensOf(sql, true));
    if (refused.isEmpty())
        refused = refusalIn(tokensOf(sql, false));
    return refused;
}

}  // namespace db
