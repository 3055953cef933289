// What a write does with the formulas of a file it edits: no stored result
// the write may have changed is left for a reader to show, what the write
// says beforehand it keeps (resultsKept) is what the file holds, formulas stay
// formulas (arrays too), a part in a prefixed namespace keeps its prefix on
// every row and cell, and a part rewritten from its cells is said with what
// it loses. Read back by our reader and openpyxl (python3-openpyxl).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct SheetSpec {
    QByteArray name, xml;
    QByteArray rels = {};  // the part's relationships, if any
};

// A workbook as a spreadsheet program saves it: sheets named and made by
// hand (sheetN.xml), a calcPr, the defined names given.
ZipEntries bookOf(const std::vector<SheetSpec>& sheets, const QByteArray& definedNames = {},
                  const ZipEntries& more = {})
{
    QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" "
                       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray list, rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    ZipEntries out;
    for (size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(qsizetype(i) + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
                 + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n
                + ".xml\"/>";
        out.push_back({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheets[i].xml});
        if (!sheets[i].rels.isEmpty())
            out.push_back({QStringLiteral("xl/worksheets/_rels/sheet%1.xml.rels").arg(i + 1), sheets[i].rels});
    }
    types += "<Override PartName=\"/xl/comments1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/></Types>";
    rels += "</Relationships>";
    const QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\""
                                + kRel + "\"><sheets>" + list + "</sheets>"
                                + (definedNames.isEmpty() ? QByteArray() : "<definedNames>" + definedNames + "</definedNames>")
                                + "<calcPr calcId=\"191029\"/></workbook>";
    out.push_back({QStringLiteral("[Content_Types].xml"), types});
    out.push_back({QStringLiteral("_rels/.rels"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                   "Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    out.push_back({QStringLiteral("xl/workbook.xml"), workbook});
    out.push_back({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    for (const auto& e : more)
        out.push_back(e);
    return out;
}

QByteArray sheet(const QByteArray& rows, const QByteArray& prefix = {}, const QByteArray& after = {})
{
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ':';
    const QByteArray ns = prefix.isEmpty() ? "xmlns=\"" + kMain + "\"" : "xmlns:" + prefix + "=\"" + kMain + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + "worksheet " + ns + " xmlns:r=\"" + kRel + "\"><" + p
           + "sheetData>" + rows + "</" + p + "sheetData>" + after + "</" + p + "worksheet>";
}

// "Items" as a spreadsheet program saved it, every formula with its result:
// C = price * 2, a running total in D, an array formula in E2.
const QByteArray kItemsRows =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Price</t></is></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><t>Double</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>Total</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>item1</t></is></c><c r=\"B2\"><v>10</v></c>"
    "<c r=\"C2\"><f>B2*2</f><v>20</v></c><c r=\"D2\"><f>B2</f><v>10</v></c>"
    "<c r=\"E2\"><f t=\"array\" ref=\"E2\">SUM(B2:B3*2)</f><v>61</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>item2</t></is></c><c r=\"B3\"><v>20.5</v></c>"
    "<c r=\"C3\"><f>B3*2</f><v>41</v></c><c r=\"D3\"><f>D2+B3</f><v>30.5</v></c></row>";

ZipEntries itemsBook(const QByteArray& prefix = {})
{
    QByteArray rows = kItemsRows;
    if (!prefix.isEmpty()) {
        // The same cells with every element of the part in the prefix.
        for (const char* name : {"row", "c", "f", "v", "is", "t"}) {
            rows.replace("<" + QByteArray(name) + " ", "<" + prefix + ":" + name + " ");
            rows.replace("<" + QByteArray(name) + ">", "<" + prefix + ":" + name + ">");
            rows.replace("</" + QByteArray(name) + ">", "</" + prefix + ":" + name + ">");
        }
    }
    return bookOf({{"Items", sheet(rows, prefix)},
                   {"Summary", sheet("<row r=\"1\"><c r=\"A1\"><f>SUM(Items!B2:B50)</f><v>30.5</v></c>"
                                     "<c r=\"B1\"><f>A1+1</f><v>31.5</v></c></row>")},
                   {"ByName", sheet("<row r=\"1\"><c r=\"A1\"><f>Prices*1</f><v>30.5</v></c></row>")},
                   {"Local", sheet("<row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"B1\"><f>A1*2</f><v>10</v></c>"
                                   "<c r=\"C1\" t=\"str\"><f>\"Items!\"&amp;\"x\"</f><v>Items!x</v></c></row>")}},
                  "<definedName name=\"Prices\">SUM(Items!$B$2:$B$50)</definedName>");
}

// What openpyxl sees: each sheet's cells by coordinate, with formulas
// (formulas) and as a reader of stored results (values).
const char* const kDescribe = R"PY(
import sys, json, openpyxl
out = {}
for mode, data_only in (("formulas", False), ("values", True)):
    wb = openpyxl.load_workbook(sys.argv[1], data_only=data_only)
    out[mode] = {ws.title: {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}
                 for ws in wb.worksheets}
    if not data_only:
        out["arrays"] = {ws.title: {k: dict(v) for k, v in getattr(ws, "formula_attributes", {}).items()}
                         for ws in wb.worksheets}
print(json.dumps(out, default=str))
)PY";

QJsonObject describe(const QString& file)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribe), {file})).object();
}

QJsonValue at(const QJsonObject& seen, const char* mode, const char* sheetName, const char* cell)
{
    return seen.value(QLatin1StringView(mode)).toObject().value(QLatin1StringView(sheetName)).toObject().value(
        QLatin1StringView(cell));
}

class FormulaResults : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(FormulaResults, AWriteLeavesNoStoredResultItMayHaveChangedAndAsksReadersToRecompute)
{
    const QString file = path(QStringLiteral("items.xlsx"));
    ASSERT_TRUE(writeZip(file, itemsBook()));
    const QByteArray localBefore = readZipEntry(file, QStringLiteral("xl/worksheets/sheet4.xml"));
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("Items"))->setCell(2, 1, 999.0);  // item2's price
    book.save(file);

    const QJsonObject seen = describe(file);
    // The formulas that read the cell written, directly, through a range,
    // a defined name or another formula, are formulas without results; the
    // written sheet's formulas reading only what stayed keep theirs.
    EXPECT_EQ(at(seen, "formulas", "Items", "C3").toString(), QStringLiteral("=B3*2"));
    EXPECT_EQ(at(seen, "formulas", "Items", "D3").toString(), QStringLiteral("=D2+B3"));
    EXPECT_EQ(at(seen, "formulas", "Summary", "A1").toString(), QStringLiteral("=SUM(Items!B2:B50)"));
    EXPECT_EQ(at(seen, "formulas", "ByName", "A1").toString(), QStringLiteral("=Prices*1"));
    for (const char* cell : {"C3", "D3", "E2"})
        EXPECT_TRUE(at(seen, "values", "Items", cell).isUndefined()) << cell;
    EXPECT_EQ(at(seen, "values", "Items", "C2").toDouble(), 20.0);
    EXPECT_EQ(at(seen, "values", "Items", "D2").toDouble(), 10.0);
    EXPECT_TRUE(at(seen, "values", "Summary", "A1").isUndefined());
    EXPECT_TRUE(at(seen, "values", "Summary", "B1").isUndefined());  // a chain through A1
    EXPECT_TRUE(at(seen, "values", "ByName", "A1").isUndefined());
    EXPECT_EQ(at(seen, "values", "Items", "B3").toDouble(), 999.0);
    // A sheet whose formulas read only itself keeps its part and results
    // (a '!' inside a quoted text is no reference).
    EXPECT_EQ(readZipEntry(file, QStringLiteral("xl/worksheets/sheet4.xml")), localBefore);
    EXPECT_EQ(at(seen, "values", "Local", "B1").toDouble(), 10.0);
    // The array formula stays an array.
    EXPECT_EQ(at(seen, "formulas", "Items", "E2").toString(), QStringLiteral("=SUM(B2:B3*2)"));
    EXPECT_EQ(at(seen, "arrays", "Items", "E2").toObject(),
              (QJsonObject{{QStringLiteral("t"), QStringLiteral("array")}, {QStringLiteral("ref"), QStringLiteral("E2")}}));
    // Readers are asked to compute every formula on load.
    EXPECT_TRUE(readZipEntry(file, QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));

    // Our reader sees formulas without results, and a second write keeps
    // them formulas: none becomes its own text.
    Workbook again;
    again.read(file);
    EXPECT_EQ(again.findSheet(QStringLiteral("Items"))->cell(2, 2), CellValue(formulaWithoutResult(QStringLiteral("B3*2"))));
    again.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("item3"), 3.0});
    again.save(file);
    const QJsonObject second = describe(file);
    EXPECT_EQ(at(second, "formulas", "Items", "C3").toString(), QStringLiteral("=B3*2"));
    EXPECT_EQ(at(second, "formulas", "Items", "E2").toString(), QStringLiteral("=SUM(B2:B3*2)"));
    EXPECT_EQ(at(second, "arrays", "Items", "E2").toObject(),
              (QJsonObject{{QStringLiteral("t"), QStringLiteral("array")}, {QStringLiteral("ref"), QStringLiteral("E2")}}));
    EXPECT_EQ(at(second, "values", "Items", "A4").toString(), QStringLiteral("item3"));
    const QByteArray items = readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(items.contains("t=\"str\"")) << items.constData();
    EXPECT_FALSE(items.contains("<v>=")) << items.constData();
}

