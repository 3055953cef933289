#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsxReader.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace {

const QByteArray kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
const QByteArray kRootRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";
const QByteArray kWorkbookRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/other.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>)";
// The second sheet comes first in the archive's relationships but second in the workbook.
const QByteArray kWorkbook = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="1"/>
<sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Second" sheetId="2" r:id="rId2"/></sheets>
</workbook>)";
const QByteArray kSharedStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">
<si><t>plain</t></si>
<si><r><rPr><b/></rPr><t>bold </t></r><r><t xml:space="preserve">and normal </t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh><phoneticPr fontId="1"/></si>
<si><t>tab_x0009_and_x005F_x0041_</t></si>
</sst>)";
// Style 1 shows dates (a custom format), style 2 shows a built-in date, style 3 a plain number.
const QByteArray kStyles = R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd hh:mm:ss"/><numFmt numFmtId="165" formatCode="&quot;day&quot; 0.00"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/><xf numFmtId="165"/></cellXfs>
</styleSheet>)";
const QByteArray kSheet1 = R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c><c r="D1" t="s"><v>2</v></c></row>
<row r="3"><c r="B3" t="inlineStr"><is><t>inline_x000D_</t></is></c><c t="str"><f>A1&amp;"!"</f><v>formula text</v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c r="G3" t="str"><f>""</f></c></row>
<row><c r="A4"><v>1.5</v></c><c r="B4" s="1"><v>0.5</v></c><c r="C4" s="2"><v>1</v></c><c r="D4" s="3"><v>7</v></c><c r="E4" t="d"><v>2020-05-06T07:08:09</v></c><c r="F4" s="1"/></row>
<row r="5"><c r="A5"><f>A1</f><v></v></c><c r="B5" s="1"><f>SUM(A4:A4)</f></c><c r="C5"><f>A4*2</f><v>3</v></c></row>
</sheetData>
</worksheet>)";
const QByteArray kSheet2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2"><c r="B2"><v>42</v></c></row></sheetData></worksheet>)";

ZipEntries handMade()
{
    return {{QStringLiteral("[Content_Types].xml"), kContentTypes},
            {QStringLiteral("_rels/.rels"), kRootRels},
            {QStringLiteral("xl/workbook.xml"), kWorkbook},
            {QStringLiteral("xl/_rels/workbook.xml.rels"), kWorkbookRels},
            {QStringLiteral("xl/sharedStrings.xml"), kSharedStrings},
            {QStringLiteral("xl/styles.xml"), kStyles},
            {QStringLiteral("xl/worksheets/sheet1.xml"), kSheet1},
            {QStringLiteral("xl/worksheets/other.xml"), kSheet2}};
}

ZipEntries replaced(ZipEntries entries, const QString& name, const QByteArray& data)
{
    for (auto& [n, d] : entries)
        if (n == name)
            d = data;
    return entries;
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A workbook of sheets whose entries name the parts given (one entry per
// element, the same part possibly more than once), each part holding sheetXml.
ZipEntries sheetsOnParts(const QStringList& parts, const QByteArray& sheetXml)
{
    QByteArray sheets, rels;
    QStringList distinct;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!distinct.contains(parts[i]))
            distinct << parts[i];
        const QByteArray id = "rId" + QByteArray::number(distinct.indexOf(parts[i]) + 1);
        sheets += "<sheet name=\"S" + QByteArray::number(i + 1) + "\" sheetId=\"" + QByteArray::number(i + 1)
                  + "\" r:id=\"" + id + "\"/>";
    }
    ZipEntries entries;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        rels += "<Relationship Id=\"rId" + QByteArray::number(i + 1)
                + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\""
                + distinct[i].toUtf8() + "\"/>";
        entries.emplace_back(QStringLiteral("xl/") + distinct[i], sheetXml);
    }
    entries.emplace_back(QStringLiteral("xl/workbook.xml"),
                         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                             + sheets + "</sheets></workbook>");
    entries.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"),
                         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + rels
                             + "</Relationships>");
    return entries;
}

class HandMadeWorkbook : public ::testing::Test {
protected:
    QString write(const ZipEntries& entries, const QString& name = QStringLiteral("hand.xlsx"))
    {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(writeZip(file, entries));
        return file;
    }
    Failure readFailure(const QString& file)
    {
        try {
            Workbook book;
            book.read(file);
        } catch (const Failure& f) {
            return f;
        }
        ADD_FAILURE() << "no failure reading " << file.toStdString();
        return {};
    }
    QTemporaryDir dir;
};

