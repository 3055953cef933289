// A write that removes rows or columns of a sheet moves every reference to
// them in the workbook, as a spreadsheet program's own deletion does: the
// sheet's own formulas, rules, validations, links, comments, tables and
// column formats, the other sheets' formulas, the defined names. Checked in
// the parts written, and for growth on workbooks of 16,000 and 64,000 formulas.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Growth.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace {

// "Items" (Name, Price, Qty; apple, pear, plum, fig, kiwi) as a table
// "Stock", with a comment on A4, a link on A5, a validation $C2>0 over
// C2:C6, a rule $B4>2.5 over B4:B6 kept in extLst, the names Plum
// (Items!$B$4), the filter's and the print area; "Notes" reading Items!B4 in
// A1 and Items!B2*2 filled down B1:B3 as one shared formula.
const char* const kMakeBook = R"PY(
import sys, zipfile, openpyxl, re
from openpyxl.worksheet.table import Table
from openpyxl.comments import Comment
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Qty"])
for row in [("apple", 1.5, 5), ("pear", 2, 2), ("plum", 3, 7), ("fig", 4, 6), ("kiwi", 2.5, 8)]:
    ws.append(row)
ws.add_table(Table(displayName="Stock", ref="A1:C6"))
ws["A4"].comment = Comment("ripe", "me")
ws["A5"].hyperlink = "https://example.org/fig"
dv = DataValidation(type="custom", formula1="$C2>0")
dv.add("C2:C6")
ws.add_data_validation(dv)
wb.defined_names.append(DefinedName("Plum", attr_text="Items!$B$4"))
wb.defined_names.append(DefinedName("_xlnm._FilterDatabase", localSheetId=0, hidden=True, attr_text="Items!$A$1:$C$6"))
wb.defined_names.append(DefinedName("_xlnm.Print_Area", localSheetId=0, attr_text="Items!$A$1:$C$8"))
notes = wb.create_sheet("Notes")
notes["A1"] = "=Items!B4"
notes["B1"] = "SHARED1"
notes["B2"] = "SHARED2"
notes["B3"] = "SHARED3"
wb.save(sys.argv[1] + ".tmp")
ext = ('<extLst><ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" '
       'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
       '<x14:conditionalFormattings><x14:conditionalFormatting '
       'xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:cfRule type="expression" priority="2" '
       'id="{00000000-0000-0000-0000-000000000001}"><xm:f>$B4&gt;2.5</xm:f><x14:dxf/></x14:cfRule>'
       '<xm:sqref>B4:B6</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>')
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
    for item in src.infolist():
        data = src.read(item.filename).decode("utf-8") if item.filename.endswith(".xml") else src.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            data = data.replace("</worksheet>", ext + "</worksheet>")
        if item.filename == "xl/worksheets/sheet2.xml":
            data = re.sub(r'<c r="B1" t="inlineStr"><is><t>SHARED1</t></is></c>',
                          '<c r="B1"><f t="shared" ref="B1:B3" si="0">Items!B2*2</f></c>', data)
            data = re.sub(r'<c r="B2" t="inlineStr"><is><t>SHARED2</t></is></c>', '<c r="B2"><f t="shared" si="0"/></c>', data)
            data = re.sub(r'<c r="B3" t="inlineStr"><is><t>SHARED3</t></is></c>', '<c r="B3"><f t="shared" si="0"/></c>', data)
        out.writestr(item, data)
)PY";

QString part(const QString& file, const char* name)
{
    return QString::fromUtf8(readZipEntry(file, QString::fromLatin1(name)));
}

// Removes the given 0-based rows of the sheet, each kept row naming its
// file row.
void removeRowsOf(Worksheet& sheet, std::initializer_list<int> gone)
{
    std::vector<Worksheet::Row> rows;
    std::vector<qint32> sources;
    for (qsizetype r = 0; r < sheet.rowCount(); ++r)
        if (std::find(gone.begin(), gone.end(), int(r)) == gone.end()) {
            rows.push_back(sheet.rows()[size_t(r)]);
            sources.push_back(qint32(r));
        }
    sheet.rows() = std::move(rows);
    sheet.setSourceRows(std::move(sources));
}

// Reads file, removes the given 0-based rows of its first sheet and writes
// it back over itself.
void removeRows(const QString& file, std::initializer_list<int> gone, QStringList* notes = nullptr)
{
    Workbook book;
    book.read(file);
    removeRowsOf(book.sheet(0), gone);
    book.write(file);
    if (notes)
        *notes = book.writeNotes();
}

}  // namespace

