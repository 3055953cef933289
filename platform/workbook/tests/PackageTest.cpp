// What a write keeps and how every text is written, read back by our reader
// and by openpyxl (python3-openpyxl), a reader this project did not write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <malloc.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"
#include "tests/support/LibreOfficeCsv.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace {

QJsonObject pythonJson(const char* script, const QStringList& args)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(script), args)).object();
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PackageFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(PackageFiles, EveryCharacterATextCanHoldIsWrittenSoBothReadersOpenTheFile)
{
    // Each text, and what openpyxl (which leaves escapes as they are, but
    // drops the escaped underscore of a literal one) shows for it.
    const QString highAlone(QChar(0xD83D));
    const QString lowAlone(QChar(0xDE00));
    const struct {
        QString text;
        QString openpyxlText;
    } cases[] = {
        {QStringLiteral("a") + QChar(0xFFFF) + QStringLiteral("b"), QStringLiteral("a_xFFFF_b")},
        {QString(QChar(0xFFFE)), QStringLiteral("_xFFFE_")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("end"), QStringLiteral("nul_x0000_end")},
        {QString(QChar(0x01)) + QChar(0x08) + QChar(0x0B) + QChar(0x0C) + QChar(0x1F), QStringLiteral("_x0001__x0008__x000B__x000C__x001F_")},
        {QStringLiteral("tab\tand\nline"), QStringLiteral("tab\tand\nline")},
        {QStringLiteral("cr\r\nlf"), QStringLiteral("cr_x000D_\nlf")},
        {QStringLiteral("lone ") + highAlone + QStringLiteral(" high"), QStringLiteral("lone _xD83D_ high")},
        {QStringLiteral("lone ") + lowAlone, QStringLiteral("lone _xDE00_")},
        {lowAlone + highAlone, QStringLiteral("_xDE00__xD83D_")},
        {QString::fromUcs4(U"pair \U0001F600 kept"), QString::fromUcs4(U"pair \U0001F600 kept")},
        // openpyxl takes every "x005F_" out of a shared string, so the
        // escaped "_x005F_" itself comes back as "_" there (a spreadsheet
        // program and our reader decode it exactly).
        {QStringLiteral("literal _xFFFF_ and _x005F_"), QStringLiteral("literal _xFFFF_ and _")},
        {QStringLiteral("<&> \"quoted\" 'single'"), QStringLiteral("<&> \"quoted\" 'single'")},
        // A literal "_xHHHH" before a character that is escaped itself.
        {QStringLiteral("_xABCD\r"), QStringLiteral("_xABCD_x000D_")},
        {QStringLiteral("id_x0041") + QChar(0x01), QStringLiteral("id_x0041_x0001_")},
        {QStringLiteral("_x00e9") + QChar(0xFFFE), QStringLiteral("_x00e9_xFFFE_")},
    };
    Workbook book;
    Worksheet& sheet = book.addSheet(QStringLiteral("Texts"));
    int row = 0;
    for (const auto& c : cases) {
        sheet.setCell(row, 0, c.text);
        // The same text as a formula's cached result.
        sheet.setCell(row, 1, Formula{QStringLiteral("\"x\""), c.text});
        ++row;
    }
    const QString file = path(QStringLiteral("texts.xlsx"));
    book.write(file);

    Workbook back;
    back.read(file);
    const openpyxl_reader::Sheet seen = openpyxl_reader::read(file);
    ASSERT_TRUE(seen.ok) << seen.error.toStdString();
    row = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(back.sheet(0).cell(row, 0), CellValue(c.text)) << "row " << row;
        EXPECT_EQ(back.sheet(0).cell(row, 1), CellValue(c.text)) << "row " << row;
        EXPECT_EQ(openpyxl_reader::column(seen, 0).value(row), c.openpyxlText) << "row " << row;
        ++row;
    }
    // The second write over the file carries nothing it should not.
    back.sheet(0).setCell(row, 0, QStringLiteral("more") + QChar(0xFFFF));
    back.save(file);
    Workbook again;
    again.read(file);
    EXPECT_EQ(again.sheet(0).cell(row, 0), CellValue(QStringLiteral("more") + QChar(0xFFFF)));
    EXPECT_TRUE(openpyxl_reader::read(file).ok);
}

// Texts made of the pieces an escape is made of, next to what is escaped
// itself: "_x" and hex digits, underscores, controls, CR, U+FFFE/FFFF, lone
// surrogates and astral letters.
QStringList escapeTexts(int count)
{
    const QString pieces[] = {
        QStringLiteral("_x"), QStringLiteral("_X"), QStringLiteral("_"), QStringLiteral("x"),
        QStringLiteral("ABCD"), QStringLiteral("00e9"), QStringLiteral("005F"), QStringLiteral("D83D"),
        QStringLiteral("0"), QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("\n"),
        QStringLiteral("\t"), QString(QChar(0x01)), QString(QChar(0x1F)), QString(QChar(0xFFFE)),
        QString(QChar(0xFFFF)), QString(QChar(0xD83D)), QString(QChar(0xDE00)), QString::fromUcs4(U"\U0001D400"),
        QString::fromUcs4(U"\U0001F600"),
    };
    std::mt19937 random(76);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 9);
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        texts << text;
    }
    return texts;
}

bool hasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && !(i + 1 < text.size() && text[i + 1].isLowSurrogate()))
            return true;
        if (text[i].isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

TEST_F(PackageFiles, EscapedTextsReadBackExactlyInOurReaderAndLibreOffice)
{
    QStringList texts{QStringLiteral("_xABCD\r"), QStringLiteral("id_x0041") + QChar(0x01),
                      QStringLiteral("_x00e9") + QChar(0xFFFE), QStringLiteral("_x0041_x0042_") + QChar(0xFFFF)};
    texts += escapeTexts(300);
    Workbook book;
    Worksheet& sheet = book.addSheet(QStringLiteral("Texts"));
    for (qsizetype r = 0; r < texts.size(); ++r)
        sheet.setCell(r, 0, texts[r]);
    const QString file = path(QStringLiteral("escapes.xlsx"));
    book.write(file);

    Workbook back;
    back.read(file);
    for (qsizetype r = 0; r < texts.size(); ++r)
        EXPECT_EQ(back.sheet(0).cell(r, 0), CellValue(texts[r])) << "row " << r + 1;

    // A CSV file is UTF-8, which holds no lone surrogate; and LibreOffice
    // holds a text with an LF as paragraphs, so there each line break (CR,
    // LF, CR LF or LF CR) comes back as one LF.
    const std::vector<QStringList> seen = libreoffice_csv::read(file);
    ASSERT_EQ(qsizetype(seen.size()), texts.size());
    for (qsizetype r = 0; r < texts.size(); ++r) {
        const QString& text = texts[r];
        if (hasLoneSurrogate(text))
            continue;
        QString expected = text;
        if (text.contains(u'\n')) {
            expected.clear();
            for (qsizetype i = 0; i < text.size(); ++i) {
                const bool breaks = text[i] == u'\r' || text[i] == u'\n';
                if (breaks && i + 1 < text.size() && (text[i + 1] == u'\r' || text[i + 1] == u'\n')
                    && text[i + 1] != text[i])
                    ++i;
                expected += breaks ? QChar(u'\n') : text[i];
            }
        }
        EXPECT_EQ(seen[size_t(r)].value(0), expected) << "row " << r + 1;
    }
}

const char* const kUnrelatedStyles = R"PY(
import sys, zipfile, re, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "Dates"
wb.active["A1"] = "When"
wb.save(sys.argv[1] + ".tmp")
with zipfile.ZipFile(sys.argv[1] + ".tmp") as src, zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/_rels/workbook.xml.rels":
            data = re.sub(rb'<Relationship [^>]*styles"[^>]*/>', b"", data)
            data = re.sub(rb'<Relationship [^>]*Target="[^"]*styles.xml"[^>]*/>', b"", data)
        out.writestr(item, data)
)PY";

const char* const kDescribeDates = R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Dates"]
print(json.dumps([[type(c.value).__name__, str(c.value)] for c in ws["A"]]))
)PY";

