// Rows a write adds to a sheet of the user's file: into the Table the sheet's
// data ends in (above its totals row, the Table's range growing, its
// calculated columns filled), and texts that read as plain numbers under the
// user's column of numbers written as numbers. Read back with openpyxl and
// with LibreOffice through uno, which is also the oracle for what a plain
// number is.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>

#include "platform/workbook/ColumnKind.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"

using namespace wb;

namespace {

QJsonObject cellOf(const QJsonObject& report, const char* sheet, int row, int column)
{
    return report.value(QStringLiteral("sheets"))
        .toObject()
        .value(QLatin1StringView(sheet))
        .toObject()
        .value(QStringLiteral("%1,%2").arg(row).arg(column))
        .toObject();
}

QString shown(const QJsonObject& report, const char* sheet, int row, int column)
{
    return cellOf(report, sheet, row, column).value(QStringLiteral("shown")).toString();
}


}  // namespace

// What a person typing each text into a cell gets in LibreOffice, against
// what the writer takes for a plain number: every text read as a number is
// the number LibreOffice stores; the texts kept as text are those it keeps
// too, or turns into a value of another kind (percent, currency, a date, a
// Boolean, an accounting negative, a grouped number whose separator depends
// on the locale) or into a value that is not the text's (overflow, underflow,
// a digit lost: a leading zero, more significant digits than a number keeps).
TEST(ColumnKind, APlainNumberIsWhatLibreOfficeStoresAsThatNumberWhenTyped)
{
    struct Case {
        const char* text;
        bool libreOfficeValue;  // LibreOffice stores a value for it
    } cases[] = {
        {"1.25", true},   {"2", true},       {"-3", true},     {"+4", true},      {"007", true},
        {".5", true},     {"5.", true},      {"1e3", true},    {"1E-2", true},    {"-.5", true},
        {"+.5e+2", true}, {" 12", true},     {"12 ", true},    {"00.5", true},    {"-0", true},
        {"1.2345678901234567", true},        {"123456789012345678901", true},
        {"12345678901234567890", true},      {"9007199254740993", true},
        {"123456789012345", true},           {"-1234567.89012345e3", true},     {"100000000000000000000", true},
        // Kept as text by both.
        {"1,5", false},   {"1.5.2", false},  {"0x10", false},  {"inf", false},    {"NaN", false},
        {"1 000", false}, {"12abc", false},  {"5e", false},    {"e5", false},     {".", false},
        {"1d", false},    {"1_000", false},  {"'5", false},
        // Values of another kind, or not the text's: kept as text here.
        {"1,234", true},  {"50%", true},     {"$5", true},     {"1/2", true},     {"TRUE", true},
        {"(5)", true},    {"5-", true},      {"- 5", true},    {"1e400", true},   {"1e-400", true},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("typed.xlsx"));
    {
        Workbook book;
        book.addSheet(QStringLiteral("Typed")).appendRow({QStringLiteral("typed")});
        book.write(file);
    }
    libreoffice_uno::Job job{file, {}};
    int row = 1;
    for (const Case& c : cases)
        job.edits << QStringLiteral("type:Typed:%1,0:%2").arg(row++).arg(QLatin1StringView(c.text));
    const std::vector<QJsonObject> seen = libreoffice_uno::report({job});
    ASSERT_EQ(seen.size(), 1u);
    row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonObject cell = cellOf(seen[0], "Typed", row++, 0);
        const bool value = cell.value(QStringLiteral("kind")).toString() == u"VALUE";
        EXPECT_EQ(value, c.libreOfficeValue) << QJsonDocument(cell).toJson(QJsonDocument::Compact).toStdString();
        const std::optional<double> ours = ColumnKind::plainNumber(QString::fromLatin1(c.text));
        if (!ours)
            continue;
        EXPECT_TRUE(value);
        EXPECT_EQ(*ours, cell.value(QStringLiteral("value")).toDouble());
        EXPECT_FALSE(*ours == 0 && std::signbit(*ours));  // no negative zero
    }
    // The texts kept as text that LibreOffice turns into values.
    QStringList kept;
    for (const Case& c : cases)
        if (c.libreOfficeValue && !ColumnKind::plainNumber(QString::fromLatin1(c.text)))
            kept << QLatin1StringView(c.text);
    EXPECT_EQ(kept, (QStringList{"007", "00.5", "1.2345678901234567", "123456789012345678901", "12345678901234567890",
                                 "9007199254740993", "1,234", "50%", "$5", "1/2", "TRUE", "(5)", "5-", "- 5", "1e400",
                                 "1e-400"}));
}

