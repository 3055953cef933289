/*
 * Keeps procedures by name and runs them with arguments converted to their declared types. exec()
 * gets the name and argument texts from ExecParser and converts them with convertText(); call()
 * starts from values and uses convertValue(), which hands strings to convertText(), so both forms
 * read text by the same rules. Both then go the same way: look up, compare the argument count,
 * convert, run the body on the caller's connection. The map is the one shared state and has to be
 * filled before calls arrive.
 */
#include "platform/data/ProcedureRegistry.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <limits>

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

QString typeText(ParamType t)
{
    switch (t) {
    case ParamType::Text: return QStringLiteral("text");
    case ParamType::Int: return QStringLiteral("integer");
    case ParamType::Double: return QStringLiteral("number");
    case ParamType::Date: return QStringLiteral("date");
    case ParamType::Bool: return QStringLiteral("Boolean");
    }
    return {};
}

// Reads a run of digits at i (1 to maxDigits of them, exactly when exact).
bool readNumber(const QString& s, qsizetype& i, int minDigits, int maxDigits, int* out)
{
    // Stops at maxDigits and leaves further digits for the caller's next check to refuse. On
    // failure i may have moved and *out is written all the same. The callers ask for at most four
    // digits, so n cannot overflow.
    int n = 0;
    int count = 0;
    while (i < s.size() && count < maxDigits && s[i] >= u'0' && s[i] <= u'9') {
        n = n * 10 + (s[i].unicode() - '0');
        ++i;
        ++count;
    }
    *out = n;
    return count >= minDigits;
}

// Moves i on a match only, which lets parseDate() also use it to test for the optional seconds.
bool expect(const QString& s, qsizetype& i, QChar c)
{
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

// "mm-dd-yyyy[ hh:mm:ss]" or "yyyy-MM-dd[ HH:mm:ss]" (also with 'T'), trimmed.
bool parseDate(const QString& raw, ::Date* out)
{
    const QString s = raw.trimmed();
    qsizetype i = 0;
    int a = 0, b = 0, c = 0;
    int y, mo, d;
    if (!readNumber(s, i, 1, 4, &a))
        return false;
    // The length of the first number picks the form: "2024-03-05" stops at i = 4 and starts with
    // the year, "03-05-2024" stops at 2 and starts with the month.
    const bool isoForm = i == 4;
    if (!expect(s, i, u'-') || !readNumber(s, i, 1, 2, &b) || !expect(s, i, u'-'))
        return false;
    if (isoForm) {
        if (!readNumber(s, i, 1, 2, &c))
            return false;
        y = a, mo = b, d = c;
    } else {
        // The year needs four digits here, so "3-5-24" is refused and no century is guessed.
        if (i + 4 > s.size() || !readNumber(s, i, 4, 4, &c) || a > 99)
            return false;
        mo = a, d = b, y = c;
    }
    int h = 0, mi = 0, sec = 0;
    // Without a time part the result is midnight.
    if (i < s.size()) {
        if (s[i] != u' ' && s[i] != u'T')
            return false;
        ++i;
        while (i < s.size() && s[i] == u' ')
            ++i;
        if (!readNumber(s, i, 1, 2, &h) || !expect(s, i, u':') || !readNumber(s, i, 1, 2, &mi))
            return false;
        if (expect(s, i, u':') && !readNumber(s, i, 1, 2, &sec))
            return false;
        // The whole text has to be used up: "10:30 PM" and "10:30:00.000" are refused, not cut.
        if (i != s.size())
            return false;
    }
    // Checked before the date is built, so "02-30-2024" fails here and *out keeps its old value.
    if (!QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, sec))
        return false;
    *out = ::Date::fromParts(y, mo, d, h, mi, sec);
    return true;
}

// Every access to procs_ goes through this folding; " USP_X " and "usp_x" are the same procedure.
// Skipping it in one place would make entries unfindable there.
QString key(const QString& name)
{
    return name.trimmed().toLower();
}

[[noreturn]] void raiseCall(const Connection& conn, const QString& text)
{
    // A connection that reports no provider gets "Exec" as the source, the one ExecParser uses for
    // its syntax errors.
    throw Failure(err::kErrorsInCommand, conn.reportedProvider().isEmpty() ? QStringLiteral("Exec") : conn.reportedProvider(),
                  text);
}

}  // namespace

ProcedureRegistry& ProcedureRegistry::instance()
{
    // Built on the first call; the language makes that happen once even when threads race for it.
    static ProcedureRegistry registry;
    return registry;
}

std::optional<Procedure> ProcedureRegistry::add(Procedure p)
{
    std::optional<Procedure> previous;
    const QString k = key(p.name);
    // The old procedure is moved out before its entry is overwritten below. The key is taken
    // before p is moved from.
    if (auto it = procs_.find(k); it != procs_.end())
        previous = std::move(it->second);
    procs_[k] = std::move(p);
    return previous;
}

void ProcedureRegistry::remove(const QString& name)
{
    procs_.erase(key(name));
}

bool ProcedureRegistry::contains(const QString& name) const
{
    return procs_.count(key(name)) > 0;
}

std::optional<Procedure> ProcedureRegistry::find(const QString& name) const
{
    // Hands out a copy, which stays valid after the entry is replaced or removed.
    if (auto it = procs_.find(key(name)); it != procs_.end())
        return it->second;
    return std::nullopt;
}