TEST_F(HandMadeWorkbook, ReadsEveryCellTypeInWorkbookOrder)
{
    Workbook book;
    book.read(write(handMade()));
    EXPECT_TRUE(book.date1904());
    ASSERT_EQ(book.sheetCount(), 2);
    EXPECT_EQ(book.sheet(1).name(), QStringLiteral("Second"));
    EXPECT_EQ(book.sheet(1).cell(1, 1), CellValue(42.0));
    EXPECT_EQ(book.sheet(1).cell(0, 0), CellValue());

    const Worksheet& s = book.sheet(0);
    ASSERT_EQ(s.name(), QStringLiteral("Data"));
    struct Case {
        qsizetype row, column;
        CellValue value;
    };
    const std::vector<Case> cases = {
        {0, 0, QStringLiteral("plain")},
        {0, 1, std::monostate()},  // skipped through the r reference
        {0, 2, QStringLiteral("bold and normal ")},
        {0, 3, QStringLiteral("tab\tand_x0041_")},
        {1, 0, std::monostate()},  // row 2 is missing
        {2, 0, std::monostate()},
        {2, 1, QStringLiteral("inline\r")},
        {2, 2, QStringLiteral("formula text")},
        {2, 3, true},
        {2, 4, QStringLiteral("#N/A")},
        {2, 5, std::monostate()},
        {2, 6, QString()},  // a string formula without a cached value is ""
        {3, 0, 1.5},
        {3, 1, utc(1904, 1, 1, 12)},
        {3, 2, utc(1904, 1, 2)},
        {3, 3, 7.0},
        {3, 4, utc(2020, 5, 6, 7, 8, 9)},
        {3, 5, std::monostate()},  // a styled blank
        // A formula written without a result reads as its text; one with a
        // cached result as that result.
        {4, 0, Formula{QStringLiteral("A1"), QStringLiteral("=A1")}},
        {4, 1, Formula{QStringLiteral("SUM(A4:A4)"), QStringLiteral("=SUM(A4:A4)")}},
        {4, 2, 3.0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(s.cell(c.row, c.column) == c.value) << c.row << "," << c.column;
    EXPECT_EQ(s.rowCount(), 5);
    EXPECT_EQ(s.rows()[3].size(), 5u);
}

TEST_F(HandMadeWorkbook, HostileOrForeignFilesAreRefusedClearly)
{
    const QByteArray dtd = R"(<?xml version="1.0"?><!DOCTYPE workbook [<!ENTITY a "aaaaaaaaaa">]>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)";
    const QByteArray huge = QByteArray(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)")
                            + QByteArray(65 * 1024 * 1024, ' ') + QByteArray("</worksheet>");
    const QByteArray wideCell = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData></worksheet>)";
    const QByteArray deepRow = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1048577"><c><v>1</v></c></row></sheetData></worksheet>)";
    const QByteArray badXml = R"(<worksheet><sheetData><row></sheetData></worksheet>)";
    const QByteArray lastRowCell = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1048576"><c r="A1048576"><v>1</v></c></row></sheetData></worksheet>)";
    QStringList tenParts;
    for (int i = 0; i < 10; ++i)
        tenParts << QStringLiteral("worksheets/s%1.xml").arg(i);
    struct Case {
        const char* what;
        ZipEntries entries;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"dtd", replaced(handMade(), QStringLiteral("xl/workbook.xml"), dtd), "document type declaration"},
        // A compressed bomb: over 64 MiB, at about a thousand to one.
        {"entry over the cap", replaced(handMade(), QStringLiteral("xl/worksheets/other.xml"), huge),
         "expands to more than 100 times its compressed size"},
        {"column beyond XFD", replaced(handMade(), QStringLiteral("xl/worksheets/other.xml"), wideCell), "XFE1"},
        {"row beyond the last", replaced(handMade(), QStringLiteral("xl/worksheets/other.xml"), deepRow), "row 1048577"},
        {"malformed", replaced(handMade(), QStringLiteral("xl/worksheets/other.xml"), badXml), "not well-formed"},
        {"no workbook part", {{QStringLiteral("readme.txt"), "hello"}}, "no workbook part"},
        // Work that grows with entries rather than content: a part read once
        // per sheet that lists it, rows allocated for a lone cell far down.
        {"sheets sharing a part",
         sheetsOnParts({"worksheets/a.xml", "worksheets/b.xml", "./worksheets/A.xml"}, kSheet2),
         "the worksheets S1 and S3 share the part xl/worksheets/A.xml"},
        {"rows skipped over the budget", sheetsOnParts(tenParts, lastRowCell), "more than 10000000 cells"},
    };
    for (const Case& c : cases) {
        const Failure f = readFailure(write(c.entries, QString::fromLatin1(c.what) + QStringLiteral(".xlsx")));
        EXPECT_EQ(f.number(), Workbook::kFileError) << c.what;
        EXPECT_EQ(f.source(), QStringLiteral("Workbook.Read")) << c.what;
        EXPECT_TRUE(f.description().contains(QLatin1String(c.message))) << c.what << ": " << f.description().toStdString();
    }
}