TEST_F(PackageFiles, AStylesPartWithoutARelationshipIsUsedNotDoubled)
{
    const QString file = path(QStringLiteral("styles.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kUnrelatedStyles), {file});
    ASSERT_FALSE(readZipEntry(file, QStringLiteral("xl/styles.xml")).isEmpty());
    ASSERT_FALSE(readZipEntry(file, QStringLiteral("xl/_rels/workbook.xml.rels")).contains("styles"));
    for (int run = 1; run <= 2; ++run) {
        Workbook book;
        book.read(file);
        book.sheet(0).setCell(run, 0, QDateTime(QDate(2024, 1, 14 + run), QTime(10, 30), Qt::UTC));
        book.save(file);
    }
    EXPECT_EQ(QString::fromUtf8(openpyxl_script::run(QString::fromUtf8(kDescribeDates), {file})).trimmed(),
              QStringLiteral(R"js([["str", "When"], ["datetime", "2024-01-15 10:30:00"], ["datetime", "2024-01-16 10:30:00"]])js"));
}

// A sheet of `rows` rows (a text, a number and a formula each), a merge
// over every two rows and one validation over the column, as parts.
ZipEntries sheetWithRanges(qint64 rows)
{
    QByteArray data = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                      "<dimension ref=\"A1\"/><sheetData>";
    QByteArray merges;
    for (qint64 r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        data += "<row r=\"" + n + "\" ht=\"20\" customHeight=\"1\"><c r=\"A" + n + "\" t=\"inlineStr\" s=\"1\"><is><t>row " + n
                + "</t></is></c><c r=\"B" + n + "\"><v>" + n + "</v></c><c r=\"C" + n + "\"><f>B" + n + "*2</f><v>"
                + QByteArray::number(2 * r) + "</v></c></row>";
        if (r % 2 == 0)
            merges += "<mergeCell ref=\"D" + n + ":E" + QByteArray::number(r + 1) + "\"/>";
    }
    data += "</sheetData><mergeCells count=\"" + QByteArray::number(rows / 2) + "\">" + merges
            + "</mergeCells><dataValidations count=\"1\"><dataValidation type=\"whole\" sqref=\"B2:B"
            + QByteArray::number(rows) + "\"><formula1>0</formula1></dataValidation></dataValidations></worksheet>";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return {{QStringLiteral("[Content_Types].xml"),
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
            {QStringLiteral("_rels/.rels"),
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" Type=\"" + relType + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {QStringLiteral("xl/workbook.xml"),
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + relType.chopped(1)
                 + "\"><sheets><sheet name=\"Rows\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
             "Id=\"rId1\" Type=\"" + relType + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {QStringLiteral("xl/worksheets/sheet1.xml"), data}};
}

TEST_F(PackageFiles, EditingASheetWithRowsRemovedIsLinearInItsRows)
{
    // Every third row removed: each row, merge and formula moves.
    const auto keepTwoOfThree = [](Workbook& book) {
        Worksheet& sheet = book.sheet(0);
        std::vector<qint32> sources;
        auto& rows = sheet.rows();
        std::vector<Worksheet::Row> kept;
        for (qsizetype r = 0; r < qsizetype(rows.size()); ++r)
            if (r % 3 != 2) {
                kept.push_back(rows[size_t(r)]);
                sources.push_back(qint32(r));
            }
        rows = std::move(kept);
        sheet.setSourceRows(std::move(sources));
    };
    // Against a read of the same package, which takes in as much as the
    // save writes, back to back: at the larger sizes the sheet is
    // megabytes, and the caches decide part of either's growth.
    int round = 0;
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        2000, "rows",
        [&](qint64 rows) {
            const QString base = path(QStringLiteral("base%1.xlsx").arg(++round));
            EXPECT_TRUE(writeZip(base, sheetWithRanges(rows)));
            const QString file = path(QStringLiteral("edited%1.xlsx").arg(round));
            return testsupport::StepAndBaseline{[=] {
                                                    QFile::remove(file);
                                                    QFile::copy(base, file);
                                                    Workbook book;
                                                    book.read(file);
                                                    keepTwoOfThree(book);
                                                    const qint64 start = testsupport::threadCpuNanos();
                                                    book.save(file);
                                                    return testsupport::threadCpuNanos() - start;
                                                },
                                                [=] {
                                                    Workbook book;
                                                    const qint64 start = testsupport::threadCpuNanos();
                                                    book.read(base);
                                                    return testsupport::threadCpuNanos() - start;
                                                }};
        },
        {.mostSize = 64000, .mostRepeats = 1});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));

    // What the edit made of a small one: rows 3 and 6 gone, the rest moved
    // with their formulas and formats, the merges after them too.
    const QString file = path(QStringLiteral("small.xlsx"));
    ASSERT_TRUE(writeZip(file, sheetWithRanges(6)));
    Workbook book;
    book.read(file);
    keepTwoOfThree(book);
    book.save(file);
    const QString part = QString::fromUtf8(readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_TRUE(part.contains(QStringLiteral("<row r=\"3\" ht=\"20\" customHeight=\"1\"><c r=\"A3\" s=\"1\" t=\"s\">")))
        << part.toStdString();
    // The formula moved with its row and the cell it reads: its stored
    // result stays.
    EXPECT_TRUE(part.contains(QStringLiteral("<c r=\"C3\"><f>B3*2</f><v>8</v></c>"))) << part.toStdString();
    EXPECT_TRUE(part.contains(QStringLiteral("<mergeCells count=\"3\"><mergeCell ref=\"D2:E2\"/><mergeCell ref=\"D3:E4\"/>"
                                             "<mergeCell ref=\"D5:E5\"/></mergeCells>")))
        << part.toStdString();
    EXPECT_TRUE(part.contains(QStringLiteral("sqref=\"B2:B4\""))) << part.toStdString();
    // What moved, and the three ranges narrowed.
    EXPECT_EQ(book.writeNotes().size(), 4) << book.writeNotes().join(u'\n').toStdString();
    EXPECT_TRUE(book.writeNotes().value(0).contains(QLatin1StringView("2 rows and 0 columns removed")))
        << book.writeNotes().join(u'\n').toStdString();
}

// The user's workbook (a formula sheet with bold text, a fill and merged
// cells) with a comment, a column width, a second sheet and a name.
const char* const kMoreInUserBook = R"PY(
from openpyxl.comments import Comment
ws["B2"].comment = Comment("checked by hand", "me")
ws.column_dimensions["C"].width = 31
data = wb.create_sheet("Data")
data["A1"] = "old"
data["A2"] = "row"
data["B2"].comment = Comment("on a sheet that is rewritten", "me")
from openpyxl.workbook.defined_name import DefinedName
wb.defined_names.append(DefinedName("Rate", attr_text="Sheet1!$B$2"))
)PY";

const char* const kDescribeBook = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Sheet1"]
out = {
  "sheets": wb.sheetnames,
  "formula": ws["C2"].value,
  "a2": ws["A2"].value,
  "bold": bool(ws["A1"].font.bold),
  "fill": ws["C2"].fill.fgColor.rgb if ws["C2"].fill.fill_type else None,
  "merged": [str(r) for r in ws.merged_cells.ranges],
  "comment": ws["B2"].comment.text if ws["B2"].comment else None,
  "width": ws.column_dimensions["C"].width,
  "names": sorted(n.name + "=" + n.attr_text for n in wb.defined_names.definedName),
  "items": [[c for c in row] for row in wb["Items"].iter_rows(values_only=True)] if "Items" in wb.sheetnames else None,
  "data": [[c for c in row] for row in wb["Data"].iter_rows(values_only=True)] if "Data" in wb.sheetnames else None,
  "dataComment": wb["Data"]["B2"].comment is not None if "Data" in wb.sheetnames else None,
}
print(json.dumps(out, default=str))
)PY";

TEST_F(PackageFiles, AUserSheetKeepsFormulasFormatsMergesAndCommentsOverTwoWrites)
{
    const QString file = path(QStringLiteral("user.xlsx"));
    openpyxl_script::makeUserBook(file, kMoreInUserBook);
    const QJsonObject before = pythonJson(kDescribeBook, {file});
    ASSERT_EQ(before.value(QStringLiteral("formula")).toString(), QStringLiteral("=A2*B2"));

    // Two runs: each reads the file, writes its own sheets and saves.
    for (int run = 1; run <= 2; ++run) {
        Workbook book;
        book.read(file);
        Worksheet* items = book.findSheet(QStringLiteral("Items"));
        if (!items) {
            items = &book.addSheet(QStringLiteral("Items"));
            items->setCell(0, 0, QStringLiteral("Title"));
            items->setCell(0, 1, QStringLiteral("When"));
        }
        const qsizetype r = items->rowCount();
        items->setCell(r, 0, QStringLiteral("run %1").arg(run));
        items->setCell(r, 1, QDateTime(QDate(2024, 1, 15), QTime(10, 30), Qt::UTC));
        // The Data sheet is the run's too: its cells written, the rest kept.
        book.findSheet(QStringLiteral("Data"))->setCell(2, 0, QStringLiteral("added %1").arg(run));
        book.save(file);
    }

    const QJsonObject after = pythonJson(kDescribeBook, {file});
    for (const char* key : {"formula", "a2", "bold", "fill", "merged", "comment", "width", "names"})
        EXPECT_EQ(after.value(QLatin1StringView(key)), before.value(QLatin1StringView(key))) << key;
    EXPECT_EQ(after.value(QStringLiteral("sheets")).toVariant().toStringList(),
              (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Data"), QStringLiteral("Items")}));
    const QJsonArray items = after.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].toArray()[0].toString(), QStringLiteral("run 1"));
    EXPECT_EQ(items[2].toArray()[0].toString(), QStringLiteral("run 2"));
    EXPECT_EQ(items[2].toArray()[1].toString(), QStringLiteral("2024-01-15 10:30:00"));  // a date, as a date
    EXPECT_EQ(after.value(QStringLiteral("data")).toArray().size(), 3);
    EXPECT_TRUE(after.value(QStringLiteral("dataComment")).toBool());  // a row added keeps the sheet's comment

    // Our reader still reads the formula's sheet (its cached value absent:
    // the formula's text) and the rows.
    Workbook back;
    back.read(file);
    EXPECT_EQ(back.findSheet(QStringLiteral("Items"))->cell(2, 0), CellValue(QStringLiteral("run 2")));
    EXPECT_EQ(back.findSheet(QStringLiteral("Sheet1"))->cell(1, 0), CellValue(3.0));
}

TEST_F(PackageFiles, TheStringTableDoesNotGrowFromWriteToWrite)
{
    const QString file = path(QStringLiteral("grow.xlsx"));
    openpyxl_script::makeUserBook(file, kMoreInUserBook);
    qsizetype afterTwo = 0;
    for (int write = 1; write <= 12; ++write) {
        Workbook book;
        book.read(file);
        Worksheet& items = book.findSheet(QStringLiteral("Items")) ? *book.findSheet(QStringLiteral("Items"))
                                                                    : book.addSheet(QStringLiteral("Items"));
        // The same 200 rows each time, each write's texts new.
        for (int r = 0; r < 200; ++r)
            items.setCell(r, 0, QStringLiteral("write %1 row %2").arg(write).arg(r));
        book.save(file);
        if (write == 2)
            afterTwo = readZipEntry(file, QStringLiteral("xl/sharedStrings.xml")).size();
    }
    const qsizetype afterTwelve = readZipEntry(file, QStringLiteral("xl/sharedStrings.xml")).size();
    EXPECT_LT(afterTwelve, afterTwo + afterTwo / 4) << afterTwo << " then " << afterTwelve;
    const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Items"));
    ASSERT_TRUE(seen.ok) << seen.error.toStdString();
    EXPECT_EQ(openpyxl_reader::column(seen, 0).value(199), QStringLiteral("write 12 row 199"));
    EXPECT_EQ(pythonJson(kDescribeBook, {file}).value(QStringLiteral("bold")).toBool(), true);
}

// What a write of `rows` rows of one text each (each its own, as a run's
// rows are) holds at its highest beyond the cells it writes, next to what
// those cells take in the model, in kB: measured in a child process of its
// own, whose resident size nothing else moves. added: the rows go under the
// header of the file's sheet (its part edited); else into a new workbook.
struct WriteMemory {
    qint64 cellsKb = -1;
    qint64 writeKb = -1;
};

// Rows a sheet gives as a write writes them (Worksheet::RowSource): the
// texts 1000000 + n, made as they are asked for, or the rows given.
class GivenRows : public Worksheet::RowSource {
public:
    explicit GivenRows(qsizetype count) : count_(count) {}
    explicit GivenRows(std::vector<Worksheet::Row> rows) : count_(qsizetype(rows.size())), rows_(std::move(rows)) {}
    qsizetype count() const override { return count_; }
    void forEach(const std::function<void(const Worksheet::Row&)>& each) const override
    {
        ++passes;
        if (!rows_.empty()) {
            for (const Worksheet::Row& r : rows_)
                each(r);
            return;
        }
        Worksheet::Row row(1);
        for (qsizetype n = 0; n < count_; ++n) {
            row[0] = QString::number(1'000'000 + n);
            each(row);
        }
    }
    mutable int passes = 0;

private:
    qsizetype count_;
    std::vector<Worksheet::Row> rows_;
};

// What saving book to file holds at its highest beyond `held` kB, the
// resident size just before; -1 when the save fails or the peak cannot be
// set back.
qint64 saveKbBeyond(Workbook& book, const QString& file, qint64 held)
{
    if (!testsupport::resetPeakResident())
        return -1;
    try {
        book.save(file);
    } catch (const Failure&) {
        return -1;
    }
    return testsupport::statusKb("VmHWM:") - held;
}

WriteMemory writeMemoryOf(const QString& file, int rows, bool added, bool streamed = false)
{
    return testsupport::inChild([&] {
        WriteMemory m;
        Workbook book;
        if (added)
            book.read(file);
        malloc_trim(0);
        const qint64 before = testsupport::statusKb("VmRSS:");
        Worksheet& sheet = added ? *book.findSheet(QStringLiteral("Rows")) : book.addSheet(QStringLiteral("Rows"));
        if (!added)
            sheet.appendRow({QStringLiteral("f1")});
        if (streamed)
            sheet.setStreamedRows(std::make_shared<GivenRows>(rows));
        else
            for (int n = 0; n < rows; ++n)
                sheet.appendRow({QString::number(1'000'000 + n)});
        malloc_trim(0);
        const qint64 held = testsupport::statusKb("VmRSS:");
        m.cellsKb = held - before;
        m.writeKb = saveKbBeyond(book, file, held);
        return m;
    });
}

// A long sheet is written as it is made: neither its part nor its string
// table is held whole, so what the write holds grows by a fraction of what
// its cells take; rows a sheet streams are not held at all. Each road at n
// rows and at four times as many, the rows written read back by our reader
// and by openpyxl.
TEST_F(PackageFiles, AWriteHoldsItsCellsNotItsPartsAtFourTimesTheRows)
{
    const struct {
        const char* road;
        bool added, streamed;
    } roads[] = {{"a new workbook", false, false},
                 {"rows added under the header of the file's sheet", true, false},
                 {"rows streamed under the header of the file's sheet", true, true}};
    constexpr int kRows = 60'000;
    qint64 heldCellsGrew = 0;  // what holding the rows added costs, for the road that streams them
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        WriteMemory at[2];
        for (int scale : {1, 4}) {
            const QString file = path(QStringLiteral("long%1%2.xlsx").arg(int(road.added)).arg(scale));
            if (road.added) {
                Workbook base;
                Worksheet& rows = base.addSheet(QStringLiteral("Rows"));
                rows.setCell(0, 0, QStringLiteral("f1"));
                base.addSheet(QStringLiteral("Kept")).setCell(0, 0, QStringLiteral("a text the kept sheet holds"));
                base.write(file);
            }
            const int rows = kRows * scale;
            at[scale / 4] = writeMemoryOf(file, rows, road.added, road.streamed);
            ASSERT_GE(at[scale / 4].writeKb, 0) << "the child could not measure its write";
            Workbook back;
            back.read(file);
            const Worksheet* sheet = back.findSheet(QStringLiteral("Rows"));
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(sheet->rowCount(), rows + 1);
            EXPECT_EQ(sheet->cell(rows, 0), CellValue(QString::number(1'000'000 + rows - 1)));
            if (road.added) {
                EXPECT_EQ(back.findSheet(QStringLiteral("Kept"))->cell(0, 0),
                          CellValue(QStringLiteral("a text the kept sheet holds")));
            }
            if (scale == 1) {
                const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Rows"));
                ASSERT_TRUE(seen.ok) << seen.error.toStdString();
                EXPECT_EQ(openpyxl_reader::column(seen, 0).value(rows), QString::number(1'000'000 + rows - 1));
            }
        }
        std::printf("%s: cells %lld kB then %lld kB, the write beyond them %lld kB then %lld kB\n", road.road,
                    static_cast<long long>(at[0].cellsKb), static_cast<long long>(at[1].cellsKb),
                    static_cast<long long>(at[0].writeKb), static_cast<long long>(at[1].writeKb));
        // Streamed rows are never held: the write is held to what holding
        // them would have cost. It keeps each text it adds once, in its
        // string table (the text and an entry of the index, a third or so of
        // what a held cell costs, where held rows share their texts with
        // it); holding the rows costs that and the cells besides.
        const qint64 cellsGrew = road.streamed ? heldCellsGrew : at[1].cellsKb - at[0].cellsKb;
        if (road.added && !road.streamed)
            heldCellsGrew = cellsGrew;
        const qint64 writeGrew = at[1].writeKb - at[0].writeKb;
        EXPECT_GT(cellsGrew, 0);
        EXPECT_LT(road.streamed ? writeGrew * 5 / 4 : writeGrew * 2, cellsGrew) << "the cells of " << kRows << " rows took " << at[0].cellsKb
                                            << " kB and the write " << at[0].writeKb << " kB more; of four times the rows "
                                            << at[1].cellsKb << " kB and " << at[1].writeKb << " kB";
    }
}

