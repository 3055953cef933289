// A sheet part edited over its bytes is the part edited over its text, byte
// for byte: generated parts (rows kept, changed, removed and added, columns
// removed, formulas of every kind, texts of characters of one to four UTF-8
// bytes, every form of declaration, prefixed elements, the elements after
// the cells that follow a cut) edited both ways. And an archive entry is
// read into one buffer of its stated size, whatever size it states.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <malloc.h>
#include <optional>
#include <random>

#include "platform/runtime/Failure.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/ZipBuilder.h"

using namespace wb;

namespace sheetpartedit {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
const QByteArray kXm = "http://schemas.microsoft.com/office/excel/2006/main";

// Texts of characters one, two, three and four bytes long in UTF-8.
const char* const kTexts[] = {"plain", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "\xF0\x9F\x98\x80 smile",
                              "m\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80x"};
const char* const kSheetName = "Sheet \xC3\xA9";

// A generated part and a sheet that names its rows, changed from them.
struct Generated {
    QByteArray part;
    std::vector<CellValue> strings;  // the shared strings its cells index
    bool odd = false;  // styles 5 and 6 then show dates, 3 numbers
};

class PartGenerator {
public:
    // odd: also what spreadsheet programs seldom or never write, which a
    // reader still takes as it stands: rows out of order and twice over,
    // cells in an element after a row (which are that row's), shared
    // formulas whose first cells come before their master, prefixes
    // declared on <sheetData> and used on rows, comments among the rows.
    explicit PartGenerator(unsigned seed, bool odd = false) : rng_(seed), odd_(odd) {}

