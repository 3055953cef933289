// What a workbook session reads for a formula cell, whatever road got it
// there (a commit, a rollback to a savepoint, a failed statement, a later
// statement of a script, RETURNING, a trigger): the formula's result as
// LibreOffice computes it for the rows as they then stand, or NULL, never
// another number. Sequences of statements run on a book LibreOffice saved;
// after every step the session's reads are compared with LibreOffice
// recalculating a copy that holds the same rows, committed. A formula no
// statement assigned stays a formula in every file written, whatever the
// session read for it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <optional>
#include <random>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace read_decision {

// "Items": Name a..d, Price 10..40, Qty 1, Total =B*C; "Other": the Rate 2;
// "T1" holding the Table Sales (Name s1..s4, Price 10..40) and its totals
// row ("Total", =SUBTOTAL(109,Sales[Price])); "Calc": What,
// Value reading the others (a rate, a sum of Totals, a SUMIF over the
// Table, a product of two sheets, a one-cell LOOKUP result vector);
// "Summary": What, Got, where statements copy what they read.
const char* const kMakeBook = R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Qty", "Total"])
for i, name in enumerate("abcd", start=2):
    ws.append([name, (i - 1) * 10, 1, "=B%d*C%d" % (i, i)])
o = wb.create_sheet("Other")
o.append(["What", "Rate"])
o.append(["rate", 2])
t = wb.create_sheet("T1")
t.append(["Name", "Price"])
for k in range(1, 5):
    t.append(["s%d" % k, k * 10])
t.append(["Total", "=SUBTOTAL(109,Sales[Price])"])
sales = Table(displayName="Sales", ref="A1:B6", totalsRowCount=1)
sales._initialise_columns()
sales.tableColumns[0].totalsRowLabel = "Total"
sales.tableColumns[1].totalsRowFunction = "sum"
t.add_table(sales)
c = wb.create_sheet("Calc")
c.append(["What", "Value"])
for what, f in [("rate", "=Other!B2*900"), ("totals", "=SUM(Items!D2:D5)"), ("sumif", '=SUMIF(Sales,">25")'),
                ("product", "=Items!D2*Other!B2"), ("lookup", '=LOOKUP("c",Items!A2:A5,Items!B2)')]:
    c.append([what, f])
s = wb.create_sheet("Summary")
s.append(["What", "Got"])
s.append(["start", 0])
wb.save(sys.argv[1])
)PY";

constexpr int kCalcRows = 5;
constexpr int kItems = 4;
// The Table's totals cell as LibreOffice shows its formula, and the sheet
// holding the Table under its two names.
const char* const kTotalsFormula = "=SUBTOTAL(109;Sales[Price])";
const char* const kSalesSheets[] = {"T1", "Sold"};

// A step: ">" opens a savepoint, "+" releases the innermost, "<" rolls it
// back; "!" runs the statement after it, which fails; "S" runs the rest as
// a script (so a statement starts with no capital S or R); "R" runs the rest and reads its one value (RETURNING); anything
// else is one statement.
using Steps = std::vector<const char*>;

bool sameNumber(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

QJsonObject cellOf(const QJsonObject& report, const QString& sheet, int row, int column)
{
    return report.value(QStringLiteral("sheets"))
        .toObject()
        .value(sheet)
        .toObject()
        .value(QStringLiteral("%1,%2").arg(row).arg(column))
        .toObject();
}

// The sheet of the report holding the Table Sales, and the row of its
// totals (which rows added to the Table push down); row -1 when none.
std::pair<QString, int> salesTotalsIn(const QJsonObject& report)
{
    for (const char* name : kSalesSheets) {
        const QString sheet = QString::fromLatin1(name);
        if (!report.value(QStringLiteral("sheets")).toObject().contains(sheet))
            continue;
        for (int r = 1; r < 40; ++r)
            if (cellOf(report, sheet, r, 0).value(QStringLiteral("shown")).toString() == u"Total")
                return {sheet, r};
        return {sheet, -1};
    }
    return {QString(), -1};
}

// What the session reads after a step: Calc's values, Items' Totals, the
// values statements copied into Summary, a RETURNING's value, and the
// Table's totals cell.
struct Reads {
    std::vector<Variant> calc, totals, copied;
    std::vector<Variant> returned;
    Variant salesTotal;
};

Reads readAll(Connection& c)
{
    Reads r;
    for (const char* name : kSalesSheets) {
        const QString sheet = QString::fromLatin1(name);
        if (c.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), {Variant(sheet)})
                .eof())
            continue;
        Recordset rs = c.execute(QStringLiteral("SELECT \"Price\" FROM \"%1\" WHERE \"Name\" = 'Total'").arg(sheet));
        if (!rs.eof())
            r.salesTotal = rs.value(0);
    }
    for (Recordset rs = c.execute(QStringLiteral("SELECT \"Value\" FROM \"Calc\"")); !rs.eof(); rs.moveNext())
        r.calc.push_back(rs.value(0));
    for (Recordset rs = c.execute(QStringLiteral("SELECT \"Total\" FROM \"Items\"")); !rs.eof(); rs.moveNext())
        r.totals.push_back(rs.value(0));
    for (Recordset rs = c.execute(QStringLiteral("SELECT \"Got\" FROM \"Summary\" WHERE \"What\" <> 'start'")); !rs.eof();
         rs.moveNext())
        r.copied.push_back(rs.value(0));
    return r;
}

