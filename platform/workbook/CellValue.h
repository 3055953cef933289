// The value of one worksheet cell as the workbook model holds it: empty, text,
// number, boolean, date-time or a formula with its cached result. Dates are
// wall-clock values (no time zone meaning) carried in UTC-spec QDateTimes so
// that no daylight-saving gap can shift them.
#pragma once

#include <QDateTime>
#include <QString>
#include <variant>

namespace wb {

// A formula cell: its text without the leading "=", and the result a reader
// sees until a spreadsheet program recomputes it (text or number, the two
// results the writer can store).
struct Formula {
    QString text;
    std::variant<QString, double> cached;
    bool operator==(const Formula&) const = default;
};

// True for a formula that holds no result of its own: the writer keeps it
// as its text with the leading "=" in place of a result (so a model cell
// still says it holds a formula), and writes it without a stored result.
// Readers never see that text: resolved() gives such a cell as empty.
inline bool hasNoResult(const Formula& formula)
{
    const auto* text = std::get_if<QString>(&formula.cached);
    return text && text->size() == formula.text.size() + 1 && text->startsWith(u'=') && text->endsWith(formula.text);
}

// A formula without a stored result, as hasNoResult reads it.
inline Formula formulaWithoutResult(const QString& text)
{
    return Formula{text, QStringLiteral("=") + text};
}

using CellValue = std::variant<std::monostate, QString, double, bool, QDateTime, Formula>;

// The value a reader of the cell sees: a formula's stored result, empty for
// a formula without one (it has no value until a spreadsheet program
// computes it; its text is never its value), any other value as it is.
inline CellValue resolved(const CellValue& v)
{
    if (const auto* f = std::get_if<Formula>(&v)) {
        if (hasNoResult(*f))
            return std::monostate();
        if (const auto* text = std::get_if<QString>(&f->cached))
            return *text;
        return std::get<double>(f->cached);
    }
    return v;
}

}  // namespace wb
