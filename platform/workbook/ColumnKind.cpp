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

namespace {

enum class Kind { Empty, Number, Other };

Kind kindOf(const CellValue& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return Kind::Empty;
    if (std::holds_alternative<double>(v))
        return Kind::Number;
    if (const auto* f = std::get_if<Formula>(&v)) {
        if (hasNoResult(*f))
            return Kind::Empty;
        return std::holds_alternative<double>(f->cached) ? Kind::Number : Kind::Other;
    }
    if (const auto* t = std::get_if<QString>(&v))
        return t->isEmpty() ? Kind::Empty : Kind::Other;
    return Kind::Other;
}

}  // namespace

ColumnKind::Plan ColumnKind::plan(const Worksheet& sheet)
{
    Plan out;
    if (!sheet.namesSourceRows())
        return out;
    // The user's cells: what each column holds.
    std::vector<char> numbers, others;
    bool anyAdded = false;
    for (qsizetype r = 1; r < sheet.rowCount(); ++r) {
        if (sheet.sourceRow(r) < 0) {
            anyAdded = true;
            continue;
        }
        const Worksheet::Row& row = sheet.rows()[size_t(r)];
        if (row.size() > numbers.size()) {
            numbers.resize(row.size(), 0);
            others.resize(row.size(), 0);
        }
        for (size_t c = 0; c < row.size(); ++c) {
            const Kind k = kindOf(row[c]);
            if (k == Kind::Number)
                numbers[c] = 1;
            else if (k == Kind::Other)
                others[c] = 1;
        }
    }
    if (!anyAdded)
        return out;
    std::vector<qsizetype> texts(numbers.size(), 0);
    for (qsizetype r = 1; r < sheet.rowCount(); ++r) {
        if (sheet.sourceRow(r) >= 0)
            continue;
        const Worksheet::Row& row = sheet.rows()[size_t(r)];
        for (size_t c = 0; c < row.size() && c < numbers.size(); ++c) {
            if (!numbers[c] || others[c])
                continue;
            const auto* text = std::get_if<QString>(&row[c]);
            if (!text || text->isEmpty())
                continue;
            if (const std::optional<double> number = plainNumber(*text))
                out.numbers.push_back({r, qsizetype(c), *number});
            else
                ++texts[c];
        }
    }
    for (size_t c = 0; c < texts.size(); ++c)
        if (texts[c] > 0)
            out.texts.emplace_back(qsizetype(c), texts[c]);
    return out;
}

void ColumnKind::apply(Worksheet& sheet, const Plan& plan)
{
    for (const Plan::Number& n : plan.numbers)
        sheet.setCell(n.row, n.column, n.value);
}

QStringList ColumnKind::notes(const Worksheet& sheet, const Plan& plan)
{
    QStringList out;
    for (const auto& [column, count] : plan.texts) {
        const CellValue& header = sheet.cell(0, column);
        const QString* name = std::get_if<QString>(&header);
        out << QStringLiteral("Sheet \"%1\", column %2%3: %4 of the values added %5 no plain number and went in as "
                              "text, in a column of numbers; the column's sums leave %6 out.")
                   .arg(sheet.name(), columnName(int(column)),
                        name && !name->isEmpty() ? QStringLiteral(" (\"%1\")").arg(*name) : QString())
                   .arg(count)
                   .arg(count == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                        count == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    return out;
}

}  // namespace wb