// A write reads the base's string table and the sheet it edits over their
// bytes where they are plain UTF-8, and as text otherwise: texts of every
// width of character keep their entries and their places, and the edits go
// where they belong, whatever the parts' declarations and byte-order marks.
TEST_F(PackageFiles, TextsOfEveryWidthSurviveAnEditOverThePartsAsStored)
{
    const QStringList texts = {QStringLiteral("plain"), QStringLiteral("caf\u00e9 \u00e9t\u00e9"),
                               QStringLiteral("\u4e2d\u6587\u5b57"), QStringLiteral("\U0001F600 smile \U0001F600"),
                               QStringLiteral("mixed \u00e9\u4e2d\U0001F600 end")};
    const QString formula = QStringLiteral("\"\U0001F600\u00e9\"&\"\u4e2d\"");
    const QString formulaResult = QStringLiteral("\U0001F600\u00e9\u4e2d");
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> stored;  // a part's bytes as the file holds them
        bool openpyxlReads;                            // the parts as stored
    } cases[] = {
        {"as written", [](QByteArray b) { return b; }, true},
        {"after a byte-order mark", [](QByteArray b) { return QByteArray("\xEF\xBB\xBF") + b; }, true},
        {"declared in single quotes and lower case",
         [](QByteArray b) { return b.replace("encoding=\"UTF-8\"", "encoding='utf-8'"); }, true},
        {"without a declaration",
         [](QByteArray b) {
             const qsizetype end = b.startsWith("<?xml") ? b.indexOf("?>") : -1;
             return end < 0 ? b : b.mid(end + 2).trimmed();
         },
         true},
        // A name expat does not know: openpyxl cannot read such parts at all.
        {"declared as another name of UTF-8, read as text",
         [](QByteArray b) { return b.replace("encoding=\"UTF-8\"", "encoding=\"utf8\""); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("widths.xlsx"));
        QFile::remove(file);
        {
            Workbook book;
            Worksheet& rows = book.addSheet(QStringLiteral("Rows"));
            rows.setCell(0, 0, QStringLiteral("f1"));
            rows.setCell(0, 1, QStringLiteral("f2"));
            for (qsizetype r = 0; r < texts.size(); ++r)
                rows.setCell(r + 1, 0, texts[r]);
            rows.setCell(1, 1, Formula{formula, formulaResult});
            Worksheet& kept = book.addSheet(QStringLiteral("Kept"));
            for (qsizetype r = 0; r < texts.size(); ++r)
                kept.setCell(r, 0, texts[texts.size() - 1 - r] + QStringLiteral(" kept"));
            book.write(file);
        }
        ZipEntries stored;
        for (const QString& part : {QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/worksheets/sheet1.xml")}) {
            const QByteArray bytes = readZipEntry(file, part);
            ASSERT_TRUE(bytes.contains("encoding=\"UTF-8\"")) << part.toStdString();
            stored.emplace_back(part, c.stored(bytes));
        }
        ASSERT_TRUE(replaceZipEntries(file, stored));

        Workbook book;
        book.read(file);
        Worksheet& rows = *book.findSheet(QStringLiteral("Rows"));
        rows.setCell(3, 0, QStringLiteral("changed \u00e9\U0001F600"));
        rows.appendRow({QStringLiteral("added \u4e2d"), QStringLiteral("\U0001F600")});
        book.save(file);

        QStringList want = texts;
        want[2] = QStringLiteral("changed \u00e9\U0001F600");
        want << QStringLiteral("added \u4e2d");
        Workbook back;
        back.read(file);
        const Worksheet* r = back.findSheet(QStringLiteral("Rows"));
        const Worksheet* k = back.findSheet(QStringLiteral("Kept"));
        ASSERT_TRUE(r && k);
        ASSERT_EQ(r->rowCount(), want.size() + 1);
        for (qsizetype i = 0; i < want.size(); ++i)
            EXPECT_EQ(r->cell(i + 1, 0), CellValue(want[i])) << "row " << i + 1;
        EXPECT_EQ(r->cell(want.size(), 1), CellValue(QStringLiteral("\U0001F600")));
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_EQ(k->cell(i, 0), CellValue(texts[texts.size() - 1 - i] + QStringLiteral(" kept"))) << "kept row " << i;
        if (!c.openpyxlReads)
            continue;
        const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Rows"));
        ASSERT_TRUE(seen.ok) << seen.error.toStdString();
        const QStringList column = openpyxl_reader::column(seen, 0);
        ASSERT_EQ(column.size(), want.size() + 1);
        for (qsizetype i = 0; i < want.size(); ++i)
            EXPECT_EQ(column.value(i + 1), want[i]) << "row " << i + 1;
        EXPECT_EQ(openpyxl_reader::column(seen, 1).value(1), QStringLiteral("=") + formula);
        const openpyxl_reader::Sheet keptSeen = openpyxl_reader::read(file, QStringLiteral("Kept"));
        ASSERT_TRUE(keptSeen.ok) << keptSeen.error.toStdString();
        EXPECT_EQ(openpyxl_reader::column(keptSeen, 0).value(0), texts.back() + QStringLiteral(" kept"));
    }
}

// A part may declare its encoding twice, and the XML reader decodes it by
// the last declaration: a write that edits such a file reads the part as
// text rather than over its bytes as UTF-8, whose places the reader's are
// not, so that it never cuts the string table or a kept sheet's part at the
// wrong places into a file the reader refuses. The write succeeds, or
// refuses with its own error and leaves the file as it was; the sheets keep
// their texts as the reader took them. (A string table that declares
// another encoding has its non-ASCII texts written again in UTF-8 under
// that declaration, as before: only its ASCII texts are checked here.)
TEST_F(PackageFiles, APartDeclaringItsEncodingTwiceIsEditedIntoAFileTheReaderReads)
{
    const QByteArray twice = "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"ISO-8859-1\"?>";
    const struct {
        const char* name;
        QString part;
        bool textsKept;  // the non-ASCII texts, as the reader took them
    } cases[] = {
        {"the string table", QStringLiteral("xl/sharedStrings.xml"), false},
        {"the sheet edited", QStringLiteral("xl/worksheets/sheet1.xml"), true},
        {"a sheet kept, with formulas", QStringLiteral("xl/worksheets/sheet2.xml"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("twice.xlsx"));
        QFile::remove(file);
        {
            Workbook book;
            Worksheet& rows = book.addSheet(QStringLiteral("Rows"));
            rows.setCell(0, 0, QStringLiteral("caf\u00e9 \u00e9t\u00e9 first"));
            rows.setCell(1, 0, QStringLiteral("second \u4e2d\u6587"));
            rows.setCell(2, 0, QStringLiteral("third"));
            rows.setCell(2, 1, Formula{QStringLiteral("\"\u00e9\u00e9\"&A1"), QStringLiteral("x")});
            rows.setCell(3, 0, QStringLiteral("plain"));
            Worksheet& kept = book.addSheet(QStringLiteral("Kept"));
            kept.setCell(0, 0, QStringLiteral("kept \u00e9\u00e9\u00e9"));
            kept.setCell(0, 1, Formula{QStringLiteral("\"\u00e9\u00e9\u00e9\u00e9\"&Rows!A3"), QStringLiteral("x")});
            kept.setCell(1, 0, QStringLiteral("kept plain"));
            kept.setCell(1, 1, Formula{QStringLiteral("\"\u4e2d\"&A1"), QStringLiteral("x")});
            book.write(file);
        }
        QByteArray stored = readZipEntry(file, c.part);
        ASSERT_TRUE(stored.startsWith("<?xml")) << c.part.toStdString();
        ASSERT_TRUE(replaceZipEntries(file, {{c.part, twice + stored.mid(stored.indexOf("?>") + 2)}}));
        std::vector<Worksheet::Row> rowsRead, keptRead;  // as the reader takes them from the file
        {
            Workbook asStored;
            asStored.read(file);
            rowsRead = asStored.findSheet(QStringLiteral("Rows"))->rows();
            keptRead = asStored.findSheet(QStringLiteral("Kept"))->rows();
        }
        const QByteArray before = fileBytes(file);
        Workbook book;
        book.read(file);
        book.findSheet(QStringLiteral("Rows"))->setCell(2, 0, QStringLiteral("changed"));
        try {
            book.save(file);
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), Workbook::kFileError);
            EXPECT_EQ(fileBytes(file), before);
            continue;
        }
        Workbook back;
        ASSERT_NO_THROW(back.read(file));
        const Worksheet* r = back.findSheet(QStringLiteral("Rows"));
        const Worksheet* k = back.findSheet(QStringLiteral("Kept"));
        ASSERT_TRUE(r && k);
        EXPECT_EQ(r->cell(2, 0), CellValue(QStringLiteral("changed")));
        EXPECT_EQ(r->cell(3, 0), CellValue(QStringLiteral("plain")));
        EXPECT_EQ(k->cell(1, 0), CellValue(QStringLiteral("kept plain")));
        if (!c.textsKept)
            continue;
        EXPECT_EQ(r->cell(0, 0), rowsRead[0][0]);
        EXPECT_EQ(r->cell(1, 0), rowsRead[1][0]);
        EXPECT_EQ(k->cell(0, 0), keptRead[0][0]);
    }
}