// What we write we read: a sheet of every row the format allows, its part
// well over 64 MiB uncompressed at about ten to one, is read back whole, as
// the part is parsed.
TEST_F(HandMadeWorkbook, ASheetOfEveryRowTheFormatAllowsIsReadBack)
{
    const QString file = dir.filePath(QStringLiteral("full.xlsx"));
    {
        Workbook book;
        Worksheet& sheet = book.addSheet(QStringLiteral("Full"));
        sheet.appendRow({QStringLiteral("Name"), QStringLiteral("Value")});
        for (qsizetype r = 1; r < Workbook::kMaxRows; ++r)
            sheet.appendRow({QStringLiteral("k%1").arg(r % 1000), double(r)});
        book.write(file);
    }
    Workbook back;
    back.read(file);
    ASSERT_EQ(back.sheetCount(), 1);
    const Worksheet& sheet = back.sheet(0);
    ASSERT_EQ(sheet.rowCount(), Workbook::kMaxRows);
    EXPECT_EQ(sheet.cell(Workbook::kMaxRows - 1, 1), CellValue(double(Workbook::kMaxRows - 1)));
    EXPECT_EQ(sheet.cell(Workbook::kMaxRows - 1, 0), CellValue(QStringLiteral("k575")));
}

namespace {

// A worksheet part of generated rows over the hand-made workbook's shared
// strings and styles: every kind of cell (shared, inline and rich texts,
// Booleans, numbers under date and other styles, ISO dates, errors,
// formulas with and without a result, shared ones, string results, styled
// blanks), rows and cells skipped, given without their place, repeated, out
// of order within a row and far to the right, and empty rows. With
// backwards, one row comes after a later one.
constexpr int kGeneratedStrings = 40;

// The hand-made shared strings and more, up to kGeneratedStrings: a read of
// the first rows stops in the table where their strings end.
QByteArray generatedStrings()
{
    QByteArray xml = kSharedStrings;
    xml.chop(xml.size() - xml.lastIndexOf("</sst>"));
    for (int i = 3; i < kGeneratedStrings; ++i)
        xml += i % 4 ? "<si><t>s" + QByteArray::number(i) + "</t></si>"
                     : "<si><r><t>r" + QByteArray::number(i) + "</t></r><r><t>un</t></r></si>";
    return xml + "</sst>";
}

QByteArray generatedSheet(std::mt19937& random, bool backwards)
{
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto column = [](int c) {
        QByteArray letters;
        for (int n = c + 1; n > 0; n = (n - 1) / 26)
            letters.prepend(char('A' + (n - 1) % 26));
        return letters;
    };
    QByteArray xml = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    const int rows = pick(4) == 0 ? pick(2) : 1 + pick(30);
    int row = pick(3) == 0 ? 1 + pick(3) : 1;
    int groups = 0;
    for (int i = 0; i < rows; ++i) {
        if (backwards && i == rows / 2 && row > 2)
            row -= 2;
        const QByteArray r = QByteArray::number(row);
        xml += pick(8) == 0 && i > 0 ? QByteArray("<row>") : "<row r=\"" + r + "\">";
        if (pick(8) == 0) {
            xml += "</row>";
        } else {
            int c = pick(3);
            for (int cells = 1 + pick(6); cells > 0; --cells) {
                const QByteArray place = pick(6) == 0 ? QByteArray() : " r=\"" + column(c) + r + "\"";
                switch (pick(14)) {
                case 0: xml += "<c" + place + " t=\"s\"><v>" + QByteArray::number(pick(kGeneratedStrings)) + "</v></c>"; break;
                case 1: xml += "<c" + place + " t=\"inlineStr\"><is><t>in_x0041_line</t></is></c>"; break;
                case 2: xml += "<c" + place + " t=\"inlineStr\"><is><r><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r></is></c>"; break;
                case 3: xml += "<c" + place + " t=\"b\"><v>" + QByteArray::number(pick(2)) + "</v></c>"; break;
                case 4: xml += "<c" + place + " s=\"" + QByteArray::number(pick(4)) + "\"><v>" + QByteArray::number(pick(50000) / 4.0) + "</v></c>"; break;
                case 5: xml += "<c" + place + " t=\"e\"><v>#N/A</v></c>"; break;
                case 6: xml += "<c" + place + " t=\"d\"><v>2021-0" + QByteArray::number(1 + pick(9)) + "-03T04:05:06</v></c>"; break;
                case 7: xml += "<c" + place + "><f>A1*2</f><v>" + QByteArray::number(pick(9)) + "</v></c>"; break;
                case 8: xml += "<c" + place + " s=\"1\"><f>SUM(A1:B2)</f></c>"; break;
                case 9: xml += "<c" + place + "><f t=\"shared\" si=\"" + QByteArray::number(groups++ % 3) + "\">B1+$C$2</f><v>1</v></c>"; break;
                case 10: xml += "<c" + place + "><f t=\"shared\" si=\"" + QByteArray::number(pick(3)) + "\"/>" + (pick(2) ? "<v>5</v>" : "") + "</c>"; break;
                case 11: xml += "<c" + place + " t=\"str\"><f>\"\"</f>" + (pick(2) ? "<v>text</v>" : "") + "</c>"; break;
                case 12: xml += "<c" + place + " s=\"2\"/>"; break;
                default: xml += "<c" + place + "><v>" + QByteArray::number(pick(1000)) + "</v></c>"; break;
                }
                c += pick(5) == 0 ? -1 - pick(2) : pick(6) == 0 ? 2 + pick(300) : 1;
                c = std::max(c, 0);
            }
            xml += "</row>";
        }
        // The next row: this one again, the next, or a few further on.
        const int step = pick(10);
        row += step == 0 ? 0 : step < 7 ? 1 : 2 + pick(4);
    }
    return xml + "</sheetData></worksheet>";
}

}  // namespace

