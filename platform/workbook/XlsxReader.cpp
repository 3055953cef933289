#include "platform/workbook/XlsxReader.h"

#include <QBuffer>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/Failure.h"
#include "platform/runtime/HexValue.h"
#include "platform/workbook/XlsxParts.h"

namespace wb {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    parts::failRead(path, reason);
}

using parts::Archive;
using parts::Xml;
using parts::relationships;
using parts::targetOfType;
using parts::CellPlaces;

// Whether a character of a number format code that formats (outside quoted
// text, escapes and bracketed sections) meets test.
template <typename Test>
bool anyFormatting(const QString& code, Test test)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            while (++i < code.size() && code[i] != u'"') {
            }
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            while (++i < code.size() && code[i] != u']') {
            }
        } else if (test(c.toLower().unicode())) {
            return true;
        }
    }
    return false;
}

// The built-in formats that show a date or a time, and of those the ones
// that show only a time of day or a duration (h:mm AM/PM, h:mm:ss AM/PM,
// h:mm, h:mm:ss, mm:ss, [h]:mm:ss, mmss.0, and the East Asian ones of
// hours and minutes).
bool isBuiltInDateOrTime(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}
bool isBuiltInTime(int id)
{
    return (id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56;
}

// What the date and time tokens of a format code show, in one pass: a date
// when a year (y), a day (d) or a month (m, mm not next to an hour or a
// second, or three m or more) formats anywhere; a time when only hours,
// minutes, seconds, AM/PM, A/P or an elapsed count ([h], [mm], [ss]) do.
// Quoted text, escaped characters (\x, _x, *x) and other bracketed parts
// (colours, conditions, locales) format nothing. An m or mm is a minute
// when the token before it in its section is an hour or the token after it
// a second ("h:mm", "mm:ss", "[h]:mm"); sections (;) are read alike.
struct DateTokens {
    bool date = false, time = false;
};
DateTokens dateTokensOf(const QString& code)
{
    DateTokens found;
    const qsizetype n = code.size();
    char16_t previous = 0;  // the last token's letter in this section: h, m, s, y, d or 0
    qsizetype pendingMinute = -1;  // an m or mm waiting for its next token, by its letter's place
    const auto token = [&](char16_t letter) {
        if (pendingMinute >= 0) {
            // A month unless an hour came before it or a second follows.
            if (letter != u's')
                found.date = true;
            else
                found.time = true;
            pendingMinute = -1;
        }
        previous = letter;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = code[i].toLower().unicode();
        if (c == u'"') {
            while (++i < n && code[i] != u'"') {
            }
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype open = i;
            while (++i < n && code[i] != u']') {
            }
            const QString inside = code.mid(open + 1, i - open - 1).toLower();
            const char16_t first = inside.isEmpty() ? 0 : inside[0].unicode();
            if ((first == u'h' || first == u'm' || first == u's') && inside.count(QChar(first)) == inside.size()) {
                found.time = true;
                token(first == u'm' ? u'h' : first);  // [mm] is minutes, as an hour before it makes them
            }
        } else if (c == u';') {
            token(0);
            previous = 0;
        } else if (c == u'a' && QStringView(code).mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
            found.time = true;
            i += 4;
        } else if (c == u'a' && QStringView(code).mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
            found.time = true;
            i += 2;
        } else if (c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm') {
            qsizetype run = 1;
            while (i + 1 < n && code[i + 1].toLower() == QChar(c)) {
                ++i;
                ++run;
            }
            if (c == u'm') {
                const bool afterHour = previous == u'h';
                token(0);
                if (run >= 3) {
                    found.date = true;
                } else if (afterHour) {
                    found.time = true;
                } else {
                    pendingMinute = i;
                }
                previous = u'm';
            } else {
                token(c);
                if (c == u'y' || c == u'd')
                    found.date = true;
                else
                    found.time = true;
            }
        }
    }
    token(0);
    return found;
}

// True for a number format of digits of its own (not General, not text):
// the built-in ones for numbers, percentages, fractions, scientific and
// accounting, or a format code with a digit placeholder (0 # ?) where it
// formats. Dates and times come first (XlsxReader::formatKind).
bool isNumberFormat(int id, const QString& code)
{
    if ((id >= 1 && id <= 4) || (id >= 9 && id <= 13) || (id >= 37 && id <= 40) || id == 48)
        return true;
    return anyFormatting(code, [](char16_t l) { return l == u'0' || l == u'#' || l == u'?'; });
}

// For each cell style (index of <xf> in <cellXfs>): what its numbers show as.
std::vector<XlsxReader::FormatKind> styleKinds(const Archive& zip, const QString& part)
{
    std::vector<XlsxReader::FormatKind> styles;
    if (part.isEmpty())
        return styles;
    const QByteArray data = zip.entry(part);
    if (data.isNull())
        return styles;
    std::map<int, QString> custom;
    Xml xml(data, part, zip.path());
    bool inCellXfs = false;
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("numFmt"))) {
            custom[xml.attribute(QLatin1StringView("numFmtId")).toInt()] = xml.attribute(QLatin1StringView("formatCode"));
        } else if (xml.isStart(QLatin1StringView("cellXfs"))) {
            inCellXfs = true;
        } else if (xml.isEnd(QLatin1StringView("cellXfs"))) {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStart(QLatin1StringView("xf"))) {
            const int id = xml.attribute(QLatin1StringView("numFmtId")).toInt();
            const auto it = custom.find(id);
            const QString code = it == custom.end() ? QString() : it->second;
            styles.push_back(XlsxReader::formatKind(id, code));
        }
    }
    return styles;
}

