// A sheet part edited over its bytes against the same part edited over its
// text (SheetPartWriter::edited over parts::PartText), which a part that is
// no plain UTF-8 still takes, and the part read a row at a time
// (SheetPartWriter::parse) against the part read whole (parseWhole, every
// cell held), and the part streamed from an archive that stores it (its
// bytes checked as plain UTF-8 as they come, read again as the edit comes to
// its rows): for a part that reads as UTF-8, all give the same bytes,
// notes, row moves and changes (changesOf), or all refuse it; the stream
// takes a part that does not as text. The first byte chooses the sheet's
// change (rows removed, added, a cell changed, a column removed); the rest
// is the part. A difference aborts.
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <cstdlib>
#include <optional>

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
    std::vector<std::pair<qsizetype, qsizetype>> written;
    std::vector<qsizetype> rows;
    QStringList formulas;
    bool operator==(const Outcome&) const = default;
};

// whole: the part read whole, else a row at a time; streamed: from an
// archive that stores it (nullopt: the stream took it as no plain UTF-8).
std::optional<Outcome> editOf(const wb::Worksheet& sheet, const QByteArray& part, bool overBytes, bool whole = false,
                              bool streamed = false)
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
    // A style that shows dates, one that shows numbers, and the rest none
    // the file has.
    context.styleKind = [](qsizetype style) -> std::optional<wb::XlsxReader::FormatKind> {
        if (style == 1)
            return wb::XlsxReader::FormatKind::Date;
        if (style == 2)
            return wb::XlsxReader::FormatKind::Number;
        return std::nullopt;
    };
    Outcome out;
    std::optional<wb::parts::Archive> base;
    try {
        wb::SheetPartWriter::Edited edit;
        std::shared_ptr<const wb::SheetPartWriter::Parsed> parsed;
        if (streamed) {
            const QString file = FuzzEnvironment::scratchFile(nullptr, 0, QStringLiteral(".xlsx"));
            int code = 0;
            zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
            zip_source_t* src = z ? zip_source_buffer(z, part.constData(), zip_uint64_t(part.size()), 0) : nullptr;
            if (!src || zip_file_add(z, name.toUtf8().constData(), src, 0) < 0 || zip_close(z) != 0)
                std::abort();  // the scratch folder is ours; failing to write it is no finding
            base.emplace(file);
            wb::parts::PartText doc;
            parsed = wb::SheetPartWriter::parse(*base, name, &doc);
            if (!parsed)
                return std::nullopt;
            edit = wb::SheetPartWriter::edited(sheet, doc, *parsed, name, path, context, out.notes);
        } else if (overBytes || whole) {
            const wb::parts::PartText doc =
                overBytes ? wb::parts::PartText::utf8(part) : wb::parts::PartText(QString::fromUtf8(part));
            parsed = whole ? wb::SheetPartWriter::parseWhole(doc, name, path) : wb::SheetPartWriter::parse(doc, name, path);
            edit = wb::SheetPartWriter::edited(sheet, doc, *parsed, name, path, context, out.notes);
        } else {
            const QString doc = QString::fromUtf8(part);
            parsed = wb::SheetPartWriter::parse(wb::parts::PartText(doc), name, path);
            edit = wb::SheetPartWriter::edited(sheet, doc, name, path, context, out.notes);
        }
        out.part = edit.part.bytes(path);
        out.rowMap = edit.rowMap;
        out.unmovable = edit.unmovable;
        const auto sharedString = [](qsizetype k) -> std::optional<QString> {
            return k % 2 == 0 ? std::optional<QString>(QString::number(k)) : std::nullopt;
        };
        const wb::SheetPartWriter::Changes changes =
            wb::SheetPartWriter::changesOf(sheet, *parsed, name, path, sharedString, false);
        out.written = changes.written;
        out.rows = changes.rows;
        for (const wb::SheetPartWriter::Changes::Kept& k : changes.formulas)
            out.formulas << QStringLiteral("%1,%2:%3%4").arg(k.row).arg(k.column).arg(k.text).arg(k.member ? "*" : "");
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
    if (change & 0x80)
        sheet.appendRow({QDateTime(QDate(2024, 2, 29), QTime(12, 30), Qt::UTC), 1.5});  // takes a style of the file
    if (change & 0x40)
        sheet.setColumnMap({0, -1});
    sheet.setSourceRows(std::move(sources));
    const std::optional<Outcome> streamed = editOf(sheet, part, true, false, true);
    if (!wb::parts::readsAsUtf8(part)) {
        // Taken as text, unless the part failed before the stream came to
        // what is not UTF-8 in it.
        if (streamed && !streamed->failed)
            std::abort();
        return 0;
    }
    const std::optional<Outcome> overBytes = editOf(sheet, part, true);
    if (!streamed || !(*overBytes == *streamed) || !(*overBytes == *editOf(sheet, part, false))
        || !(*overBytes == *editOf(sheet, part, true, true)))
        std::abort();
    return 0;
}