    // The part, and the sheet (in book) made of its rows with changes.
    Generated make(Workbook& book)
    {
        Generated out;
        out.odd = odd_;
        for (const char* t : kTexts)
            out.strings.emplace_back(QString::fromUtf8(t));
        static const char* const declarations[] = {
            "",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n",
            "<?xml version='1.0' encoding='utf-8'?>\n",
            "<?xml version=\"1.0\"?>",
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
            "\xEF\xBB\xBF",
        };
        const QByteArray p = pick(3) == 0 ? "x:" : "";
        QByteArray& s = out.part;
        s = declarations[pick(std::size(declarations))];
        s += "<" + p + "worksheet " + (p.isEmpty() ? "xmlns" : "xmlns:x") + "=\"" + kMain + "\" xmlns:r=\"" + kRel + "\""
             + (odd_ ? " xmlns:x14ac=\"" + kX14 + "\"" : "") + ">";
        s += "<" + p + "sheetPr codeName=\"" + text() + "\"/>";
        const int rows = 6 + pick(20);
        if (pick(4) != 0)
            s += "<" + p + "dimension ref=\"A1:F" + QByteArray::number(rows) + "\"/>";
        s += "<" + p + "sheetViews><" + p + "sheetView workbookViewId=\"0\"/></" + p + "sheetViews>";
        if (pick(2) == 0)
            s += "<" + p + "cols><" + p + "col min=\"1\" max=\"2\" width=\"9.5\" style=\"1\" customWidth=\"1\"/><" + p
                 + "col min=\"4\" max=\"6\" style=\"2\"/></" + p + "cols>";
        s += "<" + p + "sheetData" + (odd_ && pick(2) == 0 ? " xmlns:q=\"urn:q\"" : "") + ">";
        const bool qDeclared = s.endsWith("\"urn:q\">");
        std::vector<QByteArray> rowTexts;  // the rows' elements, in the part's order
        std::vector<std::vector<CellValue>> fileRows;
        int row = 0;
        bool sharedOpen = false;
        for (int n = 0; n < rows; ++n) {
            const bool gap = n > 0 && pick(6) == 0;  // a row the part leaves out
            row += gap ? 2 : 1;
            // A row without its number follows the one before.
            const bool bare = n > 0 && !gap && pick(8) == 0;
            if (size_t(row) > fileRows.size())
                fileRows.resize(size_t(row));
            std::vector<CellValue>& values = fileRows[size_t(row) - 1];
            const QByteArray r = QByteArray::number(row);
            static const char* const rowAttributes[] = {"", " spans=\"1:6\"", " ht=\"20\" customHeight=\"1\"",
                                                        " s=\"3\" customFormat=\"1\""};
            rowTexts.emplace_back();
            QByteArray& s = rowTexts.back();
            s += "<" + p + "row" + (bare ? QByteArray() : " r=\"" + r + "\"") + rowAttributes[pick(std::size(rowAttributes))];
            if (odd_ && pick(3) == 0)
                s += " x14ac:dyDescent=\"0.25\"";
            if (qDeclared && pick(3) == 0)
                s += " q:spans=\"1:2\"";
            s += ">";
            int lastColumn = -1;
            std::vector<qsizetype> cellStarts;  // in s
            for (int c = 0; c < 6; ++c) {
                if (pick(5) < 2)
                    continue;
                cellStarts.push_back(s.size());
                const QByteArray ref = QByteArray(1, char('A' + c)) + r;
                // A cell without its reference follows the one before.
                const bool follows = lastColumn == c - 1 && pick(6) == 0;
                lastColumn = c;
                const QByteArray open = "<" + p + "c" + (follows ? QByteArray() : " r=\"" + ref + "\"");
                const QByteArray close = "</" + p + "c>";
                const auto v = [&](const QByteArray& text) { return "<" + p + "v>" + text + "</" + p + "v>"; };
                const auto f = [&](const QByteArray& attributes, const QByteArray& text) {
                    return text.isEmpty() ? "<" + p + "f" + attributes + "/>" : "<" + p + "f" + attributes + ">" + text + "</" + p + "f>";
                };
                if (values.size() < size_t(c) + 1)
                    values.resize(size_t(c) + 1);
                CellValue& value = values[size_t(c)];
                if (c == 5) {
                    // A shared formula down the last column.
                    if (!sharedOpen) {
                        sharedOpen = true;
                        s += open + ">" + f(" t=\"shared\" ref=\"F" + r + ":F" + QByteArray::number(rows + 5) + "\" si=\"0\"", "A" + r + "+1") + v("1") + close;
                    } else {
                        s += open + ">" + f(" t=\"shared\" si=\"0\"", {}) + v("2") + close;
                    }
                    value = 2.0;
                    continue;
                }
                if (odd_ && pick(12) == 0) {
                    // A shared formula whose master comes later, if at all.
                    s += open + ">" + f(" t=\"shared\" si=\"7\"", pick(3) == 0 ? "C" + r + "*3" : QByteArray()) + v("3")
                         + close;
                    value = 3.0;
                    continue;
                }
                switch (pick(9)) {
                case 0:
                    // A number, in a style that shows dates now and then.
                    s += open + (odd_ && pick(2) == 0 ? (pick(2) == 0 ? " s=\"5\"" : " s=\"6\"") : "") + "><" + p
                         + "v>12.5</" + p + "v>" + close;
                    value = 12.5;
                    break;
                case 1: {
                    const int k = pick(std::size(kTexts));
                    s += open + " t=\"s\">" + v(QByteArray::number(k)) + close;
                    value = out.strings[size_t(k)];
                    break;
                }
                case 2: {
                    const QByteArray t = text();
                    s += open + " t=\"inlineStr\"><" + p + "is><" + p + "t>" + t + "</" + p + "t></" + p + "is>" + close;
                    value = QString::fromUtf8(t);
                    break;
                }
                case 3: {
                    const QByteArray t = text();
                    s += open + " t=\"str\">" + f({}, "\"" + t + "\"&amp;\"x\"") + v(t + "x") + close;
                    value = QString::fromUtf8(t + "x");
                    break;
                }
                case 4:
                    s += open + ">" + f({}, "A" + r + "*2+'" + QByteArray(kSheetName) + "'!B1") + v("25") + close;
                    value = 25.0;
                    break;
                case 5:
                    s += open + " s=\"3\"/>";
                    break;
                case 6:
                    s += open + " t=\"b\">" + v("1") + close;
                    value = true;
                    break;
                case 7:
                    // An array formula over this cell and the one below.
                    s += open + ">" + f(" t=\"array\" ref=\"" + ref + ":" + QByteArray(1, char('A' + c))
                                            + QByteArray::number(row + 1) + "\"",
                                        "B" + r + ":B" + QByteArray::number(row + 1) + "*2")
                         + v("4") + close;
                    value = 4.0;
                    break;
                default:
                    s += open + " t=\"e\">" + v("#N/A") + close;
                    value = QStringLiteral("#N/A");
                }
            }
            if (odd_ && cellStarts.size() > 1 && pick(6) == 0) {
                // The row's cells from its last to its first.
                QByteArray reversed = s.left(cellStarts.front());
                cellStarts.push_back(s.size());
                for (size_t k = cellStarts.size() - 1; k > 0; --k)
                    reversed += s.mid(cellStarts[k - 1], cellStarts[k] - cellStarts[k - 1]);
                s = reversed;
            }
            s += "</" + p + "row>";
            if (odd_ && pick(8) == 0)
                s += "<" + p + "extra><" + p + "c r=\"F" + r + "\"><" + p + "v>9</" + p + "v></" + p + "c></" + p + "extra>";
            if (odd_ && pick(10) == 0)
                s += "<!-- <" + p + "row r=\"" + r + "\"> --><?keep it?>";
            if (odd_ && pick(10) == 0)
                rowTexts.push_back(rowTexts.back());  // the same row again
        }
        // Now and then two rows change places.
        for (size_t k = 1; odd_ && k < rowTexts.size(); ++k)
            if (pick(6) == 0)
                std::swap(rowTexts[k - 1], rowTexts[k]);
        for (const QByteArray& text : rowTexts)
            s += text;
        // Rows of formats only, below the last with values.
        for (int k = pick(3); k > 0; --k)
            s += "<" + p + "row r=\"" + QByteArray::number(rows + 3 + k) + "\" s=\"4\" customFormat=\"1\"/>";
        s += "</" + p + "sheetData>";
        const QByteArray last = QByteArray::number(rows);
        const QByteArray blank = pick(2) == 0 ? "\r\n\t" : "";
        if (pick(3) != 0)
            s += blank + "<" + p + "autoFilter ref=\"A1:E" + last + "\"/>";
        if (pick(3) != 0)
            s += blank + "<" + p + "mergeCells count=\"2\"><" + p + "mergeCell ref=\"A2:B3\"/><" + p + "mergeCell ref=\"C" + last
                 + ":D" + last + "\"/></" + p + "mergeCells>";
        if (pick(3) != 0)
            s += blank + "<" + p + "conditionalFormatting sqref=\"A2:A" + last + " C4\"><" + p
                 + "cfRule type=\"expression\" priority=\"1\"><" + p + "formula>$A2&gt;\"" + text() + "\"</" + p
                 + "formula></" + p + "cfRule></" + p + "conditionalFormatting>";
        if (pick(3) != 0)
            s += blank + "<" + p + "dataValidations count=\"2\"><" + p + "dataValidation type=\"list\" sqref=\"B2:B" + last
                 + "\"><" + p + "formula1>\"" + text() + "," + text() + "\"</" + p + "formula1></" + p + "dataValidation><"
                 + p + "dataValidation type=\"whole\" sqref=\"E3\"><" + p + "formula1>$A$3</" + p + "formula1></" + p
                 + "dataValidation></" + p + "dataValidations>";
        if (pick(3) != 0)
            s += blank + "<" + p + "hyperlinks><" + p + "hyperlink ref=\"C3\" location=\"'" + QByteArray(kSheetName) + "'!A"
                 + QByteArray::number(2 + pick(rows)) + "\" display=\"" + text() + "\"/><" + p
                 + "hyperlink ref=\"D4\" r:id=\"rId1\"/></" + p + "hyperlinks>";
        s += blank + "<" + p + "pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
        if (pick(3) == 0)
            s += "<" + p + "extLst><" + p + "ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"" + kX14
                 + "\"><x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm=\"" + kXm
                 + "\"><x14:cfRule type=\"expression\" priority=\"2\" id=\"{0}\"><xm:f>$A3&gt;\"" + text()
                 + "\"</xm:f></x14:cfRule><xm:sqref>A3:A" + last + "</xm:sqref></x14:conditionalFormatting>"
                 + "</x14:conditionalFormattings></" + p + "ext><" + p + "ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\" xmlns:x14=\""
                 + kX14 + "\"><x14:dataValidations count=\"1\" xmlns:xm=\"" + kXm
                 + "\"><x14:dataValidation type=\"list\"><x14:formula1><xm:f>'" + QByteArray(kSheetName) + "'!$A$2:$A$"
                 + last + "</xm:f></x14:formula1><xm:sqref>C2:C" + last + "</xm:sqref></x14:dataValidation>"
                 + "</x14:dataValidations></" + p + "ext></" + p + "extLst>";
        s += "</" + p + "worksheet>";

        // The sheet: the file's rows, kept, changed, removed, with rows
        // added among and after them; a column removed now and then.
        Worksheet& sheet = book.addSheet(QString::fromUtf8(kSheetName));
        std::vector<qint32> sources;
        const bool columnCut = pick(4) == 0;
        if (columnCut)
            sheet.setColumnMap({0, -1});
        const auto added = [&] {
            sheet.appendRow({changed(), changed()});
            sources.push_back(-1);
        };
        for (size_t k = 0; k < fileRows.size(); ++k) {
            const int op = pick(10);
            if (op == 0)
                continue;  // removed
            if (op == 1)
                added();
            std::vector<CellValue> values = fileRows[k];
            if (columnCut && values.size() > 1)
                values.erase(values.begin() + 1);
            if (op == 2 && !values.empty())
                values[size_t(pick(int(values.size())))] = changed();
            sheet.appendRow(std::move(values));
            sources.push_back(qint32(k));
        }
        for (int k = pick(4); k > 0; --k)
            added();
        sheet.setSourceRows(std::move(sources));
        return out;
    }

private:
    int pick(size_t n) { return int(rng_() % n); }
    QByteArray text() { return kTexts[pick(std::size(kTexts))]; }
    CellValue changed()
    {
        switch (pick(5)) {
        case 0:
            return double(pick(1000)) / 4;
        case 1:
            return QString::fromUtf8(text()) + QStringLiteral(" \U0001F600");
        case 2:
            return QDateTime(QDate(2024, 2, 29), QTime(12, 30), Qt::UTC);
        case 3:
            return Formula{QStringLiteral("SUM(A1:A3)&\"") + QString::fromUtf8(text()) + u'"', QString()};
        default:
            return false;
        }
    }

