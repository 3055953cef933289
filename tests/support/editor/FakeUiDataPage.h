// A recording IUiDataPage for window tests: plain public values, every write
// logged as "<member>=<value>" in writes (and in *log when set).
#pragma once

#include <QStringList>

#include "editor/shell/IUiDataPage.h"

// Holds a datapage's values in public fields, which the getters read and the setters overwrite
// before logging the change. The id and the two dates have no setter here, so a test sets them
// through the fields, without a log line.
class FakeUiDataPage : public IUiDataPage {
public:
    QString displayName = QStringLiteral("Datapage1");
    QString description;
    QString templateUrl;
    QString dbName;
    bool calcObjNames = true;
    QString datapageId = QStringLiteral("{DP-1}");
    QDateTime dateCreated;
    QDateTime dateModified;
    QStringList writes;
    // Borrowed, not owned; null means the lines go to writes alone. Sharing one list with other
    // fakes gives a common order.
    QStringList* log = nullptr;

    QString DisplayName() override { return displayName; }
    void setDisplayName(const QString& v) override { displayName = v; record("DisplayName", v); }
    QString Description() override { return description; }
    void setDescription(const QString& v) override { description = v; record("Description", v); }
    QString TemplateURL() override { return templateUrl; }
    void setTemplateURL(const QString& v) override { templateUrl = v; record("TemplateURL", v); }
    QString DBName() override { return dbName; }
    void setDBName(const QString& v) override { dbName = v; record("DBName", v); }
    bool CalcObjNames() override { return calcObjNames; }
    // Flags are logged as words, so false gives "CalcObjNames=False".
    void setCalcObjNames(bool v) override { calcObjNames = v; record("CalcObjNames", v ? "True" : "False"); }
    QString DatapageId() override { return datapageId; }
    QDateTime DateCreated() override { return dateCreated; }
    QDateTime DateModified() override { return dateModified; }

private:
    void record(const char* member, const QString& v)
    {
        // One arg call fills both places, which leaves any "%1" in the value as it is.
        const QString line = QStringLiteral("%1=%2").arg(QLatin1String(member), v);
        writes << line;
        if (log)
            *log << line;
    }
};