// A row appended to a sheet whose data is a Table, as the transform road
// appends it (read, append, write): inside the Table, above its totals row;
// LibreOffice's structured references, SUBTOTAL and the other sheet count it.
TEST(TableRows, ARowAppendedGoesIntoTheTableAboveItsTotalsRowAndEveryReaderCountsIt)
{
    struct Case {
        const char* kind;
        int totalsAt;  // 0-based row of the totals row after the write; -1: none
        const char* ref;
        const char* filter;
        const char* summaryA2;  // the reference to Items!B7 after the write
    } cases[] = {
        {"totals", 7, "A1:D8", "A1:D7", "=Items!B8"},
        {"plain", -1, "A1:D7", "A1:D7", "=Items!B7"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString file = dir.filePath(QStringLiteral("%1.xlsx").arg(QLatin1StringView(c.kind)));
        openpyxl_script::makeTableBook(file, c.totalsAt >= 0);
        Workbook book;
        book.read(file);
        book.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("new"), 100.0, 2.0});
        book.write(file);
        EXPECT_TRUE(book.writeNotes().join(u'\n').contains(QStringLiteral("The table Table1 takes the 1 rows added")))
            << book.writeNotes().join(u'\n').toStdString();

        const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::describeTableBook(file)).object();
        EXPECT_EQ(described.value(QStringLiteral("ref")).toString(), QLatin1StringView(c.ref));
        EXPECT_EQ(described.value(QStringLiteral("filter")).toString(), QLatin1StringView(c.filter));
        const QJsonArray rows = described.value(QStringLiteral("rows")).toArray();
        ASSERT_GE(rows.size(), 7);
        EXPECT_EQ(rows[6].toArray()[0].toString(), QStringLiteral("new"));
        EXPECT_EQ(rows[6].toArray()[3].toString(), QStringLiteral("=Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"));
        // The new price takes the column's number format.
        EXPECT_EQ(described.value(QStringLiteral("formats")).toArray()[5].toString(), QStringLiteral("0.00"));
        EXPECT_EQ(described.value(QStringLiteral("summary")).toArray()[1].toString(), QLatin1StringView(c.summaryA2));
        if (c.totalsAt >= 0) {
            ASSERT_EQ(rows.size(), 8);
            EXPECT_EQ(rows[7].toArray()[1].toString(), QStringLiteral("=SUBTOTAL(109,Table1[Qty])"));
        }

        const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(shown(seen[0], "Summary", 0, 0), QStringLiteral("130"));
        EXPECT_EQ(shown(seen[0], "Items", 6, 3), QStringLiteral("200"));
        EXPECT_EQ(shown(seen[0], "Items", 6, 2), QStringLiteral("2.00"));
        if (c.totalsAt >= 0) {
            EXPECT_EQ(shown(seen[0], "Items", c.totalsAt, 1), QStringLiteral("130"));
            EXPECT_EQ(shown(seen[0], "Items", c.totalsAt, 3), QStringLiteral("252"));
            EXPECT_EQ(shown(seen[0], "Summary", 1, 0), QStringLiteral("130"));
        }
    }
}