// A read that holds each sheet's first row only, and the read of a sheet's
// rows one at a time, give what the whole read holds, on generated sheets:
// the first row as wide as the sheet's widest, then every row with a cell
// in order, the rows between empty. A sheet whose part gives a row after a
// later one is held whole instead, and its rows are not given one at a time.
TEST_F(HandMadeWorkbook, ARowAtATimeReadGivesWhatTheWholeReadHolds)
{
    std::mt19937 random(20261216);
    int partial = 0, whole = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const bool backwards = round % 5 == 4;
        ZipEntries entries = replaced(handMade(), QStringLiteral("xl/sharedStrings.xml"), generatedStrings());
        entries = replaced(std::move(entries), QStringLiteral("xl/worksheets/sheet1.xml"), generatedSheet(random, false));
        entries = replaced(std::move(entries), QStringLiteral("xl/worksheets/other.xml"), generatedSheet(random, backwards));
        const QString file = write(entries, QStringLiteral("generated%1.xlsx").arg(round));
        Workbook all;
        all.read(file);
        Workbook first;
        std::vector<QString> firstRowsOnly;
        first.readFirstRows(file, &firstRowsOnly);
        ASSERT_EQ(first.sheetCount(), all.sheetCount());
        EXPECT_EQ(first.date1904(), all.date1904());
        for (int i = 0; i < all.sheetCount(); ++i) {
            const Worksheet& held = all.sheet(i);
            const Worksheet& head = first.sheet(i);
            SCOPED_TRACE(held.name().toStdString());
            ASSERT_EQ(head.name(), held.name());
            EXPECT_TRUE(head.keptAsRead());
            const bool listed = std::find(firstRowsOnly.begin(), firstRowsOnly.end(), held.name()) != firstRowsOnly.end();
            if (!listed) {
                EXPECT_EQ(head.rows(), held.rows());
                if (held.rowCount() > 1)
                    EXPECT_FALSE(Workbook::readRows(file, held.name(), [](qsizetype, const Worksheet::Row&) {}));
                ++whole;
                continue;
            }
            ++partial;
            ASSERT_EQ(head.rowCount(), 1);
            Worksheet::Row widened = held.rows()[0];
            widened.resize(size_t(held.columnCount()));
            EXPECT_EQ(head.rows()[0], widened);
            std::vector<Worksheet::Row> given(size_t(held.rowCount()));
            qsizetype last = -1;
            EXPECT_TRUE(Workbook::readRows(file, held.name(), [&](qsizetype index, const Worksheet::Row& row) {
                ASSERT_GT(index, last);
                ASSERT_LT(index, qsizetype(given.size()));
                EXPECT_FALSE(row.empty());
                given[size_t(index)] = row;
                last = index;
            }));
            EXPECT_EQ(last + 1, held.rowCount());
            EXPECT_EQ(given, held.rows());
        }
    }
    // Both roads were taken.
    EXPECT_GT(partial, 20);
    EXPECT_GT(whole, 10);
}

