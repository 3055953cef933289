// A sheet the user made and formatted, written by runs through the workbook
// store: what the user made there stays, read back by openpyxl and
// LibreOffice, readers this project did not write.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "tests/support/LibreOfficeCsv.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"
#include "tests/support/ZipBuilder.h"

using namespace db;

namespace {

// "Items" as a user makes it: a bold filled header, a percent format, a
// formula beside the data, a comment, a width, frozen panes, a filter, two
// merges, validation and a conditional format; and a sheet "Notes" of their
// own. With "xlsm" as argv[2] the file also holds a macro project.
const char* const kMakeItems = R"PY(
import sys, zipfile, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.comments import Comment
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.formatting.rule import CellIsRule
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Rate", "Len"])
for c in ws[1]:
    c.font = Font(bold=True)
    c.fill = PatternFill("solid", fgColor="FFFF00")
for r, (name, price, rate) in enumerate([("apple", 1.5, 0.25), ("pear", 2, 0.5), ("plum", 3, 0.75)], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, price)
    ws.cell(r, 3, rate).number_format = "0.00%"
    ws.cell(r, 4, "=LEN(A%d)" % r)
ws["A3"].comment = Comment("checked by hand", "me")
ws.column_dimensions["B"].width = 22
ws.freeze_panes = "A2"
ws.auto_filter.ref = "A1:D4"
ws.merge_cells("F2:G2")
ws.merge_cells("F3:G4")
dv = DataValidation(type="list", formula1='"apple,pear,plum,kiwi,lime"')
dv.add("A2:A10")
ws.add_data_validation(dv)
ws.conditional_formatting.add("B2:B10", CellIsRule(operator="greaterThan", formula=["2"], fill=PatternFill("solid", fgColor="FF0000")))
notes = wb.create_sheet("Notes")
notes["A1"] = "mine"
notes["A1"].font = Font(italic=True)
notes["B1"] = "=1+1"
if len(sys.argv) > 2 and sys.argv[2] == "xlsm":
    wb.save(sys.argv[1] + ".tmp")
    with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == "[Content_Types].xml":
                data = data.replace(b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                    b"application/vnd.ms-excel.sheet.macroEnabled.main+xml")
                data = data.replace(b"<Default ", b'<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/><Default ', 1)
            if item.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
            out.writestr(item, data)
        out.writestr("xl/vbaProject.bin", bytes(range(256)) * 4)
else:
    wb.save(sys.argv[1])
)PY";

// Prints one JSON object for the sheet. The workbook is loaded without cached values, so a formula
// comes back as its text, "=LEN(A2)", and not as a number. max_col=4 keeps the merged cells in F
// and G out of the rows, and merged and conditional ranges are sorted so that two descriptions can
// be compared directly.
const char* const kDescribeItems = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], keep_vba=sys.argv[1].endswith(".xlsm"))
ws = wb["Items"]
print(json.dumps({
  "sheets": wb.sheetnames,
  "rows": [[c for c in row] for row in ws.iter_rows(max_col=4, values_only=True)],
  "types": [[c.data_type for c in row] for row in ws.iter_rows(max_col=4)],
  "bold": [bool(c.font.bold) for c in ws[1][:4]],
  "fill": ws["A1"].fill.fgColor.rgb if ws["A1"].fill.fill_type else None,
  "formats": [ws.cell(r, 3).number_format for r in range(2, ws.max_row + 1)],
  "width": ws.column_dimensions["B"].width,
  "panes": ws.freeze_panes,
  "filter": ws.auto_filter.ref,
  "merged": sorted(str(r) for r in ws.merged_cells.ranges),
  "validations": [[str(v.sqref), v.formula1] for v in ws.data_validations.dataValidation],
  "conditional": sorted(str(r.sqref) for r in ws.conditional_formatting),
  "comments": {c.coordinate: c.comment.text for row in ws.iter_rows() for c in row if c.comment},
}, default=str))
)PY";

// Output that is not JSON gives an empty object here. Two empty descriptions would compare equal,
// so a test that compares before with after also has to check something absolute, as the row count
// does below.
QJsonObject describe(const QString& file)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribeItems), {file})).object();
}

// Every entry of an archive by name.
std::map<QString, QByteArray> entries(const QString& path)
{
    // Keyed and sorted by entry name, which gives changedEntries a fixed order. An archive that
    // cannot be opened returns an empty map and raises nothing; a comparison with a filled map
    // then lists the missing entries as gone.
    std::map<QString, QByteArray> out;
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
        out[name] = readZipEntry(path, name);
    }
    zip_close(z);
    return out;
}