    std::mt19937 rng_;
    bool odd_;
};

// What an edit gives: the part written, everything it says, or its failure.
struct EditResult {
    QByteArray part;
    QStringList notes;
    std::vector<qint32> rowMap;
    qsizetype removedRows = 0;
    QString unmovable;
    QString failure;
    // What changesOf told over the same reading.
    std::vector<std::pair<qsizetype, qsizetype>> written;
    std::vector<qsizetype> rows;
    QStringList formulas;
    bool operator==(const EditResult&) const = default;
};

// whole: the part read whole (parseWhole), else a row at a time (parse);
// streamed: over its bytes streamed from an archive that holds it, read
// again from there as the edit comes to its rows.
EditResult editOf(const Worksheet& sheet, const Generated& g, bool overBytes, const QString& folder, bool whole = false,
                  bool streamed = false)
{
    const QString part = QStringLiteral("xl/worksheets/sheet1.xml"), path = QStringLiteral("book.xlsx");
    QHash<QString, qsizetype> indexes;
    SheetPartWriter::Context context;
    context.stringIndex = [&](const QString& text) {
        if (!indexes.contains(text))
            indexes.insert(text, indexes.size());
        return indexes.value(text);
    };
    context.dateStyle = [] { return 7; };
    context.sheetNames = {sheet.name()};
    context.tables = {{0, 0, 4, 2}};
    context.partFolder = folder;
    if (g.odd)
        context.styleKind = [](qsizetype style) -> std::optional<XlsxReader::FormatKind> {
            if (style == 5 || style == 6)
                return XlsxReader::FormatKind::Date;
            if (style == 3)
                return XlsxReader::FormatKind::Number;
            return std::nullopt;
        };
    EditResult out;
    std::optional<parts::Archive> base;
    try {
        SheetPartWriter::Edited edit;
        std::shared_ptr<const SheetPartWriter::Parsed> parsed;
        if (streamed) {
            const QString file = folder + QStringLiteral("/streamed.xlsx");
            if (!writeZip(file, {{part, g.part}})) {
                out.failure = QStringLiteral("no archive");
                return out;
            }
            base.emplace(file);
            parts::PartText doc;
            parsed = SheetPartWriter::parse(*base, part, &doc);
            if (!parsed) {
                out.failure = QStringLiteral("read as text");
                return out;
            }
            edit = SheetPartWriter::edited(sheet, doc, *parsed, part, path, context, out.notes);
        } else if (overBytes) {
            const parts::PartText doc = parts::PartText::utf8(g.part);
            parsed = whole ? SheetPartWriter::parseWhole(doc, part, path) : SheetPartWriter::parse(doc, part, path);
            edit = SheetPartWriter::edited(sheet, doc, *parsed, part, path, context, out.notes);
        } else if (whole) {
            const parts::PartText doc(QString::fromUtf8(g.part));
            parsed = SheetPartWriter::parseWhole(doc, part, path);
            edit = SheetPartWriter::edited(sheet, doc, *parsed, part, path, context, out.notes);
        } else {
            // The text road as a part that is no plain UTF-8 takes it.
            const QString doc = QString::fromUtf8(g.part);
            parsed = SheetPartWriter::parse(parts::PartText(doc), part, path);
            edit = SheetPartWriter::edited(sheet, doc, part, path, context, out.notes);
        }
        out.part = edit.part.bytes(path);
        out.rowMap = edit.rowMap;
        out.removedRows = edit.removedRows;
        out.unmovable = edit.unmovable;
        const auto sharedString = [&](qsizetype k) -> std::optional<QString> {
            if (k < 0 || k >= qsizetype(g.strings.size()))
                return std::nullopt;
            return std::get<QString>(g.strings[size_t(k)]);
        };
        const SheetPartWriter::Changes changes = SheetPartWriter::changesOf(sheet, *parsed, part, path, sharedString, false);
        out.written = changes.written;
        out.rows = changes.rows;
        for (const SheetPartWriter::Changes::Kept& k : changes.formulas)
            out.formulas << QStringLiteral("%1,%2:%3%4").arg(k.row).arg(k.column).arg(k.text).arg(k.member ? "*" : "");
    } catch (const Failure& f) {
        out.failure = f.description();
        if (base)
            out.failure.replace(base->path(), path);
    }
    return out;
}

TEST(SheetPartEdit, APartEditedOverItsBytesIsThePartEditedOverItsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int cut = 0, withNotes = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        Workbook book;
        PartGenerator generator(seed);
        const Generated g = generator.make(book);
        const Worksheet& sheet = book.sheet(0);
        const EditResult text = editOf(sheet, g, false, dir.path());
        ASSERT_TRUE(text.failure.isEmpty()) << text.failure.toStdString() << "\n" << g.part.toStdString();
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(streamed ? "streamed from the archive" : "held");
            const EditResult bytes = editOf(sheet, g, true, dir.path(), false, streamed);
            ASSERT_EQ(bytes.part.toStdString(), text.part.toStdString()) << "edited from\n" << g.part.toStdString();
            EXPECT_TRUE(bytes == text) << bytes.failure.toStdString() << "\n" << bytes.notes.join(u'\n').toStdString()
                                       << "\nbut over the text:\n" << text.notes.join(u'\n').toStdString();
        }
        cut += text.rowMap.empty() ? 0 : 1;
        withNotes += text.notes.isEmpty() ? 0 : 1;
    }
    // The generated parts take the edit's roads: rows that move (the
    // elements after the cells edited as they follow), and notes said.
    EXPECT_GT(cut, 50);
    EXPECT_GT(withNotes, 50);
}