// The reads a row at a time are bounded as the whole read is, and refuse
// what it refuses with its reasons: what is wrong with where the cells are
// when the first rows are read, what is wrong with a value after the first
// row when the rows are read (the first rows only measure the others). A
// file of many sheets, each with a lone cell in the last row, is read within
// the budget of cells as its slots count without being held.
TEST_F(HandMadeWorkbook, ARowAtATimeReadIsBoundedAsTheWholeReadIs)
{
    const auto sheet = [](const QByteArray& data) {
        return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + data
               + "</sheetData></worksheet>";
    };
    const struct {
        const char* what;
        QByteArray data;
        bool atFill;  // refused only when the rows are read
    } hostile[] = {
        {"row beyond the last", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="1048577"><c><v>1</v></c></row>)"), false},
        {"column beyond XFD", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c r="XFE2"><v>1</v></c></row>)"), false},
        {"shared string missing", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="s"><v>3</v></c></row>)"), true},
        {"no Boolean", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="b"><v>yes</v></c></row>)"), true},
        {"unknown type", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="q"><v>1</v></c></row>)"), true},
        {"no number", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="n"><v>x</v></c></row>)"), true},
        {"shared string missing in the first row", sheet(R"(<row r="1"><c t="s"><v>3</v></c></row><row r="2"><c><v>1</v></c></row>)"), false},
        {"malformed", sheet(R"(<row r="1"><c><v>1</v></c></row><row r="2"><c><v>1</c></row>)"), false},
        {"a row outside the namespace",
         R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c><x:v>1</x:v></x:c></x:row><row r="2"><c><v>1</v></c></row></x:sheetData></x:worksheet>)", false},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.what);
        const QString file = write(replaced(handMade(), QStringLiteral("xl/worksheets/sheet1.xml"), c.data),
                                   QString::fromLatin1(c.what) + QStringLiteral(".xlsx"));
        const QString reason = readFailure(file).description();
        ASSERT_FALSE(reason.isEmpty());
        try {
            Workbook first;
            std::vector<QString> firstRowsOnly;
            first.readFirstRows(file, &firstRowsOnly);
            EXPECT_TRUE(c.atFill) << "read with its first rows only";
            EXPECT_EQ(firstRowsOnly.at(0), QStringLiteral("Data"));
        } catch (const Failure& f) {
            EXPECT_FALSE(c.atFill);
            EXPECT_EQ(f.number(), Workbook::kFileError);
            EXPECT_EQ(f.description(), reason);
        }
        try {
            Workbook::readRows(file, QStringLiteral("Data"), [](qsizetype, const Worksheet::Row&) {});
            ADD_FAILURE() << "read a row at a time";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), Workbook::kFileError);
            EXPECT_EQ(f.description(), reason);
        }
    }
    const QByteArray lastRowCell = sheet(R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)");
    for (const int sheets : {9, 10}) {
        QStringList parts;
        for (int i = 0; i < sheets; ++i)
            parts << QStringLiteral("worksheets/s%1.xml").arg(i);
        const QString file = write(sheetsOnParts(parts, lastRowCell), QStringLiteral("last%1.xlsx").arg(sheets));
        Workbook first;
        std::vector<QString> firstRowsOnly;
        if (sheets == 10) {
            try {
                first.readFirstRows(file, &firstRowsOnly);
                ADD_FAILURE() << "ten sheets of a million rows each read";
            } catch (const Failure& f) {
                EXPECT_TRUE(f.description().contains(QLatin1String("more than 10000000 cells"))) << f.description().toStdString();
            }
            continue;
        }
        first.readFirstRows(file, &firstRowsOnly);
        ASSERT_EQ(first.sheetCount(), sheets);
        EXPECT_EQ(firstRowsOnly.size(), size_t(sheets));
        EXPECT_EQ(first.sheet(0).rows(), std::vector<Worksheet::Row>{Worksheet::Row(1)});
        qsizetype given = -1;
        EXPECT_TRUE(Workbook::readRows(file, QStringLiteral("S9"), [&](qsizetype index, const Worksheet::Row& row) {
            given = index;
            EXPECT_EQ(row, Worksheet::Row{CellValue(1.0)});
        }));
        EXPECT_EQ(given, Workbook::kMaxRows - 1);
    }
    EXPECT_THROW(Workbook::readRows(write(handMade(), QStringLiteral("none.xlsx")), QStringLiteral("Missing"),
                                    [](qsizetype, const Worksheet::Row&) {}),
                 Failure);
}