void runStatement(Connection& c, const QString& step, std::vector<Variant>* returned)
{
    if (step.startsWith(u'S')) {
        c.executeScript(step.mid(1));
    } else if (step.startsWith(u'R')) {
        for (Recordset rs = c.execute(step.mid(1)); !rs.eof(); rs.moveNext())
            if (returned)
                returned->push_back(rs.value(0));
    } else {
        c.executeNonQuery(step);
    }
}

// Random sequences over the book: writes of what Calc reads, savepoints
// opened, released and rolled back, failures, scripts and RETURNING.
Steps randomSteps(std::mt19937& rng, std::vector<std::string>& texts)
{
    static const char* const writes[] = {
        "UPDATE \"Other\" SET \"Rate\" = %1",
        "UPDATE \"Items\" SET \"Price\" = %1 WHERE \"Name\" = 'a'",
        "UPDATE \"Items\" SET \"Qty\" = %1 WHERE \"Name\" = 'c'",
        "UPDATE \"T1\" SET \"Price\" = %1 WHERE \"Name\" = 's2'",
        "INSERT INTO \"T1\" (\"Name\", \"Price\") VALUES ('sx', %1)",
        "SUPDATE \"Items\" SET \"Price\" = %1 WHERE \"Name\" = 'b'; INSERT INTO \"Summary\" (\"What\", \"Got\") SELECT "
        "'copy', \"Total\" FROM \"Items\" WHERE \"Name\" = 'b'",
        "RUPDATE \"Items\" SET \"Price\" = %1 WHERE \"Name\" = 'd' RETURNING \"Total\"",
        "!UPDATE \"Itemz\" SET \"Price\" = %1",
    };
    Steps steps;
    int depth = 0;
    const int n = 4 + int(rng() % 5);
    for (int i = 0; i < n; ++i) {
        const unsigned pick = rng() % 10;
        if (pick == 0 || (pick == 1 && depth == 0)) {
            steps.push_back(">");
            ++depth;
        } else if (pick == 1) {
            steps.push_back(rng() % 2 ? "<" : "+");
            --depth;
        } else {
            texts.push_back(QString::fromUtf8(writes[rng() % std::size(writes)])
                                .arg(1 + int(rng() % 90))
                                .toStdString());
            steps.push_back(nullptr);  // filled below, once texts stops moving
        }
    }
    for (; depth > 0; --depth)
        steps.push_back(rng() % 2 ? "<" : "+");
    return steps;
}

// The lines the session's writes say while it lives.
struct NotesSaid {
    NotesSaid() : was(WorkbookSession::setNoteSink([this](const QString& line) { lines << line; })) {}
    ~NotesSaid() { WorkbookSession::setNoteSink(std::move(was)); }
    NotesSaid(const NotesSaid&) = delete;
    NotesSaid& operator=(const NotesSaid&) = delete;
    QStringList lines;
    std::function<void(const QString&)> was;
};

// The book as LibreOffice saved it, every formula with its result: made
// once for the tests of this file.
const QString& savedBook()
{
    static QTemporaryDir dir;
    static const QString saved = [] {
        const QString made = dir.filePath(QStringLiteral("made.xlsx"));
        const QString out = dir.filePath(QStringLiteral("saved.xlsx"));
        openpyxl_script::run(QString::fromUtf8(kMakeBook), {made});
        return libreoffice_uno::savedAs(made, {out}) ? out : QString();
    }();
    return saved;
}