TEST(ReferenceMove, ADeletedRowMovesTheReferencesOfEveryPartThatNamesTheSheet)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stock.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeBook), {file});
    QStringList notes;
    removeRows(file, {2}, &notes);  // pear, row 3

    const QString items = part(file, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(items.contains(QLatin1StringView("<xm:sqref>B3:B5</xm:sqref>"))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("<xm:f>$B3&gt;2.5</xm:f>"))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("sqref=\"C2:C5\""))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("<formula1>$C2&gt;0</formula1>"))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("ref=\"A4\" r:id"))) << items.toStdString();
    EXPECT_TRUE(part(file, "xl/comments/comment1.xml").contains(QLatin1StringView("ref=\"A3\"")));
    const QString table = part(file, "xl/tables/table1.xml");
    EXPECT_TRUE(table.contains(QLatin1StringView("ref=\"A1:C5\""))) << table.toStdString();
    EXPECT_FALSE(table.contains(QLatin1StringView("A1:C6"))) << table.toStdString();

    const QString names = part(file, "xl/workbook.xml");
    for (const char* name : {">Items!$B$3<", ">Items!$A$1:$C$5<", ">Items!$A$1:$C$7<"})
        EXPECT_TRUE(names.contains(QLatin1StringView(name))) << name << "\n" << names.toStdString();

    // The other sheet: its reference follows plum; the shared formula is
    // written out cell by cell, pear's cell now a #REF!.
    const QString other = part(file, "xl/worksheets/sheet2.xml");
    for (const char* formula : {"<f>Items!B3</f>", "<f>Items!B2*2</f>", "<f>#REF!*2</f>", "<f>Items!B3*2</f>"})
        EXPECT_TRUE(other.contains(QLatin1StringView(formula))) << formula << "\n" << other.toStdString();
    EXPECT_FALSE(other.contains(QLatin1StringView("t=\"shared\""))) << other.toStdString();

    const QString said = notes.join(u'\n');
    for (const char* line : {"The name Plum now refers to Items!$B$3", "The table Stock now covers A1:C5",
                             "Sheet \"Notes\", cell B2: =Items!B3*2 now reads =#REF!*2"})
        EXPECT_TRUE(said.contains(QLatin1StringView(line))) << line << " not in:\n" << said.toStdString();
}

TEST(ReferenceMove, AReferenceOverSeveralSheetsLosingACellItNamesRefusesTheWrite)
{
    // Row 3 of First removed: =SUM(First:Last!A1:A5) narrows to A1:A4, as
    // the spreadsheet program's own deletion narrows it; =First:Middle!A3
    // loses its cell on First (the program's #REF!), and refuses the write.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("three.xlsx"));
    const auto make = [&](const char* lastA2) {
        openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
a = wb.active
a.title = "First"
for r in range(1, 6):
    a.cell(r, 1, r)
b = wb.create_sheet("Middle")
for r in range(1, 6):
    b.cell(r, 1, r)
c = wb.create_sheet("Last")
c["A1"] = "=SUM(First:Last!A1:A5)"
c["A2"] = sys.argv[2]
wb.save(sys.argv[1])
)PY"),
                             {file, QString::fromLatin1(lastA2)});
    };
    make("=First:Middle!A3");
    const QByteArray before = fileBytes(file);
    ASSERT_FALSE(before.isEmpty());
    const Failure f = failureOf([&] { removeRows(file, {2}); });
    EXPECT_EQ(f.number(), Workbook::kFileError);
    EXPECT_TRUE(f.description().contains(QLatin1StringView("First:Middle!A3 takes in several sheets")))
        << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QLatin1StringView("removed from \"First\""))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);

    make("=First:Middle!A2+First:Middle!A5");
    removeRows(file, {2});
    const QString last = part(file, "xl/worksheets/sheet3.xml");
    for (const char* formula : {"<f>SUM(First:Last!A1:A4)</f>", "<f>First:Middle!A2+First:Middle!A5</f>"})
        EXPECT_TRUE(last.contains(QLatin1StringView(formula))) << formula << "\n" << last.toStdString();
}

TEST(ReferenceMove, AnArrayLosingPartOfItsRangeRefusesTheWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("array.xlsx"));
    openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price"])
for row in [("apple", 1.5), ("pear", 2), ("plum", 3), ("fig", 4)]:
    ws.append(row)
