#include "platform/workbook/ColumnKind.h"

#include <charconv>
#include <cmath>

#include "platform/workbook/ColumnName.h"

namespace wb {

std::optional<double> ColumnKind::plainNumber(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    // One pass over [begin, end): sign, mantissa, exponent; every step
    // moves i forward or ends the reading.
    qsizetype i = begin;
    if (i < end && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype digitsFrom = i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < end && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;
    // No digit may be lost: a leading zero (a code, "007"), or more
    // significant digits than a number keeps (an ID, "9007199254740993").
    {
        qsizetype k = digitsFrom;
        if (k + 1 < end && text[k] == u'0' && text[k + 1] >= u'0' && text[k + 1] <= u'9')
            return std::nullopt;
        qsizetype first = -1, last = -1, significant = 0;
        for (; k < end && text[k] != u'e' && text[k] != u'E'; ++k) {
            if (text[k] == u'.')
                continue;
            if (first < 0 && text[k] == u'0')
                continue;
            if (first < 0)
                first = k;
            if (text[k] != u'0')
                last = k;
        }
        if (first >= 0)
            for (qsizetype d = first; d <= last; ++d)
                significant += text[d] == u'.' ? 0 : 1;
        if (significant > kMaxDigits)
            return std::nullopt;
    }
    // Only ASCII is left between digitsFrom and end; from_chars takes no '+'.
    QByteArray ascii;
    ascii.reserve(end - begin);
    if (text[begin] == u'-')
        ascii += '-';
    for (qsizetype k = digitsFrom; k < end; ++k)
        ascii += char(text[k].unicode());
    double value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (ec != std::errc() || ptr != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value;  // no negative zero
}

std::optional<QDateTime> ColumnKind::isoDate(QStringView text)
{
    // yyyy-mm-dd, and perhaps a time of day hh:mm or hh:mm:ss after a blank or T.
    const auto digitsAt = [&](qsizetype at, qsizetype count) {
        if (at + count > text.size())
            return -1;
        int value = 0;
        for (qsizetype k = at; k < at + count; ++k) {
            if (text[k] < u'0' || text[k] > u'9')
                return -1;
            value = value * 10 + (text[k].unicode() - u'0');
        }
        return value;
    };
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const QDate date(digitsAt(0, 4), digitsAt(5, 2), digitsAt(8, 2));
    if (!date.isValid() || date.year() < 1900)
        return std::nullopt;
    QTime time(0, 0);
    if (text.size() > 10) {
        if ((text[10] != u' ' && text[10] != u'T') || text[13] != u':' || (text.size() == 19 && text[16] != u':'))
            return std::nullopt;
        time = QTime(digitsAt(11, 2), digitsAt(14, 2), text.size() == 19 ? digitsAt(17, 2) : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

namespace {

enum class Kind { Empty, Number, Date, Other, NumberAsText };

Kind kindOf(const CellValue& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return Kind::Empty;
    if (std::holds_alternative<double>(v))
        return Kind::Number;
    if (std::holds_alternative<QDateTime>(v))
        return Kind::Date;
    if (const auto* f = std::get_if<Formula>(&v)) {
        if (hasNoResult(*f))
            return Kind::Empty;
        return std::holds_alternative<double>(f->cached) ? Kind::Number : Kind::Other;
    }
    if (const auto* t = std::get_if<QString>(&v)) {
        if (t->isEmpty())
            return Kind::Empty;
        // A number kept as text in the user's cells says the column is text.
        return ColumnKind::plainNumber(*t) ? Kind::NumberAsText : Kind::Other;
    }
    return Kind::Other;
}

}  // namespace

bool ColumnKind::takesAddedAsGiven(const Worksheet& sheet, const std::vector<XlsxReader::FormatKind>& formats)
{
    for (const XlsxReader::FormatKind f : formats)
        if (f == XlsxReader::FormatKind::Number || f == XlsxReader::FormatKind::Date || f == XlsxReader::FormatKind::Time)
            return false;
    // The rows held and those streamed, in one pass.
    bool given = true;
    sheet.forEachRow([&](qsizetype r, const Worksheet::Row& row, qsizetype source) {
        if (!given || r < 1 || source < 0)
            return;
        for (const CellValue& v : row) {
            const Kind k = kindOf(v);
            if (k == Kind::Number || k == Kind::Date)
                given = false;
        }
    });
    return given;
}

ColumnKind::Plan ColumnKind::plan(const Worksheet& sheet, const ColumnFormats& columnFormats)
{
    Plan out;
    if (!sheet.namesSourceRows())
        return out;
    // The user's cells: what each column holds. Other texts among them (a
    // note, a code an earlier write kept as text) leave its kind as it is,
    // so every write into the column takes the same kind.
    std::vector<char> numbers, dates, textual;
    bool anyAdded = false;
    size_t width = 0;  // of the rows added
    for (qsizetype r = 1; r < sheet.rowCount(); ++r) {
        if (sheet.sourceRow(r) < 0) {
            anyAdded = true;
            width = std::max(width, sheet.rows()[size_t(r)].size());
            continue;
        }
        const Worksheet::Row& row = sheet.rows()[size_t(r)];
        if (row.size() > numbers.size()) {
            numbers.resize(row.size(), 0);
            dates.resize(row.size(), 0);
            textual.resize(row.size(), 0);
        }
        for (size_t c = 0; c < row.size(); ++c) {
            const Kind k = kindOf(row[c]);
            if (k == Kind::Number)
                numbers[c] = 1;
            else if (k == Kind::Date)
                dates[c] = 1;
            else if (k == Kind::NumberAsText)
                textual[c] = 1;
        }
    }
    if (!anyAdded)
        return out;
    if (width > numbers.size()) {
        numbers.resize(width, 0);
        dates.resize(width, 0);
        textual.resize(width, 0);
    }
    // The columns where the user keeps no number and no date (left empty,
    // or holding only texts: a note, a value an earlier write left as text)
    // take their number format's kind, read only when one of them has a
    // text added: a column formatted whole keeps its kind for every value.
    if (columnFormats) {
        bool asked = false;
        for (qsizetype r = 1; r < sheet.rowCount() && !asked; ++r) {
            if (sheet.sourceRow(r) >= 0)
                continue;
            const Worksheet::Row& row = sheet.rows()[size_t(r)];
            for (size_t c = 0; c < row.size() && !asked; ++c) {
                const auto* text = std::get_if<QString>(&row[c]);
                asked = !numbers[c] && !dates[c] && !textual[c] && text && !text->isEmpty();
            }
        }
        if (asked) {
            const std::vector<XlsxReader::FormatKind> formats = columnFormats();
            for (size_t c = 0; c < numbers.size() && c < formats.size(); ++c) {
                if (numbers[c] || dates[c] || textual[c])
                    continue;
                numbers[c] = formats[c] == XlsxReader::FormatKind::Number;
                // A column formatted as times takes dates too, as a
                // spreadsheet reads an ISO date typed there (its look is
                // the writer's, SheetPartWriter).
                dates[c] = formats[c] == XlsxReader::FormatKind::Date || formats[c] == XlsxReader::FormatKind::Time;
            }
        }
    }
    std::vector<qsizetype> texts(numbers.size(), 0);
    for (qsizetype r = 1; r < sheet.rowCount(); ++r) {
        if (sheet.sourceRow(r) >= 0)
            continue;
        const Worksheet::Row& row = sheet.rows()[size_t(r)];
        for (size_t c = 0; c < row.size() && c < numbers.size(); ++c) {
            // A number kept as text keeps the column's numbers as text; a
            // date column takes its dates whatever texts it holds.
            const bool asNumbers = numbers[c] && !textual[c];
            if (!asNumbers && !dates[c])
                continue;
            const auto* text = std::get_if<QString>(&row[c]);
            if (!text || text->isEmpty())
                continue;
            if (asNumbers) {
                if (const std::optional<double> number = plainNumber(*text))
                    out.numbers.push_back({r, qsizetype(c), *number});
                else
                    ++texts[c];
            } else if (const std::optional<QDateTime> date = isoDate(*text)) {
                out.dates.push_back({r, qsizetype(c), *date});
            } else {
                ++texts[c];
            }
        }
    }
    for (size_t c = 0; c < texts.size(); ++c)
        if (texts[c] > 0)
            out.texts.push_back({qsizetype(c), texts[c], !numbers[c] || textual[c]});
    return out;
}

void ColumnKind::apply(Worksheet& sheet, const Plan& plan)
{
    for (const Plan::Number& n : plan.numbers)
        sheet.setCell(n.row, n.column, n.value);
    for (const Plan::Date& d : plan.dates)
        sheet.setCell(d.row, d.column, d.value);
}

QStringList ColumnKind::notes(const Worksheet& sheet, const Plan& plan)
{
    QStringList out;
    for (const auto& [column, count, ofDates] : plan.texts) {
        const CellValue& header = sheet.cell(0, column);
        const QString* name = std::get_if<QString>(&header);
        out << QStringLiteral("Sheet \"%1\", column %2%3: %4 of the values added %5 no %6 and went in as "
                              "text, in a column of %7; the column's sums leave %8 out.")
                   .arg(sheet.name(), columnName(int(column)),
                        name && !name->isEmpty() ? QStringLiteral(" (\"%1\")").arg(*name) : QString())
                   .arg(count)
                   .arg(count == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                        ofDates ? QStringLiteral("date written yyyy-mm-dd") : QStringLiteral("plain number"),
                        ofDates ? QStringLiteral("dates") : QStringLiteral("numbers"),
                        count == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    return out;
}

}  // namespace wb