// A row appended to a sheet whose data is a Table with something of the
// user's below it (a note and a sum of their own, read from another sheet):
// inside the Table, what stands below moving down, as when a person inserts a
// row into the Table in LibreOffice and types it.
TEST(TableRows, ARowAppendedOverWhatStandsBelowATableGoesIntoTheTableAsLibreOfficesInsertion)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("below.xlsx")), original = dir.filePath(QStringLiteral("orig.xlsx"));
    openpyxl_script::makeTableBook(file, true, R"PY(
ws["A10"] = "checked by me"
ws["B10"] = "=SUM(B2:B6)"
s["A3"] = "=Items!B10"
)PY");
    ASSERT_TRUE(QFile::copy(file, original));
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("new"), 100.0, 2.0});
    book.write(file);
    const QString notes = book.writeNotes().join(u'\n');
    EXPECT_TRUE(notes.contains(QStringLiteral("The table Table1 takes the 1 rows added to sheet \"Items\", above its totals "
                                              "row; it now covers A1:D8, and its calculated columns are filled in them; "
                                              "what stood below it moves down 1 rows.")))
        << notes.toStdString();
    const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::describeTableBook(file)).object();
    EXPECT_EQ(described.value(QStringLiteral("ref")).toString(), QStringLiteral("A1:D8"));
    EXPECT_EQ(described.value(QStringLiteral("filter")).toString(), QStringLiteral("A1:D7"));

    const QString calculated = QStringLiteral("=Table1[[#This Row];[Qty]]*Table1[[#This Row];[Price]]");
    const std::vector<QJsonObject> seen = libreoffice_uno::report(
        {{original,
          {QStringLiteral("insert:Items:6"), QStringLiteral("type:Items:6,0:new"), QStringLiteral("type:Items:6,1:100"),
           QStringLiteral("type:Items:6,2:2"), QStringLiteral("type:Items:6,3:") + calculated}},
         {file, {}}});
    ASSERT_EQ(seen.size(), 2u);
    libreoffice_uno::expectSame(seen[0], seen[1]);
    EXPECT_EQ(shown(seen[1], "Summary", 0, 0), QStringLiteral("130"));
    EXPECT_EQ(shown(seen[1], "Summary", 2, 0), QStringLiteral("30"));
    EXPECT_EQ(shown(seen[1], "Items", 10, 0), QStringLiteral("checked by me"));
}

// A Table that is not the sheet's data (a title above it; a lookup Table
// beside the data, the data going on below it): the rows added stay at the
// sheet's end, and the notes say they are outside the Table.
TEST(TableRows, RowsAddedBelowATableThatIsNotTheSheetsDataStayAtTheEndAndAreSaid)
{
    struct Case {
        const char* book;  // python making ws, the sheet "Items", and its Table "Stock"
        const char* ref;
    } cases[] = {
        {R"PY(
ws["A1"] = "Stock"
for r, row in enumerate([("Name", "Qty"), ("a", 2), ("b", 4)], start=3):
    ws.cell(r, 1, row[0])
    ws.cell(r, 2, row[1])
ws.add_table(Table(displayName="Stock", ref="A3:B5"))
ws["A7"] = "checked by me"
)PY",
         "A3:B5"},
        {R"PY(
ws.append(["Name", "Qty", None, "Code", "Rate"])
for k in range(1, 6):
    ws.append(["i%d" % k, k])
ws["D2"], ws["E2"] = "x", 0.5
ws.add_table(Table(displayName="Stock", ref="D1:E2"))
)PY",
         "D1:E2"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        const QString file = dir.filePath(QStringLiteral("outside.xlsx"));
        QFile::remove(file);
        openpyxl_script::run(QStringLiteral("import sys, openpyxl\nfrom openpyxl.worksheet.table import Table\n"
                                            "wb = openpyxl.Workbook()\nws = wb.active\nws.title = \"Items\"\n")
                                 + QString::fromUtf8(c.book) + QStringLiteral("\nwb.save(sys.argv[1])\n"),
                             {file});
        Workbook book;
        book.read(file);
        Worksheet& sheet = *book.findSheet(QStringLiteral("Items"));
        const qsizetype rows = sheet.rowCount();
        sheet.appendRow({QStringLiteral("c"), 6.0});
        book.write(file);
        const QString notes = book.writeNotes().join(u'\n');
        EXPECT_TRUE(notes.contains(QStringLiteral("The 1 rows added to sheet \"Items\" go at its end, outside the table "
                                                  "Stock (%1)")
                                       .arg(QLatin1StringView(c.ref))))
            << notes.toStdString();
        const QJsonArray seen = QJsonDocument::fromJson(openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
print(json.dumps([ws.tables["Stock"].ref, ws.cell(ws.max_row, 1).value, ws.max_row]))
)PY"),
                                                                          {file}))
                                    .array();
        EXPECT_EQ(seen, (QJsonArray{QLatin1StringView(c.ref), QStringLiteral("c"), int(rows + 1)}));
    }
}