// What a write that edits one sheet holds at its highest beyond the book it
// writes, in kB, where another sheet of the file, kept as it is, holds
// `rows` texts of its own in the string table: measured in a child process
// of its own. partsBytes: the size of the file's string table and of the
// kept sheet's part, which the write reads; sheetBytes: of that part alone;
// stringsBytes: the table's alone.
struct KeptStringsMemory {
    qint64 writeKb = -1;
    qint64 partsBytes = -1;
    qint64 sheetBytes = -1;
    qint64 stringsBytes = -1;
};

// The text of row n of the sheet that fills the string table: a kept
// sheet's texts are long, so that the table is several times its part, and
// of characters of every width, some of which the reads of the table split.
QString keptText(int n, bool edited)
{
    const QString text = QStringLiteral("a kept text %1").arg(1'000'000 + n);
    return edited ? text : text + QStringLiteral(" and a long tail \u00e9t\u00e9 \u4e2d\u6587 \U0001F600").repeated(7);
}

// The value of row n of the rows a test's file holds: a text, or a number.
CellValue rowValue(int n, bool texts, bool edited = true)
{
    return texts ? CellValue(keptText(n, edited)) : CellValue(1'000'000.5 + n);
}

// edited: the rows are the rows of the sheet the write adds a row to (the
// string table and that sheet's part then read), not of the kept one;
// texts: they hold texts, else numbers.
KeptStringsMemory keptStringsMemoryOf(const QString& file, int rows, bool edited = false, bool texts = true)
{
    {
        Workbook base;
        Worksheet& added = base.addSheet(QStringLiteral("Rows"));
        added.setCell(0, 0, QStringLiteral("f1"));
        Worksheet& kept = base.addSheet(QStringLiteral("Kept"));
        Worksheet& holding = edited ? added : kept;
        for (int n = 0; n < rows; ++n)
            holding.appendRow({rowValue(n, texts, edited)});
        base.write(file);
    }
    KeptStringsMemory measured = testsupport::inChild([&] {
        KeptStringsMemory m;
        Workbook book;
        book.read(file);
        book.findSheet(QStringLiteral("Rows"))->appendRow({QStringLiteral("added")});
        malloc_trim(0);
        m.writeKb = saveKbBeyond(book, file, testsupport::statusKb("VmRSS:"));
        return m;
    });
    measured.sheetBytes = readZipEntry(file, edited ? QStringLiteral("xl/worksheets/sheet1.xml")
                                                    : QStringLiteral("xl/worksheets/sheet2.xml"))
                              .size();
    measured.stringsBytes = readZipEntry(file, QStringLiteral("xl/sharedStrings.xml")).size();
    measured.partsBytes = measured.stringsBytes + measured.sheetBytes;
    return measured;
}

