/*
 * Translates a small subset of T-SQL into statements SQLite understands and runs them. Text goes
 * through tokenize() and stripPrefixes(), and Parser then builds one Statement for each statement
 * it recognises; run() executes these in order and carries the variables between them. The parser
 * works by permission: a token or form it does not expect ends in refuse(), so new syntax has to
 * be added on purpose. Variables live for one batch, both while translating and while running.
 */
#include "platform/transform/TsqlAdapter.h"

#include <QSet>
#include <QStringList>

#include "platform/data/ScriptRunner.h"
#include "platform/transform/TransformErrors.h"

namespace transform {

namespace {

// Name and QuotedName stay apart because a bracketed word is never a keyword: [FROM] is a name,
// FROM is not.
enum class Tok { Name, QuotedName, String, Var, Param, Number, Punct };

struct Token {
    Tok kind;
    QString text;  // names without brackets, strings without quotes, punctuation as written
    QString upper() const { return text.toUpper(); }
    bool is(const char* word) const { return (kind == Tok::Name) && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }
    bool punct(const char* p) const { return kind == Tok::Punct && text == QLatin1String(p); }
};

// Statements need no separator, so these words are what marks the start of the next one.
const QSet<QString>& statementStarts()
{
    static const QSet<QString> s{"DELETE", "DROP", "CREATE", "DECLARE", "SELECT", "IF"};
    return s;
}

// Keywords that may appear in a passed-through DELETE or SELECT.
const QSet<QString>& passKeywords()
{
    static const QSet<QString> s{"SELECT", "DISTINCT", "FROM", "INNER", "JOIN", "ON", "WHERE", "AND", "IN", "DELETE"};
    return s;
}

// Words that are never names: anything that could change what a passed
// statement does.
const QSet<QString>& reserved()
{
    // isNameTok() rejects these when they are not in brackets. A new keyword the parser accepts
    // should be listed here or in passKeywords(), or it could pass as a table or column name.
    static const QSet<QString> s{
        "ALTER", "AS", "ATTACH", "BEGIN", "BY", "CASE", "COMMIT", "CROSS", "DETACH", "ELSE", "END", "EXCEPT",
        "EXEC", "EXECUTE", "EXISTS", "FULL", "GROUP", "HAVING", "INSERT", "INTERSECT", "INTO", "IS", "LEFT",
        "LIKE", "LIMIT", "NOT", "NULL", "OFFSET", "OR", "ORDER", "OUTER", "PRAGMA", "REPLACE", "RIGHT",
        "ROLLBACK", "SET", "THEN", "TOP", "TRUNCATE", "UNION", "UPDATE", "USING", "VACUUM", "VALUES", "WHEN",
        "WITH", "GO", "IF", "DROP", "CREATE", "DECLARE", "TABLE", "COLLATE", "GLOB", "MATCH", "REGEXP", "ESCAPE",
        "CAST", "BETWEEN"};
    return s;
}

// Quotes just the first line, at most 80 characters of it. Trimming comes first so that leading
// blank lines do not leave the message empty.
[[noreturn]] void refuse(const QString& text)
{
    QString first = text.trimmed().section(QLatin1Char('\n'), 0, 0);
    first.remove(QLatin1Char('\r'));
    err::raise(err::kStatementNotSupported, QStringLiteral("The SQL statement is not supported: ") + first.left(80));
}

// Splits s into tokens and drops white space and "--" comments. The text in whole is used for the
// error message alone; it differs from s when guard() tokenizes the inside of a string.
std::vector<Token> tokenize(const QString& s, const QString& whole)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // "#" and "$" count as word characters, so a name such as #tmp stays one token.
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('$'); };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = s.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                refuse(whole);
            out.push_back({Tok::QuotedName, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == QLatin1Char('\'') || ((c == QLatin1Char('N') || c == QLatin1Char('n')) && i + 1 < n && s[i + 1] == QLatin1Char('\''))) {
            // The N prefix is tested before plain words, or N'x' would give a name N followed by a
            // string. A doubled quote stands for one: 'it''s' yields it's.
            qsizetype j = (c == QLatin1Char('\'')) ? i + 1 : i + 2;
            QString text;
            for (;;) {
                if (j >= n)
                    refuse(whole);
                if (s[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && s[j + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            out.push_back({Tok::String, text});
            i = j + 1;
        } else if (c == QLatin1Char('@')) {
            qsizetype j = i + 1;
            while (j < n && isWord(s[j]))
                ++j;
            if (j == i + 1)
                refuse(whole);
            // Stored in upper case with its "@", so that @id and @ID are the same key in the
            // declared set and in the bindings. A lone "@" and an "@@" name are refused above.
            out.push_back({Tok::Var, s.mid(i, j - i).toUpper()});
            i = j;
        } else if (c.isDigit()) {
            // Has to precede the word branch, because isWord() accepts digits as well. A name
            // therefore cannot begin with one: 2a gives the number 2 and the name a.
            qsizetype j = i;
            while (j < n && s[j].isDigit())
                ++j;
            out.push_back({Tok::Number, s.mid(i, j - i)});
            i = j;
        } else if (isWord(c)) {
            qsizetype j = i;
            while (j < n && isWord(s[j]))
                ++j;
            out.push_back({Tok::Name, s.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('?')) {
            out.push_back({Tok::Param, QStringLiteral("?")});
            ++i;
        } else if (c == QLatin1Char('<') && i + 1 < n && s[i + 1] == QLatin1Char('>')) {
            // Kept as one token, since passThrough() accepts "<>" but not a single "<" or ">".
            out.push_back({Tok::Punct, QStringLiteral("<>")});
            i += 2;
        } else {
            // Unknown characters are not rejected here; the parser refuses those it has no use
            // for, a semicolon among them.
            out.push_back({Tok::Punct, QString(c)});
            ++i;
        }
    }
    return out;
}

bool isNameTok(const Token& t)
{
    return t.kind == Tok::QuotedName || (t.kind == Tok::Name && !reserved().contains(t.upper()) && !passKeywords().contains(t.upper()));
}

QString quoted(const QString& name)
{
    QString q = name;
    // A quote inside the name is doubled, so the name cannot end its own quoting: a"b becomes
    // "a""b".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

TsqlAdapter::TsqlAdapter(QString catalog) : catalog_(std::move(catalog)) {}

namespace {

// Removes owner prefixes in place: "[cat].[dbo].", "[dbo].", "dbo.", and a
// "." that follows no name.
void stripPrefixes(std::vector<Token>& t, const QString& catalog, const QString& whole)
{
    std::vector<Token> out;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool nameHere = t[i].kind == Tok::Name || t[i].kind == Tok::QuotedName;
        // Tried before the two-part form, because the catalog has to be checked. In
        // [Sales].[dbo].[T] the name is token 4: i moves on by 3, the loop adds 1, and T is looked
        // at next. A catalog other than this adapter's is refused, as the statement would mean
        // another database.
        if (nameHere && i + 4 < t.size() + 0 && t[i + 1].punct(".") && (t[i + 2].kind == Tok::Name || t[i + 2].kind == Tok::QuotedName)
            && t[i + 2].text.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 && t[i + 3].punct(".")) {
            if (t[i].text.compare(catalog, Qt::CaseInsensitive) != 0)
                refuse(whole);
            i += 3;
            continue;
        }
        if (nameHere && t[i].text.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 && i + 2 < t.size() && t[i + 1].punct(".")) {
            ++i;
            continue;
        }
        if (t[i].punct(".")) {
            // Judged by what has been kept so far, so the dot in T.Col survives.
            const bool afterName = !out.empty() && (out.back().kind == Tok::QuotedName || isNameTok(out.back()));
            if (!afterName)
                continue;
        }
        out.push_back(t[i]);
    }
    t = std::move(out);
}

class Parser {
public:
    // Keeps references to whole and declared, so both must outlive the parser. The position p_
    // only moves forward.
    Parser(std::vector<Token> toks, const QString& whole, QSet<QString>& declared)
        : t_(std::move(toks)), whole_(whole), declared_(declared) {}

    std::vector<TsqlAdapter::Statement> all()
    {
        std::vector<TsqlAdapter::Statement> out;
        while (p_ < t_.size())
            out.push_back(statement());
        return out;
    }

    // One passed-through SELECT (a pump source).
    TsqlAdapter::Statement query()
    {
        if (p_ >= t_.size() || !t_[p_].is("SELECT"))
            refuse(whole_);
        TsqlAdapter::Statement s = passThrough(TsqlAdapter::Statement::Kind::Query);
        // passThrough() stops where another statement begins, so tokens left over mean the source
        // held more than one SELECT.
        if (p_ != t_.size())
            refuse(whole_);
        return s;
    }

private:
    const Token& peek(size_t k = 0) const
    {
        // Running off the end is refused here, which spares the expect functions and most callers
        // a check of their own. Optional parts have to ask atEnd() first.
        if (p_ + k >= t_.size())
            refuse(whole_);
        return t_[p_ + k];
    }
    bool atEnd() const { return p_ >= t_.size(); }
    void expectWord(const char* w)
    {
        if (!peek().is(w))
            refuse(whole_);
        ++p_;
    }
    void expectPunct(const char* c)
    {
        if (!peek().punct(c))
            refuse(whole_);
        ++p_;
    }
    QString name()
    {
        const Token& k = peek();
        if (!isNameTok(k))
            refuse(whole_);
        ++p_;
        return k.text;
    }
    bool atStatementStart() const
    {
        return !atEnd() && t_[p_].kind == Tok::Name && statementStarts().contains(t_[p_].upper());
    }

    TsqlAdapter::Statement statement()
    {
        const Token& k = peek();
        if (k.is("IF"))
            return guard();
        if (k.is("DROP")) {
            ++p_;
            expectWord("TABLE");
            // IF EXISTS makes dropping a table that is absent a step without effect instead of an
            // error.
            return {TsqlAdapter::Statement::Kind::Run, QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name()), {}, {}, 0};
        }
        if (k.is("CREATE"))
            return create();
        if (k.is("DECLARE")) {
            ++p_;
            if (peek().kind != Tok::Var)
                refuse(whole_);
            const QString var = peek().text;
            ++p_;
            // The type is checked and then dropped, since values are bound as they are. One
            // DECLARE takes one variable; a comma after it is refused.
            type();
            declared_.insert(var);
            return {TsqlAdapter::Statement::Kind::Declare, QString(), var, {}, 0};
        }
        // Must be tested before the plain SELECT. passThrough() would take SELECT @V = Col FROM T
        // for a comparison with a bound value, and the variable would never be set.
        if (k.is("SELECT") && p_ + 1 < t_.size() && t_[p_ + 1].kind == Tok::Var && p_ + 2 < t_.size() && t_[p_ + 2].punct("="))
            return assign();
        if (k.is("SELECT"))
            return passThrough(TsqlAdapter::Statement::Kind::Query);
        if (k.is("DELETE"))
            return passThrough(TsqlAdapter::Statement::Kind::Run);
        refuse(whole_);
    }

    // IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[T]') AND
    // OBJECTPROPERTY(id, N'IsUserTable') = 1) DROP TABLE [T]
    TsqlAdapter::Statement guard()
    {
        // Matches this one form token by token, because SQLite has no such catalogue functions.
        // The whole test then shrinks to DROP TABLE IF EXISTS.
        expectWord("IF");
        expectWord("EXISTS");
        expectPunct("(");
        expectWord("SELECT");
        expectPunct("*");
        expectWord("FROM");
        expectWord("sysobjects");
        expectWord("WHERE");
        expectWord("id");
        expectPunct("=");
        expectWord("object_id");
        expectPunct("(");
        if (peek().kind != Tok::String)
            refuse(whole_);
        // The string holds a name in T-SQL notation, so it goes through the same steps as a
        // statement: '[dbo].[T]' is reduced to the single token T.
        std::vector<Token> inner = tokenize(peek().text, whole_);
        ++p_;
        QSet<QString> none;
        stripPrefixes(inner, QString(), whole_);
        if (inner.size() != 1 || !isNameTok(inner[0]))
            refuse(whole_);
        const QString table = inner[0].text;
        expectPunct(")");
        expectWord("AND");
        expectWord("OBJECTPROPERTY");
        expectPunct("(");
        expectWord("id");
        expectPunct(",");
        if (peek().kind != Tok::String || peek().text != QLatin1String("IsUserTable"))
            refuse(whole_);
        ++p_;
        expectPunct(")");
        expectPunct("=");
        if (peek().kind != Tok::Number || peek().text != QLatin1String("1"))
            refuse(whole_);
        ++p_;
        expectPunct(")");
        expectWord("DROP");
        expectWord("TABLE");
        // The table tested and the table dropped must be the same, or the shortened statement
        // would mean something else.
        if (name().compare(table, Qt::CaseInsensitive) != 0)
            refuse(whole_);
        return {TsqlAdapter::Statement::Kind::Run, QStringLiteral("DROP TABLE IF EXISTS ") + quoted(table), {}, {}, 0};
    }

    // Reads a type and returns it in upper case: [varchar] (50) gives VARCHAR(50). A length is
    // required for char and varchar and refused after the other types, where no caller expects a
    // parenthesis.
    QString type()
    {
        const Token& k = peek();
        if (k.kind != Tok::QuotedName && k.kind != Tok::Name)
            refuse(whole_);
        const QString t = k.text.toLower();
        ++p_;
        if (t == u"char" || t == u"varchar") {
            expectPunct("(");
            if (peek().kind != Tok::Number)
                refuse(whole_);
            const QString n = peek().text;
            ++p_;
            expectPunct(")");
            return t.toUpper() + QLatin1Char('(') + n + QLatin1Char(')');
        }
        if (t == u"int" || t == u"smallint" || t == u"bit" || t == u"datetime")
            return t.toUpper();
        refuse(whole_);
    }

    TsqlAdapter::Statement create()
    {
        expectWord("CREATE");
        expectWord("TABLE");
        const QString table = name();
        expectPunct("(");
        QStringList cols;
        for (;;) {
            const QString column = name();
            QString col = quoted(column) + QLatin1Char(' ');
            col += type();
            if (!atEnd() && peek().is("COLLATE")) {
                ++p_;
                // Only this collation is accepted, because it ignores letter case and so has a
                // near match in NOCASE.
                if (peek().text.compare(QLatin1String("SQL_Latin1_General_CP1_CI_AS"), Qt::CaseInsensitive) != 0)
                    refuse(whole_);
                ++p_;
                col += QStringLiteral(" COLLATE NOCASE");
            }
            if (!atEnd() && peek().is("NOT")) {
                ++p_;
                expectWord("NULL");
                col += QStringLiteral(" NOT NULL");
            } else if (!atEnd() && peek().is("NULL")) {
                ++p_;
                col += QStringLiteral(" NULL");
            }
            cols << col;
            if (peek().punct(",")) {
                ++p_;
                continue;
            }
            expectPunct(")");
            break;
        }
        // The filegroup has no counterpart in SQLite, so it is read and left out.
        if (!atEnd() && peek().is("ON")) {
            ++p_;
            if (peek().text.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) != 0)
                refuse(whole_);
            ++p_;
        }
        return {TsqlAdapter::Statement::Kind::Run,
                QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(table), cols.join(QStringLiteral(", "))), {}, {}, 0};
    }

    TsqlAdapter::Statement assign()
    {
        expectWord("SELECT");
        const QString var = peek().text;
        // The variable must have been declared earlier in the same batch.
        if (!declared_.contains(var))
            refuse(whole_);
        ++p_;
        expectPunct("=");
        const QString col = name();
        expectWord("FROM");
        const QString table = name();
        // Only a single column of a whole table can be assigned. A WHERE or a second column is
        // refused, not silently ignored.
        if (!atEnd() && !atStatementStart())
            refuse(whole_);
        return {TsqlAdapter::Statement::Kind::Assign, QStringLiteral("SELECT %1 FROM %2").arg(quoted(col), quoted(table)), var, {}, 0};
    }

    // Rebuilds a SELECT or DELETE from its tokens, so that nothing reaches the database
    // unexamined. Keywords come out in upper case and bracketed names in double quotes; plain
    // names stay as written.
    TsqlAdapter::Statement passThrough(TsqlAdapter::Statement::Kind kind)
    {
        TsqlAdapter::Statement s;
        s.kind = kind;
        QStringList parts;
        int depth = 0;
        bool first = true;
        while (!atEnd()) {
            const Token& k = t_[p_];
            // The first token is itself a statement start and must not end the loop, and within
            // parentheses a SELECT is a subquery. In DELETE FROM T WHERE a IN (SELECT a FROM U)
            // DROP TABLE U the break comes at DROP.
            if (!first && depth == 0 && atStatementStart())
                break;
            first = false;
            if (k.kind == Tok::Name && passKeywords().contains(k.upper())) {
                parts << k.upper();
            } else if (isNameTok(k)) {
                const QString part = k.kind == Tok::QuotedName ? quoted(k.text) : k.text;
                // Names and dots are glued together, since the parts are joined with spaces later:
                // T, "." and [Col] become the one part T."Col".
                if (!parts.isEmpty() && parts.back().endsWith(QLatin1Char('.')))
                    parts.back() += part;
                else
                    parts << part;
            } else if (k.punct(".")) {
                if (parts.isEmpty())
                    refuse(whole_);
                parts.back() += QLatin1Char('.');
            } else if (k.punct("*") && !parts.isEmpty() && parts.back().endsWith(QLatin1Char('.'))) {
                parts.back() += QLatin1Char('*');  // table.*
            } else if (k.punct("*") || k.punct("=") || k.punct("<>") || k.punct(",")) {
                parts << k.text;
            } else if (k.punct("(")) {
                ++depth;
                parts << k.text;
            } else if (k.punct(")")) {
                // Checked at once, so that a ")" before its "(" is refused even if the totals
                // would match.
                if (--depth < 0)
                    refuse(whole_);
                parts << k.text;
            } else if (k.kind == Tok::Param) {
                ++s.markers;
                if (!s.bindings.empty())
                    refuse(whole_);  // markers and variables never mix
                parts << QStringLiteral("?");
            } else if (k.kind == Tok::Var) {
                if (!declared_.contains(k.text) || s.markers > 0)
                    refuse(whole_);
                // Markers and variables both become "?", bound by position, and bindings keeps the
                // variable names in that order. With a = @X AND b = @Y it holds @X, @Y; a variable
                // used twice is listed twice.
                s.bindings.push_back(k.text);
                parts << QStringLiteral("?");
            } else {
                // Literals end here too: strings and numbers in a SELECT or DELETE are refused, so
                // values have to come in as parameters.
                refuse(whole_);
            }
            ++p_;
        }
        // Catches an unclosed parenthesis and a name that breaks off after its dot.
        if (depth != 0 || (!parts.isEmpty() && parts.back().endsWith(QLatin1Char('.'))))
            refuse(whole_);
        s.sql = parts.join(QLatin1Char(' '));
        return s;
    }

    std::vector<Token> t_;
    size_t p_ = 0;
    const QString& whole_;
    QSet<QString>& declared_;
};

}  // namespace

std::vector<TsqlAdapter::Statement> TsqlAdapter::translateBatch(const QString& batch) const
{
    std::vector<Token> toks = tokenize(batch, batch);
    stripPrefixes(toks, catalog_, batch);
    // Starts empty for each batch, so a variable declared in an earlier batch is unknown here.
    QSet<QString> declared;
    return Parser(std::move(toks), batch, declared).all();
}

QString TsqlAdapter::translateQuery(const QString& sql, int* markers) const
{
    std::vector<Token> toks = tokenize(sql, sql);
    stripPrefixes(toks, catalog_, sql);
    // Stays empty, so a pump's source cannot use variables, only "?" markers.
    QSet<QString> declared;
    const Statement s = Parser(std::move(toks), sql, declared).query();
    if (markers)
        *markers = s.markers;
    return s.sql;
}

// Reduces [dbo].[T] to T. The result carries no quotes, so callers that build SQL from it must
// quote it.
QString TsqlAdapter::objectName(const QString& name) const
{
    std::vector<Token> toks = tokenize(name, name);
    stripPrefixes(toks, catalog_, name);
    if (toks.size() != 1 || !isNameTok(toks[0]))
        err::raise(err::kDefinition, QStringLiteral("The object %1 is not a table name.").arg(name));
    return toks[0].text;
}

void TsqlAdapter::run(db::Connection& conn, const QString& script) const
{
    for (const QString& batch : db::ScriptRunner::batches(script)) {
        // The whole batch is translated before its first statement runs, so a refused statement
        // stops the batch with nothing done. Earlier batches have run by then.
        const std::vector<Statement> statements = translateBatch(batch);
        QHash<QString, Variant> vars;
        for (const Statement& s : statements) {
            switch (s.kind) {
            case Statement::Kind::Declare:
                vars.insert(s.variable, Variant::null());
                break;
            case Statement::Kind::Assign: {
                db::Recordset rs = conn.execute(s.sql);
                Variant last = Variant::null();
                if (rs.recordCount() > 0) {
                    // With several rows the last one counts, as in T-SQL; an empty result gives
                    // NULL.
                    rs.moveLast();
                    last = rs.value(0);
                }
                vars.insert(s.variable, last);
                break;
            }
            case Statement::Kind::Query:
            case Statement::Kind::Run: {
                std::vector<Variant> params;
                // Follows the order of the "?" in the statement.
                for (const QString& v : s.bindings)
                    params.push_back(vars.value(v, Variant::null()));
                // The rows of a plain SELECT are not used; running it serves only to raise its
                // errors.
                if (s.kind == Statement::Kind::Query)
                    conn.execute(s.sql, params);
                else
                    conn.executeNonQuery(s.sql, params);
                break;
            }
            }
        }
    }
}

}  // namespace transform