// For each cell style: does it show a date?
std::vector<bool> dateStyles(const Archive& zip, const QString& part)
{
    std::vector<bool> dates;
    for (const XlsxReader::FormatKind k : styleKinds(zip, part))
        dates.push_back(k == XlsxReader::FormatKind::Date || k == XlsxReader::FormatKind::Time);
    return dates;
}

// "B12" -> column 1 (0-based) and row 12 (1-based; 0 when the reference has
// no digits). False for anything else, or beyond Excel's limits.
bool parseReference(const QString& ref, qsizetype* column, qsizetype* row)
{
    qsizetype i = 0;
    qsizetype col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > Workbook::kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    qsizetype r = 0;
    for (qsizetype j = i; j < ref.size(); ++j) {
        if (!ref[j].isDigit() || ref[j].unicode() >= 128)
            return false;
        r = r * 10 + (ref[j].unicode() - u'0');
        if (r > Workbook::kMaxRows)
            return false;
    }
    *column = col - 1;
    *row = r;
    return true;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A character that continues a name or a number: a reference is only a
// reference where none of these touch it.
bool continuesName(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'_' || c == u'.' || c == u'\\' || c.unicode() >= 128;
}

// Column letters at text[at..], at most three; their count.
qsizetype lettersAt(const QString& text, qsizetype at)
{
    qsizetype n = 0;
    while (at + n < text.size() && isAsciiLetter(text[at + n]) && n < 4)
        ++n;
    return n <= 3 ? n : 0;
}

qsizetype digitsAt(const QString& text, qsizetype at)
{
    qsizetype n = 0;
    while (at + n < text.size() && isAsciiDigit(text[at + n]))
        ++n;
    return n;
}

// One end of a reference shifted by delta; "" when it leaves the sheet.
QString shiftedColumn(const QString& letters, bool absolute, qsizetype delta)
{
    if (absolute)
        return u'$' + letters;
    qsizetype index = 0;
    for (QChar c : letters)
        index = index * 26 + (c.toUpper().unicode() - u'A' + 1);
    index = index - 1 + delta;
    if (index < 0 || index >= Workbook::kMaxColumns)
        return {};
    QString out;
    for (qsizetype n = index + 1; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return out;
}

QString shiftedRow(const QString& digits, bool absolute, qsizetype delta)
{
    if (absolute)
        return u'$' + digits;
    bool ok = false;
    const qlonglong row = digits.toLongLong(&ok) + delta;
    if (!ok || row < 1 || row > Workbook::kMaxRows)
        return {};
    return QString::number(row);
}

// A shared formula as the cell delta rows and columns away from its first
// cell holds it: relative references (cells, whole columns A:C, whole rows
// 1:3) move, $-anchored parts, texts in quotes, quoted sheet names and
// bracketed parts stay. A reference moved off the sheet becomes #REF!. One
// pass over the text.
QString translateFormula(const QString& text, qsizetype rows, qsizetype columns)
{
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto quoted = [&](QChar close) {
        // Copies a quoted run from its opening mark to its closing one
        // (a doubled mark stands for itself).
        out += text[i++];
        while (i < n) {
            const QChar c = text[i++];
            out += c;
            if (c == close) {
                if (i < n && text[i] == close) {
                    out += text[i++];
                    continue;
                }
                return;
            }
        }
    };
    // A whole-column (A:C) or whole-row (1:3) range: its first end is the
    // `length` characters at `at` ('$'-anchored when firstAbs), its ':' is at
    // `colon`; countAt counts an end and shift moves one by delta. Copied
    // moved, and true, when a second end of that kind follows with no name
    // character after it; false, with nothing copied, otherwise.
    const auto wholeRange = [&](qsizetype at, qsizetype length, bool firstAbs, qsizetype colon,
                                qsizetype (*countAt)(const QString&, qsizetype),
                                QString (*shift)(const QString&, bool, qsizetype), qsizetype delta) {
        qsizetype q = colon + 1;
        const bool secondAbs = q < n && text[q] == u'$';
        if (secondAbs)
            ++q;
        const qsizetype length2 = countAt(text, q);
        const qsizetype end = q + length2;
        if (length2 <= 0 || (end < n && continuesName(text[end])))
            return false;
        const QString a = shift(text.mid(at, length), firstAbs, delta);
        const QString b = shift(text.mid(q, length2), secondAbs, delta);
        out += a.isEmpty() || b.isEmpty() ? QStringLiteral("#REF!") : a + u':' + b;
        i = end;
        return true;
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            quoted(c);
            continue;
        }
        if (c == u'[') {
            const qsizetype close = text.indexOf(u']', i);
            const qsizetype end = close < 0 ? n : close + 1;
            out += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        // Operators, separators and blanks stand alone; a name or a number
        // starts only where no name character touches it.
        if ((!continuesName(c) && c != u'$') || (i > 0 && continuesName(text[i - 1]))) {
            out += c;
            ++i;
            continue;
        }
        // A cell (A1, $A$1), a column range (A:C) or a row range (1:3) here?
        qsizetype at = i;
        const bool colAbs = at < n && text[at] == u'$';
        if (colAbs)
            ++at;
        const qsizetype letters = lettersAt(text, at);
        if (letters > 0) {
            const QString col = text.mid(at, letters);
            qsizetype p = at + letters;
            const bool rowAbs = p < n && text[p] == u'$';
            const qsizetype digits = digitsAt(text, rowAbs ? p + 1 : p);
            if (digits > 0) {
                const qsizetype end = (rowAbs ? p + 1 : p) + digits;
                if (end >= n || (!continuesName(text[end]) && text[end] != u'(' && text[end] != u'!')) {
                    const QString newCol = shiftedColumn(col, colAbs, columns);
                    const QString newRow = shiftedRow(text.mid(rowAbs ? p + 1 : p, digits), rowAbs, rows);
                    out += newCol.isEmpty() || newRow.isEmpty() ? QStringLiteral("#REF!") : newCol + newRow;
                    i = end;
                    continue;
                }
            } else if (!rowAbs && p < n && text[p] == u':'
                       && wholeRange(at, letters, colAbs, p, lettersAt, shiftedColumn, columns)) {
                continue;
            }
        } else {
            const qsizetype digits = digitsAt(text, at);
            const qsizetype p = at + digits;
            if (digits > 0 && p < n && text[p] == u':' && wholeRange(at, digits, colAbs, p, digitsAt, shiftedRow, rows))
                continue;
        }
        // Anything else up to the end of its name or number stays as it is.
        qsizetype end = i + 1;
        while (end < n && continuesName(text[end]))
            ++end;
        out += QStringView(text).mid(i, end - i);
        i = end;
    }
    return out;
}

// A workbook's shared strings, parsed from their part as far as the cells
// read so far need them (readAll: every one, as a read of the whole file
// takes them), one item after another as XlsxReader::sharedStrings parses
// them.
class SharedStrings {
public:
    // part: empty when the workbook has none. A part listed but missing
    // holds none, as XlsxReader::sharedStrings takes a null part.
    SharedStrings(const Archive& zip, const QString& part)
    {
        if (!part.isEmpty())
            stream_ = zip.stream(part);
        if (stream_)
            xml_.emplace(stream_.get(), part, zip.path());
    }
    void readAll()
    {
        while (readOne()) {
        }
    }
    // The string at index, read on as far as it; null past the table's end.
    const QString* find(qlonglong index)
    {
        while (index >= qlonglong(strings_.size()) && readOne()) {
        }
        return index >= 0 && index < qlonglong(strings_.size()) ? &strings_[size_t(index)] : nullptr;
    }
    // Reads the rest of the part's bytes unparsed: they count against the
    // archive's bounds as a read of the whole table counts them, but what
    // they hold is not looked at (a read of the whole table refuses what is
    // wrong with it).
    void skipRest()
    {
        if (xml_)
            xml_->drain();
        xml_.reset();
        stream_.reset();
    }

private:
    // Parses the next item; false at the end of the part.
    bool readOne()
    {
        if (!xml_)
            return false;
        while (xml_->next()) {
            if (xml_->isStart(QLatin1StringView("si"))) {
                strings_.push_back(xml_->richText(QLatin1StringView("si")));
                return true;
            }
        }
        // A part that cannot be read to its end (a checksum found wrong
        // there) is refused, however well its XML ended.
        xml_->drain();
        xml_.reset();
        stream_.reset();
        return false;
    }

    std::vector<QString> strings_;
    std::unique_ptr<QIODevice> stream_;
    std::optional<Xml> xml_;  // over stream_, while there is more to parse
};

// Where a read of a sheet part places the cells it finds: into a sheet held
// whole, or into one row at a time (RowCells). The reader's budget counts
// the slots the cells take in the rows so far.
class CellTarget {
public:
    virtual ~CellTarget() = default;
    // The rows so far: up to the last one that holds a cell.
    virtual qsizetype rowCount() const = 0;
    // The cells of a row below rowCount, skipped ones included.
    virtual qsizetype rowSize(qsizetype row) const = 0;
    virtual void set(qsizetype row, qsizetype column, CellValue cell) = 0;
    // Whether the cells of row are wanted with their values: if not, a cell
    // is only placed (with no value) where a read of its value would place
    // one, which costs no decoding; a value that cannot be read is then not
    // found either.
    virtual bool decodes(qsizetype) const { return true; }
};

class SheetCells : public CellTarget {
public:
    explicit SheetCells(Worksheet& sheet) : sheet_(sheet) {}
    qsizetype rowCount() const override { return sheet_.rowCount(); }
    qsizetype rowSize(qsizetype row) const override { return qsizetype(sheet_.rows()[size_t(row)].size()); }
    void set(qsizetype row, qsizetype column, CellValue cell) override { sheet_.setCell(row, column, std::move(cell)); }

private:
    Worksheet& sheet_;
};

// A row placed after a later one: only a sheet held whole places it.
struct RowsOutOfOrder {};

// Holds the row being read and gives it on (each) once a cell of a later
// row comes or the part ends (finish): the rows that hold a cell, in order,
// each as a sheet held whole holds it. A cell of an earlier row throws
// RowsOutOfOrder.
class RowCells : public CellTarget {
public:
    // Rows from decodedRows on are given measured: their cells hold no value.
    explicit RowCells(const XlsxReader::EachRow& each, qsizetype decodedRows = Workbook::kMaxRows)
        : each_(each), decodedRows_(decodedRows)
    {
    }
    bool decodes(qsizetype row) const override { return row < decodedRows_; }
    qsizetype rowCount() const override { return current_ + 1; }
    qsizetype rowSize(qsizetype row) const override
    {
        if (row != current_)
            throw RowsOutOfOrder{};
        return qsizetype(row_.size());
    }
    void set(qsizetype row, qsizetype column, CellValue cell) override
    {
        if (row < 0 || column < 0)
            return;
        if (row < current_)
            throw RowsOutOfOrder{};
        if (row > current_) {
            finish();
            current_ = row;
        }
        if (column >= qsizetype(row_.size()))
            row_.resize(size_t(column) + 1);
        row_[size_t(column)] = std::move(cell);
    }
    // Gives the row held, if any.
    void finish()
    {
        if (row_.empty())
            return;
        each_(current_, row_);
        row_.clear();
    }

private:
    const XlsxReader::EachRow& each_;
    qsizetype decodedRows_;
    qsizetype current_ = -1;
    Worksheet::Row row_;
};

class SheetReader {
public:
    SheetReader(const Archive& zip, SharedStrings& strings, const std::vector<bool>& dates, bool date1904,
                qint64& cellBudget)
        : zip_(zip), strings_(strings), dates_(dates), date1904_(date1904), cells_(cellBudget)
    {
    }

    // What is left of the budgets, to read a sheet again as it was read.
    struct Budgets {
        qint64 cells, formulaUnits;
    };
    Budgets budgets() const { return {cells_, formulaUnits_}; }
    void restore(const Budgets& b)
    {
        cells_ = b.cells;
        formulaUnits_ = b.formulaUnits;
    }

    void read(const QString& part, const QString& name, CellTarget& sheet)
    {
        sheetName_ = name;
        spend(1);  // the sheet itself, so that countless empty sheets are bounded too
        // Read as it is parsed: a sheet of every row the format allows is
        // never held whole.
        const std::unique_ptr<QIODevice> data = zip_.stream(part);
        if (!data)
            fail(zip_.path(), QStringLiteral("the part %1 of the worksheet %2 is missing.").arg(part, name));
        part_ = part;
        sharedFormulas_.clear();
        Xml xml(data.get(), part, zip_.path());
        bool inData = false;
        qsizetype row = -1;     // 0-based index of the current row
        qsizetype column = -1;  // 0-based index of the last cell read in it
        CellPlaces places;
        QString dataNamespace;  // of <sheetData>: its rows and cells are in it
        while (xml.next()) {
            if (inData && (xml.isStart(QLatin1StringView("row")) || xml.isStart(QLatin1StringView("c")))
                && xml.reader().namespaceUri() != dataNamespace)
                fail(zip_.path(), QStringLiteral("the worksheet %1 holds a %2 outside its cell data's namespace (the "
                                                 "part %3 is damaged: other programs read none of those cells).")
                                      .arg(name, xml.reader().qualifiedName().toString(), part));
            if (xml.isStart(QLatin1StringView("sheetData"))) {
                inData = true;
                dataNamespace = xml.reader().namespaceUri().toString();
            } else if (xml.isEnd(QLatin1StringView("sheetData"))) {
                inData = false;
            } else if (inData && xml.isStart(QLatin1StringView("row"))) {
                const QString r = xml.attribute(QLatin1StringView("r"));
                if (!r.isEmpty()) {
                    bool ok = false;
                    const qlonglong n = r.toLongLong(&ok);
                    if (!ok || n < 1 || n > Workbook::kMaxRows)
                        beyondLimits(QStringLiteral("row ") + r);
                }
                row = places.row(r);
                if (row >= Workbook::kMaxRows)
                    beyondLimits(QStringLiteral("row ") + QString::number(row + 1));
                column = -1;
            } else if (inData && xml.isStart(QLatin1StringView("c"))) {
                const QString ref = xml.attribute(QLatin1StringView("r"));
                if (!ref.isEmpty()) {
                    qsizetype refRow = 0;
                    if (!parseReference(ref, &column, &refRow))
                        beyondLimits(QStringLiteral("cell ") + ref);
                    if (row < 0 && refRow > 0)
                        row = refRow - 1;
                }
                column = places.cell(ref);
                if (column >= Workbook::kMaxColumns)
                    beyondLimits(QStringLiteral("column ") + QString::number(column + 1));
                readCell(xml, sheet, qMax<qsizetype>(row, 0), column);
            }
        }
    }

private:
    void spend(qint64 count)
    {
        cells_ -= count;
        if (cells_ < 0)
            fail(zip_.path(), QStringLiteral("it has more than %1 cells; it is refused.").arg(Workbook::kMaxCells));
    }
    [[noreturn]] void beyondLimits(const QString& what) const
    {
        fail(zip_.path(), QStringLiteral("the worksheet %1 refers to %2, beyond the %3 rows and %4 columns of a worksheet.")
                              .arg(sheetName_, what)
                              .arg(Workbook::kMaxRows)
                              .arg(Workbook::kMaxColumns));
    }
    [[noreturn]] void badCell(qsizetype row, qsizetype column, const QString& what) const
    {
        fail(zip_.path(), QStringLiteral("the cell in row %1, column %2 of the worksheet %3 %4.")
                              .arg(row + 1)
                              .arg(column + 1)
                              .arg(sheetName_, what));
    }

    void readCell(Xml& xml, CellTarget& sheet, qsizetype row, qsizetype column)
    {
        const bool decode = sheet.decodes(row);
        const QString type = xml.attribute(QLatin1StringView("t"));
        const QString style = decode ? xml.attribute(QLatin1StringView("s")) : QString();
        QString value;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        QString formula;
        const SharedFormula* sharedOf = nullptr;
        while (xml.next()) {
            if (xml.isEnd(QLatin1StringView("c")))
                break;
            if (xml.isStart(QLatin1StringView("v"))) {
                value = xml.text();
                hasValue = true;
            } else if (xml.isStart(QLatin1StringView("is"))) {
                if (decode)
                    inlineText = xml.richText(QLatin1StringView("is"));
                else
                    xml.skip();
                hasInline = true;
            } else if (xml.isStart(QLatin1StringView("f"))) {
                const bool shared = xml.attribute(QLatin1StringView("t")) == u"shared";
                const QString group = xml.attribute(QLatin1StringView("si"));
                formula = xml.text();
                // As other readers do: the group's first formula with a text
                // is its master; every later cell of the group holds the
                // master moved to it, whatever text it has itself.
                if (shared && !group.isEmpty()) {
                    const auto master = sharedFormulas_.constFind(group);
                    if (master != sharedFormulas_.cend()) {
                        formula.clear();
                        sharedOf = &*master;
                    } else if (!formula.isEmpty()) {
                        sharedFormulas_.insert(group, SharedFormula{formula, row, column});
                    }
                }
            } else if (xml.isStart(QLatin1StringView("extLst"))) {
                xml.skip();
            }
        }
        // A formula another program wrote without a result (an empty or
        // missing <v>) is held as a formula without a result, which readers
        // see as empty; a cached result is read as the cell's value.
        if (sharedOf && type != u"str" && type != u"inlineStr" && value.trimmed().isEmpty()) {
            formula = translateFormula(sharedOf->text, row - sharedOf->row, column - sharedOf->column);
            spendFormula(formula.size());
        }
        if (!formula.isEmpty() && type != u"str" && type != u"inlineStr" && value.trimmed().isEmpty()) {
            placeCell(sheet, row, column, decode ? formulaWithoutResult(formula) : CellValue());
            return;
        }
        if (!decode) {
            // Where the reads of values below place a cell (or refuse one).
            if (type == u"inlineStr" ? hasInline || hasValue : hasValue || type == u"str")
                placeCell(sheet, row, column, CellValue());
            return;
        }
        CellValue cell;
        if (type == u"inlineStr") {
            if (hasInline)
                cell = inlineText;
            else if (hasValue)
                cell = XlsxReader::decodeEscapes(value);
        } else if (!hasValue && type == u"str") {
            cell = QString();  // a string-result formula whose cached value is empty
        } else if (!hasValue) {
            return;  // a styled blank
        } else if (type == u"s") {
            bool ok = false;
            const qlonglong i = value.trimmed().toLongLong(&ok);
            const QString* text = ok ? strings_.find(i) : nullptr;
            if (!text)
                badCell(row, column, QStringLiteral("refers to shared string %1, which does not exist").arg(value));
            cell = *text;
        } else if (type == u"str") {
            cell = XlsxReader::decodeEscapes(value);
        } else if (type == u"b") {
            const QString v = value.trimmed();
            if (v == u"1" || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
                cell = true;
            else if (v == u"0" || v.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
                cell = false;
            else
                badCell(row, column, QStringLiteral("holds \"%1\", which is no boolean").arg(value));
        } else if (type == u"e") {
            cell = value;  // the error's text, e.g. #N/A
        } else if (type == u"d") {
            const QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                badCell(row, column, QStringLiteral("holds \"%1\", which is no ISO 8601 date").arg(value));
            cell = QDateTime(dt.date(), dt.time(), Qt::UTC);
        } else if (type.isEmpty() || type == u"n") {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok)
                badCell(row, column, QStringLiteral("holds \"%1\", which is no number").arg(value));
            bool isDate = false;
            if (!style.isEmpty()) {
                const qlonglong s = style.toLongLong(&ok);
                isDate = ok && s >= 0 && s < qlonglong(dates_.size()) && dates_[size_t(s)];
            }
            if (isDate) {
                const QDateTime dt = Workbook::fromSerial(number, date1904_);
                if (dt.isValid())
                    cell = dt;
                else
                    cell = number;
            } else {
                cell = number;
            }
        } else {
            badCell(row, column, QStringLiteral("has the unknown type \"%1\"").arg(type));
        }
        if (std::holds_alternative<std::monostate>(cell))
            return;
        placeCell(sheet, row, column, std::move(cell));
    }

    void placeCell(CellTarget& sheet, qsizetype row, qsizetype column, CellValue cell)
    {
        // The budget counts the slots a cell makes the sheet allocate: the
        // empty rows skipped before its own (a cell in the last row of an
        // empty sheet costs a million rows) and the cells up to it in its
        // row, skipped ones included.
        const qsizetype rows = sheet.rowCount();
        const qsizetype before = row < rows ? sheet.rowSize(row) : 0;
        if (row > rows)
            spend(row - rows);
        if (column >= before)
            spend(column + 1 - before);
        sheet.set(row, column, std::move(cell));
    }

    // What the formulas a shared one gives its cells may hold together: a
    // long master over a million cells is not a million copies of it.
    void spendFormula(qint64 units)
    {
        formulaUnits_ -= units;
        if (formulaUnits_ < 0)
            fail(zip_.path(), QStringLiteral("its shared formulas make more than %1 MiB of formula text; it is refused.")
                                  .arg(Workbook::kMaxReadBytes / (1024 * 1024)));
    }

    struct SharedFormula {
        QString text;
        qsizetype row, column;
    };
    QHash<QString, SharedFormula> sharedFormulas_;  // of the sheet being read, by group
    qint64 formulaUnits_ = Workbook::kMaxReadBytes;

    const Archive& zip_;
    SharedStrings& strings_;
    const std::vector<bool>& dates_;
    bool date1904_;
    qint64& cells_;  // what is left of the workbook's cell budget
    QString part_;
    QString sheetName_;
};

}  // namespace

std::vector<QString> XlsxReader::sharedStrings(const QByteArray& data, const QString& part, const QString& path)
{
    std::vector<QString> strings;
    if (data.isNull())
        return strings;
    // Streamed over the bytes: the reader decodes a chunk at a time rather
    // than hold the table's text beside its bytes.
    QBuffer stream;
    stream.setData(data);
    stream.open(QIODevice::ReadOnly);
    Xml xml(&stream, part, path);
    while (xml.next())
        if (xml.isStart(QLatin1StringView("si")))
            strings.push_back(xml.richText(QLatin1StringView("si")));
    return strings;
}

QString XlsxReader::movedFormula(const QString& text, qsizetype rows, qsizetype columns)
{
    return translateFormula(text, rows, columns);
}

std::vector<XlsxReader::FormatKind> XlsxReader::formatKinds(const parts::Archive& zip)
{
    QString workbookPart = targetOfType(relationships(zip, QString()), QLatin1StringView("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    return styleKinds(zip, targetOfType(relationships(zip, workbookPart), QLatin1StringView("/styles")));
}

XlsxReader::FormatKind XlsxReader::formatKind(int id, const QString& code)
{
    const DateTokens tokens = dateTokensOf(code);
    if (tokens.date)
        return FormatKind::Date;
    if (tokens.time)
        return FormatKind::Time;
    if (isBuiltInDateOrTime(id))
        return isBuiltInTime(id) ? FormatKind::Time : FormatKind::Date;
    return isNumberFormat(id, code) ? FormatKind::Number : FormatKind::None;
}

QString XlsxReader::decodeEscapes(const QString& text)
{
    if (!text.contains(QStringLiteral("_x"), Qt::CaseInsensitive))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'_' && i + 6 < n && (text[i + 1] == u'x' || text[i + 1] == u'X') && text[i + 6] == u'_') {
            const int a = rt::hexValue(text[i + 2]), b = rt::hexValue(text[i + 3]),
                      c = rt::hexValue(text[i + 4]), d = rt::hexValue(text[i + 5]);
            if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
                out += QChar(char16_t((a << 12) | (b << 8) | (c << 4) | d));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

namespace {

// What reading a workbook's sheets takes from its other parts: the
// worksheets to read (part, sheet name) in workbook order, the shared
// strings (all read, or as far as the cells read need them), which cell
// styles show dates, and the date system.
struct BookParts {
    std::vector<std::pair<QString, QString>> sheets;
    std::unique_ptr<SharedStrings> strings;
    std::vector<bool> dates;
    bool date1904 = false;
};

BookParts bookParts(const Archive& zip, bool allStrings)
{
    const QString& path = zip.path();
    QString workbookPart = targetOfType(relationships(zip, QString()), QLatin1StringView("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    const QByteArray data = zip.entry(workbookPart);
    if (data.isNull())
        fail(path, QStringLiteral("it has no workbook part (%1); it is not an .xlsx workbook.").arg(workbookPart));

    BookParts book;
    struct SheetEntry {
        QString name;
        QString id;
    };
    std::vector<SheetEntry> entries;
    {
        Xml xml(data, workbookPart, path);
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("workbookPr"))) {
                const QString v = xml.attribute(QLatin1StringView("date1904"));
                book.date1904 = v == u"1" || v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.isStart(QLatin1StringView("sheet"))) {
                entries.push_back({xml.attribute(QLatin1StringView("name")), xml.attribute(QLatin1StringView("id"))});
            }
        }
    }
    const auto rels = relationships(zip, workbookPart);
    book.strings = std::make_unique<SharedStrings>(zip, targetOfType(rels, QLatin1StringView("/sharedStrings")));
    if (allStrings)
        book.strings->readAll();
    book.dates = dateStyles(zip, targetOfType(rels, QLatin1StringView("/styles")));
    // Each worksheet part is read for one sheet only: a part listed under
    // many sheets would multiply the work without adding content.
    std::map<QString, QString> sheetOfPart;  // case-folded part name -> sheet name
    for (const SheetEntry& e : entries) {
        const auto it = rels.find(e.id);
        if (it == rels.end())
            fail(path, QStringLiteral("the worksheet %1 has no part.").arg(e.name));
        // Chart sheets, dialog sheets and macro sheets hold no cells.
        if (!it->second.type.endsWith(QLatin1StringView("/worksheet")))
            continue;
        const auto [at, added] = sheetOfPart.emplace(it->second.target.toCaseFolded(), e.name);
        if (!added)
            fail(path, QStringLiteral("the worksheets %1 and %2 share the part %3; it is refused.")
                           .arg(at->second, e.name, it->second.target));
        book.sheets.emplace_back(it->second.target, e.name);
    }
    return book;
}

}  // namespace

Workbook XlsxReader::read(const QString& path)
{
    return read(path, nullptr);
}

Workbook XlsxReader::read(const QString& path, std::vector<QString>* firstRowsOnly)
{
    const Archive zip(path);
    // The first rows need the shared strings only as far as they use them.
    const BookParts parts = bookParts(zip, !firstRowsOnly);
    Workbook book;
    book.date1904_ = parts.date1904;
    qint64 budget = Workbook::kMaxCells;
    SheetReader reader(zip, *parts.strings, parts.dates, parts.date1904, budget);
    bool listed = false;  // a sheet's rows after its first are left to readRows
    for (const auto& [part, name] : parts.sheets) {
        Worksheet& sheet = book.appendSheet(name);
        if (!firstRowsOnly) {
            SheetCells cells(sheet);
            reader.read(part, name, cells);
            continue;
        }
        // Each row is read as the whole read places it and let go; the
        // first is kept, widened to the widest row. The rows after it are
        // only measured: their values are read when they are asked for
        // (readRows), which refuses what is wrong with them.
        const SheetReader::Budgets before = reader.budgets();
        Worksheet::Row first;
        size_t width = 0;
        bool more = false;  // a row after the first holds a cell
        const EachRow keepFirst = [&](qsizetype index, const Worksheet::Row& row) {
            if (index == 0)
                first = row;
            more = more || index > 0;
            width = std::max(width, row.size());
        };
        try {
            RowCells rows(keepFirst, 1);
            reader.read(part, name, rows);
            rows.finish();
        } catch (const RowsOutOfOrder&) {
            // Only the sheet held whole places an earlier row's cells.
            reader.restore(before);
            SheetCells cells(sheet);
            reader.read(part, name, cells);
            continue;
        }
        if (width > 0) {
            first.resize(width);
            sheet.rows().push_back(std::move(first));
        }
        if (more) {
            firstRowsOnly->push_back(name);
            listed = true;
        }
    }
    // The rest of the strings are read when the rows are (readRows), and
    // their bytes count against the archive's budget here as a whole read
    // counts them; with no rows left to read they are read here.
    if (firstRowsOnly && listed)
        parts.strings->skipRest();
    else if (firstRowsOnly)
        parts.strings->readAll();
    return book;
}

bool XlsxReader::readRows(const QString& path, const QString& sheet, const EachRow& each)
{
    const Archive zip(path);
    const BookParts parts = bookParts(zip, true);
    for (const auto& [part, name] : parts.sheets) {
        if (name.compare(sheet, Qt::CaseInsensitive) != 0)
            continue;
        qint64 budget = Workbook::kMaxCells;
        SheetReader reader(zip, *parts.strings, parts.dates, parts.date1904, budget);
        try {
            RowCells rows(each);
            reader.read(part, name, rows);
            rows.finish();
        } catch (const RowsOutOfOrder&) {
            return false;
        }
        return true;
    }
    fail(path, QStringLiteral("it has no worksheet %1.").arg(sheet));
}

}  // namespace wb