// A sheet kept as it is keeps its entries of the string table: the write
// that edits another sheet streams the table and the kept sheet's part (to
// find which entries it uses and which formulas it holds) over their bytes,
// never holding their text beside them, which costs a part's bytes five
// times over and more; nor does it hold the table's bytes, or the texts
// of entries it never compares, as it streams it, so a table several times
// the kept sheet's part shows either. At n rows and four times as many, the
// write's growth is held to a few times the parts' and under half the
// table's; the texts are all there after, to our reader and to openpyxl.
TEST_F(PackageFiles, AnEditHoldsNoneOfAKeptSheetsStringTableAtFourTimesTheRows)
{
    constexpr int kRows = 50'000;
    KeptStringsMemory at[2];
    for (int scale : {1, 4}) {
        const QString file = path(QStringLiteral("keptstrings%1.xlsx").arg(scale));
        const int rows = kRows * scale;
        at[scale / 4] = keptStringsMemoryOf(file, rows);
        ASSERT_GE(at[scale / 4].writeKb, 0) << "the child could not measure its write";
        Workbook back;
        back.read(file);
        const Worksheet* kept = back.findSheet(QStringLiteral("Kept"));
        ASSERT_NE(kept, nullptr);
        ASSERT_EQ(kept->rowCount(), rows);
        for (int n = 0; n < rows; ++n) {
            const CellValue want = keptText(n, false);
            if (kept->cell(n, 0) != want) {
                EXPECT_EQ(kept->cell(n, 0), want) << "kept row " << n;
                break;
            }
        }
        EXPECT_EQ(back.findSheet(QStringLiteral("Rows"))->cell(1, 0), CellValue(QStringLiteral("added")));
        if (scale == 1) {
            const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Kept"));
            ASSERT_TRUE(seen.ok) << seen.error.toStdString();
            EXPECT_EQ(openpyxl_reader::column(seen, 0).value(rows - 1), keptText(rows - 1, false));
        }
    }
    const qint64 partsGrewKb = (at[1].partsBytes - at[0].partsBytes) / 1024;
    const qint64 stringsGrewKb = (at[1].stringsBytes - at[0].stringsBytes) / 1024;
    const qint64 writeGrewKb = at[1].writeKb - at[0].writeKb;
    std::printf("the parts read %lld kB then %lld kB, the string table %lld kB then %lld kB; the write %lld kB then "
                "%lld kB\n",
                static_cast<long long>(at[0].partsBytes / 1024), static_cast<long long>(at[1].partsBytes / 1024),
                static_cast<long long>(at[0].stringsBytes / 1024), static_cast<long long>(at[1].stringsBytes / 1024),
                static_cast<long long>(at[0].writeKb), static_cast<long long>(at[1].writeKb));
    ASSERT_GT(partsGrewKb, 0);
    EXPECT_LT(writeGrewKb, partsGrewKb * 4) << "the parts grew by " << partsGrewKb << " kB";
    // Holding the table's bytes, or its texts, costs the table and more;
    // what the write holds for each entry is its place, a few words.
    EXPECT_LT(writeGrewKb * 2, stringsGrewKb) << "the string table grew by " << stringsGrewKb << " kB";
}