TEST_F(FormulaResults, AKeptSheetKeepsItsResultsWhileNothingItReadsChanged)
{
    // Items is written; every other sheet is kept as it is. Each sheet's
    // A1 holds a formula with its stored result.
    const auto formulaSheet = [](const char* formula, const char* value) {
        return sheet("<row r=\"1\"><c r=\"A1\"><f>" + QByteArray(formula) + "</f><v>" + QByteArray(value)
                     + "</v></c><c r=\"B1\"><v>4</v></c></row>");
    };
    const QString file = path(QStringLiteral("reads.xlsx"));
    ASSERT_TRUE(writeZip(file, bookOf({{"Items", sheet(kItemsRows)},
                                       {"Const", sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                       "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>")},
                                       {"Summary", formulaSheet("SUM(Items!B2:B3)", "30.5")},
                                       {"FromConst", formulaSheet("SUM(Const!A1:A2)+B1", "7")},
                                       {"Chain", formulaSheet("Summary!A1*2", "61")},
                                       {"Fixed name", formulaSheet("Fixed*2", "2")},
                                       {"Moving name", formulaSheet("Prices*1", "30.5")},
                                       {"Q1's data", formulaSheet("'Fixed name'!A1+Const!A2", "4")},
                                       {"Via quote", formulaSheet("'Q1''s data'!A1+'Chain'!A1", "65")},
                                       {"Offset", formulaSheet("OFFSET(B1,0,0)", "4")},
                                       {"Now", formulaSheet("NOW()*0+B1", "4")},
                                       {"Across", formulaSheet("SUM(Const:FromConst!A1)", "8")}},
                                      "<definedName name=\"Fixed\">Const!$A$1</definedName>"
                                      "<definedName name=\"Prices\">SUM(Items!$B$2:$B$3)</definedName>")));
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("Items"))->setCell(2, 1, 999.0);
    book.save(file);

    const QJsonObject seen = describe(file);
    struct Case {
        const char* sheet;
        double kept;  // its stored result; 0: none is left
    };
    const Case cases[] = {
        {"Summary", 0},      {"FromConst", 7},   {"Chain", 0},  {"Fixed name", 2}, {"Moving name", 0},
        {"Q1's data", 4},    {"Via quote", 0},   {"Offset", 0}, {"Now", 0},        {"Across", 0},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(at(seen, "formulas", c.sheet, "A1").toString().isEmpty()) << c.sheet;
        const QJsonValue value = at(seen, "values", c.sheet, "A1");
        if (c.kept == 0)
            EXPECT_TRUE(value.isUndefined()) << c.sheet << " keeps " << value.toDouble();
        else
            EXPECT_EQ(value.toDouble(), c.kept) << c.sheet;
    }
}