ws["C2"] = "=B2:B4*2"
ws.formula_attributes["C2"] = {"t": "array", "ref": "C2:C4"}
ws["D5"] = "=B5*2"
ws.formula_attributes["D5"] = {"t": "array", "ref": "D5"}
wb.save(sys.argv[1])
)PY"),
                         {file});
    const QByteArray before = fileBytes(file);
    ASSERT_FALSE(before.isEmpty());
    // Row 2 holds the array's first cell, row 3 is inside its range.
    for (const int row : {1, 2}) {
        const Failure f = failureOf([&] { removeRows(file, {row}); });
        EXPECT_EQ(f.number(), Workbook::kFileError) << row;
        EXPECT_TRUE(f.description().contains(QLatin1StringView("C2:C4"))) << f.description().toStdString();
        EXPECT_EQ(fileBytes(file), before) << row;
    }

    // The row below the array moves it nowhere and is removed, with the
    // one-row array on it.
    removeRows(file, {4});
    const QString items = part(file, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(items.contains(QLatin1StringView("ref=\"C2:C4\""))) << items.toStdString();
    EXPECT_FALSE(items.contains(QLatin1StringView("D5"))) << items.toStdString();
}

namespace {

// "Items": Name, Note, Rate (0.00%, width 17), Qty, Total =C*D; a
// validation over the rates, a merge over Note and Rate of row 4.
const char* const kMakeRates = R"PY(
import sys, openpyxl
from openpyxl.worksheet.datavalidation import DataValidation
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Note", "Rate", "Qty", "Total"])
for r, (name, note, rate, qty) in enumerate([("apple", "red", 0.25, 7), ("pear", "green", 0.5, 3), ("plum", "blue", 0.125, 12)], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, note)
    ws.cell(r, 3, rate).number_format = "0.00%"
    ws.cell(r, 4, qty)
    ws.cell(r, 5, "=C%d*D%d" % (r, r))
ws.column_dimensions["C"].width = 17
ws.merge_cells("B4:C4")
dv = DataValidation(type="decimal", operator="between", formula1="0", formula2="1")
dv.add("C2:C4")
ws.add_data_validation(dv)
wb.save(sys.argv[1])
)PY";

// Reads file, takes out the given 0-based column of its first sheet and
// writes it back over itself.
void removeColumn(const QString& file, int gone)
{
    Workbook book;
    book.read(file);
    Worksheet& sheet = book.sheet(0);
    qsizetype width = 0;
    for (Worksheet::Row& row : sheet.rows()) {
        // Each cell as a reader sees it, as the workbook store hands rows back.
        for (CellValue& cell : row)
            cell = resolved(cell);
        width = std::max(width, qsizetype(row.size()));
        if (qsizetype(row.size()) > gone)
            row.erase(row.begin() + gone);
    }
    std::vector<qint32> map;
    for (qsizetype c = 0; c < width; ++c)
        map.push_back(c == gone ? -1 : qint32(c < gone ? c : c - 1));
    sheet.setColumnMap(std::move(map));
    book.write(file);
}

}  // namespace

TEST(ReferenceMove, ARemovedColumnTakesItsCellsFormatsAndReferencesLeftWithIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rates.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeRates), {file});
    const QString before = part(file, "xl/worksheets/sheet1.xml");
    const qsizetype rateStyleAt = before.indexOf(QLatin1StringView("<c r=\"C2\" s=\""));
    ASSERT_GE(rateStyleAt, 0) << before.toStdString();
    const qsizetype valueAt = rateStyleAt + 13;
    const QString rateStyle = before.mid(valueAt, before.indexOf(u'"', valueAt) - valueAt);
    removeColumn(file, 1);  // Note

    // The rate keeps its own format in the column it moved to.
    const QString items = part(file, "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(items.contains(QStringLiteral("<c r=\"B2\" s=\"") + rateStyle + u'"'))
        << rateStyle.toStdString() << "\n" << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("width=\"17\" customWidth=\"1\" min=\"2\" max=\"2\""))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("<f>B2*C2</f>"))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("sqref=\"B2:B4\""))) << items.toStdString();
    EXPECT_TRUE(items.contains(QLatin1StringView("<mergeCell ref=\"B4\"/>")) || items.contains(QLatin1StringView("<mergeCell ref=\"B4:B4\"/>")))
        << items.toStdString();
    EXPECT_FALSE(items.contains(QLatin1StringView("red"))) << items.toStdString();
}

