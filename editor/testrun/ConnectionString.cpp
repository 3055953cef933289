/*
 * Finds a name by plain text search, then works on the stretch between the next "=" and the next
 * delimiter. The search is case-sensitive and takes the first match anywhere, even inside a longer
 * name or a value.
 */
#include "editor/testrun/ConnectionString.h"

#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"

namespace testrun::ConnectionString {

QString GetParameter(const QString& Name, const QString& CnStr, const QString& Delimiter)
{
    if (Name.isEmpty() || CnStr.isEmpty() || Delimiter.isEmpty())
        return {};
    const qsizetype at = CnStr.indexOf(Name, 0, Qt::CaseSensitive);
    if (at < 0)
        return {};
    const qsizetype eq = CnStr.indexOf(QLatin1Char('='), at + Name.size());
    if (eq < 0)
        return {};
    const qsizetype start = eq + 1;
    qsizetype end = CnStr.indexOf(Delimiter, start, Qt::CaseSensitive);
    if (end < 0)
        end = CnStr.size();
    if (end == start)
        return {};
    return rt::Trim(CnStr.mid(start, end - start));
}

QString SetParameter(const QString& Name, const QString& CnStr, const QString& Delimiter,
                     const QString& NewValue)
{
    if (Name.isEmpty() || CnStr.isEmpty() || Delimiter.isEmpty())
        return {};
    const qsizetype at = CnStr.indexOf(Name, 0, Qt::CaseSensitive);
    if (at < 0)
        return CnStr;
    const qsizetype eq = CnStr.indexOf(QLatin1Char('='), at + Name.size());
    if (eq < 0)
        raiseRuntime(5);
    const QString head = CnStr.left(eq + 1);
    const qsizetype d = CnStr.indexOf(Delimiter, eq, Qt::CaseSensitive);
    // The tail starts at the delimiter itself, which is thus kept. With ";", setting A to 9 in
    // "A=1;B=2" gives "A=9;B=2", and setting B to 5 gives "A=1;B=5;".
    const QString tail = d < 0 ? Delimiter : CnStr.mid(d);
    return head + NewValue + tail;
}

}  // namespace testrun::ConnectionString