TEST_F(FormulaResults, AFormulaOfTheModelWithoutAResultIsWrittenWithoutOneNeverAsItsText)
{
    // A new file: formulas the model holds without a result and with one.
    const QString file = path(QStringLiteral("new.xlsx"));
    Workbook book;
    Worksheet& s = book.addSheet(QStringLiteral("S"));
    s.setCell(0, 0, 2.0);
    s.setCell(0, 1, formulaWithoutResult(QStringLiteral("A1*2")));
    s.setCell(0, 2, Formula{QStringLiteral("A1&\"x\""), QStringLiteral("2x")});
    book.write(file);
    const QByteArray part = readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(part.contains("<c r=\"B1\"><f>A1*2</f></c>")) << part.constData();
    EXPECT_TRUE(part.contains("<c r=\"C1\" t=\"str\"><f>A1&amp;\"x\"</f><v>2x</v></c>")) << part.constData();
    const QJsonObject seen = describe(file);
    EXPECT_EQ(at(seen, "formulas", "S", "B1").toString(), QStringLiteral("=A1*2"));
    EXPECT_TRUE(at(seen, "values", "S", "B1").isUndefined());
    EXPECT_EQ(at(seen, "values", "S", "C1").toString(), QStringLiteral("2x"));
}

TEST_F(FormulaResults, RowsAndCellsWrittenIntoAPrefixedPartCarryItsPrefix)
{
    const QString file = path(QStringLiteral("prefixed.xlsx"));
    ASSERT_TRUE(writeZip(file, itemsBook("x")));
    Workbook book;
    book.read(file);
    ASSERT_EQ(book.findSheet(QStringLiteral("Items"))->rowCount(), 3);
    book.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("item3"), 7.0});
    book.save(file);

    const QByteArray part = readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(part.contains("<row ")) << part.constData();
    EXPECT_FALSE(part.contains("<c ")) << part.constData();
    EXPECT_TRUE(part.contains("<x:row r=\"4\"><x:c r=\"A4\" t=\"s\"><x:v>")) << part.constData();
    // B3 did not change: C3 keeps its result.
    EXPECT_TRUE(part.contains("<x:c r=\"C3\"><x:f>B3*2</x:f><x:v>41</x:v></x:c>")) << part.constData();
    const QJsonObject seen = describe(file);
    const QJsonObject items = seen.value(QStringLiteral("values")).toObject().value(QStringLiteral("Items")).toObject();
    EXPECT_EQ(items.value(QStringLiteral("A1")).toString(), QStringLiteral("Name"));
    EXPECT_EQ(items.value(QStringLiteral("A3")).toString(), QStringLiteral("item2"));
    EXPECT_EQ(items.value(QStringLiteral("A4")).toString(), QStringLiteral("item3"));
    EXPECT_EQ(at(seen, "formulas", "Items", "C3").toString(), QStringLiteral("=B3*2"));

    // Our reader reads the part back, and again after a second write.
    Workbook again;
    again.read(file);
    EXPECT_EQ(again.findSheet(QStringLiteral("Items"))->rowCount(), 4);
    again.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("item4"), 8.0});
    again.save(file);
    Workbook third;
    third.read(file);
    EXPECT_EQ(third.findSheet(QStringLiteral("Items"))->cell(4, 0), CellValue(QStringLiteral("item4")));
}