TEST(ReferenceMove, AColumnOfATableIsNotRemovedUnderItAndTheFileStaysAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stock.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeBook), {file});
    const QByteArray before = fileBytes(file);
    ASSERT_FALSE(before.isEmpty());
    const Failure f = failureOf([&] { removeColumn(file, 1); });
    EXPECT_EQ(f.number(), Workbook::kFileError);
    EXPECT_TRUE(f.description().contains(QLatin1StringView("part of the table Stock"))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);
}

namespace {

// "Bob's" (Name, Price: a..g, 10..70) and "Q1's data" reading it through
// shared formulas as a spreadsheet program fills them down: B2:B8
// 'Bob''s'!B2*2, running totals C2:C8 SUM('Bob''s'!$B$2:B2); and references
// at the edges of a removal: D2 ROWS to the sheet's last row, D3 a one-cell
// range with two ends, D4 COLUMNS to the last column, D5 a range from the
// row removed on. With argv[2] "bare", as some programs write a part:
// rows but the first and every cell without r, each row's cells from
// column A (A a text).
const char* const kMakeQuoted = R"PY(
import sys, re, zipfile, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Bob's"
ws.append(["Name", "Price"])
for k, name in enumerate("abcdefg", start=1):
    ws.append([name, 10 * k])
q = wb.create_sheet("Q1's data")
q["A1"] = "PLACE"
wb.save(sys.argv[1] + ".tmp")
bare = len(sys.argv) > 2 and sys.argv[2] == "bare"
cells = []
for r in range(2, 9):
    row = '<row r="%d">' % r
    if r == 2:
        row += ('<c r="B2"><f t="shared" ref="B2:B8" si="0">\'Bob\'\'s\'!B2*2</f></c>'
                '<c r="C2"><f t="shared" ref="C2:C8" si="1">SUM(\'Bob\'\'s\'!$B$2:B2)</f></c>'
                '<c r="D2"><f>ROWS(\'Bob\'\'s\'!B3:B1048576)</f></c>')
    else:
        row += '<c r="B%d"><f t="shared" si="0"/></c><c r="C%d"><f t="shared" si="1"/></c>' % (r, r)
    extra = {3: "SUM('Bob''s'!$B$6:B6)", 4: "COLUMNS('Bob''s'!C:XFD)", 5: "SUM('Bob''s'!B4:B8)"}
    if r in extra:
        row += '<c r="D%d"><f>%s</f></c>' % (r, extra[r])
    row += "</row>"
    if bare:
        row = re.sub(r' r="[A-Z]+\d+"', "", row)
        if r > 2:
            row = re.sub(r'<row r="\d+">', '<row><c t="inlineStr"><is><t>x</t></is></c>', row)
        else:
            row = row.replace('<row r="2">', '<row r="2"><c t="inlineStr"><is><t>x</t></is></c>')
    cells.append(row)
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/worksheets/sheet2.xml":
            data = re.sub(r"<sheetData>.*</sheetData>", lambda m: "<sheetData>" + "".join(cells) + "</sheetData>",
                          data.decode("utf-8"), flags=re.S)
        out.writestr(item, data)
)PY";

}  // namespace

