// The reads that hold each sheet's first row only and give a sheet's rows
// one at a time, over arbitrary files (the inputs of the whole read's target,
// XlsxFuzzInput.h), against the whole read: what it refuses is refused by
// the first rows' read or else by the read of a sheet's rows (the first
// rows only measure the rows after them and read the shared strings as far
// as they use them), nothing else is, and each gives what the whole read
// holds (the first row as wide as the sheet's widest, then every row with a
// cell in order, the rows between empty); a sheet whose rows come out of
// order is held whole.
#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/fuzz/XlsxFuzzInput.h"

namespace {

[[noreturn]] void differs()
{
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = xlsxfuzz::workbookOf(data, size);
    if (path.isEmpty())
        return 0;
    wb::Workbook all;
    QString refused;
    try {
        all.read(path);
    } catch (const Failure& f) {
        refused = f.description();
    }
    wb::Workbook first;
    std::vector<QString> firstRowsOnly;
    try {
        first.readFirstRows(path, &firstRowsOnly);
    } catch (const Failure& f) {
        if (f.number() != wb::Workbook::kFileError || refused.isEmpty() || first.sheetCount() != 0)
            differs();
        return 0;
    }
    if (!refused.isEmpty()) {
        // Refused when the rows of a sheet listed are read, unless a sheet
        // shares its name with another (no read by name finds the second).
        bool unique = true;
        for (int i = 0; i < first.sheetCount(); ++i)
            for (int j = 0; j < i; ++j)
                unique = unique && first.sheet(i).name().compare(first.sheet(j).name(), Qt::CaseInsensitive) != 0;
        for (const QString& name : firstRowsOnly) {
            try {
                wb::Workbook::readRows(path, name, [](qsizetype, const wb::Worksheet::Row&) {});
            } catch (const Failure& f) {
                if (f.number() != wb::Workbook::kFileError)
                    differs();
                return 0;
            }
        }
        if (unique)
            differs();
        return 0;
    }
    if (first.sheetCount() != all.sheetCount())
        differs();
    for (int i = 0; i < all.sheetCount(); ++i) {
        const wb::Worksheet& held = all.sheet(i);
        const wb::Worksheet& head = first.sheet(i);
        if (head.name() != held.name())
            differs();
        if (std::find(firstRowsOnly.begin(), firstRowsOnly.end(), held.name()) == firstRowsOnly.end()) {
            if (head.rows() != held.rows())
                differs();
            continue;
        }
        wb::Worksheet::Row widened = held.rows().at(0);
        widened.resize(size_t(held.columnCount()));
        if (head.rowCount() != 1 || head.rows()[0] != widened)
            differs();
        // The first sheet of a name is the one both reads find.
        if (all.findSheet(held.name()) != &held)
            continue;
        qsizetype next = 0;
        bool same = true;
        try {
            same = wb::Workbook::readRows(path, held.name(), [&](qsizetype index, const wb::Worksheet::Row& row) {
                if (index < next || index >= held.rowCount())
                    differs();
                for (; next < index; ++next)
                    if (!held.rows()[size_t(next)].empty())
                        differs();
                if (row != held.rows()[size_t(index)])
                    differs();
                next = index + 1;
            });
        } catch (const Failure&) {
            differs();
        }
        if (!same || next != held.rowCount())
            differs();
    }
    return 0;
}