// A part read a row at a time (parse: where each row lies, its cells read
// again as a pass comes to it) is edited as the part read whole
// (parseWhole, every cell held), over its bytes (held, or streamed from
// its archive, where rows out of order send a pass back) and over its
// text: the same part, notes, row moves and changes, or the same refusal,
// on generated parts that take the odd roads a reader takes too.
TEST(SheetPartEdit, APartReadARowAtATimeIsEditedAsThePartReadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int edited = 0, cut = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        Workbook book;
        PartGenerator generator(seed, true);
        const Generated g = generator.make(book);
        const Worksheet& sheet = book.sheet(0);
        for (const bool overBytes : {true, false}) {
            SCOPED_TRACE(overBytes ? "over its bytes" : "over its text");
            const EditResult whole = editOf(sheet, g, overBytes, dir.path(), true);
            for (const bool streamed : overBytes ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                SCOPED_TRACE(streamed ? "streamed from the archive" : "held");
                const EditResult rows = editOf(sheet, g, overBytes, dir.path(), false, streamed);
                ASSERT_EQ(rows.part.toStdString(), whole.part.toStdString()) << "edited from\n" << g.part.toStdString();
                EXPECT_TRUE(rows == whole) << rows.failure.toStdString() << "\n" << rows.notes.join(u'\n').toStdString()
                                           << "\nbut read whole:\n" << whole.failure.toStdString() << "\n"
                                           << whole.notes.join(u'\n').toStdString() << "\nfrom\n"
                                           << g.part.toStdString();
            }
            edited += whole.failure.isEmpty() ? 1 : 0;
            cut += whole.rowMap.empty() ? 0 : 1;
        }
    }
    // Most parts are edited, many with rows that move.
    EXPECT_GT(edited, 300);
    EXPECT_GT(cut, 100);
}