TEST(ReferenceMove, SharedFormulasOverAQuotedSheetNameAndEdgeReferencesFollowAsLibreOfficesOwnDeletion)
{
    // Each shape: cells naming their places, and cells and rows that do
    // not (each where the one before it ends).
    QTemporaryDir dir;
    std::vector<libreoffice_uno::Job> jobs;
    for (const QString& shape : {QString(), QStringLiteral("bare")}) {
        SCOPED_TRACE(shape.isEmpty() ? "cells with r" : "cells without r");
        const QString file = dir.filePath(shape + QStringLiteral("quoted.xlsx"));
        const QString original = dir.filePath(shape + QStringLiteral("orig.xlsx"));
        openpyxl_script::run(QString::fromUtf8(kMakeQuoted), {file, shape});
        ASSERT_TRUE(QFile::copy(file, original));
        removeRows(file, {3});  // c, row 4

        const QString q = part(file, "xl/worksheets/sheet2.xml");
        for (const char* formula : {"<f>'Bob''s'!B3*2</f>", "<f>#REF!*2</f>", "<f>'Bob''s'!B4*2</f>",
                                    "<f>SUM('Bob''s'!$B$2:B2)</f>", "<f>ROWS('Bob''s'!B3:B1048576)</f>",
                                    "<f>SUM('Bob''s'!$B$5:B5)</f>", "<f>COLUMNS('Bob''s'!C:XFD)</f>"})
            EXPECT_TRUE(q.contains(QLatin1StringView(formula))) << formula << "\n" << q.toStdString();
        EXPECT_FALSE(q.contains(QLatin1StringView("t=\"shared\""))) << q.toStdString();

        // Our reader takes each cell where the writer found it.
        Workbook book;
        book.read(file);
        const Worksheet& data = book.sheet(1);
        const auto formulaAt = [&](qsizetype row, qsizetype column) {
            const auto* f = std::get_if<Formula>(&data.cell(row, column));
            return f ? f->text : QString();
        };
        EXPECT_EQ(formulaAt(1, 1), QStringLiteral("'Bob''s'!B2*2"));
        EXPECT_EQ(formulaAt(2, 1), QStringLiteral("'Bob''s'!B3*2"));
        EXPECT_EQ(formulaAt(3, 1), QStringLiteral("#REF!*2"));
        EXPECT_EQ(formulaAt(4, 1), QStringLiteral("'Bob''s'!B4*2"));
        EXPECT_EQ(formulaAt(7, 1), QStringLiteral("'Bob''s'!B7*2"));
        EXPECT_EQ(formulaAt(7, 2), QStringLiteral("SUM('Bob''s'!$B$2:B7)"));
        jobs.push_back({original, {QStringLiteral("rows:Bob's:3")}});
        jobs.push_back({file, {}});
    }
    // LibreOffice's own deletion of each shape against ours, in one run.
    const std::vector<QJsonObject> seen = libreoffice_uno::report(jobs);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t k = 0; k < seen.size(); k += 2)
        libreoffice_uno::expectSame(seen[k], seen[k + 1]);
}

TEST(ReferenceMove, AFirstWriteIsLinearInTheWorkbooksFormulas)
{
    // n rows, each with a formula of its own and one on another sheet
    // reading it, every formula with a stored result: 16,000 formulas, then
    // 64,000. Every third row goes, so the first write moves every
    // reference and takes every stale result out. The baseline reads the
    // same file's parts as texts and passes over them once: the same memory,
    // none of the write's steps.
    QTemporaryDir dir;
    const auto make = [&](int scale) {
        const int n = 8000 * scale;
        const QString file = dir.filePath(QStringLiteral("grow%1.xlsx").arg(scale));
        Workbook book;
        Worksheet& items = book.addSheet(QStringLiteral("Items"));
        Worksheet& other = book.addSheet(QStringLiteral("Other"));
        items.setCell(0, 0, QStringLiteral("Price"));
        items.setCell(0, 1, QStringLiteral("Total"));
        for (int r = 1; r <= n; ++r) {
            items.setCell(r, 0, double(r));
            items.setCell(r, 1, Formula{QStringLiteral("A%1*2+SUM($A$2:A%1)").arg(r + 1), 1.0});
            other.setCell(r, 0, Formula{QStringLiteral("Items!A%1+Items!B%1").arg(r + 1), 1.0});
        }
        book.save(file);
        return file;
    };
    const QString files[2] = {make(1), make(4)};
    ASSERT_TRUE(part(files[0], "xl/worksheets/sheet2.xml").contains(QLatin1StringView("<v>1</v>")));
    const QString file = dir.filePath(QStringLiteral("run.xlsx"));
    const auto step = [&](int scale) {
        QFile::remove(file);
        QFile::copy(files[scale == 1 ? 0 : 1], file);
        Workbook book;
        book.read(file);
        Worksheet& sheet = book.sheet(0);
        std::vector<Worksheet::Row> rows;
        std::vector<qint32> sources;
        for (qsizetype r = 0; r < sheet.rowCount(); ++r)
            if (r == 0 || r % 3 != 0) {
                rows.push_back(sheet.rows()[size_t(r)]);
                sources.push_back(qint32(r));
            }
        sheet.rows() = std::move(rows);
        sheet.setSourceRows(std::move(sources));
        const qint64 start = testsupport::threadCpuNanos();
        book.write(file);
        return testsupport::threadCpuNanos() - start;
    };
    const auto baseline = [&](int scale) {
        const QString& source = files[scale == 1 ? 0 : 1];
        const qint64 start = testsupport::threadCpuNanos();
        for (const char* name : {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
            const QString text = QString::fromUtf8(readZipEntry(source, QString::fromLatin1(name)));
            testsupport::passOver(text);
            testsupport::passOver(text);
        }
        return testsupport::threadCpuNanos() - start;
    };
    const auto growth = testsupport::growthOverBaselineAt(16000, "formulas", step, baseline, 5);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    // What the write left: every reference moved, no stale result. Only
    // the formulas over rows 2 and 3 read nothing removed (Items!B reads
    // $A$2 down to its row): they keep theirs.
    const QString other = part(file, "xl/worksheets/sheet2.xml");
    QStringList keptAt;
    for (const auto& m : QRegularExpression(QStringLiteral("<c r=\"(A\\d+)\"><f>[^<]*</f><v>")).globalMatch(other))
        keptAt << m.captured(1);
    EXPECT_EQ(keptAt, (QStringList{QStringLiteral("A2"), QStringLiteral("A3")})) << other.left(2000).toStdString();
    for (const char* moved : {"<f>#REF!+#REF!</f>", "<f>Items!A4+Items!B4</f>"})
        EXPECT_TRUE(other.contains(QLatin1StringView(moved))) << moved << "\n" << other.left(2000).toStdString();
}

namespace {

// The start of a book: "Items" (Name, Price: i1..i9 at 1.5 each step) as ws.
const char* const kItemsBook = R"PY(
import sys, zipfile, openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.hyperlink import Hyperlink
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price"])
for i in range(1, 10):
    ws.append(["i%d" % i, i * 1.5])
)PY";

// Items with links on C2 to 'Items'!B5, on C3 to Items!B3 (its row goes),
// on C4 to B7 (unqualified: this sheet) and on C5 to Items!B3 (what it leads
// to goes); "Other" with links to 'Items'!B5, Items!B2:B7, 'Items'!A:A,
// Other!A1 and one out of the workbook whose fragment names Items!B5.
const char* const kMakeLinks = R"PY(
for cell, place in [("C2", "'Items'!B5"), ("C3", "Items!B3"), ("C4", "B7"), ("C5", "Items!B3")]:
    ws[cell] = "to " + place
    ws[cell].hyperlink = Hyperlink(ref=cell, location=place)
o = wb.create_sheet("Other")
for k, place in enumerate(["'Items'!B5", "Items!B2:B7", "'Items'!A:A", "Other!A1"], start=1):
    o.cell(k, 1, "to " + place)
    o.cell(k, 1).hyperlink = Hyperlink(ref="A%d" % k, location=place)
o["A5"] = "out"
o["A5"].hyperlink = "https://example.org/book.xlsx"
o["A5"].hyperlink.location = "Items!B5"
wb.save(sys.argv[1])
)PY";