TEST_F(FormulaResults, OurReaderRefusesRowsAndCellsOutsideTheirCellDatasNamespace)
{
    // The damaged form: the cell data in the prefix, its rows in no namespace.
    struct Case {
        const char* what;
        QByteArray rows;
    } cases[] = {
        {"a row without the prefix", "<row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></row>"},
        {"a cell without the prefix", "<x:row r=\"1\"><c r=\"A1\"><x:v>1</x:v></c></x:row>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("damaged.xlsx"));
        ASSERT_TRUE(writeZip(file, bookOf({{"S", sheet(c.rows, "x")}})));
        Workbook book;
        const Failure f = failureOf([&] { book.read(file); });
        EXPECT_EQ(f.number(), Workbook::kFileError);
        EXPECT_TRUE(f.description().contains(QStringLiteral("outside its cell data's namespace")))
            << f.description().toStdString();
    }
    // The whole part in the prefix, and a part in the default namespace, read.
    const QString good = path(QStringLiteral("good.xlsx"));
    ASSERT_TRUE(writeZip(good, bookOf({{"S", sheet("<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>", "x")},
                                       {"T", sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}})));
    Workbook book;
    book.read(good);
    EXPECT_EQ(book.findSheet(QStringLiteral("S"))->cell(0, 0), CellValue(1.0));
    EXPECT_EQ(book.findSheet(QStringLiteral("T"))->cell(0, 0), CellValue(2.0));
}

TEST_F(FormulaResults, APartRewrittenFromItsCellsIsSaidWithWhatItLoses)
{
    const QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" + kRel + "/comments\" Target=\"../comments1.xml\"/>"
                            "<Relationship Id=\"rId2\" Type=\"" + kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/>"
                            "</Relationships>";
    const QByteArray comments = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><comments xmlns=\"" + kMain
                                + "\"><authors><author>me</author></authors><commentList><comment ref=\"A1\" authorId=\"0\">"
                                  "<text><t>mine</t></text></comment></commentList></comments>";
    // Cells not where a worksheet has them (inside another element) make
    // the part one that cannot be edited in place.
    const QByteArray part = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\""
                            + kRel + "\"><group><sheetData><row r=\"1\" s=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c>"
                                     "<c r=\"B1\"><f>A1*2</f><v>2</v></c></row></sheetData></group>"
                                     "<mergeCells count=\"1\"><mergeCell ref=\"C1:D1\"/></mergeCells></worksheet>";
    const QString file = path(QStringLiteral("odd.xlsx"));
    ASSERT_TRUE(writeZip(file, bookOf({{"S", part, rels}}, {},
                                      {{QStringLiteral("xl/comments1.xml"), comments},
                                       {QStringLiteral("xl/drawings/drawing1.xml"), "<xdr:wsDr xmlns:xdr=\"x\"/>"}})));
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("S"))->setCell(1, 0, 5.0);
    // Written anew, any cell may have changed under a formula: none keeps
    // a result, not even one the model gives.
    book.findSheet(QStringLiteral("S"))->setCell(0, 2, Formula{QStringLiteral("A1*2"), 2.0});
    book.save(file);
    ASSERT_EQ(book.writeNotes().size(), 1) << book.writeNotes().join(u'\n').toStdString();
    const QString said = book.writeNotes().first();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Sheet \"S\": its part cannot be edited in place ("))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("it is written anew from its cells, without its cell formats, formulas, "
                                             "merged cells, comments and drawing links.")))
        << said.toStdString();
    Workbook back;
    back.read(file);
    EXPECT_EQ(back.findSheet(QStringLiteral("S"))->cell(1, 0), CellValue(5.0));
    EXPECT_EQ(back.findSheet(QStringLiteral("S"))->cell(0, 2), CellValue(formulaWithoutResult(QStringLiteral("A1*2"))));
}