// The write reads the string table again as it copies its entries: a
// table that cannot be read to its end there (its checksum found wrong once
// it is read through: the file changed after the book was read, its size and
// time kept) fails the write with the archive's reason, and the file stays
// as it was. The edit compares one text, so only the write reads the table
// through.
TEST_F(PackageFiles, AStringTableThatCannotBeReadAgainToItsEndFailsTheWrite)
{
    const QString file = path(QStringLiteral("checksum.xlsx"));
    {
        Workbook base;
        base.addSheet(QStringLiteral("Rows")).setCell(0, 0, QStringLiteral("f1"));
        Worksheet& kept = base.addSheet(QStringLiteral("Kept"));
        for (int n = 0; n < 2000; ++n)
            kept.appendRow({QStringLiteral("a kept text %1").arg(n)});
        base.write(file);
    }
    Workbook book;
    book.read(file);
    book.findSheet(QStringLiteral("Rows"))->appendRow({QStringLiteral("added")});
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    // Each of the table's checksums (its local header's and the
    // directory's) one bit off, in place.
    QByteArray bytes = fileBytes(file);
    const QByteArray name = "xl/sharedStrings.xml";
    int flipped = 0;
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        if (at >= 46 && bytes.mid(at - 46, 4) == "PK\x01\x02") {
            bytes[at - 46 + 16] = char(bytes[at - 46 + 16] ^ 1);
            ++flipped;
        } else if (at >= 30 && bytes.mid(at - 30, 4) == "PK\x03\x04") {
            bytes[at - 30 + 14] = char(bytes[at - 30 + 14] ^ 1);
            ++flipped;
        }
    }
    ASSERT_EQ(flipped, 2);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);

    const Failure f = failureOf([&] { book.save(file); });
    EXPECT_EQ(f.number(), Workbook::kFileError);
    EXPECT_TRUE(f.description().contains(QLatin1StringView("the part xl/sharedStrings.xml cannot be read")))
        << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), bytes);
}

// A row added to a long sheet of the file: the write streams that sheet's
// part from the archive, reading it again as it comes to its rows and
// copying them through, and holds of each row only where it lies in the
// part (a few words a row), never the part's bytes or text; it reads the
// string table over its bytes. At n rows and four times as many, of texts
// and of numbers (no string table to read, so what the write holds is what
// the sheet's part costs it), the write's growth is held to a few times the
// parts' and well under the sheet's part; every row is there after, to our
// reader and to openpyxl.
TEST_F(PackageFiles, ARowAddedToALongSheetHoldsItsPartsAFewTimesOverAtFourTimesTheRows)
{
    constexpr int kRows = 50'000;
    for (const bool texts : {true, false}) {
        SCOPED_TRACE(texts ? "rows of texts" : "rows of numbers");
        KeptStringsMemory at[2];
        for (int scale : {1, 4}) {
            const QString file = path(QStringLiteral("longedit%1%2.xlsx").arg(scale).arg(int(texts)));
            const int rows = kRows * scale;
            at[scale / 4] = keptStringsMemoryOf(file, rows, true, texts);
            ASSERT_GE(at[scale / 4].writeKb, 0) << "the child could not measure its write";
            Workbook back;
            back.read(file);
            const Worksheet* sheet = back.findSheet(QStringLiteral("Rows"));
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(sheet->rowCount(), rows + 2);
            EXPECT_EQ(sheet->cell(rows, 0), rowValue(rows - 1, texts));
            EXPECT_EQ(sheet->cell(rows + 1, 0), CellValue(QStringLiteral("added")));
            if (scale == 1) {
                const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Rows"));
                ASSERT_TRUE(seen.ok) << seen.error.toStdString();
                const QStringList column = openpyxl_reader::column(seen, 0);
                EXPECT_EQ(column.value(rows), texts ? QStringLiteral("a kept text %1").arg(1'000'000 + rows - 1)
                                                    : QString::number(1'000'000.5 + rows - 1, 'f', 1));
                EXPECT_EQ(column.value(rows + 1), QStringLiteral("added"));
            }
        }
        const qint64 partsGrewKb = (at[1].partsBytes - at[0].partsBytes) / 1024;
        const qint64 sheetGrewKb = (at[1].sheetBytes - at[0].sheetBytes) / 1024;
        const qint64 writeGrewKb = at[1].writeKb - at[0].writeKb;
        std::printf("%s: the parts read %lld kB then %lld kB, the sheet's %lld kB then %lld kB; the write %lld kB "
                    "then %lld kB\n",
                    texts ? "texts" : "numbers", static_cast<long long>(at[0].partsBytes / 1024),
                    static_cast<long long>(at[1].partsBytes / 1024), static_cast<long long>(at[0].sheetBytes / 1024),
                    static_cast<long long>(at[1].sheetBytes / 1024), static_cast<long long>(at[0].writeKb),
                    static_cast<long long>(at[1].writeKb));
        ASSERT_GT(sheetGrewKb, 0);
        // Holding the parts' text beside their bytes and a string or more
        // for each part of every cell costs eight times the parts' bytes and
        // more; a record of strings for every cell and a list of cells for
        // every row, five times; the edited part's text beside its bytes and
        // flat records of a few words a cell, three and a half; the part
        // held once, as its bytes, with those records, under three. With a
        // few words a row in their place it stays under two and a half.
        EXPECT_LT(writeGrewKb * 2, partsGrewKb * 5) << "the parts grew by " << partsGrewKb << " kB";
        // The sheet's part held as its bytes costs the write all of them and
        // the records of its rows besides (near twice the part: 15.9 MB
        // against 8.3); streamed, the records alone (where each row lies,
        // where it goes), which a list grown by doubling may hold up to
        // three times over at its highest: 6.4 to 8.4 MB here, held to
        // seven fifths of the part's bytes.
        if (!texts) {
            EXPECT_LT(writeGrewKb * 5, sheetGrewKb * 7) << "the sheet's part grew by " << sheetGrewKb << " kB";
        }
    }
}

// Rows a sheet streams that, at the end of pass `changeAfter` over them
// (0: none), change a byte amid the stored data of the file's part `part`,
// as another program writing into the file would.
class RowsThatChangeTheFile : public Worksheet::RowSource {
public:
    RowsThatChangeTheFile(QString file, QByteArray part, int changeAfter)
        : file_(std::move(file)), part_(std::move(part)), changeAfter_(changeAfter)
    {
    }
    qsizetype count() const override { return 10; }
    void forEach(const std::function<void(const Worksheet::Row&)>& each) const override
    {
        for (int n = 0; n < 10; ++n)
            each({QStringLiteral("added %1").arg(n)});
        if (++passes != changeAfter_)
            return;
        QFile f(file_);
        if (!f.open(QIODevice::ReadWrite))
            return;
        const QByteArray zip = f.readAll();
        const auto word = [&](qsizetype k) { return qsizetype(quint8(zip[k])) | qsizetype(quint8(zip[k + 1])) << 8; };
        for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
            if (zip.mid(at + 30, word(at + 26)) != part_)
                continue;
            const qsizetype data = at + 30 + word(at + 26) + word(at + 28);
            const qsizetype next = zip.indexOf("PK\x03\x04", data);
            const qsizetype middle = (data + (next < 0 ? zip.indexOf("PK\x01\x02", data) : next)) / 2;
            after = zip;
            after[middle] = char(zip[middle] ^ 0x10);
            changed = f.seek(middle) && f.putChar(after[middle]);
            return;
        }
    }
    mutable int passes = 0;
    mutable bool changed = false;
    mutable QByteArray after;  // the file as it was changed

private:
    QString file_;
    QByteArray part_;
    int changeAfter_;
};