// Each sheet's links as openpyxl reads them: {sheet: {cell: location}}.
QJsonObject linksOf(const QString& file)
{
    const QByteArray out = openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({ws.title: {c.coordinate: c.hyperlink.location for row in ws.iter_rows() for c in row if c.hyperlink}
                  for ws in wb.worksheets}))
)PY"),
                                                {file});
    return QJsonDocument::fromJson(out).object();
}

}  // namespace

TEST(ReferenceMove, ALinkIntoACutSheetLeadsToWhatItLedTo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("links.xlsx")), original = dir.filePath(QStringLiteral("orig.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kItemsBook) + QString::fromUtf8(kMakeLinks), {file});
    ASSERT_TRUE(QFile::copy(file, original));
    QStringList notes;
    removeRows(file, {2}, &notes);  // i2, row 3

    // Each link keeps leading to the cell it led to, on this sheet and from
    // the other; a link whose cell went goes with it; one whose place went
    // is left as it was; a link out of the workbook is not ours to move.
    const QJsonObject links = linksOf(file);
    const QJsonObject items = links.value(QStringLiteral("Items")).toObject();
    const QJsonObject other = links.value(QStringLiteral("Other")).toObject();
    const std::pair<const char*, const char*> expected[] = {
        {"C2", "'Items'!B4"}, {"C3", "B6"}, {"C4", "Items!B3"}};
    EXPECT_EQ(items.size(), 3) << QJsonDocument(items).toJson().toStdString();
    for (const auto& [cell, place] : expected)
        EXPECT_EQ(items.value(QLatin1StringView(cell)).toString(), QLatin1StringView(place)) << cell;
    const std::pair<const char*, const char*> fromOther[] = {
        {"A1", "'Items'!B4"}, {"A2", "Items!B2:B6"}, {"A3", "'Items'!A:A"}, {"A4", "Other!A1"}, {"A5", "Items!B5"}};
    for (const auto& [cell, place] : fromOther)
        EXPECT_EQ(other.value(QLatin1StringView(cell)).toString(), QLatin1StringView(place)) << cell;
    const QString said = notes.join(u'\n');
    for (const char* line : {"Sheet \"Other\": the link on A1 now leads to 'Items'!B4 (it led to 'Items'!B5).",
                             "Sheet \"Items\": the link on C4 led to Items!B3, which was removed; it is left as it was"})
        EXPECT_TRUE(said.contains(QLatin1StringView(line))) << line << " not in:\n" << said.toStdString();

    // LibreOffice's own deletion leaves a link whose place was removed as
    // it was, as ours does (it leaves every link's place as it was).
    const QString theirs = dir.filePath(QStringLiteral("theirs.xlsx"));
    ASSERT_EQ(libreoffice_uno::report({{original, {QStringLiteral("rows:Items:2"), QStringLiteral("save:") + theirs}}}).size(),
              1u);
    EXPECT_EQ(linksOf(theirs).value(QStringLiteral("Items")).toObject().value(QStringLiteral("C4")).toString(),
              QStringLiteral("Items!B3"));
}

namespace {

// "Items" (i1..i10) and "Other" (o1..o10), Name and Price each, and
// "Summary" reading both: a sum over each, one over both, a cell of each
// ('Items'!B3 goes with its row), an anchored one, and one reading neither.
const char* const kMakeTwoCuts = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
items = wb.active
items.title = "Items"
other = wb.create_sheet("Other")
for ws, p, step in [(items, "i", 1.5), (other, "o", 2)]:
    ws.append(["Name", "Price"])
    for k in range(1, 11):
        ws.append(["%s%d" % (p, k), k * step])
s = wb.create_sheet("Summary")
for k, f in enumerate(["=SUM(Items!B2:B11)", "=SUM(Other!B2:B11)+Items!B5", "='Items'!B3", "=Other!$B$4*2",
                       "=SUM(Items!B2:B11)+SUM(Other!$B$2:$B$11)", "=COUNTA(Other!A:A)", "=2+3"], start=1):
    s.cell(k, 1, "r%d" % k)
    s.cell(k, 2, f)
wb.save(sys.argv[1])
)PY";

}  // namespace