// Lists new and altered entries first, in name order, then those that disappeared with " (gone)"
// after the name. An expected list must follow that order: "[Content_Types].xml" comes before
// "xl/..." because '[' sorts before 'x'.
QStringList changedEntries(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after)
{
    QStringList changed;
    for (const auto& [name, data] : after)
        if (!before.count(name) || before.at(name) != data)
            changed << name;
    for (const auto& [name, data] : before)
        if (!after.count(name))
            changed << name + QStringLiteral(" (gone)");
    return changed;
}

QJsonArray row(std::initializer_list<QJsonValue> cells)
{
    return QJsonArray(cells);
}

// Each test gets its own folder and collects in notes the lines the workbook session reports while
// it runs. An empty list therefore means that nothing was said about the user's sheet.
class UserSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is set outside the fixture and its lambda captures this, so the former sink is
        // kept and put back in TearDown. Without that a later test could call into a fixture that
        // is gone.
        previousSink = WorkbookSession::setNoteSink([this](const QString& line) { notes << line; });
    }
    void TearDown() override { WorkbookSession::setNoteSink(previousSink); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void insert(const QString& file, const QString& name, double price, double rate)
    {
        // The connection lives for this one call, so two calls of insert stand for two separate
        // runs on the file.
        Connection c(workbookCnStr(file));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name"), QStringLiteral("Price"), QStringLiteral("Rate")},
                    {name, price, rate});
    }
    QTemporaryDir dir;
    QStringList notes;
    std::function<void(const QString&)> previousSink;
};

