/*
 * Forwards the wizard's workbook-list calls to ExcelBuilder with their arguments unchanged. Each
 * call makes its own temporary builder, so no builder object is kept between calls and what one
 * call needs must be passed in its arguments.
 */
#include "editor/webtools/ExcelListsAdapter.h"

#include "shared/env/ExcelBuilder.h"

QString ExcelListsAdapter::GetExcelCnStr(const QString& path, bool useColumnHeaders)
{
    return ExcelBuilder().GetExcelCnStr(path, useColumnHeaders);
}

QString ExcelListsAdapter::GetDefaultSelectStatement() { return ExcelBuilder().GetDefaultSelectStatement(); }

QString ExcelListsAdapter::CreateFileList(bool addSampleData, bool addSampleFormulas, bool useColumnHeaders,
                                          const QString& path, bool& mustSaveAsManually)
{
    return ExcelBuilder().CreateFileList(addSampleData, addSampleFormulas, useColumnHeaders, path,
                                         mustSaveAsManually);
}

void ExcelListsAdapter::LaunchExcel(const QString& path) { ExcelBuilder().LaunchExcel(path); }