TEST(ReferenceMove, ASheetWrittenFromItsCellsFollowsEveryCutOfTheWriteAsLibreOfficesOwnDeletions)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cuts.xlsx")), original = dir.filePath(QStringLiteral("orig.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeTwoCuts), {file});
    ASSERT_TRUE(QFile::copy(file, original));
    // A width set on Summary has it written anew from its cells, while
    // rows go on Items and Other in the same write.
    const auto cut = [&](const std::function<void(Workbook&)>& more) {
        Workbook book;
        book.read(file);
        removeRowsOf(book.sheet(0), {2, 5});  // i2, i5
        removeRowsOf(book.sheet(1), {4});     // o4
        book.sheet(2).setColumnWidth(0, 20);
        more(book);
        book.write(file);
        return book.writeNotes();
    };

    // A formula written from the cells that cannot follow (over several
    // sheets) refuses the write, naming its cell; the file stays as it was.
    const QByteArray before = fileBytes(file);
    const Failure f = failureOf([&] {
        cut([](Workbook& book) { book.sheet(2).setCell(7, 1, formulaWithoutResult(QStringLiteral("SUM(Items:Other!B3)"))); });
    });
    EXPECT_EQ(f.number(), Workbook::kFileError);
    EXPECT_TRUE(f.description().contains(QLatin1StringView("Sheet \"Summary\", cell B8: the reference Items:Other!B3")))
        << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);

    const QStringList notes = cut([](Workbook&) {});
    const QString summary = part(file, "xl/worksheets/sheet3.xml");
    ASSERT_TRUE(summary.contains(QLatin1StringView("<cols>"))) << summary.toStdString();  // written from its cells
    for (const char* formula : {"<f>SUM(Items!B2:B9)</f>", "<f>SUM(Other!B2:B10)+Items!B4</f>", "<f>#REF!</f>",
                                "<f>Other!$B$4*2</f>", "<f>SUM(Items!B2:B9)+SUM(Other!$B$2:$B$10)</f>"})
        EXPECT_TRUE(summary.contains(QLatin1StringView(formula))) << formula << "\n" << summary.toStdString();
    const QString said = notes.join(u'\n');
    for (const char* line : {"Sheet \"Summary\", cell B3: ='Items'!B3 now reads =#REF!",
                             "Sheet \"Summary\": 4 of its formulas follow the rows or columns"})
        EXPECT_TRUE(said.contains(QLatin1StringView(line))) << line << " not in:\n" << said.toStdString();

    const std::vector<QJsonObject> seen = libreoffice_uno::report(
        {{original, {QStringLiteral("rows:Items:2,5"), QStringLiteral("rows:Other:4")}}, {file, {}}});
    ASSERT_EQ(seen.size(), 2u);
    libreoffice_uno::expectSame(seen[0], seen[1]);
}