// Returns false for text that does not fit and then leaves *out alone. An empty text stays an
// empty text for a Text parameter; it does not become Null.
bool ProcedureRegistry::convertText(const QString& text, ParamType type, Variant* out)
{
    switch (type) {
    case ParamType::Text:
        *out = Variant(text);
        return true;
    case ParamType::Int: {
        double v = 0;
        // Accepts whole values in the Int32 range: 7.5 and 2147483648 are refused. The range test
        // must come before the cast, because converting a double that does not fit is undefined.
        if (!rt::parseNumber(text.trimmed(), &v) || v != std::floor(v) || v < std::numeric_limits<qint32>::min()
            || v > std::numeric_limits<qint32>::max())
            return false;
        *out = Variant(qint32(v));
        return true;
    }
    case ParamType::Double: {
        double v = 0;
        if (!rt::parseNumber(text.trimmed(), &v))
            return false;
        *out = Variant(v);
        return true;
    }
    case ParamType::Date: {
        ::Date d;
        if (!parseDate(text, &d))
            return false;
        *out = Variant(d);
        return true;
    }
    case ParamType::Bool: {
        const QString t = text.trimmed();
        if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
            *out = Variant(true);
            return true;
        }
        if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
            *out = Variant(false);
            return true;
        }
        // Other than the two words, any number will do: 0 is false, while 1, -1 and 2 are true.
        double v = 0;
        if (!rt::parseNumber(t, &v))
            return false;
        *out = Variant(v != 0.0);
        return true;
    }
    }
    return false;
}

bool ProcedureRegistry::convertValue(const Variant& value, ParamType type, Variant* out)
{
    // The three kinds of "no value" become Null whatever the declared type, so a body has just one
    // case to test for.
    if (value.isNull() || value.isEmpty() || value.isMissing()) {
        *out = Variant::null();
        return true;
    }
    if (value.isString())
        return convertText(value.toString(), type, out);
    // A Failure from a Variant conversion becomes a false return, so that call() can report which
    // argument was wrong.
    try {
        switch (type) {
        case ParamType::Text: *out = Variant(value.toString()); return true;
        case ParamType::Int: *out = Variant(value.toInt32()); return true;
        case ParamType::Double: *out = Variant(value.toDouble()); return true;
        case ParamType::Date: *out = Variant(value.toDate()); return true;
        case ParamType::Bool: *out = Variant(value.toBool()); return true;
        }
    } catch (const Failure&) {
    }
    return false;
}

Recordset ProcedureRegistry::call(Connection& conn, const QString& name, const std::vector<Variant>& args,
                                  CursorMode mode) const
{
    const auto it = procs_.find(key(name));
    if (it == procs_.end())
        raiseCall(conn, QStringLiteral("Could not find stored procedure '%1'.").arg(name));
    // Refers into the map, so this entry must not be replaced or removed until the body returns.
    // Adding other procedures does not disturb it.
    const Procedure& p = it->second;
    // There are no default values: each declared parameter needs an argument, Null included.
    if (args.size() != p.params.size())
        raiseCall(conn, QStringLiteral("Procedure %1 expects %2 argument(s), %3 given.")
                            .arg(p.name)
                            .arg(p.params.size())
                            .arg(args.size()));
    // All arguments are converted before the body starts, so a bad last argument cannot leave the
    // procedure half run.
    std::vector<Variant> converted(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        if (!convertValue(args[i], p.params[i].type, &converted[i]))
            raiseCall(conn, QStringLiteral("Procedure %1: argument %2 (%3) is not a valid %4: '%5'.")
                                .arg(p.name)
                                .arg(i + 1)
                                .arg(p.params[i].name, typeText(p.params[i].type), rt::CStr(args[i])));
    return p.body(conn, converted, mode);
}

Recordset ProcedureRegistry::exec(Connection& conn, const QString& execText, CursorMode mode) const
{
    // Malformed text raises here, before the name is looked up.
    const ExecCall parsed = ExecParser::parse(execText);
    const auto it = procs_.find(key(parsed.procedure));
    if (it == procs_.end())
        raiseCall(conn, QStringLiteral("Could not find stored procedure '%1'.").arg(parsed.procedure));
    const Procedure& p = it->second;
    if (parsed.arguments.size() != p.params.size())
        raiseCall(conn, QStringLiteral("Procedure %1 expects %2 argument(s), %3 given.")
                            .arg(p.name)
                            .arg(p.params.size())
                            .arg(parsed.arguments.size()));
    std::vector<Variant> converted(parsed.arguments.size());
    // The quoted flag plays no part: '7' and 7 both suit an Int or a Text parameter. This form
    // cannot pass Null, since the parser refuses a bare word and convertText() does not produce
    // it.
    for (size_t i = 0; i < parsed.arguments.size(); ++i)
        if (!convertText(parsed.arguments[i].text, p.params[i].type, &converted[i]))
            raiseCall(conn, QStringLiteral("Procedure %1: argument %2 (%3) is not a valid %4: '%5'.")
                                .arg(p.name)
                                .arg(i + 1)
                                .arg(p.params[i].name, typeText(p.params[i].type), parsed.arguments[i].text));
    return p.body(conn, converted, mode);
}

}  // namespace db