// Texts added under the user's columns: under a column of numbers a plain
// number is a number (of no format, as typed below cells only the user
// formatted), anything else stays text and is counted; a column of texts
// keeps every text, "007" too.
TEST(ColumnKind, TextsAddedUnderAColumnOfNumbersBecomeNumbersAndTheOthersAreCounted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prices.xlsx"));
    openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Prices"
ws.append(["code", "price", "note"])
for code, price in [("001", 1.5), ("002", 3), ("003", 4.5)]:
    ws.append([code, price, "x"])
    ws.cell(ws.max_row, 2).number_format = "0.00"
ws["E1"] = "=SUM(B:B)"
ws["E2"] = "=COUNT(B:B)"
wb.save(sys.argv[1])
)PY"),
                         {file});
    Workbook book;
    book.read(file);
    Worksheet& sheet = *book.findSheet(QStringLiteral("Prices"));
    sheet.appendRow({QStringLiteral("007"), QStringLiteral("1.25"), QStringLiteral("5")});
    sheet.appendRow({QStringLiteral("008"), QStringLiteral(" 2.25 "), QStringLiteral("y")});
    sheet.appendRow({QStringLiteral("009"), QStringLiteral("n/a"), CellValue()});
    book.write(file);
    const QString notes = book.writeNotes().join(u'\n');
    EXPECT_TRUE(notes.contains(QStringLiteral("Sheet \"Prices\", column B (\"price\"): 1 of the values added is no plain "
                                              "number and went in as text")))
        << notes.toStdString();
    EXPECT_FALSE(notes.contains(QStringLiteral("column A"))) << notes.toStdString();

    const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Prices"]
print(json.dumps({"values": [[c.value for c in row] for row in ws.iter_rows(min_row=5, max_col=3)],
                  "types": [[c.data_type for c in row] for row in ws.iter_rows(min_row=5, max_col=3)],
                  "formats": [ws.cell(r, 2).number_format for r in range(5, 7)]}))
)PY"),
                                                                                  {file}))
                                      .object();
    EXPECT_EQ(QJsonDocument(described.value(QStringLiteral("values")).toArray()).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"([["007",1.25,"5"],["008",2.25,"y"],["009","n/a",null]])"));
    EXPECT_EQ(QJsonDocument(described.value(QStringLiteral("types")).toArray()).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"([["s","n","s"],["s","n","s"],["s","s","n"]])"));
    EXPECT_EQ(QJsonDocument(described.value(QStringLiteral("formats")).toArray()).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"(["General","General"])"));

    const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shown(seen[0], "Prices", 0, 4), QStringLiteral("12.5"));
    EXPECT_EQ(shown(seen[0], "Prices", 1, 4), QStringLiteral("5"));
    EXPECT_EQ(shown(seen[0], "Prices", 4, 1), QStringLiteral("1.25"));
}

// A row appended to the Table whose calculated column the user formatted:
// the calculated cell filled in takes the format of the cell above it, as
// the spreadsheet program's own new Table row does.
TEST(TableRows, AFilledCalculatedCellTakesItsColumnsNumberFormat)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("percent.xlsx"));
    openpyxl_script::makeTableBook(file, false, R"PY(
for r in range(2, 7):
    ws.cell(r, 4).number_format = "0.0%"
)PY");
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("new"), 1.0, 0.5});
    book.write(file);
    const QByteArray formats = openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
print(json.dumps([ws.cell(7, 4).value, ws.cell(7, 4).number_format]))
)PY"),
                                                    {file});
    const QJsonArray cell = QJsonDocument::fromJson(formats).array();
    EXPECT_EQ(cell.at(0).toString(), QStringLiteral("=Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"));
    EXPECT_EQ(cell.at(1).toString(), QStringLiteral("0.0%"));
}

namespace {

// "Items": Name, Gone, Price (1.5 and 2.5 shown "0.00"), and Due and Cost
// left empty but formatted whole as dates written day first and as money.
const char* const kMakeFormattedColumns = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Gone", "Price", "Due", "Cost"])
ws.append(["a", "x", 1.5])
ws.append(["b", "y", 2.5])
for r in (2, 3):
    ws.cell(r, 3).number_format = "0.00"
ws.column_dimensions["D"].number_format = "dd/mm/yyyy"
ws.column_dimensions["E"].number_format = '"$"#,##0.00'
wb.save(sys.argv[1])
)PY";

}  // namespace

