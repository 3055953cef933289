// Input lists for automated runs as real .xlsx workbooks: a list of
// addresses (the file list) or of form submissions for one web form, each in
// the one worksheet "File_List" with five sample rows; the connection string
// and SELECT through which a run reads such a list; conversion of another
// file to .xlsx (LibreOffice, when installed) and opening a workbook on the
// desktop. A formula cell carries its result, so the run's workbook reader
// sees the addresses without a spreadsheet program. Holds no state.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class ResponseWebForm;

class GM_EXPORT ExcelBuilder {
public:
    // The worksheet of every list, and the formula length a spreadsheet takes.
    static QString sheetName();  // "File_List"
    static constexpr int kMaxFormulaLength = 8192;

    QString GetExcelCnStr(const QString& FilePath, bool UseColumnHeaders);
    // "SELECT [F1] FROM [SHEET1$]": column A of the first sheet when no sheet
    // is called Sheet1.
    QString GetDefaultSelectStatement();
    // True when DestFile holds the .xlsx form of SrcFile (the two may be the
    // same path). Never raises; any failure gives False, and so does a
    // DestFile the writer's lock refuses (open in another program, say).
    bool SaveFileAsStdExcel(const QString& SrcFile, const QString& DestFile);
    // Hands the workbook to the desktop; nothing happens when nothing takes it.
    void LaunchExcel(const QString& FilePath);
    // Write the list at FilePath (.xlsx content whatever the extension; a
    // failed write leaves no partial file) and return its SELECT statement.
    // AddSampleData becomes True with formulas; MustSaveAsManually comes back
    // False. A List formula longer than a spreadsheet takes raises 5.
    QString CreateFormSubmitList(const std::shared_ptr<ResponseWebForm>& WebForm, bool& AddSampleData,
                                 bool AddSampleFormulas, bool UseColumnHeaders, const QString& FilePath,
                                 bool& MustSaveAsManually, bool IsXMLStyle = true);
    QString CreateFileList(bool& AddSampleData, bool AddSampleFormulas, bool UseColumnHeaders, const QString& FilePath,
                           bool& MustSaveAsManually);

    // The sample search page of the file list.
    static QString searchPage();  // "https://www.example.com/search"
    // How long a conversion may run (default 120,000 ms; <= 0 restores it).
    static void setConversionLimitForTests(int ms);
};
