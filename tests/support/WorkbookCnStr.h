// The connection string that makes a workbook file a store (first row the
// column names), as a dataset's store setting holds it.
#pragma once

#include <QString>

inline QString workbookCnStr(const QString& file)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file
           + QStringLiteral(";Extended Properties=\"Excel 8.0;HDR=YES;\"");
}
