// The URL-list wizard's workbook lists over ExcelBuilder.
#pragma once

#include "editor/webtools/IExcelLists.h"

// Has no fields, so one instance can be shared between owners; mustSaveAsManually is handed on by
// reference, so the builder's answer reaches the caller's variable.
class ExcelListsAdapter : public IExcelLists {
public:
    QString GetExcelCnStr(const QString& path, bool useColumnHeaders) override;
    QString GetDefaultSelectStatement() override;
    QString CreateFileList(bool addSampleData, bool addSampleFormulas, bool useColumnHeaders, const QString& path,
                           bool& mustSaveAsManually) override;
    void LaunchExcel(const QString& path) override;
};
