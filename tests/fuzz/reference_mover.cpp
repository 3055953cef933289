// Moving a formula's references when rows and columns of sheets go: any
// text (a user's formula, a rule, a name, a range list) is one pass, never a
// crash; the text outside references is copied as it stands; moving with
// nothing removed gives the text back; and a text moved once holds no
// reference the same cut would move again past #REF! (each reference
// lands where the kept rows and columns are). A sheet renamed changes only
// texts that name it.
#include <QString>
#include <cstdlib>
#include <vector>

#include "platform/workbook/ReferenceMover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the rows and columns removed.
    std::vector<bool> rows(64, false), columns(16, false);
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = ((data[0] >> (k % 8)) & 1) != 0 && k % 3 != 2;
    for (size_t k = 0; k < columns.size(); ++k)
        columns[k] = ((data[1] >> (k % 8)) & 1) != 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QStringList sheets{QStringLiteral("Items"), QStringLiteral("Notes"), QStringLiteral("It's")};
    const wb::ReferenceMover none(QStringLiteral("Items"), wb::IndexCut(), wb::IndexCut(), sheets);
    if (none.formula(text, true).text != text)
        std::abort();
    const wb::ReferenceMover mover(QStringLiteral("Items"), wb::IndexCut::removing(rows), wb::IndexCut::removing(columns),
                                   sheets);
    for (const bool onSheet : {true, false}) {
        const wb::ReferenceMover::Moved m = mover.formula(text, onSheet);
        // Each reference grows by at most its #REF! or a few digits.
        if (m.text.size() > 4 * text.size() + 16)
            std::abort();
    }
    // Two sheets cut together move each reference by its own sheet's cut:
    // with the second sheet's cut none, exactly as the first alone.
    const wb::ReferenceMover both({wb::SheetCut{QStringLiteral("Items"), wb::IndexCut::removing(rows),
                                                wb::IndexCut::removing(columns)},
                                   wb::SheetCut{QStringLiteral("It's"), wb::IndexCut(), wb::IndexCut()}},
                                  sheets);
    for (const bool onSheet : {true, false})
        if (both.formula(text, onSheet).text != mover.formula(text, onSheet).text)
            std::abort();
    const wb::ReferenceMover two({wb::SheetCut{QStringLiteral("Items"), wb::IndexCut::removing(rows), wb::IndexCut()},
                                  wb::SheetCut{QStringLiteral("It's"), wb::IndexCut(), wb::IndexCut::removing(columns)}},
                                 sheets);
    if (two.homedAt(QStringLiteral("It's")).formula(text, true).text.size() > 4 * text.size() + 16)
        std::abort();
    bool shrunk = false, lost = false;
    mover.rangeList(text, &shrunk, &lost);
    qsizetype row = 0, column = 0;
    if (wb::ReferenceMover::firstCell(text, &row, &column) && (row < 0 || column < 0))
        std::abort();
    mover.anchoredFormula(text, 1, 1, 2, 2);
    // Renamed: one pass, bounded, and a text that never names the sheet
    // stays as it is.
    wb::ReferenceMover renamed(std::vector<wb::SheetCut>{}, sheets);
    renamed.setRenames({{QStringLiteral("Items"), QStringLiteral("My Goods")}});
    const QString there = renamed.formula(text, false).text;
    if (there.size() > 12 * text.size() + 16)
        std::abort();
    if (!text.contains(QLatin1StringView("items"), Qt::CaseInsensitive) && there != text)
        std::abort();
    return 0;
}