namespace {

// Items with a print area A1:B8 and print titles $2:$4, notes on A3 (its
// row goes) and A6, and threaded comments on the same cells (A6 with a
// reply), as a spreadsheet program keeps them beside the notes.
const char* const kMakeCommented = R"PY(
ws.print_area = "A1:B8"
ws.print_title_rows = "$2:$4"
ws["A3"].comment = Comment("goes", "me")
ws["A6"].comment = Comment("six", "me")
wb.save(sys.argv[1] + ".tmp")
ns = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"
def thread(ref, id, parent=""):
    return ('<threadedComment ref="%s" dT="2026-01-01T00:00:00.00" personId="{P}" id="{%s}"%s><text>t</text>'
            '</threadedComment>' % (ref, id, ' parentId="{%s}"' % parent if parent else ""))
threaded = ('<?xml version="1.0" encoding="UTF-8"?><ThreadedComments xmlns="%s">' % ns
            + thread("A3", "C") + thread("A6", "A") + thread("A6", "B", "A") + "</ThreadedComments>")
rel = ('<Relationship Id="rIdT" Type="http://schemas.microsoft.com/office/2017/10/relationships/threadedComment" '
       'Target="../threadedComments/threadedComment1.xml"/></Relationships>')
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/worksheets/_rels/sheet1.xml.rels":
            data = data.decode("utf-8").replace("</Relationships>", rel)
        if item.filename == "[Content_Types].xml":
            data = data.decode("utf-8").replace("</Types>", '<Override PartName="/xl/threadedComments/'
                'threadedComment1.xml" ContentType="application/vnd.ms-excel.threadedcomments+xml"/></Types>')
        out.writestr(item, data)
    out.writestr("xl/threadedComments/threadedComment1.xml", threaded)
)PY";

// The print area and titles of the first sheet as openpyxl reads them,
// without the quotes a sheet's name may be written with.
QString printRanges(const QString& file)
{
    return QString::fromUtf8(openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(("%s|%s" % (ws.print_area, ws.print_title_rows)).replace("'", ""))
)PY"),
                                                  {file}))
        .trimmed();
}

}  // namespace

TEST(ReferenceMove, CommentsThreadedCommentsAndPrintRangesFollowTheirRowsAsLibreOfficesOwnDeletion)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("commented.xlsx")), original = dir.filePath(QStringLiteral("orig.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kItemsBook) + QString::fromUtf8(kMakeCommented), {file});
    ASSERT_TRUE(QFile::copy(file, original));
    removeRows(file, {2});  // i2, row 3

    // The notes and the threads on A6 (the reply too) are on A5; those on
    // A3 went with it.
    const QString threads = part(file, "xl/threadedComments/threadedComment1.xml");
    EXPECT_EQ(threads.count(QLatin1StringView("ref=\"A5\"")), 2) << threads.toStdString();
    EXPECT_FALSE(threads.contains(QLatin1StringView("ref=\"A3\"")) || threads.contains(QLatin1StringView("A6")))
        << threads.toStdString();
    const QString notes = part(file, "xl/comments/comment1.xml");
    EXPECT_TRUE(notes.contains(QLatin1StringView("ref=\"A5\"")) && !notes.contains(QLatin1StringView("ref=\"A3\"")))
        << notes.toStdString();

    const QString theirs = dir.filePath(QStringLiteral("theirs.xlsx"));
    ASSERT_EQ(libreoffice_uno::report({{original, {QStringLiteral("rows:Items:2"), QStringLiteral("save:") + theirs}}}).size(),
              1u);
    const QString ours = printRanges(file);
    EXPECT_EQ(ours.toStdString(), "[$A$1:$B$7]|$2:$3");
    EXPECT_EQ(ours.toStdString(), printRanges(theirs).toStdString());
}