// The book's sheets copied into a workbook written over the same file, as a
// session assembles one: each sheet under its new name (renames: file name
// -> new name), keeping its rows; those not renamed count as kept as read
// until a cell of theirs is set.
Workbook assembled(const Workbook& book, const std::map<QString, QString>& renames)
{
    Workbook out;
    out.keepSourceOf(book);
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Worksheet& from = book.sheet(i);
        const auto renamed = renames.find(from.name());
        Worksheet& to = out.addSheet(renamed == renames.end() ? from.name() : renamed->second);
        to.rows() = from.rows();
        to.setRowsAsRead();
        if (renamed != renames.end())
            to.setSourceName(from.name());
        to.setKeptAsRead(renamed == renames.end());
    }
    return out;
}

TEST_F(FormulaResults, WhatAWriteSaysItKeepsIsWhatTheFileItWritesHolds)
{
    struct Case {
        const char* what;
        std::map<QString, QString> renames;
        std::function<void(Workbook&)> change;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, [](Workbook&) {}},
        {"a price read by a range, a name and a chain", {},
         [](Workbook& b) { b.findSheet(QStringLiteral("Items"))->setCell(2, 1, 999.0); }},
        {"a row added below the prices", {},
         [](Workbook& b) { b.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("item3"), 3.0}); }},
        {"a sheet that reads only itself", {}, [](Workbook& b) { b.findSheet(QStringLiteral("Local"))->setCell(0, 0, 6.0); }},
        {"a sheet renamed", {{QStringLiteral("Items"), QStringLiteral("Goods")}}, [](Workbook&) {}},
        {"a sheet renamed and changed", {{QStringLiteral("Local"), QStringLiteral("Mine")}},
         [](Workbook& b) { b.findSheet(QStringLiteral("Mine"))->setCell(0, 0, 7.0); }},
    };
    // Every formula cell of the file: its sheet, 0-based row and column,
    // and where openpyxl finds it.
    struct Cell {
        QString sheet;
        qsizetype row, column;
        const char* at;
    };
    const std::vector<Cell> formulas = {
        {QStringLiteral("Items"), 1, 2, "C2"},   {QStringLiteral("Items"), 1, 3, "D2"},
        {QStringLiteral("Items"), 1, 4, "E2"},   {QStringLiteral("Items"), 2, 2, "C3"},
        {QStringLiteral("Items"), 2, 3, "D3"},   {QStringLiteral("Summary"), 0, 0, "A1"},
        {QStringLiteral("Summary"), 0, 1, "B1"}, {QStringLiteral("ByName"), 0, 0, "A1"},
        {QStringLiteral("Local"), 0, 1, "B1"},   {QStringLiteral("Local"), 0, 2, "C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("said.xlsx"));
        QFile::remove(file);
        ASSERT_TRUE(writeZip(file, itemsBook()));
        Workbook read;
        read.read(file);
        Workbook book = assembled(read, c.renames);
        c.change(book);
        const Workbook::ResultsKept said = book.resultsKept(file);
        book.write(file);
        const QJsonObject seen = describe(file);
        qsizetype held = 0;
        for (const Cell& f : formulas) {
            const auto renamed = c.renames.find(f.sheet);
            const QByteArray shown = (renamed == c.renames.end() ? f.sheet : renamed->second).toUtf8();
            const bool holds = !at(seen, "values", shown.constData(), f.at).isUndefined();
            EXPECT_EQ(said.keeps(f.sheet, f.row, f.column), holds) << shown.constData() << '!' << f.at;
            held += holds ? 1 : 0;
        }
        if (&c == &cases.front()) {  // nothing changed: every result stays
            EXPECT_EQ(held, qsizetype(formulas.size()));
        }
    }
}