// A row added in the write that removes a column before the formatted ones:
// each value under a column the user formatted whole shows as LibreOffice
// shows the same text typed there after the same removal; a date under a
// number of another format shows as a date, not as that number.
TEST(AddedRows, ValuesUnderAFormattedColumnShowInItsFormatWhereverTheColumnMoved)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("raw.xlsx")), ours = dir.filePath(QStringLiteral("ours.xlsx")),
                  theirs = dir.filePath(QStringLiteral("theirs.xlsx")), twice = dir.filePath(QStringLiteral("twice.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeFormattedColumns), {raw});
    ASSERT_TRUE(libreoffice_uno::savedAs(raw, {ours, theirs, twice}));

    const QDateTime due(QDate(2026, 12, 15), QTime(0, 0), Qt::UTC);
    Workbook book;
    book.read(ours);
    Worksheet& sheet = *book.findSheet(QStringLiteral("Items"));
    for (Worksheet::Row& row : sheet.rows())
        if (row.size() > 1)
            row.erase(row.begin() + 1);
    sheet.setColumnMap({0, -1, 1, 2, 3});
    sheet.appendRow({QStringLiteral("new"), due, due, 12.5});
    book.write(ours);

    QStringList said;
    for (const auto& [due, cost] : {std::pair{"n/a", "n/a"}, std::pair{"2026-12-15", "12.50"}}) {
        Workbook again;
        again.read(twice);
        again.findSheet(QStringLiteral("Items"))
            ->appendRow({QStringLiteral("row"), QStringLiteral("g"), 3.0, QString::fromLatin1(due), QString::fromLatin1(cost)});
        again.write(twice);
        said << again.writeNotes().join(u'\n');
    }

    const std::vector<QJsonObject> seen = libreoffice_uno::report(
        {{ours, {}},
         {theirs,
          {QStringLiteral("columns:Items:1"), QStringLiteral("type:Items:3,2:2026-12-15"), QStringLiteral("type:Items:3,3:12.5")}},
         {twice, {}}});
    ASSERT_EQ(seen.size(), 3u);
    for (int column : {2, 3}) {
        SCOPED_TRACE(column);
        for (const char* what : {"shown", "format"})
            EXPECT_EQ(cellOf(seen[0], "Items", 3, column).value(QLatin1StringView(what)).toString().toStdString(),
                      cellOf(seen[1], "Items", 3, column).value(QLatin1StringView(what)).toString().toStdString())
                << what;
    }
    EXPECT_EQ(shown(seen[0], "Items", 3, 2), QStringLiteral("15/12/2026"));
    EXPECT_EQ(shown(seen[0], "Items", 3, 3), QStringLiteral("$12.50"));
    EXPECT_TRUE(shown(seen[0], "Items", 3, 1).startsWith(QStringLiteral("2026-12-15"))) << shown(seen[0], "Items", 3, 1).toStdString();

    // Texts a first write left under the formatted columns (said) do not
    // change their kind: a second write's ISO date is a date, its amount a
    // number, each in the column's format, and nothing is said of them.
    EXPECT_TRUE(said[0].contains(QStringLiteral("column D (\"Due\"): 1 of the values added is no date"))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("column E (\"Cost\"): 1 of the values added is no plain number")))
        << said[0].toStdString();
    EXPECT_FALSE(said[1].contains(QStringLiteral("went in as text"))) << said[1].toStdString();
    EXPECT_EQ(shown(seen[2], "Items", 4, 3), QStringLiteral("15/12/2026"));
    EXPECT_EQ(shown(seen[2], "Items", 4, 4), QStringLiteral("$12.50"));
}

// A value added below cells the user formatted, where neither a Table nor
// a formatted column holds them, shows as LibreOffice shows the same text
// typed into a cell of no format (1234 under "0%" cells, 12.5 under "#,##0"
// ones, an ISO date under "hh:mm" cells as that day, not as the midnight a
// time-only format shows); under a column the user formatted whole it takes
// the column's format, as there (13 under "#,##0", 00:00 and 10:30 under
// "hh:mm"). A date below cells of dates and of times takes the dates'
// format. Where no date format of the user's is at hand a date takes the
// writer's date style, which shows its time of day too.
TEST(AddedRows, ANumberBelowCellsOnlyTheUserFormattedShowsAsTypedIntoAnUnformattedCell)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("raw.xlsx")), ours = dir.filePath(QStringLiteral("ours.xlsx")),
                  theirs = dir.filePath(QStringLiteral("theirs.xlsx"));
    openpyxl_script::run(QStringLiteral(R"PY(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Rate", "Amount", "Whole", "At", "Clock", "Due"])
