// Values as comparable text for test checks: one value ("{Null}", "{Empty}",
// dates in storage form, anything else as its string) and a recordset's
// current row. Shared by the tests of the rules database and of the run
// statistics.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Variant.h"

namespace testsupport {

// One value as comparable text.
inline QString text(const Variant& v)
{
    if (v.isNull())
        return QStringLiteral("{Null}");
    if (v.isEmpty())
        return QStringLiteral("{Empty}");
    if (v.type() == Variant::Type::Date)
        return v.toDate().toIsoText();
    return v.toString();
}

// The current row's values as text joined by '|'; "" when there is no row.
inline QString rowText(const db::Recordset& rs)
{
    if (rs.bof() && rs.eof())
        return QString();
    QStringList values;
    for (qint32 i = 0; i < rs.fieldCount(); ++i)
        values << text(rs.value(i));
    return values.join(u'|');
}

}  // namespace testsupport
