/*
 * Reads a procedure call in one pass from left to right and returns the name and the argument
 * texts, without looking up the procedure or converting values. A single index moves over the
 * text; the small lambdas in parse() share it by reference, so each leaves it where the next step
 * goes on. Malformed text ends in a Failure instead of a partial result. ProcedureRegistry::exec()
 * takes the result and checks it against the declared parameters.
 */
#include "platform/data/ExecParser.h"

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

// Just these four characters separate words. A no-break space, for one, is not skipped and leads
// to a syntax error.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The dot is included, so "dbo.usp_x" is read as one name. Letters and digits of any script count.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'@' || c == u'#' || c == u'$';
}

[[noreturn]] void raiseSyntax(const QString& procedure, const QString& sql, qsizetype at)
{
    // At the end of the text this is empty, so a call that breaks off reports near "".
    const QString near = sql.mid(at, 20);
    // The two-value arg() fills both places in one pass, so a "%2" inside the procedure name is
    // not taken for a placeholder.
    const QString what = procedure.isEmpty()
                             ? QStringLiteral("Incorrect syntax in the procedure call \"%1\".").arg(sql.trimmed())
                             : QStringLiteral("Incorrect syntax in the call of procedure %1 near \"%2\".")
                                   .arg(procedure, near);
    throw Failure(err::kErrorsInCommand, QStringLiteral("Exec"), what);
}

}  // namespace

bool ExecParser::isExec(const QString& sql)
{
    qsizetype i = 0;
    while (i < sql.size() && isBlank(sql[i]))
        ++i;
    if (sql.mid(i, 4).compare(QStringLiteral("Exec"), Qt::CaseInsensitive) != 0)
        return false;
    // The word has to end here: "Exec" alone passes, "Execute x" does not.
    return i + 4 == sql.size() || isBlank(sql[i + 4]);
}

ExecCall ExecParser::parse(const QString& sql)
{
    if (!isExec(sql))
        raiseSyntax({}, sql, 0);
    qsizetype i = 0;
    // No bounds check is needed: isExec() has already found a non-blank character.
    while (isBlank(sql[i]))
        ++i;
    i += 4;
    while (i < sql.size() && isBlank(sql[i]))
        ++i;
    ExecCall call;
    const qsizetype nameStart = i;
    while (i < sql.size() && isNameChar(sql[i]))
        ++i;
    call.procedure = sql.mid(nameStart, i - nameStart);
    // Covers "Exec" alone and "Exec 'a'"; with no name to report, the message quotes the whole
    // text.
    if (call.procedure.isEmpty())
        raiseSyntax({}, sql, 0);

    auto skipBlanks = [&] {
        while (i < sql.size() && isBlank(sql[i]))
            ++i;
    };
    // Lets one ';' close the call, so "Exec p 1;" reads like "Exec p 1". It moves the index even
    // when it returns false.
    auto atEnd = [&] {
        skipBlanks();
        if (i < sql.size() && sql[i] == u';') {
            ++i;
            skipBlanks();
        }
        return i >= sql.size();
    };
    // Refuses arguments glued to the name, as in "Exec p'a'".
    if (i < sql.size() && !isBlank(sql[i]) && sql[i] != u';')
        raiseSyntax(call.procedure, sql, i);
    if (atEnd())
        return call;
    while (true) {
        skipBlanks();
        // Reached after a trailing comma, as in "Exec p 1,".
        if (i >= sql.size())
            raiseSyntax(call.procedure, sql, i);
        ExecArgument arg;
        if (sql[i] == u'\'') {
            arg.quoted = true;
            ++i;
            bool closed = false;
            while (i < sql.size()) {
                if (sql[i] == u'\'') {
                    // Must be tested before the closing quote: 'it''s' gives it's, while ''
                    // directly after the opening position gives an empty text.
                    if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
                        arg.text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                arg.text += sql[i++];
            }
            if (!closed)
                raiseSyntax(call.procedure, sql, i);
        } else {
            const qsizetype start = i;
            if (sql[i] == u'-' || sql[i] == u'+')
                ++i;
            const qsizetype digits = i;
            // isDigit() also accepts digits of other scripts; the bound of 128 keeps to 0-9.
            while (i < sql.size() && sql[i].isDigit() && sql[i].unicode() < 128)
                ++i;
            if (i < sql.size() && sql[i] == u'.') {
                ++i;
                while (i < sql.size() && sql[i].isDigit() && sql[i].unicode() < 128)
                    ++i;
            }
            // Needs at least one digit: "-5", "1." and ".5" pass, while "-" and "." are refused.
            if (i == digits || (i == digits + 1 && sql[digits] == u'.'))
                raiseSyntax(call.procedure, sql, start);
            arg.text = sql.mid(start, i - start);
        }
        call.arguments.push_back(arg);
        skipBlanks();
        if (i < sql.size() && sql[i] == u',') {
            ++i;
            continue;
        }
        if (atEnd())
            return call;
        // Two values without a comma end here, and so does "1e5", whose number stops before the
        // 'e'.
        raiseSyntax(call.procedure, sql, i);
    }
}

}  // namespace db
