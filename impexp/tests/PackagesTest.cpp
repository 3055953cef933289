/*
 * Checks the datapage packages as built objects, as SQL scripts and in complete runs between a
 * rules database and workbook files. The definition tests execute nothing and compare names,
 * constraints and column descriptors exactly. The run tests export a datapage, pass the workbook
 * or an altered copy of it to ImportStage and Import, and judge the outcome by row counts and
 * snapshots. The two importers differ on bad input: staging goes on with what it can read, while
 * the full import raises and keeps the existing rows. A global environment initialises the library
 * before the first test.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "impexp/Export.h"
#include "impexp/Import.h"
#include "impexp/ImportStage.h"
#include "impexp/SqlTexts.h"
#include "impexp/modMain.h"
#include "ImpExpFixture.h"
#include "platform/transform/TransformErrors.h"
#include "platform/transform/TsqlAdapter.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"

using namespace transform;

namespace {

class ImpExpEnvironment : public ::testing::Environment {
public:
    void SetUp() override { KestrovaImpExp::initialise(); }
};
// Registered during static initialisation, so it is in place before the tests start. googletest
// takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ImpExpEnvironment);

const PackageConnections::Login kLogin{"tallowind_sys", "tundrawhisk", "TallowindDB", "(local)\\TallowindStd"};

// Writes a column as type/size/flags/nullable: "129/36/24/false" is type 129, size 36, flags 24,
// not nullable.
QString descriptor(const ColumnDef& c)
{
    return QStringLiteral("%1/%2/%3/%4").arg(c.dataType).arg(c.size).arg(c.flags).arg(c.nullable ? "true" : "false");
}

// Finds a pump by its task name and raises a Failure when there is none, which ends the test. The
// result refers into the package, so the package must outlive it.
const DataPumpTask& pumpOf(const Package& p, const QString& name)
{
    for (const Task& t : p.tasks())
        if (const auto* d = std::get_if<DataPumpTask>(&t); d && d->name == name)
            return *d;
    throw Failure(5, "test", "no pump " + name);
}

TEST(ImpExpPackages, ExportPackageEqualsItsDefinition)
{
    const auto p = Export::build(kDp, "/tmp/x.xls", kLogin);
    EXPECT_EQ(p->name, "Export_1");
    EXPECT_EQ(p->description, "Export v.1.0");
    // Seven tables with two steps each. The list alternates: an even index creates a sheet and the
    // next index copies into it, from attributes at 0 and 1 to ui_entities at 12 and 13.
    ASSERT_EQ(p->steps().size(), 14u);
    EXPECT_EQ(p->steps()[0].name, "Create Table attributes Step");
    EXPECT_EQ(p->steps()[0].description, "Create Table attributes Step");
    EXPECT_EQ(p->steps()[2].description, "Create Table datapages Task");
    EXPECT_EQ(p->steps()[4].description, "Create Table ent_custom_cols Step");
    EXPECT_EQ(p->steps()[13].name, "Copy Data from ui_entities to ui_entities Step");
    EXPECT_EQ(p->steps()[13].taskName, "Copy Data from ui_entities to ui_entities Task");
    // The attributes copy waits for its own sheet step to finish, whatever the result, and for the
    // datapages copy to succeed. Such links join the seven copies into a chain.
    const auto& c = p->steps()[1].constraints;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], std::make_pair(QString("Create Table attributes Step"), Basis::OnCompletion));
    EXPECT_EQ(c[1], std::make_pair(QString("Copy Data from datapages to datapages Step"), Basis::OnSuccess));
    // Its single constraint leaves this copy without another copy to wait for, so it begins the
    // chain.
    EXPECT_EQ(p->steps()[13].constraints.size(), 1u);
    ASSERT_EQ(p->connections().size(), 2u);
    EXPECT_EQ(p->connections()[0].provider, "SQLOLEDB");
    EXPECT_EQ(p->connections()[1].properties[2].second.toString(), "Excel 8.0;HDR=YES;");
    EXPECT_EQ(p->globals()[0].first, "sDatapageID");

    // Task 4 belongs to step 4. The spaces before each line break are part of the expected text.
    const auto& create = std::get<ExecSqlTask>(p->tasks()[4]);
    EXPECT_EQ(create.sql, "CREATE TABLE `ent_custom_cols` (\r\n`ent_id` VarChar (36) , \r\n`custom_col_id` Long \r\n)");
    const DataPumpTask& attrs = pumpOf(*p, "Copy Data from attributes to attributes Task");
    EXPECT_EQ(attrs.inputGlobalVariableNames.size(), 13);
    EXPECT_EQ(attrs.transformations[0].name, "DirectCopyXform");
    // Source and destination of the id column differ in type alone, 129 against 130.
    EXPECT_EQ(descriptor(attrs.transformations[0].source[0]), "129/36/24/false");
    EXPECT_EQ(descriptor(attrs.transformations[0].destination[0]), "130/36/24/false");
    EXPECT_EQ(descriptor(attrs.transformations[0].source[6]), "11/0/120/true");
    EXPECT_EQ(descriptor(attrs.transformations[0].destination[6]), "11/0/120/false");
    // Each query must have one placeholder, the place for the datapage id.
    for (const Task& t : p->tasks()) {
        if (const auto* d = std::get_if<DataPumpTask>(&t)) {
            EXPECT_EQ(d->sourceSql.count('?'), 1) << d->name.toStdString();
        }
    }
    // All five columns that the ui_entities sheet carries are copied by one transformation.
    EXPECT_EQ(pumpOf(*p, "Copy Data from ui_entities to ui_entities Task").transformations[0].destination.size(), 5u);
}

// Compares the staging package and the full import package with their definitions without running
// either.
TEST(ImpExpPackages, ImportPackagesEqualTheirDefinitions)
{
    const auto stage = ImportStage::build("/tmp/x.xls", kLogin);
    EXPECT_EQ(stage->name, "ImportStage");
    // Seven copies plus the step that creates the staging tables. That step stands last in the
    // list although the copies need its tables: list position is not run order.
    ASSERT_EQ(stage->steps().size(), 8u);
    EXPECT_EQ(stage->steps()[0].name, "Copy Data from attributes$ to [dbo].[import_attributes] Step");
    EXPECT_EQ(stage->steps()[7].description, "Create staging import tables");
    const DataPumpTask& dps = pumpOf(*stage, "Copy Data from datapages$ to [dbo].[import_datapages] Task");
    EXPECT_EQ(dps.destinationObject, "[dbo].[import_datapages]");
    EXPECT_EQ(descriptor(dps.transformations[0].source[0]), "130/255/102/true");
    EXPECT_EQ(descriptor(dps.transformations[0].source[4]), "7/0/118/true");
    EXPECT_EQ(descriptor(dps.transformations[0].destination[3]), "129/512/104/true");

    const auto imp = Import::build("/tmp/x.xls", kLogin);
    EXPECT_EQ(imp->name, "Import_1");
    // Seven copies into staging tables, seven from there into the real tables, and three script
    // steps that create, delete and drop.
    ASSERT_EQ(imp->steps().size(), 17u);
    EXPECT_EQ(imp->steps()[8].description, "Delete existing information ");
    // The delete step waits for the seven staging copies, so existing rows are not touched until
    // the whole workbook has been read.
    EXPECT_EQ(imp->steps()[8].constraints.size(), 7u);
    EXPECT_EQ(imp->steps()[8].constraints[0].first, "Copy Data from ui_entities$ to [dbo].[import_ui_entities] Step");
    EXPECT_EQ(imp->connections().size(), 3u);
    const DataPumpTask& uia = pumpOf(*imp, "Copy Data from ui_attributes$ to [dbo].[import_ui_attributes] Task");
    EXPECT_TRUE(uia.sourceSql.endsWith(" from [ui_attributes$] "));
    // This pump goes from table to table and carries all nine ui_entities columns, where the
    // export writes five.
    const DataPumpTask& uie = pumpOf(*imp, "DTSTask_DTSDataPumpTask_7");
    EXPECT_EQ(uie.transformations[0].name, "DTSTransformation__1");
    EXPECT_EQ(uie.transformations[0].source.size(), 9u);
    EXPECT_EQ(uie.sourceObject, "[dbo].[import_ui_entities]");
    EXPECT_EQ(uie.destinationObject, "[dbo].[ui_entities]");
}

// Pins the scripts by line count and by selected lines. Lines are compared whole, so double and
// trailing spaces matter.
TEST(ImpExpPackages, ScriptsHaveTheirExactLines)
{
    // The argument chooses between a narrow and a wide form of the staging tables; the wide one is
    // four lines longer, 93 + 4 = 97.
    EXPECT_EQ(SqlTexts::stagingScriptLines(false).size(), 93);
    EXPECT_EQ(SqlTexts::stagingScriptLines(true).size(), 97);
    EXPECT_EQ(SqlTexts::deleteScriptLines().size(), 78);
    EXPECT_EQ(SqlTexts::dropScriptLines().size(), 21);
    const QStringList staging = SqlTexts::stagingScriptLines(false);
    for (const char* line : {"       [entity_id] [char] (36)  NOT NULL ,", "       [child_order_on_page] [smallint] NULL ,",
                             "       [is_pk_surrogate] [bit] NULL ", "       [custom_col_id] [int] NOT NULL ",
                             "       [description] [varchar] (200)  NULL ,", "       [column_type] [char] (10)  NULL ,"})
        EXPECT_TRUE(staging.contains(line)) << line;
    const QStringList wide = SqlTexts::stagingScriptLines(true);
    // The wide form has room for 7380 characters where the narrow one allows 200 in description.
    // The comma after auto_calc_col_size shows that more columns follow it there.
    for (const char* line : {"       [description] [varchar] (7380)  NULL ,", "       [column_type] [varchar] (3000)  NULL ,",
                             "       [auto_calc_col_size] [bit] NULL ,", "       [SubSelLength] [int] NULL "})
        EXPECT_TRUE(wide.contains(line)) << line;
    EXPECT_EQ(staging.front(), "--Drop and recreate all import tables");
    EXPECT_EQ(staging[1], "if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[import_entities]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)");
    EXPECT_EQ(staging.back(), "GO");
    // The joined script has no line break after its final GO.
    EXPECT_FALSE(SqlTexts::stagingScript(false).endsWith("\r\n"));
    const QStringList del = SqlTexts::deleteScriptLines();
    EXPECT_EQ(del[6], "       SELECT     ");
    EXPECT_EQ(del[49], "       ");
    EXPECT_EQ(del[74], "Delete      ");
    EXPECT_EQ(del[77], "   (datapage_id = @DatapageID )");
}

// Runs the same T-SQL scripts through the adapter against the SQLite rules database and looks at
// the tables and rows they leave.
TEST(ImpExpPackages, AdapterRunsTheExactScripts)
{
    RulesDbFixture db;
    const TsqlAdapter a("TallowindDB");
    db::Connection c = db.connect();
    // The text before the first GO is one batch, an existence check with a drop, and it becomes a
    // single SQLite statement.
    EXPECT_EQ(a.translateBatch(SqlTexts::dropScript().section("GO", 0, 0))[0].sql, "DROP TABLE IF EXISTS \"import_entities\"");
    // The staging script twice leaves seven empty tables of the declared types.
    a.run(c, SqlTexts::stagingScript(false));
    // This row has to vanish when the second run recreates the table.
    db.exec("INSERT INTO import_ent_custom_cols VALUES ('x', 1)");
    a.run(c, SqlTexts::stagingScript(true));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM import_ent_custom_cols").toInt32(), 0);
    EXPECT_EQ(db.scalar("SELECT sql FROM sqlite_master WHERE name = 'import_ent_custom_cols'").toString(),
              "CREATE TABLE \"import_ent_custom_cols\" (\"ent_id\" CHAR(36) NOT NULL, \"custom_col_id\" INT NOT NULL)");
    const auto cols = c.columns("import_datapages");
    // SQLite does not enforce declared lengths, so the width is read back from the column
    // definition instead of being tested with a long value.
    EXPECT_EQ(cols[2].definedSize, 7380);

    // The delete script removes exactly the staged datapage's rows; with two
    // staged rows it takes the last, with none it deletes nothing.
    addDatapage(db, kDp, "a", "a.htm");
    addDatapage(db, kOther, "b", "b.htm");
    const QStringList other = datapageRows(db, kOther);
    a.run(c, SqlTexts::deleteScript());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages").toInt32(), 2);
    db.exec("INSERT INTO import_datapages (datapage_id) VALUES (?)", {kOther});
    db.exec("INSERT INTO import_datapages (datapage_id) VALUES (?)", {kDp});
    a.run(c, SqlTexts::deleteScript());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages WHERE datapage_id = ?", {kDp}).toInt32(), 0);
    // The other datapage has rows in each of these tables, so a count of 0 would mean the script
    // had cleared a table without filtering.
    for (const char* t : {"entities", "attributes", "ui_attributes", "ent_custom_cols", "ui_entities", "ui_datapages"})
        EXPECT_EQ(db.scalar(QString("SELECT COUNT(*) FROM %1").arg(t)).toInt32() > 0, true) << t;
    EXPECT_EQ(datapageRows(db, kOther), other);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM entities WHERE datapage_id = ?", {kDp}).toInt32(), 0);
    a.run(c, SqlTexts::dropScript());
    // The second run finds no tables and must still succeed.
    a.run(c, SqlTexts::dropScript());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'import_%'").toInt32(), 0);
}

// Runs the export for one of two datapages, then for an unknown id, then with a text too long for
// a cell.
TEST(ImpExpPackages, ExportWritesSevenSheetsInChainOrder)
{
    RulesDbFixture db;
    QTemporaryDir dir;
    addDatapage(db, kDp, "a", "a.htm");
    addDatapage(db, kOther, "b", "b.htm");
    const QString file = dir.filePath("x.xls");
    auto p = Export::build(kDp, file, kLogin);
    // Has to be set before execute, so that a failed step is raised as a Failure.
    p->failOnError = true;
    p->execute();
    p->uninitialize();
    // The first seven entries are the create steps. The copies then run in the reverse of their
    // list order, from ui_entities to attributes.
    const std::vector<QString> copies(p->runOrder().begin() + 7, p->runOrder().end());
    EXPECT_EQ(copies.front(), "Copy Data from ui_entities to ui_entities Step");
    EXPECT_EQ(copies.back(), "Copy Data from attributes to attributes Step");
    wb::Workbook w;
    w.read(file);
    // Data rows and columns per sheet, without the header; attributes has the five rows that
    // addDatapage inserts. The second datapage has equally many, so rows that slipped through the
    // filter would double the counts.
    const struct { const char* sheet; int rows; int columns; } expected[] = {
        {"attributes", 5, 10}, {"datapages", 1, 6}, {"ent_custom_cols", 2, 2}, {"entities", 2, 11},
        {"ui_attributes", 5, 11}, {"ui_datapages", 1, 5}, {"ui_entities", 2, 5}};
    for (const auto& e : expected) {
        const wb::Worksheet* s = w.findSheet(e.sheet);
        ASSERT_NE(s, nullptr) << e.sheet;
        EXPECT_EQ(s->rowCount(), e.rows + 1) << e.sheet;
        // The width is taken from the header row.
        EXPECT_EQ(qsizetype(s->rows()[0].size()), e.columns) << e.sheet;
    }
    EXPECT_EQ(std::get<QString>(w.findSheet("ui_entities")->cell(0, 4)), "auto_calc_col_size");

    // An unknown id: seven header-only sheets.
    const QString empty = dir.filePath("empty.xls");
    Export().run("nosuch", empty, kLogin);
    wb::Workbook e;
    e.read(empty);
    ASSERT_EQ(e.sheetCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(e.sheet(i).rowCount(), 1);

    // A value a cell cannot hold fails its copy, and the later copies never run.
    db.exec("UPDATE ui_datapages SET template_url = ? WHERE datapage_id = ?", {QString(40000, 'u'), kDp});
    auto q = Export::build(kDp, dir.filePath("long.xls"), kLogin);
    q->failOnError = true;
    EXPECT_EQ(raisedFailure([&] { q->execute(); }).number(), err::kCellLimit);
    EXPECT_EQ(q->state("Copy Data from ui_entities to ui_entities Step"), StepState::Succeeded);
    EXPECT_EQ(q->state("Copy Data from attributes to attributes Step"), StepState::NotRun);
}

TEST(ImpExpPackages, ModuleHookSaysNothing)
{
    // Asked twice to show that the answer does not change after the first call.
    EXPECT_EQ(modMain::GetModuleSpecificInfo(), "Nothing");
    EXPECT_EQ(modMain::GetModuleSpecificInfo(), "Nothing");
}

}  // namespace

namespace {

// A copy of a workbook without one sheet, or with the first data row of a
// sheet repeated under a new id.
void rewriteWorkbook(const QString& from, const QString& to, const QString& dropSheet, const QString& twinSheet)
{
    wb::Workbook in;
    in.read(from);
    wb::Workbook out;
    for (int i = 0; i < in.sheetCount(); ++i) {
        const wb::Worksheet& s = in.sheet(i);
        if (s.name() == dropSheet)
            continue;
        // Sheets keep their names and order, with the header copied along as the first row.
        wb::Worksheet& copy = out.addSheet(s.name());
        for (const auto& row : s.rows())
            copy.appendRow(row);
        // The sheet to be doubled needs at least one data row, because index 1 is read without a
        // check.
        if (s.name() == twinSheet) {
            wb::Worksheet::Row twin = s.rows()[1];
            twin[0] = QStringLiteral("TWIN");
            copy.appendRow(twin);
        }
    }
    out.write(to);
}

// Gives the same kinds of altered workbook to ImportStage and Import: staging returns normally
// with whatever could be read, while Import raises and leaves the datapage as it was.
TEST(ImpExpStaging, StagingToleratesWhatImportRefuses)
{
    RulesDbFixture db;
    QTemporaryDir dir;
    addDatapage(db, kDp, "a", "a.htm");
    const QString book = dir.filePath("x.xls");
    Export().run(kDp, book, kLogin);
    // The query fails if the table does not exist, so each use also shows that ImportStage leaves
    // its tables in place.
    auto staged = [&](const char* table) { return db.scalar(QString("SELECT COUNT(*) FROM import_%1").arg(table)).toInt32(); };

    // Returns false here and also for the damaged workbooks below, so the row counts are what tell
    // the cases apart.
    EXPECT_FALSE(ImportStage().Import(book, kLogin.user, kLogin.password, kLogin.catalog, kLogin.dataSource));
    EXPECT_EQ(staged("attributes"), 5);
    EXPECT_EQ(staged("datapages"), 1);

    const QString noEntities = dir.filePath("noentities.xls");
    // One altered book covers two cases: the ui_entities sheet is missing, and datapages has a
    // second row with the id TWIN.
    rewriteWorkbook(book, noEntities, "ui_entities", "datapages");
    EXPECT_FALSE(ImportStage().Import(noEntities, kLogin.user, kLogin.password, kLogin.catalog, kLogin.dataSource));
    EXPECT_EQ(staged("ui_entities"), 0);
    EXPECT_EQ(staged("datapages"), 2);  // both rows are staged
    EXPECT_EQ(staged("entities"), 2);

    writeBytes(dir.filePath("garbage.xls"), "not a workbook");
    EXPECT_FALSE(ImportStage().Import(dir.filePath("garbage.xls"), kLogin.user, kLogin.password, kLogin.catalog, kLogin.dataSource));
    // The tables held rows from the call before. Zero everywhere shows that staging recreated them
    // before it failed to read the file.
    for (const char* t : {"attributes", "datapages", "ent_custom_cols", "entities", "ui_attributes", "ui_datapages", "ui_entities"})
        EXPECT_EQ(staged(t), 0) << t;

    // The import package raises on the missing worksheet and deletes nothing.
    const QStringList before = datapageRows(db, kDp);
    const QString missing = dir.filePath("missing.xls");
    rewriteWorkbook(book, missing, "ui_entities", QString());
    // The missing sheet stops the run among the staging copies, which come before the delete step.
    EXPECT_EQ(raisedFailure([&] { ::Import().run(missing, kLogin); }).number(), err::kMissingObject);
    EXPECT_EQ(datapageRows(db, kDp), before);

    // A clean replacement removes extra rows and leaves no staging table.
    db.exec("INSERT INTO entities (entity_id, datapage_id) VALUES ('extra', ?)", {kDp});
    EXPECT_FALSE(::Import().run(book, kLogin));
    EXPECT_EQ(datapageRows(db, kDp), before);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'import_%'").toInt32(), 0);
    // The package is built and executed by hand here because runOrder has to be read from the
    // package object afterwards.
    auto order = ::Import::build(book, kLogin);
    order->failOnError = true;
    order->execute();
    order->uninitialize();
    const auto& run = order->runOrder();
    // Position 0 creates the staging tables, 1 to 7 fill them, 8 deletes the old rows, 9 to 15
    // copy into the real tables and 16 drops the staging tables. The script tasks therefore run in
    // the order 1, 3, 2.
    ASSERT_EQ(run.size(), 17u);
    EXPECT_EQ(run.front(), "DTSStep_DTSExecuteSQLTask_1");
    EXPECT_EQ(run[8], "DTSStep_DTSExecuteSQLTask_3");
    EXPECT_EQ(run[9], "DTSStep_DTSDataPumpTask_1");
    EXPECT_EQ(run[15], "DTSStep_DTSDataPumpTask_7");
    EXPECT_EQ(run.back(), "DTSStep_DTSExecuteSQLTask_2");
}

}  // namespace
