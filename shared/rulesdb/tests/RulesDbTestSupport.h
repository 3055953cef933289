// Helpers shared by the rules-database tests: values and rows as text, sample
// rows of the definition and package tables, hierarchies as an outline, the
// save-rule table rows of the data-access tests, and the checks of a failure
// that travelled through a labelled operation.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ValueText.h"

namespace rulesdb_test {

inline const QString kMarker = QStringLiteral("**NoAction**");

using testsupport::rowText;
using testsupport::text;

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

inline Date runStart() { return Date::fromParts(2005, 3, 4, 13, 5, 0); }

// A package run and one task run of it, so that documents may refer to it.
inline void addTaskRun(const RulesDbFixture& db, const QString& jobId, const QString& taskId, const Date& start)
{
    db.exec(QStringLiteral("INSERT OR IGNORE INTO job_instances (job_id, job_start_time) VALUES (?, ?)"),
            {Variant(jobId), Variant(start)});
    db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES (?, ?, ?)"),
            {Variant(taskId), Variant(jobId), Variant(start)});
}

// The data-shape connection string that first-run set-up stores as "ShapeCnStr".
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

// The arguments of a Save call by parameter (column) name.
using Args = std::map<QString, Variant>;

// One row of a save-rule table: the stored text of a column after saving the
// argument into a new row and over a stored row.
struct SaveRule {
    const char* column;
    Variant argument;
    QString inserted;  // the stored text after inserting a row with the argument
    QString updated;   // after saving it over a stored row
};

// Names the case in test listings (the default prints the object's bytes).
inline void PrintTo(const SaveRule& rule, std::ostream* os)
{
    *os << rule.column << " = " << text(rule.argument).toStdString();
}

// The test name of a save-rule row: its index and column.
inline std::string saveRuleName(const ::testing::TestParamInfo<SaveRule>& info)
{
    return std::to_string(info.index) + "_" + info.param.column;
}

// While it lives, the config folder lies below a regular file in dataRoot,
// so that every write of the settings fails (even for root); the folder
// named before is restored at its end. ready() is false when the file could
// not be made.
class UnwritableConfigDir {
public:
    explicit UnwritableConfigDir(const QString& dataRoot) : saved_(qgetenv("GLENMARROW_CONFIG_DIR"))
    {
        const QString blocker = dataRoot + QStringLiteral("/blocker");
        QFile f(blocker);
        ready_ = f.open(QIODevice::WriteOnly);
        f.close();
        if (ready_)
            qputenv("GLENMARROW_CONFIG_DIR", (blocker + QStringLiteral("/config")).toLocal8Bit());
    }
    ~UnwritableConfigDir() { qputenv("GLENMARROW_CONFIG_DIR", saved_); }
    UnwritableConfigDir(const UnwritableConfigDir&) = delete;
    UnwritableConfigDir& operator=(const UnwritableConfigDir&) = delete;

    bool ready() const { return ready_; }

private:
    QByteArray saved_;
    bool ready_ = false;
};

// Where a save-rule table writes: the table and its key column, the
// arguments of a row that is already stored, and the Save call (giving back
// the id it stored).
struct SaveTarget {
    QString table;
    QString keyColumn;
    Args storedArgs;
    std::function<QString(const QString& id, const Args& args)> save;
};

// Saves the rule's argument, over the stored arguments, into a new row "new"
// and over the stored row "old": each Save gives back its id, and the column
// then holds rule.inserted and rule.updated.
inline void expectSaveRule(const RulesDbFixture& db, const SaveRule& rule, const SaveTarget& target)
{
    const QString column = QString::fromLatin1(rule.column);
    Args args = target.storedArgs;
    args[column] = rule.argument;

    EXPECT_EQ(target.save(QStringLiteral("new"), args), QStringLiteral("new"));
    EXPECT_EQ(stored(db, target.table, target.keyColumn, QStringLiteral("new"), column), rule.inserted);

    target.save(QStringLiteral("old"), target.storedArgs);
    EXPECT_EQ(target.save(QStringLiteral("old"), args), QStringLiteral("old"));
    EXPECT_EQ(stored(db, target.table, target.keyColumn, QStringLiteral("old"), column), rule.updated);
}

// Runs fn and returns the Failure it raised; fails the test when it raised none.
using ::raisedFailure;

using ::expectRaised;

// A labelled operation that must raise, and what expectRaised checks of it.
struct RaisedCase {
    std::function<void()> call;
    quint32 number;
    QString source;
    QString description;
    QString label;
};

inline void expectRaised(const RaisedCase& c)
{
    expectRaised(raisedFailure(c.call), c.number, c.source, c.description, c.label);
}

}  // namespace rulesdb_test
