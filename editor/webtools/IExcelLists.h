// The workbook lists the URL-list wizard reads or creates: the connection
// string and SELECT of a list, a new list workbook, and opening one on the
// desktop. ExcelListsAdapter implements it over ExcelBuilder; tests use a fake.
#pragma once

#include <QString>

class IExcelLists {
public:
    virtual ~IExcelLists() = default;
    virtual QString GetExcelCnStr(const QString& path, bool useColumnHeaders) = 0;
    virtual QString GetDefaultSelectStatement() = 0;
    // Writes the list workbook at path and returns the SELECT that reads it.
    virtual QString CreateFileList(bool addSampleData, bool addSampleFormulas, bool useColumnHeaders,
                                   const QString& path, bool& mustSaveAsManually) = 0;
    virtual void LaunchExcel(const QString& path) = 0;
};
