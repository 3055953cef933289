// A sheet part edited over its bytes against the same part edited over its
// text (SheetPartWriter::edited over parts::PartText), which a part that is
// no plain UTF-8 still takes: for a part that reads as UTF-8, both give the
// same bytes, notes and row moves, or both refuse it. The first byte chooses
// the sheet's change (rows removed, added, a cell changed, a column
// removed); the rest is the part. A difference aborts.
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/Workbook.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

struct Outcome {
    bool failed = false;
    QByteArray part;
    QStringList notes;
    std::vector<qint32> rowMap;
    QString unmovable;
    bool operator==(const Outcome&) const = default;
};

Outcome editOf(const wb::Worksheet& sheet, const QByteArray& part, bool overBytes)
{
    const QString name = QStringLiteral("xl/worksheets/sheet1.xml"), path = QStringLiteral("fuzz.xlsx");
    QHash<QString, qsizetype> indexes;
    wb::SheetPartWriter::Context context;
    context.stringIndex = [&](const QString& text) {
        if (!indexes.contains(text))
            indexes.insert(text, indexes.size());
        return indexes.value(text);
    };
    context.sheetNames = {sheet.name()};
    Outcome out;
    try {
        wb::SheetPartWriter::Edited edit;
        if (overBytes) {
            const wb::parts::PartText doc = wb::parts::PartText::utf8(part);
            edit = wb::SheetPartWriter::edited(sheet, doc, *wb::SheetPartWriter::parse(doc, name, path), name, path,
                                               context, out.notes);
        } else {
            edit = wb::SheetPartWriter::edited(sheet, QString::fromUtf8(part), name, path, context, out.notes);
        }
        out.part = edit.part.bytes(path);
        out.rowMap = edit.rowMap;
        out.unmovable = edit.unmovable;
    } catch (const Failure&) {
        out = Outcome{};
        out.failed = true;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 20))
        return 0;
    const QByteArray part(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (!wb::parts::readsAsUtf8(part))
        return 0;
    const uint8_t change = data[0];
    wb::Workbook book;
    wb::Worksheet& sheet = book.addSheet(QStringLiteral("S\u00e9"));
    std::vector<qint32> sources;
    for (qint32 r = 0; r < 8; ++r) {
        if (change & (1u << (r % 4)) && r % 2 == 1)
            continue;  // removed
        sheet.appendRow({});
        sources.push_back(r);
    }
    if (change & 0x10)
        sheet.setCell(1, 1, QStringLiteral("\u4e2d\U0001F600"));
    if (change & 0x20)
        sheet.appendRow({2.5, QStringLiteral("added")});
    if (change & 0x40)
        sheet.setColumnMap({0, -1});
    sheet.setSourceRows(std::move(sources));
    if (!(editOf(sheet, part, true) == editOf(sheet, part, false)))
        std::abort();
    return 0;
}