// Rows added to a part whose rows hold no values are rows changed whole,
// each where it is written, whichever way the part is read.
TEST(SheetPartEdit, RowsAddedToAPartWithoutValuesAreChangedWhole)
{
    const QString part = QStringLiteral("xl/worksheets/sheet1.xml"), path = QStringLiteral("book.xlsx");
    const QByteArray open = "<worksheet xmlns=\"" + kMain + "\">", close = "</worksheet>";
    const struct {
        const char* what;
        QByteArray part;
    } cases[] = {
        {"empty", open + "<sheetData/>" + close},
        {"a row of formats", open + "<sheetData><row r=\"3\" s=\"1\" customFormat=\"1\"/></sheetData>" + close},
        {"a styled blank", open + "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"/></row></sheetData>" + close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook book;
        Worksheet& sheet = book.addSheet(QStringLiteral("S"));
        sheet.appendRow({1.5});
        sheet.appendRow({2.5});
        sheet.setSourceRows({-1, -1});
        const parts::PartText doc = parts::PartText::utf8(c.part);
        for (const bool whole : {false, true}) {
            const auto parsed = whole ? SheetPartWriter::parseWhole(doc, part, path) : SheetPartWriter::parse(doc, part, path);
            const SheetPartWriter::Changes changes = SheetPartWriter::changesOf(sheet, *parsed, part, path, {}, false);
            EXPECT_EQ(changes.rows, (std::vector<qsizetype>{0, 1})) << (whole ? "read whole" : "a row at a time");
        }
    }
}

// Whether a part streamed a chunk at a time reads as plain UTF-8 is what
// its bytes whole say (readsAsUtf8), wherever the chunks end: inside a
// character, a byte-order mark or the declaration.
TEST(PartBytes, AStreamedPartReadsAsUtf8AsItsBytesDoWhereverItsChunksEnd)
{
    const QByteArray body = "<a>caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80</a>";
    const QByteArray cases[] = {
        body,
        "\xEF\xBB\xBF" + body,
        "\xEF\xBB\xBF\xEF\xBB\xBF" + body,  // a second mark is text
        "\xEF\xBB",                          // a mark cut short
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
        "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?>" + body,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" encoding=\"UTF-16\"?>" + body,
        "<?xml version=\"1.0\"",  // a declaration that never ends
        "<?xm",
        "<a>caf\xE9</a>",                  // a Latin-1 byte
        "<a>\xC3</a>",                     // a lead without its byte
        "<a>\xE4\xB8</a>",                 // a character cut short
        body + "\xF0\x9F\x98",             // ... at the end
        "<a>\xC0\xAF</a>",                 // an overlong '/'
        "<a>\xED\xA0\x80</a>",             // a surrogate
        "<a>\x80</a>",                     // a byte that follows none
        "<a>\xF8\x88\x80\x80\x80</a>",     // a five-byte form
        "",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        const bool whole = parts::readsAsUtf8(bytes);
        for (qsizetype first = 0; first <= bytes.size(); ++first)
            for (qsizetype second = first; second <= std::min(bytes.size(), first + 4); ++second) {
                parts::Utf8Check check;
                check.add(QByteArrayView(bytes).first(first));
                check.add(QByteArrayView(bytes).sliced(first, second - first));
                check.add(QByteArrayView(bytes).sliced(second));
                ASSERT_EQ(check.finish(), whole) << "in chunks ending at " << first << " and " << second;
            }
    }
}

// The offset in file of the stored bytes of its entry name.
qsizetype entryDataAt(const QByteArray& zip, const QByteArray& name)
{
    const auto word = [&](qsizetype at) {
        return qsizetype(quint8(zip[at])) | qsizetype(quint8(zip[at + 1])) << 8;
    };
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        if (zip.mid(at + 30, word(at + 26)) == name)
            return at + 30 + word(at + 26) + word(at + 28);
    return -1;
}

// A part streamed from its archive is read again as the edit comes to its
// rows: bytes changed under the open archive since it was read, stored or
// deflated, fail the edit (and every pass over its rows) as a part that
// cannot be read, never an edit of other bytes than those decided on, and
// the part says it failed so (the write then fails rather than write the
// sheet anew). The same part unchanged is edited.
TEST(SheetPartEdit, APartChangedSinceItWasStreamedFailsItsEdit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString part = QStringLiteral("xl/worksheets/sheet1.xml");
    constexpr int kRows = 20'000;
    QByteArray doc = "<worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1\"/><sheetData>";
    // Values that compress little, so the entry's data is long either way.
    std::mt19937 rng(7);
    std::vector<double> values;
    for (int r = 1; r <= kRows; ++r) {
        values.push_back(double(rng() % 1'000'000'000));
        doc += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
               + QByteArray::number(values.back(), 'g', 17) + "</v></c></row>";
    }
    doc += "</sheetData></worksheet>";
    const struct {
        const char* what;
        bool stored, changed;
    } cases[] = {{"stored, unchanged", true, false},
                 {"deflated, unchanged", false, false},
                 {"stored, a byte of a row changed", true, true},
                 {"deflated, a byte of its data changed", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("changed.xlsx"));
        ASSERT_TRUE(writeZipEntries(file, {ZipEntrySpec{.name = part, .data = doc, .stored = c.stored}}));
        const parts::Archive base(file);
        parts::PartText text;
        const std::shared_ptr<const SheetPartWriter::Parsed> parsed = SheetPartWriter::parse(base, part, &text);
        ASSERT_NE(parsed, nullptr);
        if (c.changed) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const QByteArray zip = f.readAll();
            const qsizetype data = entryDataAt(zip, part.toUtf8());
            ASSERT_GT(data, 0);
            const qsizetype at = (data + zip.indexOf("PK\x01\x02")) / 2;  // amid the entry's data
            ASSERT_TRUE(f.seek(at));
            ASSERT_TRUE(f.putChar(char(zip[at] ^ 0x04)));
        }
        Workbook book;
        Worksheet& sheet = book.addSheet(QStringLiteral("S"));
        for (const double v : values)
            sheet.appendRow({v});
        sheet.appendRow({QStringLiteral("added")});
        sheet.setRowsAsRead();
        SheetPartWriter::Context context;
        context.stringIndex = [](const QString&) { return qsizetype(0); };
        context.sheetNames = {sheet.name()};
        context.partFolder = dir.path();
        const auto failureOf = [&](const std::function<void()>& pass) -> QString {
            try {
                pass();
            } catch (const Failure& f) {
                return f.description();
            }
            return {};
        };
        QStringList notes;
        const QString edit = failureOf([&] { SheetPartWriter::edited(sheet, text, *parsed, part, file, context, notes); });
        const QString changes = failureOf([&] { SheetPartWriter::changesOf(sheet, *parsed, part, file, {}, false); });
        EXPECT_EQ(text.readAgainFailed(), c.changed);
        for (const QString& failure : {edit, changes}) {
            if (!c.changed) {
                EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
                continue;
            }
            EXPECT_TRUE(failure.contains(QStringLiteral("the part %1 ").arg(part))) << failure.toStdString();
            EXPECT_FALSE(failure.contains(QLatin1StringView("well-formed"))) << failure.toStdString();
        }
    }
}

// A zip file of one deflated entry whose stated uncompressed size (in its
// local header and in the central directory) is said to be `stated`, and
// its compressed size `compressed` where that is not 0.
QByteArray zipStating(const QString& path, const QByteArray& data, quint32 stated, quint32 compressed = 0)
{
    if (!writeZip(path, {{QStringLiteral("p.xml"), data}}))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray zip = f.readAll();
    f.close();
    const auto put = [&](qsizetype at, quint32 value) {
        for (int k = 0; k < 4; ++k)
            zip[at + k] = char((value >> (8 * k)) & 0xFF);
    };
    if (!zip.startsWith("PK\x03\x04"))
        return {};
    put(22, stated);
    const qsizetype central = zip.indexOf("PK\x01\x02");
    if (central < 0)
        return {};
    put(central + 24, stated);
    if (compressed != 0) {
        put(18, compressed);
        put(central + 20, compressed);
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(zip) != zip.size())
        return {};
    return zip;
}

// The size an entry states is outside input: within the entry's bound it
// sizes the one buffer the entry is read into, and a size that lies is
// still read as the bytes are, each byte counted against the bound.
TEST(ArchiveEntry, AnEntryIsReadIntoOneBufferOfItsSizeWhateverSizeItStates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray part = "<a>" + QByteArray(300'000, 'x') + "</a>";
    // Over the entry's bound (64 MiB, as it compresses at over a hundred
    // to one), and stated small.
    const QByteArray bomb = "<a>" + QByteArray(Workbook::kMaxEntryBytes, ' ') + "</a>";
    const struct {
        const char* what;
        const QByteArray& data;
        qint64 stated;
        const char* refusal;  // nullptr: read whole
        quint32 compressed = 0;  // the compressed size stated, where not 0
    } cases[] = {
        {"as it is", part, part.size(), nullptr},
        {"stated smaller", part, 1000, nullptr},
        {"stated larger, within the bound", part, 50'000'000, nullptr},
        {"stated past the bound", part, Workbook::kMaxEntryBytes + 1, "larger than 64 MiB"},
        {"past the bound, stated small", bomb, 1000, "larger than 64 MiB"},
        // A compressed size past the file's own would bound the entry at a
        // hundred times it: the file's size bounds it, and the 4 GB stated
        // is refused before any of it is set aside.
        {"stated 4 GB, compressed 2 GB in a file of a few kB", part, 0xF000'0000ll, "larger than 64 MiB", 0x7FFF'FFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("entry.zip"));
        ASSERT_FALSE(zipStating(file, c.data, quint32(c.stated), c.compressed).isEmpty());
        const parts::Archive zip(file);
        try {
            const QByteArray read = zip.entry(QStringLiteral("p.xml"));
            EXPECT_EQ(c.refusal, nullptr) << "read " << read.size() << " bytes";
            EXPECT_TRUE(read == c.data);
            EXPECT_EQ(read.capacity(), read.size());
        } catch (const Failure& f) {
            ASSERT_NE(c.refusal, nullptr) << f.description().toStdString();
            EXPECT_TRUE(f.description().contains(QLatin1StringView(c.refusal))) << f.description().toStdString();
        }
    }
}

// Every byte read counts against the archive's budget, so an entry read
// over and over is refused once it has cost more than the budget; a pass
// that reads an edited part again (a write reads it a few times: its rows
// copied through from the archive, never held) counts against the entry's
// own bound only, so a part within the limits is never refused for being
// read again, and the budget is left for the reads that count.
TEST(ArchiveEntry, AnEntryReadAgainCostsTheBudgetNothingWhereAReadCountsEachTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("again.zip"));
    // 60 MB that compress to little: the budget is near its floor (256 MiB).
    QByteArray part = "<a>";
    part += QByteArray("<r/>").repeated(15 * 1024 * 1024);
    part += "</a>";
    ASSERT_TRUE(writeZip(file, {{QStringLiteral("p.xml"), part}}));
    const auto drained = [&](const parts::Archive& zip, bool again) -> QString {
        const std::unique_ptr<QIODevice> stream = zip.stream(QStringLiteral("p.xml"), again);
        qint64 n = 0;
        char buffer[1 << 16];
        for (qint64 got; (got = stream->read(buffer, sizeof buffer)) > 0;)
            n += got;
        const QString refusal = parts::refusalOf(stream.get());
        return !refusal.isEmpty() ? refusal : n == qint64(part.size()) ? QString() : QStringLiteral("short");
    };
    const struct {
        const char* what;
        bool again;
        int reads;
        bool refused;  // the last read
    } cases[] = {{"read again, eight times over", true, 8, false}, {"read, eight times over", false, 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const parts::Archive zip(file);
        for (int k = 0; k < c.reads - 1; ++k)
            if (!drained(zip, c.again).isEmpty())
                break;
        const QString last = drained(zip, c.again);
        EXPECT_EQ(!last.isEmpty(), c.refused) << last.toStdString();
        if (c.refused) {
            EXPECT_TRUE(last.contains(QLatin1StringView("it is refused"))) << last.toStdString();
        } else {
            EXPECT_TRUE(drained(zip, false).isEmpty()) << "the budget was spent by the reads again";
        }
    }
}

// What reading the entry of the zip file adds to the process at its
// highest, in kB: measured in a child process of its own.
qint64 entryPeakKb(const QString& file)
{
    return testsupport::inChild([&] {
        const parts::Archive zip(file);
        malloc_trim(0);
        const qint64 before = testsupport::statusKb("VmRSS:");
        if (!testsupport::resetPeakResident())
            return qint64(-1);
        const QByteArray read = zip.entry(QStringLiteral("p.xml"));
        return read.isEmpty() ? qint64(-1) : testsupport::statusKb("VmHWM:") - before;
    });
}

// An entry grown as it is read holds its bytes twice over while it moves to
// a larger buffer: read into one buffer of its stated size, at n bytes and
// four times as many, it grows the process by its own growth alone.
TEST(ArchiveEntry, ALongEntryCostsItsBytesOnceAtFourTimesTheBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qsizetype kBytes = 10 * 1024 * 1024;
    qint64 peakKb[2];
    for (int scale : {1, 4}) {
        const QString file = dir.filePath(QStringLiteral("long%1.zip").arg(scale));
        QByteArray part = "<a>";
        while (part.size() < kBytes * scale)
            part += "<r>a row of the part</r>";
        part += "</a>";
        ASSERT_TRUE(writeZip(file, {{QStringLiteral("p.xml"), part}}));
        peakKb[scale / 4] = entryPeakKb(file);
        ASSERT_GT(peakKb[scale / 4], 0) << "the child could not measure its read";
    }
    const qint64 partGrewKb = 3 * kBytes / 1024;
    const qint64 readGrewKb = peakKb[1] - peakKb[0];
    std::printf("reading %lld kB then %lld kB of part took %lld kB then %lld kB\n",
                static_cast<long long>(kBytes / 1024), static_cast<long long>(4 * kBytes / 1024),
                static_cast<long long>(peakKb[0]), static_cast<long long>(peakKb[1]));
    // Grown by doubling, the part moves from half its size and more and is
    // held twice over at its end: half as much again and more.
    EXPECT_LT(readGrewKb * 4, partGrewKb * 5) << "the part grew by " << partGrewKb << " kB";
}

}  // namespace sheetpartedit