// The first rows read the shared strings only as far as they use them; the
// rest of the table's bytes still count against the file's bounds then, and
// what is wrong in it is refused when the rows are read. A large table of
// which the first row uses the first strings passes both reads.
TEST_F(HandMadeWorkbook, TheFirstRowsReadTheSharedStringsAsFarAsTheyUseThem)
{
    const QByteArray head = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>plain</t></si><si><t>b</t></si><si><t>c</t></si>)";
    QByteArray large = head;
    for (int i = 3; i < 200'000; ++i)
        large += "<si><t>string " + QByteArray::number(i) + "</t></si>";
    const QByteArray sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                             R"(<row r="1"><c t="s"><v>0</v></c><c t="s"><v>2</v></c></row>)"
                             R"(<row r="3"><c t="s"><v>1</v></c><c t="s"><v>199999</v></c></row></sheetData></worksheet>)";
    const struct {
        const char* what;
        QByteArray strings;
        const char* refusedAtOpen;  // the reason's mark, or null
        const char* refusedAtFill;
    } cases[] = {
        {"large", large + "</sst>", nullptr, nullptr},
        // A compressed bomb after the strings the first row uses.
        {"past its bounds", head + QByteArray(65 * 1024 * 1024, ' ') + "</sst>",
         "expands to more than 100 times its compressed size", nullptr},
        {"malformed after them", large + "<si><t>broken</si></sst>", nullptr, "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipEntries entries = replaced(handMade(), QStringLiteral("xl/sharedStrings.xml"), c.strings);
        entries = replaced(std::move(entries), QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        const QString file = write(entries, QString::fromLatin1(c.what) + QStringLiteral(".xlsx"));
        const char* refused = c.refusedAtOpen ? c.refusedAtOpen : c.refusedAtFill;
        const QString reason = refused ? readFailure(file).description() : QString();
        EXPECT_TRUE(reason.contains(QLatin1String(refused ? refused : ""))) << reason.toStdString();
        Workbook first;
        std::vector<QString> firstRowsOnly;
        try {
            first.readFirstRows(file, &firstRowsOnly);
            EXPECT_FALSE(c.refusedAtOpen);
        } catch (const Failure& f) {
            EXPECT_TRUE(c.refusedAtOpen);
            EXPECT_EQ(f.description(), reason);
            continue;
        }
        ASSERT_EQ(first.sheet(0).rows(),
                  (std::vector<Worksheet::Row>{{CellValue(QStringLiteral("plain")), CellValue(QStringLiteral("c"))}}));
        std::vector<Worksheet::Row> given;
        try {
            Workbook::readRows(file, QStringLiteral("Data"), [&](qsizetype, const Worksheet::Row& row) { given.push_back(row); });
            EXPECT_FALSE(c.refusedAtFill);
        } catch (const Failure& f) {
            EXPECT_TRUE(c.refusedAtFill);
            EXPECT_EQ(f.description(), reason);
            continue;
        }
        ASSERT_EQ(given.size(), 2u);
        EXPECT_EQ(given[1], (Worksheet::Row{CellValue(QStringLiteral("b")), CellValue(QStringLiteral("string 199999"))}));
    }
}

TEST_F(HandMadeWorkbook, LegacyAndNonZipFilesAreNamedAndLeftUntouched)
{
    const QByteArray legacy = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    const QByteArray text = "name,price\nbook,12\n";
    for (const auto& [bytes, message] : {std::pair{legacy, "legacy binary workbook"}, std::pair{text, "no ZIP container"}}) {
        const QString file = dir.filePath(QStringLiteral("old.xls"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        const Failure failure = readFailure(file);
        EXPECT_TRUE(failure.description().contains(QLatin1String(message))) << failure.description().toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
        f.close();
    }
    EXPECT_TRUE(readFailure(dir.filePath(QStringLiteral("missing.xlsx"))).description().contains(QStringLiteral("does not exist")));
}

TEST_F(HandMadeWorkbook, WrittenFileEscapesLiteralEscapesOnly)
{
    // What the writer hands the library decides what other readers see.
    Workbook book;
    book.addSheet(QStringLiteral("S")).setCell(0, 0, QStringLiteral("_x0041_ and\rCR"));
    const QString file = dir.filePath(QStringLiteral("esc.xlsx"));
    book.write(file);
    const QByteArray strings = readZipEntry(file, QStringLiteral("xl/sharedStrings.xml"));
    EXPECT_TRUE(strings.contains("_x005F_x0041_ and_x000D_CR")) << strings.toStdString();
}

// A number format shows a date when a year, day or month formats in it,
// only a time when hours, minutes, seconds, AM/PM or an elapsed count alone
// do; an m is a minute next to an hour or a second, and quoted text,
// escapes and bracketed colours, conditions and locales format nothing.
TEST(NumberFormatKind, ATimeOnlyFormatIsToldFromOneThatShowsADate)
{
    using K = XlsxReader::FormatKind;
    const struct {
        int id;
        const char* code;
        K kind;
    } cases[] = {
        {164, "hh:mm", K::Time},
        {164, "h:mm AM/PM", K::Time},
        {164, "h:mm:ss a/p", K::Time},
        {164, "[h]:mm:ss", K::Time},
        {164, "[mm]:ss", K::Time},
        {164, "mm:ss", K::Time},
        {164, "mm:ss.0", K::Time},
        {164, "[Red][<0.5]hh:mm;[Blue]hh:mm:ss", K::Time},
        {164, "[$-409]h:mm AM/PM", K::Time},
        {164, "h \"hours\" m \"minutes\"", K::Time},
        {164, "hh\\hmm", K::Time},
        {164, "AM/PM", K::Time},
        {164, "yyyy-mm-dd", K::Date},
        {164, "yyyy\\-mm\\-dd hh:mm:ss", K::Date},
        {164, "d-mmm", K::Date},
        {164, "mmmm", K::Date},
        {164, "mm", K::Date},              // a month alone
        {164, "mm/ss", K::Time},           // before a second: minutes
        {164, "hh:mm;dd", K::Date},        // a day in another section
        {164, "hh:mm dd", K::Date},
        {164, "m/d/yy h:mm", K::Date},
        {164, "[$-F800]dddd, mmmm dd, yyyy", K::Date},
        {164, "\"due \"hh:mm", K::Time},
        {164, "\"day\" 0", K::Number},     // quoted letters format nothing
        {164, "0.00\\d", K::Number},       // an escaped d is text
        {164, "_dhh:mm", K::Time},         // a space as wide as d
        {164, "0.00E+00", K::Number},
        {164, "#,##0 [Red]", K::Number},
        {164, "@", K::None},
        {164, "General", K::None},
        {14, "", K::Date},
        {22, "", K::Date},
        {18, "", K::Time},
        {20, "", K::Time},
        {21, "", K::Time},
        {45, "", K::Time},
        {46, "", K::Time},
        {47, "", K::Time},
        {20, "h:mm", K::Time},
        {14, "yyyy-mm-dd", K::Date},
        {2, "", K::Number},
        {0, "", K::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " (" + std::to_string(c.id) + ")");
        EXPECT_EQ(XlsxReader::formatKind(c.id, QString::fromUtf8(c.code)), c.kind);
    }
}

}  // namespace
