/*
 * Splits a display name at its first backslash into category and name.
 */
#include "shared/rulesdb/DisplayName.h"

#include "platform/runtime/StringFunctions.h"

DisplayName DisplayName::split(const QString& displayName)
{
    DisplayName out;
    const qsizetype slash = displayName.indexOf(u'\\');
    QString rest = displayName;
    if (slash >= 0) {
        out.category = rt::Trim(displayName.left(slash));
        rest = displayName.mid(slash + 1);
    }
    // Also covers a leading backslash: "\Books" gives "(Default)" and "Books".
    if (out.category.isEmpty())
        out.category = QStringLiteral("(Default)");
    rest.remove(u'\\');
    out.name = rt::Trim(rest);
    return out;
}
