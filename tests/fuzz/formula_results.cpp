// Deciding which stored formula results a write keeps, over any formula and
// name text (Table names, stretched ranges and calls among them): one pass
// each, never a crash; a formula reading another that
// loses its result loses its own; and fewer changes never take a result a
// write with more changes keeps (a result stays only while nothing it reads
// changed).
#include <QString>
#include <cstdlib>
#include <vector>

#include "platform/workbook/FormulaResults.h"

namespace {

// The text as formula at Items!F6, as the name N and through it at
// Notes!A2, and Notes!A1 reading Items!F6; the changes chosen by the first
// bytes when `changes`. Whether each of the three formulas keeps its result.
std::vector<bool> decided(const QString& text, const uint8_t* data, bool changes)
{
    const QStringList sheets{QStringLiteral("Items"), QStringLiteral("Notes"), QStringLiteral("It's")};
    wb::FormulaResults results(sheets);
    if (changes) {
        std::vector<bool> rows(64, false);
        for (size_t k = 0; k < rows.size(); ++k)
            rows[k] = ((data[0] >> (k % 8)) & 1) != 0 && k % 5 == 3;
        results.cut(wb::SheetCut{QStringLiteral("Items"), wb::IndexCut::removing(rows), wb::IndexCut()});
        results.cellWritten(0, data[1] % 32, (data[1] >> 5) % 8);
        if ((data[0] & 0x80) != 0)
            results.rowChanged(2, data[1] % 16);  // It's
    }
    results.table(QStringLiteral("T"), 0, 1, 9, 0, 3);  // a Table over Items!A2:D10, named bare in texts
    results.name(QStringLiteral("N"), QString(), text);
    results.formula(0, 5, 5, text);
    results.formula(1, 0, 0, QStringLiteral("Items!F6+1"));
    results.formula(1, 1, 0, QStringLiteral("N*2"));
    results.decide();
    return {results.keeps(0, 5, 5), results.keeps(1, 0, 0), results.keeps(1, 1, 0)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const std::vector<bool> some = decided(text, data, true), none = decided(text, data, false);
    // Notes!A1 reads Items!F6: it keeps its result only where F6 keeps its own.
    if (some[1] && !some[0])
        std::abort();
    for (size_t k = 0; k < some.size(); ++k)
        if (some[k] && !none[k])
            std::abort();
    return 0;
}