// The sheet a write edits is read again from the file as the write comes to
// its rows: a file whose part changes under the write after the decision
// read it (just before the write's last pass over the rows, the edit's)
// fails the write as a file that cannot be read, leaving the file as it
// stands, rather than edit other bytes than those decided on or write the
// sheet anew from its cells. The same write over the file unchanged adds
// its rows.
TEST_F(PackageFiles, APartThatChangesUnderTheWriteFailsIt)
{
    int passes = 0;  // of the write over the file unchanged
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed under the write" : "unchanged");
        const QString file = path(QStringLiteral("changing%1.xlsx").arg(int(change)));
        std::mt19937 rng(11);
        {
            Workbook base;
            Worksheet& rows = base.addSheet(QStringLiteral("Rows"));
            rows.appendRow({QStringLiteral("f1")});
            // Texts that compress little: the part's data is long.
            for (int n = 0; n < 20'000; ++n)
                rows.appendRow({QStringLiteral("t%1").arg(rng())});
            base.write(file);
        }
        Workbook book;
        book.read(file);
        const auto source = std::make_shared<RowsThatChangeTheFile>(file, "xl/worksheets/sheet1.xml", change ? passes - 1 : 0);
        book.findSheet(QStringLiteral("Rows"))->setStreamedRows(source);
        const Failure failure = failureOf([&] { book.save(file); });
        if (!change) {
            EXPECT_EQ(failure.number(), 0) << failure.description().toStdString();
            passes = source->passes;
            ASSERT_GT(passes, 1);
            Workbook back;
            back.read(file);
            EXPECT_EQ(back.findSheet(QStringLiteral("Rows"))->rowCount(), 20'011);
            continue;
        }
        ASSERT_TRUE(source->changed);
        EXPECT_EQ(failure.number(), Workbook::kFileError);
        EXPECT_TRUE(failure.description().contains(QLatin1StringView("the part xl/worksheets/sheet1.xml ")))
            << failure.description().toStdString();
        EXPECT_TRUE(fileBytes(file) == source->after);
    }
}

// Rows a sheet streams are written as the same rows held would be, byte for
// byte: into the part as they come where they go in as given (a sheet
// written anew among them), and held by the write first where they are laid
// out (a Table takes them, a column of the user's numbers makes numbers of
// their texts).
TEST_F(PackageFiles, StreamedRowsAreWrittenAsTheSameRowsHeld)
{
    const std::vector<Worksheet::Row> rows = {
        {QStringLiteral("text"), QStringLiteral("12"), QStringLiteral("2024-01-05")},
        {CellValue(), QStringLiteral(""), 7.0},
        {QStringLiteral("x_x0041_"), true, QDateTime(QDate(2023, 3, 4), QTime(5, 6), Qt::UTC)},
        {QStringLiteral("last")},
    };
    const struct {
        const char* name;
        QString sheet;
        std::function<void(const QString&)> make;  // the file written over; none: a new workbook
        bool streams;                              // the write takes the rows as they come
    } cases[] = {
        {"a new workbook", QStringLiteral("Rows"), nullptr, true},
        {"under a header of texts, a row formatted below", QStringLiteral("Log"),
         [](const QString& file) {
             openpyxl_script::makeUserBook(file, R"PY(
from openpyxl.styles import Font
log = wb.create_sheet("Log")
log["A1"] = "entry"
log["B1"] = "code"
log["C1"] = "when"
log["A1"].font = Font(bold=True)
log.row_dimensions[4].height = 30
)PY");
         },
         true},
        {"under a column of the user's numbers", QStringLiteral("Prices"),
         [](const QString& file) {
             openpyxl_script::makePricesBook(file, QStringLiteral("Prices"), QStringLiteral("Key"), QStringLiteral("Price"));
         },
         false},
        {"into a Table", QStringLiteral("Items"),
         [](const QString& file) { openpyxl_script::makeTableBook(file, true); }, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString held = path(QStringLiteral("held%1.xlsx").arg(++round));
        const QString streamed = path(QStringLiteral("streamed%1.xlsx").arg(round));
        if (c.make) {
            c.make(held);
            ASSERT_TRUE(QFile::copy(held, streamed));
        }
        const auto bookOf = [&](const QString& file) {
            Workbook book;
            if (c.make)
                book.read(file);
            else
                book.addSheet(c.sheet).appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            return book;
        };
        Workbook holding = bookOf(held);
        for (const Worksheet::Row& r : rows)
            holding.findSheet(c.sheet)->appendRow(r);
        holding.save(held);
        Workbook streaming = bookOf(streamed);
        Worksheet& sheet = *streaming.findSheet(c.sheet);
        const qsizetype heldRows = sheet.rowCount();
        auto source = std::make_shared<GivenRows>(rows);
        sheet.setStreamedRows(source);
        streaming.save(streamed);
        EXPECT_EQ(sheet.streamedRows() != nullptr, c.streams);
        EXPECT_EQ(sheet.rowCount(), c.streams ? heldRows : heldRows + qsizetype(rows.size()));
        EXPECT_GE(source->passes, 1);
        EXPECT_EQ(streaming.writeNotes(), holding.writeNotes());
        EXPECT_EQ(streaming.valuesKeptAsText(), holding.valuesKeptAsText());
        for (const char* entry : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                  "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml", "xl/tables/table1.xml"}) {
            const QString name = QString::fromLatin1(entry);
            EXPECT_EQ(readZipEntry(streamed, name), readZipEntry(held, name)) << entry;
        }
        Workbook back;
        back.read(streamed);
        const Worksheet* written = back.findSheet(c.sheet);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->rowCount(), heldRows + qsizetype(rows.size()));
    }
}

