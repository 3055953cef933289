// Helpers shared by the tests of the package, run and document tables.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"

namespace package_test {

// A value as comparable text: "{Null}", dates in their storage form.
inline QString text(const Variant& v)
{
    if (v.isNull())
        return QStringLiteral("{Null}");
    if (v.type() == Variant::Type::Date)
        return v.toDate().toIsoText();
    return v.toString();
}

inline QStringList columnsOf(const db::Recordset& rs)
{
    QStringList names;
    for (const db::FieldInfo& f : rs.fields())
        names << f.name;
    return names;
}

// Every row's value of one column, as text, from the first row on.
inline QStringList columnValues(db::Recordset rs, const QString& name)
{
    QStringList values;
    if (!rs.isOpen() || (rs.bof() && rs.eof()))
        return values;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        values << text(rs.value(name));
    return values;
}

// One level of a hierarchy's outline: the columns shown per row and the
// chapter that leads to the next level ("" at the last level).
struct OutlineLevel {
    QStringList columns;
    QString chapter;
};

// A hierarchical recordset as text: a row's columns joined by ':', its
// chapter's rows in brackets, rows separated by blanks.
inline QString outline(db::Recordset rs, const std::vector<OutlineLevel>& levels, size_t depth = 0)
{
    QStringList items;
    if (!rs.isOpen() || (rs.bof() && rs.eof()))
        return QString();
    const OutlineLevel& level = levels.at(depth);
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QStringList values;
        for (const QString& c : level.columns)
            values << text(rs.value(c));
        QString item = values.join(u':');
        if (!level.chapter.isEmpty())
            item += u'[' + outline(rs.chapter(level.chapter), levels, depth + 1) + u']';
        items << item;
    }
    return items.join(u' ');
}

// The data-shape connection string that first-run set-up stores.
inline QString shapeCnStr()
{
    return QStringLiteral("Provider=MSDataShape;Data Provider=SQLOLEDB;Password=tundrawhisk;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Persist Security Info=True;Data Source=(local)\\TallowindStd");
}

inline void writeShapeOption(const QString& cnStr = shapeCnStr())
{
    Settings settings;
    settings.PutOption(QStringLiteral("ShapeCnStr"), Variant(cnStr), Settings::DataType::Str);
}

inline Date runStart() { return Date::fromParts(2005, 3, 4, 13, 5, 0); }

// A package run and one task run of it, so that documents may refer to it.
inline void addTaskRun(const RulesDbFixture& db, const QString& jobId, const QString& taskId, const Date& start)
{
    db.exec(QStringLiteral("INSERT OR IGNORE INTO job_instances (job_id, job_start_time) VALUES (?, ?)"),
            {Variant(jobId), Variant(start)});
    db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES (?, ?, ?)"),
            {Variant(taskId), Variant(jobId), Variant(start)});
}

}  // namespace package_test
