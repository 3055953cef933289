// Helpers shared by the tests of the datapage, dataset, field, design-time
// and highlighting-rule data-access classes: sample rows, values as text,
// and the checks of a failure that travelled through a labelled operation.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "platform/data/Recordset.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "tests/support/RulesDbFixture.h"

namespace definition_test {

inline const QString kMarker = QStringLiteral("**NoAction**");

// A value as comparable text: "{Null}", "{Empty}", dates in storage form.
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

inline QStringList columnsOf(const db::Recordset& rs)
{
    QStringList names;
    for (const db::FieldInfo& f : rs.fields())
        names << f.name;
    return names;
}

// Every row's value of one column, as text.
inline QStringList columnValues(db::Recordset rs, const QString& name)
{
    QStringList values;
    if (!rs.isOpen() || (rs.bof() && rs.eof()))
        return values;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        values << text(rs.value(name));
    return values;
}

// One stored column of the row whose key column holds id, as text.
inline QString stored(const RulesDbFixture& db, const QString& table, const QString& keyColumn, const QString& id,
                      const QString& column)
{
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral("SELECT \"%1\" FROM %2 WHERE %3 = ?").arg(column, table, keyColumn),
                                    {Variant(id)});
    if (rs.bof() && rs.eof())
        return QStringLiteral("{no row}");
    return text(rs.value(0));
}

// The whole stored row as text, columns in table order.
inline QStringList storedRow(const RulesDbFixture& db, const QString& table, const QString& keyColumn,
                             const QString& id)
{
    db::Connection conn = db.connect();
    db::Recordset rs =
        conn.execute(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, keyColumn), {Variant(id)});
    QStringList values;
    if (rs.bof() && rs.eof())
        return values;
    for (qint32 i = 0; i < rs.fieldCount(); ++i)
        values << rs.fields()[size_t(i)].name + u'=' + text(rs.value(i));
    return values;
}

inline int count(const RulesDbFixture& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt32();
}

inline void addDatapage(const RulesDbFixture& db, const QString& id,
                        const QString& displayName = QStringLiteral("Page"))
{
    db.exec(QStringLiteral("INSERT INTO datapages (datapage_id, display_name) VALUES (?, ?)"),
            {Variant(id), Variant(displayName)});
}

// A dataset; parent Empty stores Null.
inline void addEntity(const RulesDbFixture& db, const QString& id, const QString& datapageId,
                      const Variant& parent = Variant(), const Variant& onPageOrder = Variant())
{
    db.exec(QStringLiteral("INSERT INTO entities (entity_id, datapage_id, entity_name, parent_entity_id, "
                           "child_order_on_page) VALUES (?, ?, ?, ?, ?)"),
            {Variant(id), Variant(datapageId), Variant(id), parent, onPageOrder});
}

inline void addAttribute(const RulesDbFixture& db, const QString& id, const QString& entityId,
                         const Variant& step = Variant())
{
    db.exec(QStringLiteral("INSERT INTO attributes (attribute_id, entity_id, column_name, step) VALUES (?, ?, ?, ?)"),
            {Variant(id), Variant(entityId), Variant(id), step});
}

// A package whose one task uses the datapage.
inline void addPackageUsing(const RulesDbFixture& db, const QString& jobName, const QString& datapageId)
{
    db.exec(QStringLiteral("INSERT INTO jobs (job_id, job_name) VALUES (?, ?)"),
            {Variant(QStringLiteral("job-") + jobName), Variant(jobName)});
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name, datapage_id) VALUES (?, ?, ?, ?)"),
            {Variant(QStringLiteral("task-") + jobName), Variant(QStringLiteral("job-") + jobName),
             Variant(QStringLiteral("Task")), Variant(datapageId)});
}

// The data-shape connection string that first-run set-up stores as "ShapeCnStr".
inline QString shapeCnStr()
{
    return QStringLiteral("Provider=MSDataShape;Data Provider=SQLOLEDB;Password=tundrawhisk;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Persist Security Info=True;Data Source=(local)\\TallowindStd");
}

// Runs fn and returns the Failure it raised; fails the test when it raised none.
template <class Fn>
Failure failureOf(Fn&& fn)
{
    try {
        fn();
    } catch (const Failure& f) {
        return f;
    }
    ADD_FAILURE() << "no Failure was raised";
    return Failure();
}

// A failure raised inside a labelled operation: the number is kept, the
// report starts with the original text, names the original source in its
// header and lists the operation's label in its call stack.
inline void expectRaised(const Failure& f, quint32 number, const QString& source, const QString& description,
                         const QString& label)
{
    EXPECT_EQ(f.number(), qint32(number)) << f.description().toStdString();
    EXPECT_TRUE(f.description().startsWith(description + QStringLiteral(" \r\n"))) << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("  Source: ") + source + QStringLiteral(" \r\n")))
        << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: ") + label + u'('))
        << f.description().toStdString();
}

}  // namespace definition_test
