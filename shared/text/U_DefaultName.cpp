/*
 * Finds a name that is not yet in a list: the base name itself when it is free, else the base name
 * with the first free number from 2 up, in one of three styles.
 */
#include "shared/text/U_DefaultName.h"

#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"

namespace {

// An array argument for error reports; a never-dimensioned array is an
// empty one.
Variant namesArg(const std::optional<QStringList>& names)
{
    VariantArray items;
    if (names) {
        for (const QString& name : *names)
            items.emplace_back(name);
    }
    return Variant(std::move(items));
}

}  // namespace

// SearchArray is true only for a list that is present, so the check on BaseName must stay first:
// the size is read after it with no test of its own.
QString U_DefaultName::GetDefaultName(const std::optional<QStringList>& NamesArray,
                                      const QString& BaseName, qint32 Style) const
{
    GM_TRY {
        if (!SearchArray(NamesArray, BaseName))
            return BaseName;
        // The candidates for n = 2 .. count + 2 are count + 1 distinct names,
        // so one of them is free in every style that numbers its names.
        const qint64 last = qint64(NamesArray->size()) + 2;
        for (qint64 n = 2; n <= last && n <= std::numeric_limits<qint32>::max(); ++n) {
            // With "Report" and "Report2" taken, style 0 tries "Report2", then returns "Report3".
            const QString candidate = ApplyStyleToName(BaseName, qint32(n), Style);
            if (!SearchArray(NamesArray, candidate))
                return candidate;
        }
        raiseRuntime(5, QStringLiteral("U_DefaultName"));
    }
    GM_CATCH("U_DefaultName.GetDefaultName(NamesArray,BaseName,Style)", namesArg(NamesArray),
             BaseName, Style)
}

QString U_DefaultName::ApplyStyleToName(const QString& BaseName, qint32 NameSuffix, qint32 Style) const
{
    GM_TRY {
        const QString digits = QString::number(NameSuffix);
        switch (Style) {
        case 0:
            return BaseName + digits;
        // "Report" with 2 gives "Report (2)".
        case 1:
            return BaseName + QStringLiteral(" (") + digits + QLatin1Char(')');
        case 2:
            return BaseName + QLatin1Char('-') + digits;
        // The empty text ignores the number, so GetDefaultName returns it at n = 2, or, when the
        // list holds an empty name, runs through its numbers to error 5.
        default:
            return QString();
        }
    }
    GM_CATCH("U_DefaultName.ApplyStyleToName(BaseName,NameSuffix,Style)", BaseName, NameSuffix, Style)
}

bool U_DefaultName::SearchArray(const std::optional<QStringList>& arr, const QString& val) const
{
    GM_TRY {
        if (!arr)
            return false;
        for (const QString& item : *arr) {
            // Text comparison ignores case, so "report" in the list makes "Report" taken.
            if (rt::StrComp(item, val, rt::CompareMethod::Text) == 0)
                return true;
        }
        return false;
    }
    GM_CATCH("U_DefaultName.SearchArray(arr,val)", namesArg(arr), val)
}