class ReadDecision : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace read_decision

using read_decision::ReadDecision;

TEST_F(ReadDecision, EveryReadIsLibreOfficesValueOrEmptyAfterRollbacksFailuresScriptsReturningAndTriggers)
{
    using namespace read_decision;
    const QString saved = savedBook();
    ASSERT_FALSE(saved.isEmpty());

    const char* const copyA = "INSERT INTO \"Summary\" (\"What\", \"Got\") SELECT 'copy', \"Total\" FROM \"Items\" "
                              "WHERE \"Name\" = 'a'";
    const std::string script = std::string("SUPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'a'; ") + copyA;
    std::vector<Steps> cases{
        // A rollback, then a write of what the rolled-back write changed.
        {"select 1 from \"Calc\"", ">", "UPDATE \"Other\" SET \"Rate\" = 7", "<", "UPDATE \"Other\" SET \"Rate\" = 5"},
        // A rollback to an inner savepoint, then a commit.
        {">", "UPDATE \"Items\" SET \"Price\" = 11 WHERE \"Name\" = 'a'", ">", "UPDATE \"Other\" SET \"Rate\" = 7", "<",
         "UPDATE \"T1\" SET \"Price\" = 45 WHERE \"Name\" = 's1'", "+"},
        // A failed statement inside a transaction rolled back, then a write.
        {">", "UPDATE \"T1\" SET \"Price\" = 77 WHERE \"Name\" = 's2'", "!UPDATE \"Itemz\" SET \"Price\" = 1", "<",
         "UPDATE \"T1\" SET \"Price\" = 50 WHERE \"Name\" = 's1'"},
        // A script whose later statement reads what its first changed, alone and in a transaction.
        {script.c_str()},
        {">", script.c_str(), "+"},
        // RETURNING the formula the statement's own change reaches.
        {"RUPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'd' RETURNING \"Total\""},
        // A trigger copying it.
        {"CREATE TRIGGER \"copy\" AFTER UPDATE ON \"Items\" BEGIN INSERT INTO \"Summary\" (\"What\", \"Got\") VALUES "
         "('copy', NEW.\"Total\"); END",
         "UPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'a'"},
        // LOOKUP's one-cell result vector, read along its row (Items!D2
        // for the third name), after that row changes, and after the
        // cell it would read down the column changes.
        {"UPDATE \"Items\" SET \"Qty\" = 4 WHERE \"Name\" = 'a'"},
        {"UPDATE \"Items\" SET \"Price\" = 140 WHERE \"Name\" = 'c'"},
        // A rename rolled back while the Table's totals were read, then a
        // write elsewhere or of the Table, then a rename of the Table's
        // sheet: its totals cell stays the formula.
        {"select 1 from \"T1\"", ">", "ALTER TABLE \"Other\" RENAME TO \"Other2\"", "select 1 from \"Calc\"", "<",
         "INSERT INTO \"Items\" (\"Name\", \"Price\", \"Qty\") VALUES ('e', 50, 1)",
         "ALTER TABLE \"T1\" RENAME TO \"Sold\""},
        {"select 1 from \"T1\"", ">", "ALTER TABLE \"Other\" RENAME TO \"Other2\"", "select 1 from \"Calc\"", "<",
         "UPDATE \"T1\" SET \"Price\" = 75 WHERE \"Name\" = 's1'", "ALTER TABLE \"T1\" RENAME TO \"Sold\""},
        // A statement that fails at its first step, after its reads were
        // decided: the next read is as stale as before it.
        {">", "UPDATE \"Other\" SET \"Rate\" = 7", "!select \"Value\", json('{') from \"Calc\"", "+"},
        // A temp trigger made after a text's reach was known, copying a
        // result the change it follows makes stale.
        {"select 1 from \"Calc\"",
         "CREATE TEMP TRIGGER \"copyrate\" AFTER UPDATE ON \"Other\" BEGIN INSERT INTO \"Summary\" (\"What\", "
         "\"Got\") SELECT 'copy', \"Value\" FROM \"Calc\" WHERE \"What\" = 'rate'; END",
         "UPDATE \"Other\" SET \"Rate\" = 7"},
        // RETURNING the formula its WHERE reads too.
        {"RUPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'd' AND \"Total\" > 0 RETURNING \"Total\""},
    };
    // LibreOffice's own edits of those two, on its copy of the book.
    const size_t renamedTables = cases.size() - 5;
    const QStringList theirEdits[2] = {
        {QStringLiteral("type:Items:5,0:e"), QStringLiteral("type:Items:5,1:50"), QStringLiteral("type:Items:5,2:1"),
         QStringLiteral("rename:T1:Sold")},
        {QStringLiteral("type:T1:1,1:75"), QStringLiteral("rename:T1:Sold")},
    };
    std::mt19937 rng(105);
    std::vector<std::vector<std::string>> randomTexts;
    for (int k = 0; k < 6; ++k) {
        randomTexts.emplace_back();
        cases.push_back(randomSteps(rng, randomTexts.back()));
    }
    for (size_t k = 0, first = cases.size() - randomTexts.size(); k < randomTexts.size(); ++k) {
        size_t t = 0;
        for (const char*& s : cases[first + k])
            if (!s)
                s = randomTexts[k][t++].c_str();
    }

    // Each case runs on its own copy; after every step the session reads,
    // and the statements in effect then (those no rollback undid) are run
    // on a further copy, committed, for LibreOffice to recalculate.
    struct Seen {
        std::string where;
        Reads reads;
        size_t report;
        size_t copiedBefore;  // the values copied before the step
    };
    std::vector<Seen> seen;
    std::vector<libreoffice_uno::Job> jobs;
    // Every line the writes say; none may say a formula gave way, as no
    // statement here assigns a formula's cell.
    const NotesSaid said;
    const QStringList& notes = said.lines;
    std::vector<size_t> lastReport;  // of each case: its last step's copy
    for (size_t k = 0; k < cases.size(); ++k) {
        const QString file = path(QStringLiteral("c%1.xlsx").arg(k));
        ASSERT_TRUE(QFile::copy(saved, file));
        Connection conn(workbookCnStr(file));
        std::vector<std::vector<QString>> frames(1);  // the statements in effect, per open savepoint
        std::optional<size_t> lastJob;                // the copy holding them after the step before
        std::string trail;
        size_t copied = 0;
        for (size_t s = 0; s < cases[k].size(); ++s) {
            const QString step = QString::fromUtf8(cases[k][s]);
            trail += (trail.empty() ? "" : " | ") + step.toStdString();
            Reads reads;
            if (step == u">") {
                conn.savepoint();
                frames.emplace_back();
            } else if (step == u"+") {
                conn.release();
                std::vector<QString> top = std::move(frames.back());
                frames.pop_back();
                frames.back().insert(frames.back().end(), top.begin(), top.end());
            } else if (step == u"<") {
                conn.rollbackTo();
                frames.pop_back();
            } else if (step.startsWith(u'!')) {
                EXPECT_THROW(conn.executeNonQuery(step.mid(1)), Failure) << trail;
            } else {
                runStatement(conn, step, &reads.returned);
                frames.back().push_back(step);
            }
            const std::vector<Variant> returned = std::move(reads.returned);
            reads = readAll(conn);
            reads.returned = returned;
            // A step that leaves the statements in effect as they were (a
            // savepoint opened or released, a statement that failed, a read)
            // is compared with the copy of the step before it.
            const bool same = step == u">" || step == u"+" || step.startsWith(u'!') || step.startsWith(QStringLiteral("select"));
            if (!same || !lastJob) {
                const QString state = path(QStringLiteral("c%1-%2.xlsx").arg(k).arg(s));
                ASSERT_TRUE(QFile::copy(saved, state));
                {
                    Connection replay(workbookCnStr(state));
                    for (const auto& frame : frames)
                        for (const QString& statement : frame)
                            runStatement(replay, statement, nullptr);
                }
                lastJob = jobs.size();
                jobs.push_back({state, {}});
            }
            const size_t copiedNow = reads.copied.size();
            seen.push_back({"case " + std::to_string(k) + ": " + trail, std::move(reads), *lastJob,
                            std::min(copied, copiedNow)});
            copied = copiedNow;
        }
        lastReport.push_back(*lastJob);
    }
    // What each case's own session wrote, as it stands after its last step,
    // and LibreOffice's own edits of the renamed Table's cases.
    const size_t ownFiles = jobs.size();
    QStringList ownPaths;
    for (size_t k = 0; k < cases.size(); ++k) {
        ownPaths << path(QStringLiteral("c%1.xlsx").arg(k));
        jobs.push_back({ownPaths.back(), {}});
    }
    const size_t theirFiles = jobs.size();
    for (const QStringList& edits : theirEdits) {
        const QString copy = path(QStringLiteral("theirs%1.xlsx").arg(jobs.size()));
        ASSERT_TRUE(QFile::copy(saved, copy));
        jobs.push_back({copy, edits});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(jobs);
    ASSERT_EQ(theirs.size(), jobs.size());
    EXPECT_FALSE(notes.join(u'\n').contains(QStringLiteral("gave way"))) << notes.join(u'\n').toStdString();
    // The totals cell is the Table's formula in every file written, its
    // value LibreOffice's own.
    for (size_t j = 0; j < theirFiles; ++j) {
        const auto [sheet, row] = salesTotalsIn(theirs[j]);
        ASSERT_GE(row, 0) << jobs[j].path.toStdString();
        EXPECT_EQ(cellOf(theirs[j], sheet, row, 1).value(QStringLiteral("formula")).toString(),
                  QLatin1StringView(kTotalsFormula))
            << jobs[j].path.toStdString();
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        // The case's own file, where its last step left no transaction
        // open, shows what the copy of its rows shows.
        const auto [sheet, row] = salesTotalsIn(theirs[ownFiles + k]);
        const auto [lastSheet, lastRow] = salesTotalsIn(theirs[lastReport[k]]);
        EXPECT_EQ(cellOf(theirs[ownFiles + k], sheet, row, 1).value(QStringLiteral("shown")).toString(),
                  cellOf(theirs[lastReport[k]], lastSheet, lastRow, 1).value(QStringLiteral("shown")).toString())
            << "case " << k;
    }
    for (size_t i = 0; i < 2; ++i) {
        const QJsonObject& ours = theirs[ownFiles + renamedTables + i];
        const QJsonObject& lo = theirs[theirFiles + i];
        const auto [sheet, row] = salesTotalsIn(ours);
        const auto [theirSheet, theirRow] = salesTotalsIn(lo);
        EXPECT_EQ(sheet, QStringLiteral("Sold"));
        EXPECT_EQ(theirSheet, QStringLiteral("Sold"));
        EXPECT_EQ(cellOf(lo, theirSheet, theirRow, 1).value(QStringLiteral("formula")).toString(),
                  QLatin1StringView(kTotalsFormula));
        EXPECT_EQ(cellOf(ours, sheet, row, 1).value(QStringLiteral("shown")).toString(),
                  cellOf(lo, theirSheet, theirRow, 1).value(QStringLiteral("shown")).toString())
            << "case " << renamedTables + i;
    }
    // openpyxl reads the formula itself in the files the sessions wrote.
    const QByteArray formulas = openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    ws = wb["Sold"] if "Sold" in wb.sheetnames else wb["T1"]
    print([row[1].value for row in ws.iter_rows() if row[0].value == "Total"])
)PY"),
                                                     ownPaths);
    EXPECT_EQ(formulas.count("['=SUBTOTAL(109,Sales[Price])']\n"), qsizetype(cases.size())) << formulas.toStdString();
    const auto expectNullOrTheirs = [](const Variant& ours, const QJsonObject& lo, const std::string& what) {
        if (ours.isNull())
            return;
        EXPECT_TRUE(lo.value(QStringLiteral("error")).toInt() == 0
                    && sameNumber(ours.toDouble(), lo.value(QStringLiteral("value")).toDouble()))
            << what << " reads " << ours.toString().toStdString() << ", LibreOffice computes "
            << lo.value(QStringLiteral("shown")).toString().toStdString();
    };
    for (const Seen& s : seen) {
        const QJsonObject& lo = theirs[s.report];
        ASSERT_EQ(s.reads.calc.size(), size_t(kCalcRows)) << s.where;
        for (int r = 0; r < kCalcRows; ++r)
            expectNullOrTheirs(s.reads.calc[size_t(r)], cellOf(lo, QStringLiteral("Calc"), r + 1, 1),
                               s.where + ", Calc row " + std::to_string(r + 2));
        for (int r = 0; r < kItems && size_t(r) < s.reads.totals.size(); ++r)
            expectNullOrTheirs(s.reads.totals[size_t(r)], cellOf(lo, QStringLiteral("Items"), r + 1, 3),
                               s.where + ", Total of row " + std::to_string(r + 2));
        // What the step copied or returned is a Total its own change
        // reached: a's (row 2) or b's (row 3) copied, d's (row 5) returned.
        for (size_t i = s.copiedBefore; i < s.reads.copied.size(); ++i) {
            const Variant& v = s.reads.copied[i];
            if (v.isNull())
                continue;
            bool any = false;
            for (int r : {1, 2})
                any = any || sameNumber(v.toDouble(), cellOf(lo, QStringLiteral("Items"), r, 3)
                                                          .value(QStringLiteral("value"))
                                                          .toDouble());
            EXPECT_TRUE(any) << s.where << ": copied " << v.toString().toStdString();
        }
        for (const Variant& v : s.reads.returned)
            expectNullOrTheirs(v, cellOf(lo, QStringLiteral("Items"), 4, 3), s.where + ", RETURNING");
        const auto [sheet, row] = salesTotalsIn(lo);
        expectNullOrTheirs(s.reads.salesTotal, cellOf(lo, sheet, row, 1), s.where + ", the Table's totals");
    }
}