due = [(datetime.date(2026, 1, 5), "yyyy-mm-dd"), (datetime.time(8, 0), "hh:mm")]
for k, (rate, amount, whole, hour) in enumerate([(0.5, 1000, 5, 9), (0.25, 2000, 6, 17)]):
    ws.append([rate, amount, whole, datetime.time(hour, 30), datetime.time(hour, 45), due[k][0]])
    for column, format in enumerate(["0%", "#,##0", "#,##0", "hh:mm", "hh:mm", due[k][1]], start=1):
        ws.cell(ws.max_row, column).number_format = format
ws.column_dimensions["C"].number_format = "#,##0"
ws.column_dimensions["E"].number_format = "hh:mm"
wb.save(sys.argv[1])
)PY"),
                         {raw});
    ASSERT_TRUE(libreoffice_uno::savedAs(raw, {ours, theirs}));

    const QString day = QStringLiteral("2026-12-15"), dayAndTime = QStringLiteral("2026-12-15 10:30");
    Workbook book;
    book.read(ours);
    book.findSheet(QStringLiteral("Items"))->appendRow({1234.0, 12.5, 12.5, day, day, day});
    book.findSheet(QStringLiteral("Items"))->appendRow({{}, {}, {}, dayAndTime, dayAndTime});
    book.write(ours);

    const struct {
        int row, column;
        QString typed;
        const char* theirs;  // what LibreOffice shows for the text typed
        const char* ours;
    } cases[] = {{3, 0, QStringLiteral("1234"), "1234", "1234"},
                 {3, 1, QStringLiteral("12.5"), "12.5", "12.5"},
                 {3, 2, QStringLiteral("12.5"), "13", "13"},
                 {3, 3, day, "2026-12-15", "2026-12-15 00:00:00"},
                 {3, 4, day, "00:00", "00:00"},
                 {3, 5, day, "2026-12-15", "2026-12-15"},
                 {4, 3, dayAndTime, "2026-12-15 10:30:00", "2026-12-15 10:30:00"},
                 {4, 4, dayAndTime, "10:30", "10:30"}};
    libreoffice_uno::Job typing{theirs, {}};
    for (const auto& c : cases)
        typing.edits << QStringLiteral("enter:Items:%1,%2:%3").arg(c.row).arg(c.column).arg(c.typed);
    const std::vector<QJsonObject> seen = libreoffice_uno::report({{ours, {}}, typing});
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.row).arg(c.column).toStdString());
        EXPECT_EQ(shown(seen[1], "Items", c.row, c.column).toStdString(), c.theirs);
        EXPECT_EQ(shown(seen[0], "Items", c.row, c.column).toStdString(), c.ours);
        EXPECT_EQ(cellOf(seen[0], "Items", c.row, c.column).value(QStringLiteral("value")).toDouble(),
                  cellOf(seen[1], "Items", c.row, c.column).value(QStringLiteral("value")).toDouble());
    }
    // Another reader takes the dates below times of day as dates, in a
    // format that shows their day.
    const QByteArray described = openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
print(json.dumps([[str(ws.cell(4, c).value), ws.cell(4, c).is_date, ws.cell(4, c).number_format] for c in (4, 6)]))
)PY"),
                                                        {ours});
    const QJsonArray cells = QJsonDocument::fromJson(described).array();
    ASSERT_EQ(cells.size(), 2) << described.toStdString();
    for (const QJsonValue& cell : cells) {
        EXPECT_EQ(cell[0].toString(), QStringLiteral("2026-12-15 00:00:00")) << described.toStdString();
        EXPECT_TRUE(cell[1].toBool()) << described.toStdString();
        EXPECT_TRUE(cell[2].toString().contains(QStringLiteral("dd"))) << described.toStdString();
    }
}
