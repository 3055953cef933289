// A recording IUiAttrib for window tests: plain public values; every write
// is logged as "<member>=<value>" in writes (and in *log when set). calcTags
// stands in for the tag calculation (it may change tags and minimum
// lengths, or throw).
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "editor/shell/IUiAttrib.h"

// Keeps an attribute's values in public fields that the getters return and the setters overwrite,
// with each setter for a value storing first and then passing a line to record. A test can
// therefore prepare the fields directly without touching the log, and afterwards read from writes
// what the window changed and in which order. Dirty marks, tag calculation and deletion are
// tracked by counters, of which deletion also leaves a log line.
class FakeUiAttrib : public IUiAttrib {
public:
    QString displayName = QStringLiteral("Field1");
    QString attributeText = QStringLiteral("ab");
    QString columnName;
    QString columnType;
    qint32 columnSize = 50;
    qint16 step = 1;
    bool isPK = false;
    bool isOptional = false;
    bool enableManualEdit = false;
    QString startTag = QStringLiteral("<td>");
    QString endTag = QStringLiteral("</td>");
    qint32 startTagMinLength = 3;
    qint32 endTagMinLength = 2;
    QString columnTypeParameter;
    std::shared_ptr<IUiEntity> entity;
    // Plain marks: the fake's setters leave them alone.
    DirtyMarks marks;
    // Counts the restoreDirtyMarks calls, which leave no line in writes.
    int restoredMarks = 0;
    // Gets this object itself: fields it changes directly stay out of the log, while changes
    // through the setters are logged.
    std::function<bool(FakeUiAttrib&)> calcTags;
    int calcTagsCalls = 0;
    int deleteCalls = 0;
    QStringList writes;
    // Not owned, so the list must outlive its use here. Several fakes can point at one list to
    // show the order of writes across them.
    QStringList* log = nullptr;

    QString DisplayName() override { return displayName; }
    // A write is logged even when the new value equals the old one, so repeated writes can be
    // counted.
    void setDisplayName(const QString& v) override { displayName = v; record("DisplayName", v); }
    QString AttributeText() override { return attributeText; }
    void setAttributeText(const QString& v) override { attributeText = v; record("AttributeText", v); }
    QString ColumnName() override { return columnName; }
    void setColumnName(const QString& v) override { columnName = v; record("ColumnName", v); }
    QString ColumnType() override { return columnType; }
    void setColumnType(const QString& v) override { columnType = v; record("ColumnType", v); }
    qint32 ColumnSize() override { return columnSize; }
    void setColumnSize(qint32 v) override { columnSize = v; record("ColumnSize", QString::number(v)); }
    qint16 Step() override { return step; }
    void setStep(qint16 v) override { step = v; record("Step", QString::number(v)); }
    bool IsPK() override { return isPK; }
    void setIsPK(bool v) override { isPK = v; record("IsPK", b(v)); }
    bool IsOptional() override { return isOptional; }
    void setIsOptional(bool v) override { isOptional = v; record("IsOptional", b(v)); }
    bool EnableManualEdit() override { return enableManualEdit; }
    void setEnableManualEdit(bool v) override { enableManualEdit = v; record("EnableManualEdit", b(v)); }
    QString StartTag() override { return startTag; }
    void setStartTag(const QString& v) override { startTag = v; record("StartTag", v); }
    QString EndTag() override { return endTag; }
    void setEndTag(const QString& v) override { endTag = v; record("EndTag", v); }
    qint32 StartTagMinLength() override { return startTagMinLength; }
    void setStartTagMinLength(qint32 v) override { startTagMinLength = v; record("StartTagMinLength", QString::number(v)); }
    qint32 EndTagMinLength() override { return endTagMinLength; }
    void setEndTagMinLength(qint32 v) override { endTagMinLength = v; record("EndTagMinLength", QString::number(v)); }
    QString ColumnTypeParameter() override { return columnTypeParameter; }
    void setColumnTypeParameter(const QString& v) override { columnTypeParameter = v; record("ColumnTypeParameter", v); }
    DirtyMarks dirtyMarks() override { return marks; }
    void restoreDirtyMarks(const DirtyMarks& m) override
    {
        // Replaces the marks as a whole, so anything set in them since they were taken is lost.
        marks = m;
        ++restoredMarks;
    }
    bool CalcTags(QString&) override
    {
        // Counted before the hook, so a calculation that throws still counts.
        ++calcTagsCalls;
        // Without a hook the calculation succeeds and changes nothing. The message argument is
        // left untouched, so a hook's false comes back without a text.
        return calcTags ? calcTags(*this) : true;
    }
    void Delete() override
    {
        ++deleteCalls;
        // Logged as "Delete=", since record puts in the equals sign even for an empty value. The
        // object and its fields stay usable.
        record("Delete", {});
    }
    std::shared_ptr<IUiEntity> UIEntity() override { return entity; }

private:
    // Gives flags their logged form: setIsPK(true) adds "IsPK=True".
    static QString b(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
    void record(const char* member, const QString& v)
    {
        // Both parts are filled in by one arg call, so a "%1" inside the value is kept as text.
        // setStep(3) gives "Step=3".
        const QString line = QStringLiteral("%1=%2").arg(QLatin1String(member), v);
        writes << line;
        if (log)
            *log << line;
    }
};
