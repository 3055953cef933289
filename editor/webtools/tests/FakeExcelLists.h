// Workbook lists for controller tests: answers set by the test, every call
// recorded; CreateFileList writes `written` to the path so replacing a file
// shows in its bytes.
#pragma once

#include <QFile>
#include <QStringList>

#include "editor/webtools/IExcelLists.h"

class FakeExcelLists : public IExcelLists {
public:
    QString GetExcelCnStr(const QString& path, bool useColumnHeaders) override
    {
        calls << QStringLiteral("cn %1 %2").arg(path).arg(useColumnHeaders);
        return QStringLiteral("cn:") + path;
    }
    QString GetDefaultSelectStatement() override
    {
        calls << QStringLiteral("default");
        return defaultSelect;
    }
    QString CreateFileList(bool addSampleData, bool addSampleFormulas, bool useColumnHeaders, const QString& path,
                           bool& mustSaveAsManually) override
    {
        calls << QStringLiteral("create %1 %2 %3 %4").arg(addSampleData).arg(addSampleFormulas).arg(useColumnHeaders).arg(path);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(written);
        mustSaveAsManually = mustSave;
        return createdSelect;
    }
    void LaunchExcel(const QString& path) override { launched << path; }

    QString defaultSelect = QStringLiteral("SELECT [F1] FROM [SHEET1$]");
    QString createdSelect = QStringLiteral("SELECT [Url] FROM [File_List$]");
    QByteArray written = "new workbook";
    bool mustSave = false;
    QStringList calls;
    QStringList launched;
};