// The file's own rows streamed (each naming its file row, assigned cells
// among them) are compared with the file's and written as the same rows
// held would be, byte for byte: cells changed, rows removed, reordered and
// added, formulas that stay and formulas that give way, Booleans and dates.
// Where rows added are laid out (a column of numbers, a Table) the write
// holds them first.
TEST_F(PackageFiles, TheFilesRowsStreamedAreWrittenAsTheSameRowsHeld)
{
    const QString base = path(QStringLiteral("rows-base.xlsx"));
    {
        Workbook made;
        Worksheet& texts = made.addSheet(QStringLiteral("Texts"));
        texts.appendRow({QStringLiteral("name"), QStringLiteral("flag"), QStringLiteral("shout"), QStringLiteral("note")});
        Worksheet& typed = made.addSheet(QStringLiteral("Typed"));
        typed.appendRow({QStringLiteral("when"), QStringLiteral("price"), QStringLiteral("twice")});
        for (int r = 1; r <= 6; ++r) {
            const QString name = QStringLiteral("n%1").arg(r);
            texts.appendRow({name, r % 2 == 0, Formula{QStringLiteral("A%1&\"!\"").arg(r + 1), name + u'!'},
                             r == 3 ? CellValue() : CellValue(QStringLiteral("note %1").arg(r))});
            typed.appendRow({QDateTime(QDate(2024, 1, r), QTime(8, 30), Qt::UTC), 1.5 * r,
                             Formula{QStringLiteral("B%1*2").arg(r + 1), 3.0 * r}});
        }
        made.write(base);
    }
    using Rows = std::vector<Worksheet::Row>;
    const struct {
        const char* name;
        QString sheet;
        bool table;                   // the file is a Table's (else base)
        std::vector<qint32> sources;  // the file row of each row after the header; -1: added
        std::function<void(Rows&)> edit;
        std::vector<std::pair<qsizetype, qsizetype>> assigned;
        bool streams;
    } cases[] = {
        {"cells changed, rows removed, reordered and added, formulas kept and given way", QStringLiteral("Texts"), false,
         {1, 4, 3, 5, 6, -1, -1},
         [](Rows& rows) {
             rows[1][0] = QStringLiteral("renamed");
             rows[2][1] = false;                                 // a Boolean changed
             rows[2][2] = QStringLiteral("n4!");                 // the stored result, assigned
             rows[3][2] = QStringLiteral("typed over");          // the formula gives way
             rows[4][3] = QStringLiteral("filled");              // a cell the file left empty
             rows[5][2] = Formula{QStringLiteral("A6&\"?\""), QString()};  // a formula of its own
             rows[6] = {QStringLiteral("added"), true, CellValue(), QStringLiteral("12")};
             rows[7] = {QStringLiteral("added too")};
         },
         {{2, 2}, {4, 2}},
         true},
        {"Booleans, dates and numbers updated in place", QStringLiteral("Typed"), false, {1, 2, 3, 4, 5, 6},
         [](Rows& rows) {
             rows[2][0] = QDateTime(QDate(2025, 2, 3), QTime(0, 0), Qt::UTC);
             rows[3][1] = 99.25;
             rows[4][2] = 12.0;  // the formula's stored result, as given
         },
         {{5, 2}},
         true},
        {"rows added under a column of numbers", QStringLiteral("Typed"), false, {1, 2, 3, 4, 5, 6, -1},
         [](Rows& rows) { rows[7] = {QStringLiteral("2024-05-06"), QStringLiteral("7.5")}; }, {}, false},
        {"a Table's rows updated", QStringLiteral("Items"), true, {1, 2, 3, 4, 5},
         [](Rows& rows) { rows[2][0] = QStringLiteral("bee"); }, {}, true},
        {"rows added to a Table", QStringLiteral("Items"), true, {1, 2, 3, 4, 5, -1},
         [](Rows& rows) { rows[6] = {QStringLiteral("f"), 12.0, 2.0}; }, {}, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString held = path(QStringLiteral("rows-held%1.xlsx").arg(++round));
        const QString streamed = path(QStringLiteral("rows-streamed%1.xlsx").arg(round));
        if (c.table)
            openpyxl_script::makeTableBook(held, false);
        else
            ASSERT_TRUE(QFile::copy(base, held));
        ASSERT_TRUE(QFile::copy(held, streamed));
        // The sheet as a session gives it: the header, then each row of the
        // file it names (or a new one), edited.
        const auto rowsOf = [&](const Worksheet& read) {
            Rows rows{read.rows()[0]};
            for (const qint32 from : c.sources)
                rows.push_back(from >= 0 ? read.rows()[size_t(from)] : Worksheet::Row());
            c.edit(rows);
            return rows;
        };
        std::vector<qint32> sources{0};
        sources.insert(sources.end(), c.sources.begin(), c.sources.end());

        Workbook holding;
        holding.read(held);
        {
            Worksheet& sheet = *holding.findSheet(c.sheet);
            sheet.rows() = rowsOf(sheet);
            sheet.setSourceRows(sources);
            sheet.setAssigned(c.assigned);
        }
        holding.save(held);

        Workbook streaming;
        streaming.read(streamed);
        Worksheet& sheet = *streaming.findSheet(c.sheet);
        Rows rows = rowsOf(sheet);
        sheet.rows() = {rows[0]};
        auto source = std::make_shared<GivenRows>(Rows(rows.begin() + 1, rows.end()));
        sheet.setStreamedRows(source);
        sheet.setSourceRows(sources);
        sheet.setAssigned(c.assigned);
        streaming.save(streamed);
        EXPECT_EQ(sheet.streamedRows() != nullptr, c.streams);
        EXPECT_EQ(sheet.rowCount(), c.streams ? 1 : qsizetype(rows.size()));
        EXPECT_EQ(streaming.writeNotes(), holding.writeNotes());
        EXPECT_EQ(streaming.valuesKeptAsText(), holding.valuesKeptAsText());
        EXPECT_EQ(streaming.wroteFormulas(), holding.wroteFormulas());
        for (const char* entry : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml",
                                  "xl/styles.xml", "xl/workbook.xml", "xl/tables/table1.xml"}) {
            const QString name = QString::fromLatin1(entry);
            EXPECT_EQ(readZipEntry(streamed, name), readZipEntry(held, name)) << entry;
        }
    }
}

TEST_F(PackageFiles, AnEmptyTextReadsBackEmptyInBothReaders)
{
    Workbook book;
    Worksheet& sheet = book.addSheet(QStringLiteral("S"));
    sheet.setCell(0, 0, QStringLiteral("before"));
    sheet.setCell(0, 1, QString());
    sheet.setCell(0, 2, QStringLiteral("after"));
    const QString file = path(QStringLiteral("empty.xlsx"));
    book.write(file);
    const openpyxl_reader::Sheet seen = openpyxl_reader::read(file);
    ASSERT_TRUE(seen.ok) << seen.error.toStdString();
    ASSERT_EQ(seen.rows.size(), 1u);
    ASSERT_GE(seen.rows[0].size(), 3u);
    EXPECT_TRUE(seen.rows[0][1].present);
    EXPECT_EQ(seen.rows[0][1].text, QString());
    Workbook back;
    back.read(file);
    EXPECT_EQ(back.sheet(0).cell(0, 1), CellValue(QString()));
}

TEST_F(PackageFiles, AFileTheUserMadeReadOnlyIsRefusedAndLeftAsItIs)
{
    const QString file = path(QStringLiteral("ro.xlsx"));
    Workbook book;
    book.addSheet(QStringLiteral("S")).setCell(0, 0, QStringLiteral("mine"));
    book.write(file);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const QByteArray bytes = fileBytes(file);
    book.sheet(0).setCell(1, 0, QStringLiteral("theirs"));
    const Failure f = raisedFailure([&] { book.write(file); });
    EXPECT_EQ(f.number(), Workbook::kFileError);
    EXPECT_TRUE(f.description().contains(QStringLiteral("read-only"))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
    // Writable again, it is written.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    book.write(file);
    Workbook back;
    back.read(file);
    EXPECT_EQ(back.sheet(0).cell(1, 0), CellValue(QStringLiteral("theirs")));
}

// Shared formulas as a spreadsheet program writes them: the first cell of a
// group holds the text, the others only the group; none has a cached value.
TEST_F(PackageFiles, SharedFormulasReadAsOpenpyxlReadsThem)
{
    const QStringList masters = {
        QStringLiteral("A1*B1"),
        QStringLiteral("$A$1+A1+A$1+$A1"),
        QStringLiteral("SUM(A1:B2)*2"),
        QStringLiteral("SUM(A:A)+SUM(1:1)"),
        QStringLiteral("Other!A1&amp;'My Sheet'!B2"),
        QStringLiteral("&quot;A1 stays&quot;&amp;A1"),
        QStringLiteral("LOG10(A1)+ATAN2(B1,C1)"),
        QStringLiteral("IF(TRUE,A1,B1)"),
        QStringLiteral("AB12+XFB1"),
    };
    QByteArray rows;
    for (int g = 0; g < masters.size(); ++g) {
        const QByteArray r = QByteArray::number(g * 3 + 1);
        rows += "<row r=\"" + r + "\"><c r=\"C" + r + "\"><f t=\"shared\" ref=\"C" + r + ":E" + r + "\" si=\""
                + QByteArray::number(g) + "\">" + masters[g].toUtf8() + "</f></c>";
        // The group's other cells, one row and some columns away.
        rows += "<c r=\"D" + r + "\"><f t=\"shared\" si=\"" + QByteArray::number(g) + "\"/></c>";
        rows += "<c r=\"E" + r + "\"><f t=\"shared\" si=\"" + QByteArray::number(g) + "\"/></c></row>";
        const QByteArray next = QByteArray::number(g * 3 + 2);
        rows += "<row r=\"" + next + "\"><c r=\"D" + next + "\"><f t=\"shared\" si=\"" + QByteArray::number(g)
                + "\"/></c></row>";
    }
    const ZipEntries entries = {
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="F" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
             + rows + "</sheetData></worksheet>"},
    };
    const QString file = path(QStringLiteral("shared.xlsx"));
    ASSERT_TRUE(writeZip(file, entries));
    Workbook book;
    book.read(file);
    const openpyxl_reader::Sheet seen = openpyxl_reader::read(file);
    ASSERT_TRUE(seen.ok) << seen.error.toStdString();
    int compared = 0;
    for (size_t r = 0; r < seen.rows.size(); ++r)
        for (size_t c = 0; c < seen.rows[r].size(); ++c) {
            if (!seen.rows[r][c].present)
                continue;
            // openpyxl reads a formula as its text with the leading "=".
            const CellValue& cell = book.sheet(0).cell(qsizetype(r), qsizetype(c));
            const auto* formula = std::get_if<Formula>(&cell);
            const CellValue ours = formula ? CellValue(u'=' + formula->text) : cell;
            EXPECT_EQ(ours, CellValue(seen.rows[r][c].text)) << "row " << r + 1 << " column " << c + 1;
            ++compared;
        }
    EXPECT_EQ(compared, int(masters.size()) * 4);
}

}  // namespace