// The entries are compared byte for byte around each run, and the sheet's meaning is compared
// through openpyxl. The first shows which parts were touched, the second that the touched sheet
// still says what it said.
TEST_F(UserSheet, TwoRunsAddRowsBelowAndKeepEverythingTheUserMadeInXlsxAndXlsm)
{
    for (const char* kind : {"xlsx", "xlsm"}) {
        SCOPED_TRACE(kind);
        const QString file = path(QStringLiteral("items.") + QLatin1StringView(kind));
        openpyxl_script::run(QString::fromUtf8(kMakeItems), {file, QLatin1StringView(kind)});
        const QJsonObject before = describe(file);
        const auto partsBefore = entries(file);

        // The first run adds the string table its sheet's texts need; the
        // second changes only that sheet and the table.
        insert(file, QStringLiteral("kiwi"), 4, 0.125);
        const auto partsAfterOne = entries(file);
        // The list is exact. The styles, the "Notes" sheet and, in the xlsm round,
        // xl/vbaProject.bin must keep their bytes, since a change in one of them would add its
        // name here.
        EXPECT_EQ(changedEntries(partsBefore, partsAfterOne),
                  (QStringList{QStringLiteral("[Content_Types].xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                               QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/worksheets/sheet1.xml")}));
        insert(file, QStringLiteral("lime"), 5, 0.5);
        EXPECT_EQ(changedEntries(partsAfterOne, entries(file)),
                  (QStringList{QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/worksheets/sheet1.xml")}));

        const QJsonObject after = describe(file);
        // These keys must not change when rows are added. The filter stays A1:D4 although the data
        // now reaches row 6, and the validation A2:A10 already covers the new rows. The keys rows,
        // types and formats grow with the data and are checked separately.
        for (const char* key : {"sheets", "bold", "fill", "width", "panes", "filter", "merged", "validations",
                                "conditional", "comments"})
            EXPECT_EQ(after.value(QLatin1StringView(key)), before.value(QLatin1StringView(key))) << key;
        const QJsonArray rows = after.value(QStringLiteral("rows")).toArray();
        // One header, three rows of the user's and one row from each run: 1 + 3 + 2 = 6. It is an
        // assertion because the lines after it index up to rows[5].
        ASSERT_EQ(rows.size(), 6);
        EXPECT_EQ(rows[1].toArray()[3].toString(), QStringLiteral("=LEN(A2)"));
        // openpyxl gives a formula cell the type "f". The check tells a real formula from a text
        // that merely starts with "=".
        EXPECT_EQ(after.value(QStringLiteral("types")).toArray()[1].toArray()[3].toString(), QStringLiteral("f"));
        // The insert names three columns, so the fourth cell, under "Len", is empty and arrives as
        // JSON null. The formula of the rows above is not carried down.
        EXPECT_EQ(rows[4].toArray(), row({QStringLiteral("kiwi"), 4, 0.125, QJsonValue()}));
        EXPECT_EQ(rows[5].toArray(), row({QStringLiteral("lime"), 5, 0.5, QJsonValue()}));
        const QJsonArray formats = after.value(QStringLiteral("formats")).toArray();
        // The formats start at sheet row 2, so index 0 is C2 and index 2 is C4, the first and last
        // of the user's own rows.
        EXPECT_EQ(formats[0].toString(), QStringLiteral("0.00%"));
        EXPECT_EQ(formats[2].toString(), QStringLiteral("0.00%"));
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();

        // A spreadsheet program computes the formulas and sees the rows.
        const std::vector<QStringList> seen = libreoffice_csv::read(file);
        ASSERT_EQ(seen.size(), 6u);
        // The shown values prove that the number format and the formula both work: 0.25 under
        // "0.00%" reads 25.00%, and LEN of "apple" is 5. mid(0, 4) cuts off the columns to the
        // right of the data.
        EXPECT_EQ(seen[1].mid(0, 4), (QStringList{QStringLiteral("apple"), QStringLiteral("1.5"), QStringLiteral("25.00%"),
                                        QStringLiteral("5")}));
        EXPECT_EQ(seen[5].value(0), QStringLiteral("lime"));
    }
}

// The rows start as apple in row 2, pear in row 3 and plum in row 4. Deleting apple moves the
// other two up by one, and every expected address below follows from that shift.
TEST_F(UserSheet, AnUpdateAndADeleteKeepTheRemainingCellsAndSayWhatCouldNotBeKept)
{
    const QString file = path(QStringLiteral("items.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeItems), {file});
    {
        Connection c(workbookCnStr(file));
        // The order of the statements matters for the notes checked at the end. Both updates run
        // while apple is still there, so plum's formula is reported at D4, its place before the
        // delete.
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 9 WHERE \"Name\" = 'pear'"));
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Len\" = 99 WHERE \"Name\" = 'plum'"));
        c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'apple'"));
    }
    const QJsonObject after = describe(file);
    const QJsonArray rows = after.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 3);
    // pear moved up a row with its formula; plum's formula gave way to 99.
    EXPECT_EQ(rows[1].toArray(), row({QStringLiteral("pear"), 9, 0.5, QStringLiteral("=LEN(A2)")}));
    // Only plum's "Len" was set, so the number 99 stands where =LEN(A4) was, while its price and
    // rate are the ones the user entered.
    EXPECT_EQ(rows[2].toArray(), row({QStringLiteral("plum"), 3, 0.75, 99}));
    EXPECT_EQ(after.value(QStringLiteral("formats")).toArray(), QJsonArray({QStringLiteral("0.00%"), QStringLiteral("0.00%")}));
    EXPECT_EQ(after.value(QStringLiteral("bold")).toArray(), QJsonArray({true, true, true, true}));
    // The ranges follow the rows; the merge of apple's row goes with it.
    EXPECT_EQ(after.value(QStringLiteral("filter")).toString(), QStringLiteral("A1:D3"));
    // F2:G2 lay wholly in apple's row and is gone. F3:G4 covered the rows of pear and plum and
    // moves up with them to F2:G3.
    EXPECT_EQ(after.value(QStringLiteral("merged")).toArray(), QJsonArray({QStringLiteral("F2:G3")}));
    // A2:A10 spans nine rows. One of them was deleted, so eight are left: A2:A9. The conditional
    // format on B2:B10 shrinks in the same way.
    EXPECT_EQ(after.value(QStringLiteral("validations")).toArray()[0].toArray()[0].toString(), QStringLiteral("A2:A9"));
    EXPECT_EQ(after.value(QStringLiteral("conditional")).toArray(), QJsonArray({QStringLiteral("B2:B9")}));
    // The comment was on A3, pear's name cell, and has to travel with that row to A2.
    EXPECT_EQ(after.value(QStringLiteral("comments")).toObject(),
              (QJsonObject{{QStringLiteral("A2"), QStringLiteral("checked by hand")}}));
    // The notes are joined and searched for parts of sentences, so neither their order nor the
    // text around those parts matters. Ranges are named as they were, with the new extent after
    // them where one remains.
    const QString said = notes.join(u'\n');
    for (const char* part : {"cell D4: the formula =LEN(A4) gave way", "merged range F2:G2 is removed",
                             "validation range A2:A10 now covers A2:A9", "conditional format range B2:B10 now covers B2:B9",
                             "filter range A1:D4 now covers A1:D3"})
        EXPECT_TRUE(said.contains(QLatin1StringView(part))) << part << " not in:\n" << said.toStdString();
    EXPECT_EQ(libreoffice_csv::read(file).size(), 3u);
}

}  // namespace