namespace read_decision {

// The same statements on a plain SQLite database holding, when a case
// starts, the tables the session holds: what SQLite alone makes of them.
class PlainSqlite {
public:
    explicit PlainSqlite(Connection& from)
    {
        sqlite3_open(":memory:", &db_);
        QStringList tables;
        for (Recordset rs = from.execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")); !rs.eof();
             rs.moveNext())
            tables << rs.value(0).toString();
        for (const QString& table : std::as_const(tables)) {
            const Recordset rs = from.execute(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
            QStringList names, marks;
            for (const FieldInfo& f : rs.fields()) {
                names << QStringLiteral("\"%1\"").arg(f.name);
                marks << QStringLiteral("?");
            }
            exec(QStringLiteral("CREATE TABLE \"%1\" (%2)").arg(table, names.join(u',')));
            for (const auto& row : rs.rows())
                rows(QStringLiteral("INSERT INTO \"%1\" VALUES (%2)").arg(table, marks.join(u',')), row);
        }
        base_ = sqlite3_total_changes64(db_);
        // The counts as the session's, which no statement of the user's set yet.
        sqlite3_set_last_insert_rowid(db_, 0);
        exec(QStringLiteral("CREATE TABLE zero (x); DELETE FROM zero WHERE x; DROP TABLE zero"));
    }
    ~PlainSqlite() { sqlite3_close(db_); }
    PlainSqlite(const PlainSqlite&) = delete;
    PlainSqlite& operator=(const PlainSqlite&) = delete;

    bool exec(const QString& sql) { return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The rows of one statement; failed set when it fails.
    std::vector<std::vector<Variant>> rows(const QString& sql, const std::vector<Variant>& params = {},
                                           bool* failed = nullptr)
    {
        std::vector<std::vector<Variant>> out;
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        int rc = sqlite3_prepare_v2(db_, text.constData(), -1, &st, nullptr);
        for (size_t i = 0; rc == SQLITE_OK && i < params.size(); ++i) {
            const Variant& v = params[i];
            if (v.type() == Variant::Type::Double)
                sqlite3_bind_double(st, int(i) + 1, v.toDouble());
            else if (v.type() == Variant::Type::Int32 || v.type() == Variant::Type::Int16)
                sqlite3_bind_int64(st, int(i) + 1, v.toInt32());
            else if (!v.isNull() && v.type() != Variant::Type::Empty)
                sqlite3_bind_text(st, int(i) + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        while ((rc == SQLITE_OK || rc == SQLITE_ROW) && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<Variant> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL: row.emplace_back(Variant::null()); break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(st, c)); break;
                default:
                    row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
                }
            }
            out.push_back(std::move(row));
        }
        if (failed)
            *failed = rc != SQLITE_DONE;
        sqlite3_finalize(st);
        return out;
    }
    qint64 changes() const { return sqlite3_changes64(db_); }
    qint64 totalChanges() const { return sqlite3_total_changes64(db_) - base_; }
    qint64 lastRowid() const { return sqlite3_last_insert_rowid(db_); }

private:
    sqlite3* db_ = nullptr;
    qint64 base_ = 0;
};

// Ours reads as SQLite alone does, but for a formula's cell, which may read
// NULL where SQLite alone still holds the value the file held.
::testing::AssertionResult sameRows(const std::vector<std::vector<Variant>>& ours,
                                    const std::vector<std::vector<Variant>>& theirs)
{
    if (ours.size() != theirs.size())
        return ::testing::AssertionFailure() << ours.size() << " rows, SQLite alone " << theirs.size();
    for (size_t r = 0; r < ours.size(); ++r) {
        for (size_t c = 0; c < ours[r].size() && c < theirs[r].size(); ++c) {
            const Variant& a = ours[r][c];
            const Variant& b = theirs[r][c];
            if (a.isNull())
                continue;
            const bool numbers = a.type() == Variant::Type::Double || a.type() == Variant::Type::Int32;
            if (b.isNull() || (numbers ? !sameNumber(a.toDouble(), b.toDouble()) : a.toString() != b.toString()))
                return ::testing::AssertionFailure() << "row " << r << ", column " << c << ": "
                                                     << a.toString().toStdString() << ", SQLite alone "
                                                     << b.toString().toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace read_decision

// The session's own bookkeeping (results stored, NULLs for results gone) is
// no statement of the user's: after every step of every case, each table
// holds the rows SQLite alone gives for the same statements (a trigger's
// log one row per change), and changes(), total_changes() and
// last_insert_rowid() are SQLite alone's. A statement's WHERE reads what
// the file holds, RETURNING or not; a bound number is matched whole.
TEST_F(ReadDecision, OwnBookkeepingFiresNoTriggerAndLeavesTheCountsAndRowsAsSqliteAlone)
{
    using namespace read_decision;
    const QString saved = savedBook();
    ASSERT_FALSE(saved.isEmpty());
    const char* const logTrigger = "CREATE TRIGGER \"log\" AFTER UPDATE ON \"Items\" BEGIN INSERT INTO \"Summary\" "
                                   "(\"What\", \"Got\") VALUES (NEW.\"Name\", NEW.\"Total\"); END";
    const Steps cases[] = {
        // A trigger's log, autocommitted, in a transaction, with
        // RETURNING and in a script.
        {logTrigger, "UPDATE \"Items\" SET \"Price\" = 590 WHERE \"Name\" = 'a'", ">",
         "UPDATE \"Items\" SET \"Qty\" = 3 WHERE \"Name\" = 'b'",
         "RUPDATE \"Items\" SET \"Price\" = 70 WHERE \"Name\" = 'c' RETURNING \"Total\"", "+",
         "SUPDATE \"Items\" SET \"Qty\" = 5 WHERE \"Name\" = 'd'; UPDATE \"Items\" SET \"Price\" = 9 WHERE \"Name\" = 'a'"},
        // The rowid and counts a statement reads, after writes whose
        // results the session dropped or stored.
        {"INSERT INTO \"Other\" (\"What\", \"Rate\") VALUES ('x', 1)",
         "RINSERT INTO \"Items\" (\"Name\", \"Price\", \"Qty\") VALUES ('z', last_insert_rowid(), 1) RETURNING \"Total\"",
         ">", "UPDATE \"Other\" SET \"Rate\" = 3",
         "Rselect changes(), last_insert_rowid(), \"Value\" from \"Calc\"",
         "INSERT INTO \"Summary\" (\"What\", \"Got\") SELECT 'copy', \"Value\" FROM \"Calc\"", "<"},
        // A WHERE reading the formula its change reaches, RETURNING another
        // column or that formula.
        {"RUPDATE \"Items\" SET \"Price\" = 100 WHERE \"Total\" > 0 RETURNING \"Name\""},
        {"RUPDATE \"Items\" SET \"Qty\" = 2 WHERE \"Total\" > 0 RETURNING \"Total\", \"Qty\""},
        // A bound number matched whole, RETURNING the formula it changes.
        {"UPDATE \"Items\" SET \"Price\" = 0.30000000000000004 WHERE \"Name\" = 'c'",
         "RUPDATE \"Items\" SET \"Qty\" = 2 WHERE \"Price\" = ? RETURNING \"Total\", \"Name\""},
    };
    const std::vector<Variant> bound{Variant(0.1 + 0.2)};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const QString file = path(QStringLiteral("own%1.xlsx").arg(k));
        ASSERT_TRUE(QFile::copy(saved, file));
        Connection conn(workbookCnStr(file));
        PlainSqlite plain(conn);
        const Variant totalBefore = conn.execute(QStringLiteral("select total_changes()")).value(0);
        std::string trail;
        for (const char* text : cases[k]) {
            const QString step = QString::fromUtf8(text);
            trail += (trail.empty() ? "" : " | ") + step.toStdString();
            SCOPED_TRACE("case " + std::to_string(k) + ": " + trail);
            const std::vector<Variant> params = step.contains(u'?') ? bound : std::vector<Variant>{};
            if (step == u">") {
                conn.savepoint();
                plain.exec(QStringLiteral("SAVEPOINT s"));
            } else if (step == u"+") {
                conn.release();
                plain.exec(QStringLiteral("RELEASE s"));
            } else if (step == u"<") {
                conn.rollbackTo();
                plain.exec(QStringLiteral("ROLLBACK TO s; RELEASE s"));
            } else if (step.startsWith(u'S')) {
                conn.executeScript(step.mid(1));
                ASSERT_TRUE(plain.exec(step.mid(1)));
            } else if (step.startsWith(u'R')) {
                const Recordset rs = conn.execute(step.mid(1), params);
                EXPECT_TRUE(sameRows(rs.rows(), plain.rows(step.mid(1), params)));
            } else {
                const WriteResult ours = conn.executeWrite(step, params);
                bool failed = false;
                plain.rows(step, params, &failed);
                ASSERT_FALSE(failed);
                if (step.startsWith(QStringLiteral("INSERT")) || step.startsWith(QStringLiteral("UPDATE"))) {
                    EXPECT_EQ(ours.rowsAffected, plain.changes());
                    if (step.startsWith(QStringLiteral("INSERT"))) {
                        EXPECT_EQ(ours.lastInsertId.toDouble(), double(plain.lastRowid()));
                    }
                }
            }
            // What a statement of the user's reads of the counts now, and
            // every table's rows.
            const Recordset counts =
                conn.execute(QStringLiteral("select changes(), total_changes() - ?, last_insert_rowid()"), {totalBefore});
            EXPECT_TRUE(sameRows(counts.rows(), {{Variant(double(plain.changes())), Variant(double(plain.totalChanges())),
                                                  Variant(double(plain.lastRowid()))}}));
            for (const char* table : {"Items", "Other", "Calc", "Summary"}) {
                const QString all = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(QLatin1StringView(table));
                EXPECT_TRUE(sameRows(conn.execute(all).rows(), plain.rows(all))) << table;
            }
        }
    }
}

// Each statement assigns its own columns in its own rows, whatever road
// runs it: a script's second statement assigning a formula's cell in one
// row leaves the formula its first statement's row reads, and a trigger
// assigning a formula's cell in another row leaves the formula of the row
// its statement changed. The notes name only the cells assigned.
TEST_F(ReadDecision, AScriptOrATriggerAssignsOnlyTheCellsItsOwnStatementsAssign)
{
    using namespace read_decision;
    const QString saved = savedBook();
    ASSERT_FALSE(saved.isEmpty());
    const QString file = path(QStringLiteral("assigned.xlsx"));
    ASSERT_TRUE(QFile::copy(saved, file));
    const NotesSaid notes;
    {
        Connection conn(workbookCnStr(file));
        conn.executeScript(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 56 WHERE \"Name\" = 'a'; "
                                          "UPDATE \"Items\" SET \"Total\" = 580 WHERE \"Name\" = 'c'"));
        conn.executeNonQuery(QStringLiteral("CREATE TRIGGER \"other\" AFTER UPDATE OF \"Price\" ON \"Items\" WHEN "
                                            "NEW.\"Name\" = 'b' BEGIN UPDATE \"Items\" SET \"Total\" = 770 WHERE "
                                            "\"Name\" = 'd'; END"));
        conn.savepoint();
        conn.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 66 WHERE \"Name\" = 'b'"));
        conn.release();
    }
    const QByteArray formulas = openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
print([ws.cell(r, 4).value for r in range(2, 6)])
)PY"),
                                                     {file});
    EXPECT_EQ(formulas.trimmed().toStdString(), "['=B2*C2', '=B3*C3', 580, 770]");
    const QString said = notes.lines.filter(QStringLiteral("gave way")).join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("cell D4")) && said.contains(QStringLiteral("cell D5"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("cell D2")) || said.contains(QStringLiteral("cell D3"))) << said.toStdString();
}