// A Table named bare reads its range on the sheet the file holds it on,
// whatever names the write gives the sheets: two sheets that swap names
// leave no result of a formula over a Table whose cell changed.
TEST_F(FormulaResults, AFormulaOverATableOfASheetThatSwappedNamesLosesItsResultWhenTheTableChanges)
{
    const QByteArray tableRels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                 "<Relationship Id=\"rId1\" Type=\"" + kRel + "/table\" Target=\"../tables/table1.xml\"/>"
                                 "</Relationships>";
    // Numbers only, so a write leaves every cell as the file holds it; the
    // Table has no header row.
    const QByteArray table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><table xmlns=\"" + kMain
                             + "\" id=\"1\" name=\"Prices\" displayName=\"Prices\" ref=\"A2:A3\" headerRowCount=\"0\">"
                               "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"Price\"/></tableColumns></table>";
    const auto numbers = [](const char* a, const char* b) {
        return "<row r=\"2\"><c r=\"A2\"><v>" + QByteArray(a) + "</v></c></row><row r=\"3\"><c r=\"A3\"><v>"
               + QByteArray(b) + "</v></c></row>";
    };
    const QByteArray column = numbers("10", "20");
    const QByteArray other = numbers("1", "2");
    const QString file = path(QStringLiteral("swap.xlsx"));
    ASSERT_TRUE(writeZip(
        file, bookOf({{"Data", sheet(column, {}, "<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>"), tableRels},
                      {"Other", sheet(other)},
                      {"Sum", sheet("<row r=\"1\"><c r=\"A1\"><f>SUM(Prices)</f><v>30</v></c>"
                                    "<c r=\"B1\"><f>SUM(Other!A2:A3)</f><v>3</v></c></row>")}},
                     {}, {{QStringLiteral("xl/tables/table1.xml"), table}})));
    Workbook read;
    read.read(file);
    Workbook book =
        assembled(read, {{QStringLiteral("Data"), QStringLiteral("Other")}, {QStringLiteral("Other"), QStringLiteral("Data")}});
    book.findSheet(QStringLiteral("Other"))->setCell(1, 0, 15.0);  // the Table's first price
    const Workbook::ResultsKept said = book.resultsKept(file);
    book.write(file);
    const QJsonObject seen = describe(file);
    EXPECT_EQ(at(seen, "formulas", "Sum", "A1").toString(), QStringLiteral("=SUM(Prices)"));
    EXPECT_TRUE(at(seen, "values", "Sum", "A1").isUndefined());
    EXPECT_FALSE(said.keeps(QStringLiteral("Sum"), 0, 0));
    // What nothing changed under keeps its result, read under its new name.
    EXPECT_EQ(at(seen, "formulas", "Sum", "B1").toString(), QStringLiteral("=SUM(Data!A2:A3)"));
    EXPECT_EQ(at(seen, "values", "Sum", "B1").toDouble(), 3.0);
    EXPECT_TRUE(said.keeps(QStringLiteral("Sum"), 0, 1));
}

}  // namespace
