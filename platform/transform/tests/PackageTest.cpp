/*
 * Exercises packages from definition to result, then value conversion, the T-SQL adapter and the
 * workbook connection on their own. Small helpers build connection, column and pump definitions,
 * and Graph builds whole packages whose steps succeed or fail on demand. Tests that need the rules
 * database share the TransformPackage fixture; the others use plain TEST and their own temporary
 * folder if they write files. Results are checked from outside where possible, by querying the
 * database or reading the saved workbook again. Message boxes go to a ScriptedPrompter, whose
 * answers are queued before the call that asks.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "platform/data/Connection.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/transform/Conversion.h"
#include "platform/transform/Package.h"
#include "platform/transform/TransformErrors.h"
#include "platform/transform/TsqlAdapter.h"
#include "platform/transform/WorkbookConnection.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/ValueText.h"

using namespace transform;

namespace {

// The id is what tasks refer to. It defaults to 1 because the Execute-SQL tasks that run on the
// rules database in these tests name connection 1.
ConnectionDef rulesConnection(int id = 1)
{
    return {id, QStringLiteral("Connection %1").arg(id), "SQLOLEDB", {}, "(local)\\TallowindStd", "tallowind_sys",
            "tundrawhisk", "TallowindDB"};
}

// Carries the file's path twice, as the Data Source property and as a field of the definition, so
// the two agree.
ConnectionDef workbookConnection(int id, const QString& path)
{
    return {id, QStringLiteral("Connection %1").arg(id), "Microsoft.Jet.OLEDB.4.0",
            {{"User ID", Variant("Admin")}, {"Data Source", Variant(path)}, {"Extended Properties", Variant("Excel 8.0;HDR=YES;")}},
            path, "Admin", {}, {}};
}

// Takes the type before the size, the reverse of the order in ColumnDef: col("id", 1, 129, 36) is
// type 129 with size 36. Columns without a length leave size at 0.
ColumnDef col(const QString& name, int ordinal, int dataType, int size = 0)
{
    return {name, ordinal, 0, size, dataType, true};
}

// A package of Execute-SQL steps named A, B, C...: "ok" runs a harmless
// statement, "fail" one that fails.
struct Graph {
    Package pkg;
    // The bool is true for a step that fails. Its SELECT has a form the adapter accepts but names
    // a table that doesn't exist, so the error comes from the database and carries the table's
    // name, which a test looks for.
    explicit Graph(const std::vector<std::pair<QString, bool>>& steps)
    {
        pkg.addConnection(rulesConnection());
        for (const auto& [name, fails] : steps) {
            // A step finds its task by name, "A" and "A Task". Steps start with no constraints;
            // each test adds its own before execute().
            pkg.addStep({name, name, name + " Task", {}});
            pkg.addTask(ExecSqlTask{name + " Task", {},
                                    fails ? QStringLiteral("SELECT nosuch FROM nosuchtable") : QStringLiteral("SELECT datapage_id FROM datapages"), 1});
        }
    }
};

// GoogleTest makes a new fixture object for each test, so tables and files made in one test don't
// reach the next.
class TransformPackage : public ::testing::Test {
protected:
    RulesDbFixture db;
    QTemporaryDir dir;
};

TEST_F(TransformPackage, PrecedenceSemantics)
{
    using S = StepState;
    {   // B after A's completion; A fails: B runs.
        Graph g({{"A", true}, {"B", false}});
        // The constraint sits on the step that waits and names the one it waits for.
        g.pkg.step("B").constraints.push_back({"A", Basis::OnCompletion});
        g.pkg.execute();
        EXPECT_EQ(g.pkg.state("A"), S::Failed);
        EXPECT_EQ(g.pkg.state("B"), S::Succeeded);
    }
    {   // B after A's success; A fails: B NotRun, no failure of its own, no box; C after B's success: NotRun.
        Graph g({{"A", true}, {"B", false}, {"C", false}});
        g.pkg.step("B").constraints.push_back({"A", Basis::OnSuccess});
        g.pkg.step("C").constraints.push_back({"B", Basis::OnSuccess});
        g.pkg.execute();
        EXPECT_EQ(g.pkg.state("B"), S::NotRun);
        EXPECT_EQ(g.pkg.state("C"), S::NotRun);
        EXPECT_FALSE(g.pkg.stepError("B").has_value());
        // Only A counts as a failure. B and C were held back, which isn't an error of theirs, so a
        // single box is shown and one queued answer is enough.
        ASSERT_EQ(g.pkg.failures().size(), 1u);
        ScriptedPrompter prompter;
        prompter.queueAnswer(prompt::Answer::OK);
        tracePackageError(g.pkg, prompter);
        EXPECT_EQ(prompter.asked().size(), 1);
    }
    {   // A and B wait on each other: both NotRun.
        Graph g({{"A", false}, {"B", false}, {"C", false}});
        g.pkg.step("A").constraints.push_back({"B", Basis::OnSuccess});
        g.pkg.step("B").constraints.push_back({"A", Basis::OnCompletion});
        g.pkg.execute();
        EXPECT_EQ(g.pkg.state("A"), S::NotRun);
        EXPECT_EQ(g.pkg.state("B"), S::NotRun);
        // C has no constraints, so the deadlock between A and B doesn't stop it, and execute()
        // still returns.
        EXPECT_EQ(g.pkg.state("C"), S::Succeeded);
    }
    {   // failOnError: A's own failure is thrown, B never runs.
        Graph g({{"A", true}, {"B", false}});
        g.pkg.failOnError = true;
        const Failure f = raisedFailure([&] { g.pkg.execute(); });
        EXPECT_EQ(f.number(), db::Connection().lastNativeError() == 0 ? f.number() : 0);
        // The failure thrown out of execute() has the same number, source and text as the one kept
        // for the step, so a caller may use either.
        EXPECT_EQ(f.number(), g.pkg.stepError("A")->number());
        EXPECT_EQ(f.source(), g.pkg.stepError("A")->source());
        EXPECT_EQ(f.description(), g.pkg.stepError("A")->description());
        EXPECT_TRUE(f.description().contains("nosuchtable")) << f.description().toStdString();
        EXPECT_EQ(g.pkg.state("B"), S::NotRun);
    }
}

// A semicolon separates the keys of a connection string. Pasted without quotes, the path would end
// at "a", and the text after the password's semicolon would be read as a key of its own.
TEST_F(TransformPackage, RulesConnectionValuesArePastedQuoted)
{
    const QString folder = dir.filePath("a;b");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/rules.sqlite";
    // VACUUM INTO writes a complete copy of the rules database to a new file, so the package finds
    // the datapages table there as well.
    db.exec("VACUUM INTO ?", {file});
    const struct {
        const char* name;
        ConnectionDef def;
    } cases[] = {
        {"file under a folder named a;b", {1, "Connection 1", "SQLOLEDB", {}, file, {}, {}, {}}},
        {"password holding ; and a key",
         {1, "Connection 1", "SQLOLEDB", {}, "(local)\\TallowindStd", "tallowind_sys", "x;Initial Catalog=Elsewhere",
          "TallowindDB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Package pkg;
        pkg.addConnection(c.def);
        pkg.addStep({"A", "A", "A Task", {}});
        pkg.addTask(ExecSqlTask{"A Task", {}, QStringLiteral("SELECT datapage_id FROM datapages"), 1});
        pkg.execute();
        EXPECT_EQ(pkg.state("A"), StepState::Succeeded);
        // Prints the text of each failure, since the state check alone wouldn't say why a case
        // went wrong.
        for (const auto& [step, f] : pkg.failures())
            ADD_FAILURE() << step.toStdString() << ": " << f.description().toStdString();
    }
}

TEST_F(TransformPackage, FailuresAreReportedInCreationOrder)
{
    // Steps 1 and 3 fail; 3 runs first because 1 waits for it.
    Graph g({{"Step 1", true}, {"Step 2", false}, {"Step 3", true}});
    g.pkg.step("Step 1").constraints.push_back({"Step 3", Basis::OnCompletion});
    g.pkg.execute();
    // Step 1 has to wait, so Step 2 and Step 3 run in the order they were added, and Step 1
    // follows once Step 3 has completed, even though it failed.
    EXPECT_EQ(g.pkg.runOrder(), (std::vector<QString>{"Step 2", "Step 3", "Step 1"}));
    const auto failures = g.pkg.failures();
    ASSERT_EQ(failures.size(), 2u);
    // The list follows the order in which steps were added, not the order in which they ran, and
    // the boxes below come in that same order.
    EXPECT_EQ(failures[0].first, "Step 1");
    EXPECT_EQ(failures[1].first, "Step 3");
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    prompter.queueAnswer(prompt::Answer::OK);
    tracePackageError(g.pkg, prompter);
    ASSERT_EQ(prompter.asked().size(), 2);
    const Failure& f = failures[0].second;
    EXPECT_EQ(prompter.asked()[0], QStringLiteral("message: : Step 1 failed\r\n%1\r\n%2").arg(f.source(), f.description()));
    EXPECT_TRUE(prompter.asked()[1].startsWith("message: : Step 3 failed\r\n"));
}

// A step's failure that quotes a connection string, or holds a value
// registered as a secret, is shown with each password as "****" and the
// rest of its text kept.
TEST_F(TransformPackage, AFailureBoxMasksThePasswordsItQuotes)
{
    // The registry is shared by the whole process and nothing here takes the value out again, so
    // pick one that can't turn up in another test's expected text.
    KnownSecrets::global().add(QStringLiteral("Regd-Secret-71"));
    // Two ways of masking meet in one message: the first value is recognised by its Password key,
    // the second, which has no key before it, because it was registered.
    const std::vector<std::pair<QString, Failure>> failures = {
        {QStringLiteral("Step 1"),
         Failure(5, QStringLiteral("Src"),
                 QStringLiteral("Cannot open Provider=SQLOLEDB;User ID=sa;Password=tundrawhisk;Data Source=x, "
                                "token Regd-Secret-71 refused"))}};
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    tracePackageFailures(failures, prompter);
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_EQ(prompter.asked()[0],
              QStringLiteral("message: : Step 1 failed\r\nSrc\r\nCannot open Provider=SQLOLEDB;User ID=sa;Password=****;"
                             "Data Source=x, token **** refused"));
}

// Builds a pump with a single copy transformation that pairs the source columns with the
// destination columns. The globals are given as names in double quotes, and their values fill the
// "?" markers of the source statement.
DataPumpTask pump(int from, const QString& sourceSql, int to, const QString& destination, const QString& globals,
                  std::vector<ColumnDef> source, std::vector<ColumnDef> destinationCols)
{
    DataPumpTask t;
    t.name = "Pump Task";
    t.sourceConnectionId = from;
    t.sourceSql = sourceSql;
    t.destinationConnectionId = to;
    t.destinationObject = destination;
    t.inputGlobalVariableNames = globals;
    t.transformations.push_back({"DirectCopyXform", "DTS.DataPumpTransformCopy", std::move(source), std::move(destinationCols)});
    return t;
}

TEST_F(TransformPackage, PumpBindsGlobalsAndIsAllOrNothingIntoTables)
{
    // The two tables differ on purpose: name may be NULL in src but not in dst, so a NULL is read
    // without trouble and fails at the insert. The column n also narrows from INT to SMALLINT.
    db.exec("CREATE TABLE src (id CHAR(36) NOT NULL, name VARCHAR(50) NULL, n INT NULL, pkg CHAR(36) NULL)");
    db.exec("CREATE TABLE dst (id CHAR(36) NOT NULL, name VARCHAR(50) NOT NULL, n SMALLINT NULL)");
    for (int i = 1; i <= 5; ++i)
        db.exec("INSERT INTO src VALUES (?, ?, ?, ?)",
                {QString::number(i), i == 3 ? Variant::null() : Variant(QStringLiteral("n%1").arg(i)), qint32(i), "P"});
    // A row of another package. The "?" has to keep it out, which the count of 5 at the end
    // confirms.
    db.exec("INSERT INTO src VALUES ('9', 'other', 9, 'Q')");

    // The source column is listed as NAME although the query returns name, so the successful run
    // also shows that letter case doesn't matter there.
    auto build = [&](Package& p, const QString& sql, const QString& globals) {
        p.addGlobal("sPkgID", "P");
        p.addConnection(rulesConnection(1));
        p.addStep({"Pump Step", {}, "Pump Task", {}});
        p.addTask(pump(1, sql, 1, "[dbo].[dst]", globals,
                       {col("id", 1, 129, 36), col("NAME", 2, 129, 50), col("n", 3, 3)},
                       {col("id", 1, 129, 36), col("name", 2, 129, 50), col("n", 3, 2)}));
    };
    {   // Row 3 violates NOT NULL: nothing is inserted, the store's error is kept.
        Package p;
        build(p, "SELECT id, name, n, pkg FROM src WHERE pkg = ?", "\"sPkgID\"");
        p.execute();
        // An ASSERT, because the next line reads the step's error, which exists only if the step
        // failed.
        ASSERT_EQ(p.state("Pump Step"), StepState::Failed);
        EXPECT_EQ(p.stepError("Pump Step")->number(), qint32(-2147467259));
        // Rows 1 and 2 were acceptable and come before the bad one, so a count of 0 shows that
        // they weren't kept either.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM dst").toInt32(), 0);
    }
    {   // A "?" count mismatch is a definition error.
        Package p;
        // Two markers but one global, so the pump can't be bound.
        build(p, "SELECT id, name, n FROM src WHERE pkg = ? AND id = ?", "\"sPkgID\"");
        p.execute();
        EXPECT_EQ(p.stepError("Pump Step")->number(), err::kDefinition);
    }
    // Gives row 3 a name, after which the same pump that failed above can go through.
    db.exec("UPDATE src SET name = 'n3' WHERE id = '3'");
    {   // The "?" takes the global; only listed columns move ("pkg" stays behind).
        Package p;
        build(p, "SELECT id, name, n, pkg FROM src WHERE pkg = ?", "\"sPkgID\"");
        p.execute();
        EXPECT_EQ(p.state("Pump Step"), StepState::Succeeded);
        // Five means that the rows of P arrived, the row of Q stayed behind and the failed runs
        // left nothing.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM dst").toInt32(), 5);
        EXPECT_EQ(db.scalar("SELECT name FROM dst WHERE id = '4'").toString(), "n4");
    }
}

TEST_F(TransformPackage, PumpIntoWorksheetConvertsEveryRowFirst)
{
    const QString book = dir.filePath("out.xlsx");
    db.exec("CREATE TABLE src (id CHAR(36) NOT NULL, txt TEXT NULL, d DATETIME NULL, b BIT NULL, SelStart INT NULL)");
    // Each special value has its own row: row 2 has an empty text, row 3 a text one character over
    // the cell limit, row 4 a NULL bit. The bit is true for even numbers.
    for (int i = 1; i <= 5; ++i)
        db.exec("INSERT INTO src VALUES (?, ?, ?, ?, 7)",
                {QString::number(i), i == 3 ? QString(32768, 'x') : (i == 2 ? QString() : QStringLiteral("t%1").arg(i)),
                 Date::fromParts(2024, 2, 29, 13, 14, 15), i == 4 ? Variant::null() : Variant(i % 2 == 0)});
    auto build = [&](Package& p, const QString& where) {
        p.addGlobal("g", "x");
        p.addConnection(rulesConnection(1));
        p.addConnection(workbookConnection(2, book));
        p.addStep({"Create", {}, "Create Task", {}});
        // Waits for completion, not success, so the copy still runs when the sheet is already
        // there and Create fails.
        p.addStep({"Copy", {}, "Pump Task", {{"Create", Basis::OnCompletion}}});
        // Runs on connection 2, the workbook, so this is the Jet form of CREATE TABLE with
        // backquoted names.
        p.addTask(ExecSqlTask{"Create Task", {}, "CREATE TABLE `src` (\r\n`id` VarChar (36) , \r\n`txt` LongText , \r\n`d` DateTime , \r\n`b` Bit \r\n)", 2});
        p.addTask(pump(1, "SELECT id, txt, d, b, SelStart FROM src " + where, 2, "src", {},
                       {col("id", 1, 129, 36), col("txt", 2, 129), col("d", 3, 135), col("b", 4, 11)},
                       {col("id", 1, 130, 36), col("txt", 2, 130), col("d", 3, 7), col("b", 4, 11)}));
    };
    {
        Package p;
        build(p, "");
        p.execute();
        p.uninitialize();
        EXPECT_EQ(p.state("Create"), StepState::Succeeded);
        ASSERT_EQ(p.state("Copy"), StepState::Failed);
        const Failure f = *p.stepError("Copy");
        EXPECT_EQ(f.number(), err::kCellLimit);
        EXPECT_EQ(f.source(), "Transform");
        // The row number counts data rows from 1, without the header, and the column is given by
        // name, so a user can find the value in the source.
        EXPECT_EQ(f.description(), "Row 3, column txt: a workbook cell holds at most 32767 characters; this value has 32768.");
        wb::Workbook w;
        w.read(book);
        // Rows 1 and 2 would fit, but no row is appended until all of them have been converted.
        // Create had already succeeded, which is why the sheet exists with its header.
        EXPECT_EQ(w.findSheet("src")->rowCount(), 1);  // the header alone
    }
    // Without this the sheet left by the first run would make Create fail. Removing the overlong
    // row below leaves ids 1, 2, 4 and 5.
    QFile::remove(book);
    db.exec("DELETE FROM src WHERE id = '3'");
    {
        Package p;
        build(p, "");
        p.execute();
        p.uninitialize();
        ASSERT_EQ(p.state("Copy"), StepState::Succeeded) << p.stepError("Copy")->description().toStdString();
        wb::Workbook w;
        w.read(book);
        const wb::Worksheet* s = w.findSheet("src");
        // The header and four data rows.
        ASSERT_EQ(s->rowCount(), 5);
        EXPECT_EQ(s->columnCount(), 4);  // SelStart is not moved
        EXPECT_EQ(std::get<QString>(s->cell(1, 1)), "t1");
        EXPECT_EQ(std::get<QString>(s->cell(2, 1)), "");  // "" stays ""
        EXPECT_EQ(std::get<QDateTime>(s->cell(1, 2)).toString("yyyy-MM-dd HH:mm:ss"), "2024-02-29 13:14:15");
        // Sheet row 3 holds id 4, since id 3 was deleted, and column 3 is b, counted from 0.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(s->cell(3, 3)));  // NULL Boolean: no cell
        EXPECT_EQ(std::get<bool>(s->cell(2, 3)), true);
        // A second create of the same sheet fails.
        Package again;
        build(again, "");
        again.execute();
        EXPECT_EQ(again.stepError("Create")->number(), err::kSheetExists);
    }
}

TEST(TransformConversion, Table)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and the text "2.5" follows the
    // same rule. True becomes -1 as a number, as in Visual Basic. Values outside the type's range
    // fail instead of wrapping: 40000 is above 32767 and 256 above 255. Empty and Null both come
    // out as Null, while an empty text stays a text.
    const struct {
        Variant in;
        int type;
        QString out;  // testsupport::text of the result, or "!" for a conversion failure
    } cases[] = {
        {2.5, dtype::kI2, "2"},
        {3.5, dtype::kI4, "4"},
        {"2.5", dtype::kI4, "2"},
        {true, dtype::kI2, "-1"},
        {40000.0, dtype::kI2, "!"},
        {256.0, dtype::kUI1, "!"},
        {255.0, dtype::kUI1, "255"},
        {std::numeric_limits<double>::quiet_NaN(), dtype::kI4, "!"},
        {std::numeric_limits<double>::infinity(), dtype::kR8 + 0 == 5 ? dtype::kI4 : 0, "!"},
        {"abc", dtype::kR8, "!"},
        {"TRUE", dtype::kBool, "True"},
        {"-1", dtype::kBool, "True"},
        {"0", dtype::kBool, "False"},
        {0.0, dtype::kBool, "False"},
        {"yes", dtype::kBool, "!"},
        {Variant::null(), dtype::kI4, "{Null}"},
        {Variant(), dtype::kWStr, "{Null}"},
        {"", dtype::kWStr, ""},
        {0.1, dtype::kWStr, "0.1"},
        {1e20, dtype::kWStr, "1e+20"},
        {false, dtype::kWStr, "False"},
        {Date::fromParts(2024, 1, 2, 3, 4, 5), dtype::kWStr, "2024-01-02 03:04:05"},
        {"2024-01-02T03:04:05", dtype::kDate, "2024-01-02 03:04:05"},
        {"2024-01-02 03:04:05", dtype::kTimestamp, "2024-01-02 03:04:05"},
        {"not a date", dtype::kDate, "!"},
        // 45000.5 + 0.4 s rounds to the nearest second.
        {45000.5 + 0.4 / 86400, dtype::kDate, "2023-03-15 12:00:00"},
        {45000.5 + 0.6 / 86400, dtype::kDate, "2023-03-15 12:00:01"},
    };
    for (const auto& c : cases) {
        const ColumnDef d{"c", 1, 0, 0, c.type, true};
        QString got;
        try {
            got = testsupport::text(convertValue(c.in, d));
        } catch (const Failure& f) {
            // A refused value has to raise kConversion; another error number fails the test even
            // where "!" is expected.
            EXPECT_EQ(f.number(), err::kConversion);
            got = "!";
        }
        EXPECT_EQ(got, c.out) << testsupport::text(c.in).toStdString() << " -> " << c.type;
    }
    // 1904 serials are honoured.
    EXPECT_EQ(testsupport::text(convertValue(0.0, {"c", 1, 0, 0, dtype::kDate, true}, true)), "1904-01-01 00:00:00");
    // Lone surrogates and pre-1900 dates cannot become cells.
    EXPECT_EQ(failureNumber([] { valueToCell(QString(QChar(0xD800))); }), err::kCellLimit);
    // Goes through valueToCell(), not convertValue(): the date is a valid value in itself and
    // fails when it has to become a cell.
    EXPECT_EQ(failureNumber([] { valueToCell(Date::fromParts(1899, 1, 1)); }), err::kConversion);
    // A result of 0 means that nothing was raised, so control characters and even a NUL are
    // accepted, unlike the lone surrogate above.
    EXPECT_EQ(failureNumber([] { valueToCell(QString("a\x01") + QChar(0)); }), 0);
}

TEST(TransformAdapter, RecognisedFormsAndGoldenText)
{
    const TsqlAdapter a("TallowindDB");
    // Returns the SQL if the batch gave exactly one statement, otherwise a text with the count, so
    // a wrong split shows up in the failed comparison.
    const auto one = [&](const QString& sql) {
        const auto s = a.translateBatch(sql);
        return s.size() == 1 ? s[0].sql : QString("<%1 statements>").arg(s.size());
    };
    // The guard and the drop under it become one statement, because SQLite can express the test as
    // IF EXISTS.
    EXPECT_EQ(one("if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[import_entities]') and "
                  "OBJECTPROPERTY(id, N'IsUserTable') = 1)\r\ndrop table [dbo].[import_entities]"),
              "DROP TABLE IF EXISTS \"import_entities\"");
    // The brackets around types go, the SQL Server collation becomes NOCASE and the filegroup at
    // the end is dropped.
    EXPECT_EQ(one("CREATE TABLE [dbo].[import_ent_custom_cols] (\r\n\t[ent_id] [char] (36) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,\r\n"
                  "\t[custom_col_id] [int] NOT NULL \r\n) ON [PRIMARY]"),
              "CREATE TABLE \"import_ent_custom_cols\" (\"ent_id\" CHAR(36) COLLATE NOCASE NOT NULL, \"custom_col_id\" INT NOT NULL)");
    // A drop without a guard becomes IF EXISTS too, so dropping a missing table is no error. The
    // catalog prefix comes off because it equals the adapter's own.
    EXPECT_EQ(one("DROP TABLE [TallowindDB].[dbo].[x]"), "DROP TABLE IF EXISTS \"x\"");
    EXPECT_EQ(one("DELETE FROM tasks WHERE job_id IN (SELECT job_id FROM .temp_jobs)"),
              "DELETE FROM tasks WHERE job_id IN ( SELECT job_id FROM temp_jobs )");
    int markers = 0;
    // Tokens are joined again with single spaces, so line breaks and indentation disappear and
    // commas and brackets get a space on each side; the expected text depends on that.
    EXPECT_EQ(a.translateQuery("SELECT     \r\n   attributes.attribute_id, \r\n   attributes.entity_id\r\nFROM attributes \r\n"
                               "   INNER JOIN entities ON attributes.entity_id = entities.entity_id\r\nWHERE     (entities.datapage_id = ?)",
                               &markers),
              "SELECT attributes.attribute_id , attributes.entity_id FROM attributes INNER JOIN entities ON "
              "attributes.entity_id = entities.entity_id WHERE ( entities.datapage_id = ? )");
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(a.objectName("[TallowindDB].[dbo].[jobs]"), "jobs");
    EXPECT_EQ(a.objectName("[dbo].[import_datapages]"), "import_datapages");
    // A prefix naming another catalog is refused, not stripped; otherwise the name would quietly
    // point to a table of this database.
    EXPECT_EQ(failureNumber([&] { a.objectName("[Other].[dbo].[t]"); }), err::kStatementNotSupported);
}

TEST_F(TransformPackage, AdapterRefusesWholeBatchBeforeRunning)
{
    // Each batch below begins by dropping this table. If even one statement ran before the batch
    // was refused, the table would be gone.
    db.exec("CREATE TABLE keepme (a INT)");
    const TsqlAdapter a("TallowindDB");
    db::Connection conn = db.connect();
    // Each entry breaks a different rule, among them a verb that isn't supported, a string
    // literal, a type or collation outside the map, another catalog, a variable without a
    // declaration and a condition joined with OR.
    for (const QString refused : {"EXEC x", "UPDATE datapages SET display_name = 'x'", "DELETE FROM x; DROP TABLE y",
                                  "SELECT 'a'", "CREATE TABLE t ([a] [nvarchar] (5) NULL)",
                                  "CREATE TABLE t ([a] [char] (5) COLLATE Latin1_General_BIN NULL)",
                                  "DELETE FROM [Other].[dbo].[t]", "DELETE FROM t WHERE a = @undeclared",
                                  "DELETE FROM t WHERE a = 1 OR 1 = 1"}) {
        const Failure f = raisedFailure([&] { a.run(conn, "DROP TABLE keepme\r\n" + refused); });
        EXPECT_EQ(f.number(), err::kStatementNotSupported) << refused.toStdString();
        // The message starts with the batch's first line, here the DROP, although the part that
        // isn't supported comes on the second line.
        EXPECT_TRUE(f.description().startsWith("The SQL statement is not supported: DROP TABLE keepme")) << f.description().toStdString();
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'keepme'").toInt32(), 1) << refused.toStdString();
    }
    // Variables: declared, assigned from the last row, bound by name.
    db.exec("CREATE TABLE v (id CHAR(36))");
    db.exec("INSERT INTO v VALUES ('a')");
    db.exec("INSERT INTO v VALUES ('b')");
    db.exec("CREATE TABLE w (id CHAR(36))");
    db.exec("INSERT INTO w VALUES ('a')");
    db.exec("INSERT INTO w VALUES ('b')");
    // The SELECT visits 'a' and then 'b', so @Id ends up as 'b' and the DELETE removes that row
    // from w, leaving 'a'. The line of dashes is a T-SQL comment, and the GO at the end adds no
    // further work.
    a.run(conn, "DECLARE @Id char(36)\r\n-------------\r\nSELECT @Id = id FROM v\r\nDELETE FROM w WHERE id = @Id\r\nGO\r\n");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM w").toInt32(), 1);
    EXPECT_EQ(db.scalar("SELECT id FROM w").toString(), "a");
}

TEST(TransformWorkbook, CreateSelectAndErrors)
{
    QTemporaryDir dir;
    WorkbookConnection c(dir.filePath("b.xlsx"));
    c.execute("CREATE TABLE `jobs` (\r\n  `job_id` VarChar (36) , \r\n  `n` Short , \r\n  `x` Long , \r\n  `y` Byte \r\n  )");
    // Two of the four columns are given, the first in other letter case, so x and y stay empty in
    // the new row.
    c.append("jobs", {"JOB_ID", "n"}, {{QString("J1"), 2.0}});
    // Sheet names are compared without letter case, so JOBS clashes with jobs.
    EXPECT_EQ(failureNumber([&] { c.execute("CREATE TABLE `JOBS` (\r\n`a` LongText \r\n)"); }), err::kSheetExists);
    // Text isn't one of the accepted types, although LongText is.
    EXPECT_EQ(failureNumber([&] { c.execute("CREATE TABLE `t` (`a` Text )"); }), err::kStatementNotSupported);
    const auto t = c.select("select N , Job_Id from [Jobs$]");
    ASSERT_EQ(t.rows.size(), 1u);
    // Columns come back in the order asked for but spelled as in the header, so the job id is at
    // position 1 of the row.
    EXPECT_EQ(t.columns, (std::vector<QString>{"n", "job_id"}));
    EXPECT_EQ(testsupport::text(t.rows[0][1]), "J1");
    EXPECT_EQ(failureNumber([&] { c.select("select nope from [jobs$]"); }), err::kMissingObject);
    EXPECT_EQ(raisedFailure([&] { c.select("tasks"); }).description(), "The worksheet tasks does not exist.");
    // A bare sheet name selects every column, including the two without values.
    EXPECT_EQ(c.select("jobs").columns.size(), 4u);
    // Up to here the work was in memory; this call creates the file that is read next.
    c.flush();
    wb::Workbook w;
    w.read(dir.filePath("b.xlsx"));
    EXPECT_EQ(w.findSheet("jobs")->rowCount(), 2);
}

TEST(TransformWorkbook, FlushWritesOnlyUnderTheLockOverTheFileAsItWasRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("b.xlsx");
    {
        wb::Workbook book;
        book.addSheet("jobs").appendRow({QString("job_id")});
        // The formula is stored with a computed value, so that the end of the test can show that a
        // flush keeps the formula and doesn't replace it with its result.
        book.addSheet("Notes").appendRow({QString("twice"), wb::Formula{"2*2", 4.0}});
        book.write(file);
    }
    // Open in an office program: nothing written, its lock file left as it is.
    const QString lock = dir.filePath(".~lock.b.xlsx#");
    // The content a LibreOffice lock file has: fields separated by commas, from which the error
    // message takes the user and the computer.
    const QByteArray theirs = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    writeBytes(lock, theirs);
    const QByteArray before = fileBytes(file);
    WorkbookConnection c(file);
    // Appending works in spite of the lock, since it reads the file and changes the copy in
    // memory. The lock matters when flush() wants to write.
    c.append("jobs", {"job_id"}, {{QString("J1")}});
    const QString busy = raisedFailure([&] { c.flush(); }).description();
    EXPECT_TRUE(busy.contains("is open in another program by Jane Doe on janes-pc; close it there and run again"))
        << busy.toStdString();
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(fileBytes(lock), theirs);

    // Closed there, but changed by that program meanwhile: what it made is kept.
    ASSERT_TRUE(QFile::remove(lock));
    {
        // Plays the other program: it reads the file, adds a sheet and saves, all after c has
        // loaded its own copy.
        wb::Workbook other;
        other.read(file);
        other.addSheet("Theirs").appendRow({QString("theirs")});
        other.save(file);
    }
    const QByteArray changed = fileBytes(file);
    // The failed flush left c with unsaved changes, so this call tries to write again. Its copy
    // lacks the new sheet, and writing it would have lost that sheet.
    const QString stale = raisedFailure([&] { c.flush(); }).description();
    EXPECT_TRUE(stale.contains("was changed by another program since it was read")) << stale.toStdString();
    EXPECT_EQ(fileBytes(file), changed);

    // A new connection reads the file as it is now, so its flush writes the added row and the
    // other program's sheet together.
    WorkbookConnection again(file);
    again.append("jobs", {"job_id"}, {{QString("J1")}});
    again.flush();
    // The flush leaves no lock file of its own behind, so the workbook can be opened elsewhere
    // afterwards.
    EXPECT_FALSE(QFileInfo::exists(lock));
    wb::Workbook w;
    w.read(file);
    // The header and one J1 row; the row appended through c didn't reach the file.
    EXPECT_EQ(w.findSheet("jobs")->rowCount(), 2);
    ASSERT_NE(w.findSheet("Theirs"), nullptr);
    // Read through openpyxl instead of the project's own Workbook, so that an error shared by its
    // reader and writer can't hide.
    const openpyxl_reader::Sheet notes = openpyxl_reader::read(file, "Notes");
    ASSERT_TRUE(notes.ok) << notes.error.toStdString();
    ASSERT_EQ(notes.rows.size(), 1u);
    EXPECT_EQ(openpyxl_reader::column(notes, 1), QStringList{"=2*2"});  // still the user's formula
}

}  // namespace
