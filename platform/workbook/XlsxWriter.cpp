#include "platform/workbook/XlsxWriter.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <QBuffer>
#include <QDir>
#include <QUtf8StringView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/AddedRows.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/FormulaResults.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/ReferenceMover.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/TableRows.h"
#include "platform/workbook/WritePlan.h"
#include "platform/workbook/XlsxParts.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

namespace {

using parts::appendChildren;
using parts::appendEscaped;
using parts::Edit;
using parts::escaped;
using parts::kMainNs;
using parts::kRelNs;
using parts::Span;
using parts::spanEnd;
using parts::spanStart;
using parts::withAttribute;
using parts::withoutAttribute;

const QString kSource = QStringLiteral("Workbook.Write");  // as failWrite raises
constexpr qsizetype kMaxFormulaText = 8192;

const QString kWorksheetType = kRelNs + QStringLiteral("/worksheet");
const QString kSharedStringsType = kRelNs + QStringLiteral("/sharedStrings");
const QString kStylesType = kRelNs + QStringLiteral("/styles");
const QString kWorksheetContent = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString kSharedStringsContent =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
const QString kStylesContent = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
// The number format of date cells, as the format code reads in styles.xml.
const QString kDateFormat = QStringLiteral("yyyy\\-mm\\-dd hh:mm:ss");

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    parts::failWrite(path, reason);
}

QString cellName(const Worksheet& sheet, qsizetype row, qsizetype column)
{
    return sheet.name() + u'!' + columnName(int(column)) + QString::number(row + 1);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// True for a character XML 1.0 cannot carry at i (a valid surrogate pair is
// two units that it can).
bool xmlCannotCarry(const QString& text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r';
    if (c == 0xFFFE || c == 0xFFFF)
        return true;
    if (QChar::isHighSurrogate(c))
        return !(i + 1 < text.size() && text[i + 1].isLowSurrogate());
    if (QChar::isLowSurrogate(c))
        return !(i > 0 && text[i - 1].isHighSurrogate());
    return false;
}

// True for a character written as an _xHHHH_ escape of its own: what XML
// cannot carry, and CR, which XML reading would turn into LF.
bool escapedAlone(const QString& text, qsizetype i)
{
    return text[i] == u'\r' || xmlCannotCarry(text, i);
}

bool carriableText(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (xmlCannotCarry(text, i))
            return false;
    return true;
}

// Everything the writer or Excel would refuse, found before anything is written.
void checkModel(const Workbook& book, const QString& path)
{
    if (book.sheetCount() == 0)
        fail(path, QStringLiteral("a workbook needs at least one worksheet."));
    for (int i = 0; i < book.sheetCount(); ++i) {
        const Worksheet& sheet = book.sheet(i);
        if (!Workbook::isValidSheetName(sheet.name()))
            fail(path, QStringLiteral("\"%1\" cannot be used as a worksheet name.").arg(sheet.name()));
        for (int j = 0; j < i; ++j)
            if (book.sheet(j).name().compare(sheet.name(), Qt::CaseInsensitive) == 0)
                fail(path, QStringLiteral("two worksheets are named \"%1\".").arg(sheet.name()));
        const qsizetype rows = sheet.allRowCount();
        if (rows > Workbook::kMaxRows)
            fail(path, QStringLiteral("the worksheet %1 has %2 rows; a worksheet holds at most %3.")
                           .arg(sheet.name()).arg(rows).arg(Workbook::kMaxRows));
        const auto checkRow = [&](qsizetype r, const Worksheet::Row& row) {
            if (qsizetype(row.size()) > Workbook::kMaxColumns)
                fail(path, QStringLiteral("row %1 of the worksheet %2 has %3 cells; a row holds at most %4.")
                               .arg(r + 1).arg(sheet.name()).arg(row.size()).arg(Workbook::kMaxColumns));
            for (qsizetype c = 0; c < qsizetype(row.size()); ++c) {
                const CellValue& v = row[size_t(c)];
                if (const auto* text = std::get_if<QString>(&v)) {
                    if (text->size() > Workbook::kMaxCellText)
                        fail(path, QStringLiteral("the cell %1 holds %2 characters; a cell holds at most 32,767.")
                                       .arg(cellName(sheet, r, c)).arg(text->size()));
                } else if (const auto* number = std::get_if<double>(&v)) {
                    if (!std::isfinite(*number))
                        fail(path, QStringLiteral("the cell %1 holds a number that is not finite.")
                                       .arg(cellName(sheet, r, c)));
                } else if (const auto* when = std::get_if<QDateTime>(&v)) {
                    if (!Workbook::toSerial(*when, false))
                        fail(path, QStringLiteral("the cell %1 holds a date a worksheet cannot hold (%2).")
                                       .arg(cellName(sheet, r, c), when->toString(Qt::ISODate)));
                } else if (const auto* formula = std::get_if<Formula>(&v)) {
                    if (formula->text.isEmpty() || formula->text.size() > kMaxFormulaText)
                        fail(path, QStringLiteral("the cell %1 holds a formula of %2 characters; a formula holds "
                                                  "1 to 8,192.")
                                       .arg(cellName(sheet, r, c)).arg(formula->text.size()));
                    if (!carriableText(formula->text))
                        fail(path, QStringLiteral("the cell %1 holds a formula with a control character.")
                                       .arg(cellName(sheet, r, c)));
                    const auto* cachedText = std::get_if<QString>(&formula->cached);
                    if (cachedText && cachedText->size() > Workbook::kMaxCellText)
                        fail(path, QStringLiteral("the cell %1 holds %2 characters; a cell holds at most 32,767.")
                                       .arg(cellName(sheet, r, c)).arg(cachedText->size()));
                    const auto* cachedNumber = std::get_if<double>(&formula->cached);
                    if (cachedNumber && !std::isfinite(*cachedNumber))
                        fail(path, QStringLiteral("the cell %1 holds a number that is not finite.")
                                       .arg(cellName(sheet, r, c)));
                }
            }
        };
        sheet.forEachRow([&](qsizetype r, const Worksheet::Row& row, qsizetype) { checkRow(r, row); });
    }
}

// The file the write replaces: a symlink's target, so the link stays a link.
QString targetOf(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return QFileInfo(fi.symLinkTarget()).absoluteFilePath();
    return fi.absoluteFilePath();
}

// Removes a temporary file unless the write got through.
struct TemporaryFile {
    QString path;
    ~TemporaryFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

QString makeTemporary(const QString& path, const QString& folder, const QString& fileName)
{
    QString name;
    const int fd = paths::createNewFile(Workbook::temporaryPrefix(folder, fileName), &name);
    if (fd < 0)
        fail(path, QStringLiteral("no temporary file can be made in \"%1\": %2")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    return name;
}

// An empty package with the workbook's sheets, as libxlsxwriter makes it:
// the base of a workbook written from its cells alone.
void writeSkeleton(const Workbook& book, const QString& path, const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* out = workbook_new_opt(name.constData(), &options);
    if (!out)
        fail(path, QStringLiteral("the workbook writer could not be started."));
    QString failure;
    for (int i = 0; i < book.sheetCount() && failure.isEmpty(); ++i) {
        const QByteArray sheetName = book.sheet(i).name().toUtf8();
        if (!workbook_add_worksheet(out, sheetName.constData()))
            failure = QStringLiteral("the worksheet \"%1\" could not be added.").arg(book.sheet(i).name());
    }
    // workbook_close frees the writer whatever happens, so it always runs.
    const lxw_error closed = workbook_close(out);
    if (!failure.isEmpty())
        fail(path, failure);
    if (closed != LXW_NO_ERROR)
        fail(path, QString::fromUtf8(lxw_strerror(closed)) + u'.');
}

// ---- Shared strings ----

// The base's string table with the entries kept sheets use in their places;
// every other entry is free for the strings of the sheets written here.
// Entries are held as their XML one after the other in one run of bytes,
// which goes to a file of its own as it grows (parts::PartBytes), and the
// texts written are found again by that XML's hash: a table of a million
// texts costs the write a few words each, not their texts.
class SharedStrings {
public:
    // folder: where the entries go as they grow; path: the file written, for failures.
    SharedStrings(const QString& folder, const QString& path) : folder_(folder), arena_(folder), path_(path) {}

    // The base's part (none when zip has no such entry), streamed from the
    // archive through its bounds. A part in UTF-8 (as every writer makes it)
    // is read over its bytes as they come, each entry copied out as it ends:
    // of the part only the bytes since the last entry's end are held. Any
    // other part is read again whole, as text, and its entries taken from
    // that. A part that cannot be read to its end raises.
    void readBase(const parts::Archive& zip, const QString& part, const QString& path)
    {
        std::unique_ptr<QIODevice> stream = zip.stream(part);
        if (!stream || readBaseBytes(std::move(stream), part, path))
            return;
        items_.clear();
        arena_ = parts::PartBytes(folder_);
        readBaseText(QString::fromUtf8(zip.entry(part)), part, path);
    }
    // Marks the entries a kept sheet's part refers to.
    void markUsed(const parts::Archive& zip, const QString& sheetPart)
    {
        if (used_.size() < items_.size())
            used_.resize(items_.size(), false);
        // Read as it is parsed: a long kept sheet is not held.
        const std::unique_ptr<QIODevice> data = zip.stream(sheetPart);
        if (!data)
            return;
        parts::Xml xml(data.get(), sheetPart, zip.path());
        bool shared = false;
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("c"))) {
                shared = xml.attribute(QLatin1StringView("t")) == u"s";
            } else if (shared && xml.isStart(QLatin1StringView("v"))) {
                bool ok = false;
                const qlonglong i = xml.text().trimmed().toLongLong(&ok);
                if (ok && i >= 0 && i < qlonglong(used_.size()))
                    used_[size_t(i)] = true;
                shared = false;
            }
        }
    }
    // The entries no kept sheet uses are free: the texts of the sheets
    // written here mostly take them again, so the index is made (when the
    // first text is written) for as many, or for the cells those sheets
    // hold (cells, as far as known) where they are fewer.
    void freeUnused(size_t cells)
    {
        used_.resize(items_.size(), false);
        const auto free = size_t(std::count(used_.begin(), used_.end(), false));
        anyFree_ = free > 0;
        expected_ = std::min(free, cells);
    }
    // The index of text in the table written; each distinct text once.
    qsizetype indexOf(const QString& text)
    {
        if (itemOpen_.isEmpty()) {
            itemOpen_ = QStringLiteral("<%1si><%1t xml:space=\"preserve\">").arg(prefix_);
            itemClose_ = QStringLiteral("</%1t></%1si>").arg(prefix_);
        }
        scratch_.clear();
        scratch_ += itemOpen_;
        appendEscaped(scratch_, XlsxWriter::escapeCellText(text));
        scratch_ += itemClose_;
        const QByteArray item = scratch_.toUtf8();
        const size_t full = qHash(QByteArrayView(item));
        const quint32 tag = quint32(full >> 32) ^ quint32(full);
        if (!slots_.empty()) {
            const size_t mask = slots_.size() - 1;
            for (size_t at = tag & mask;; at = (at + 1) & mask) {
                const Slot& s = slots_[at];
                if (s.slot < 0)
                    break;
                if (s.tag == tag && itemSize(s.slot) == item.size()) {
                    arena_.read(itemAt(s.slot), item.size(), found_, path_);
                    if (found_ == item)
                        return s.slot;
                }
            }
        }
        qsizetype slot;
        while (nextFree_ < used_.size() && used_[nextFree_])
            ++nextFree_;
        if (nextFree_ < used_.size()) {
            slot = qsizetype(nextFree_++);
            items_[size_t(slot)] = Item{arena_.size(), item.size()};
            arena_.append(QByteArrayView(item));
        } else {
            slot = qsizetype(items_.size());
            pushItem(item);
        }
        remember(qint32(slot), tag);
        return slot;
    }
    bool exists() const { return exists_; }
    bool needed() const { return exists_ || !items_.empty(); }
    // The table's part. Once only: the entries go into it.
    parts::PartBytes xml(const QString& folder)
    {
        QString head;
        if (exists_) {
            head = prolog_ + rootTag_;
        } else {
            head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") + kMainNs
                   + QStringLiteral("\">");
            rootName_ = QStringLiteral("sst");
        }
        const QString close = QStringLiteral("</") + rootName_ + u'>';
        slots_ = {};
        if (!anyFree_) {
            // The entries lie in their order: they are the part's rows.
            parts::PartBytes bytes = std::move(arena_);
            bytes.prepend(head.toUtf8());
            bytes.append(QStringView(close));
            items_ = {};
            return bytes;
        }
        // Entries left free are emptied: what only a replaced sheet used goes.
        const QByteArray empty = QStringLiteral("<%1si><%1t/></%1si>").arg(prefix_).toUtf8();
        for (size_t k = nextFree_; k < used_.size(); ++k)
            if (!used_[k])
                items_[k] = Item{-1, 0};
        used_ = {};
        parts::PartBytes bytes(folder);
        bytes.append(QStringView(head));
        // Entries are read from their run in chunks, mostly in order.
        QByteArray chunk;
        qint64 chunkAt = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].at < 0) {
                bytes.append(QByteArrayView(empty));
                continue;
            }
            const qint64 at = itemAt(qsizetype(i));
            const qsizetype n = itemSize(qsizetype(i));
            if (at < chunkAt || at + n > chunkAt + chunk.size()) {
                chunkAt = at;
                arena_.read(at, qsizetype(std::min<qint64>(std::max<qsizetype>(n, 1 << 20), arena_.size() - at)), chunk,
                            path_);
            }
            bytes.append(QByteArrayView(chunk.constData() + (at - chunkAt), n));
        }
        bytes.append(QStringView(close));
        arena_ = parts::PartBytes();
        items_ = {};
        return bytes;
    }

private:
    // The part read as text (doc), its entries taken from it.
    void readBaseText(const QString& doc, const QString& part, const QString& path)
    {
        parts::Xml xml(doc, part, path);
        Span root, item;
        int depth = 0;
        while (xml.next()) {
            if (xml.reader().isStartElement()) {
                ++depth;
                if (depth == 1) {
                    spanStart(root, doc, xml);
                } else if (depth == 2 && xml.reader().name() == QLatin1StringView("si")) {
                    spanStart(item, doc, xml);
                }
            } else if (xml.reader().isEndElement()) {
                if (depth == 2 && xml.reader().name() == QLatin1StringView("si")) {
                    spanEnd(item, doc, xml);
                    pushItem(QStringView(doc).mid(item.start, item.end - item.start).toUtf8());
                } else if (depth == 1) {
                    spanEnd(root, doc, xml);
                }
                --depth;
            }
        }
        if (!root.found())
            return;
        prolog_ = doc.left(root.start);
        QString tag = doc.mid(root.start, root.startTagEnd - root.start);
        tag = withoutAttribute(withoutAttribute(tag, QStringLiteral("count")), QStringLiteral("uniqueCount"));
        if (root.selfClosing()) {
            tag.chop(2);
            tag += u'>';
        }
        rootTag_ = tag;
        rootName_ = root.qualifiedName;
        prefix_ = root.prefix();
        exists_ = true;
    }

    // Streams the part, keeping each <si> entry's bytes as they stand, while
    // its bytes read as UTF-8 (parts::readsAsUtf8, checked as they come by
    // the stream); false for a part that does not. Of the part, the stream
    // holds the bytes from the entry being read on, and before the root's
    // start tag, that tag and what precedes it.
    bool readBaseBytes(std::unique_ptr<QIODevice> entry, const QString& part, const QString& path)
    {
        parts::PartStream stream(std::move(entry));
        stream.keepFrom(0);
        constexpr qsizetype kNone = std::numeric_limits<qsizetype>::max();
        Span root, item;
        QByteArray prolog, rootTag;
        try {
            parts::PartReading reading(stream, part, path);
            parts::Xml& xml = reading.xml();
            int depth = 0;
            while (xml.next()) {
                if (xml.reader().isStartElement()) {
                    ++depth;
                    if (depth == 1) {
                        reading.start(root);
                        prolog = stream.held(0, root.start).toByteArray();
                        rootTag = stream.held(root.start, root.startTagEnd).toByteArray();
                        stream.keepFrom(kNone);
                    } else if (depth == 2 && xml.reader().name() == QLatin1StringView("si")) {
                        reading.start(item);
                        stream.keepFrom(item.start);
                    }
                } else if (xml.reader().isEndElement()) {
                    if (depth == 2 && xml.reader().name() == QLatin1StringView("si")) {
                        reading.end(item);
                        pushItem(stream.held(item.start, item.end));
                        stream.keepFrom(kNone);
                    } else if (depth == 1) {
                        reading.end(root);
                    }
                    --depth;
                }
            }
            // A part that cannot be read to its end is refused, however
            // well its XML ended.
            if (!stream.finish(path))
                return false;
        } catch (const Failure&) {
            // A stream ended where its bytes stopped reading as UTF-8 is
            // read as text; any other failure is the part's.
            if (!stream.plain() && stream.refusal().isEmpty())
                return false;
            throw;
        }
        if (!root.found())
            return true;
        prolog_ = QString::fromUtf8(prolog);
        QString tag = QString::fromUtf8(rootTag);
        tag = withoutAttribute(withoutAttribute(tag, QStringLiteral("count")), QStringLiteral("uniqueCount"));
        if (root.selfClosing()) {
            tag.chop(2);
            tag += u'>';
        }
        rootTag_ = tag;
        rootName_ = root.qualifiedName;
        prefix_ = root.prefix();
        exists_ = true;
        return true;
    }

    // An entry's place in the run (-1: emptied) and its size.
    struct Item {
        qint64 at;
        qsizetype size;
    };
    qint64 itemAt(qsizetype slot) const { return items_[size_t(slot)].at; }
    qsizetype itemSize(qsizetype slot) const { return items_[size_t(slot)].size; }
    void pushItem(QByteArrayView item)
    {
        items_.push_back(Item{arena_.size(), item.size()});
        arena_.append(QByteArrayView(item));
    }
    // Finds slot again by its entry's hash (tag, which places it too); the
    // table is kept at most two thirds full. It is first made for the texts
    // expected, so a write that writes the base's texts again does not grow
    // it (old and new slots held together) at every doubling.
    struct Slot {
        qint32 slot;
        quint32 tag;
    };
    void remember(qint32 slot, quint32 tag)
    {
        if (3 * (remembered_ + 1) > 2 * slots_.size()) {
            size_t size = std::max<size_t>(64, 2 * slots_.size());
            while (slots_.empty() && 3 * expected_ > 2 * size)
                size *= 2;
            std::vector<Slot> grown(size, Slot{-1, 0});
            const size_t mask = grown.size() - 1;
            for (const Slot& s : slots_) {
                if (s.slot < 0)
                    continue;
                size_t at = s.tag & mask;
                while (grown[at].slot >= 0)
                    at = (at + 1) & mask;
                grown[at] = s;
            }
            slots_ = std::move(grown);
        }
        const size_t mask = slots_.size() - 1;
        size_t at = tag & mask;
        while (slots_[at].slot >= 0)
            at = (at + 1) & mask;
        slots_[at] = Slot{slot, tag};
        ++remembered_;
    }

    QString prolog_, rootTag_, rootName_, prefix_;
    bool exists_ = false;
    QString itemOpen_, itemClose_;  // of an entry written, in the table's prefix
    QString scratch_;
    QByteArray found_;
    QString folder_;
    parts::PartBytes arena_;       // every entry's <si> element, UTF-8, one after the other
    QString path_;
    std::vector<Item> items_;  // each entry's place in arena_
    std::vector<bool> used_;       // of the base's entries, those kept sheets use; the others are free
    bool anyFree_ = false;
    size_t nextFree_ = 0;          // the free entries before it are taken
    size_t expected_ = 0;          // texts the index is first made for
    std::vector<Slot> slots_;        // open addressing over the entries written here; slot -1: none
    size_t remembered_ = 0;
};

// ---- Styles ----

const char* const kNewStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm:ss\"/></numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
    "</fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";
constexpr int kNewStylesDateXf = 1;

// The cell style of date cells in the styles part doc, added (with its
// number format) when the part has none yet; doc is changed in place.
// -1 when the part has no cell styles to add to.
int ensureDateStyle(QString& doc, const QString& part, const QString& path)
{
    parts::Xml xml(doc, part, path);
    Span root, numFmts, cellXfs, xfSpan;
    int depth = 0;
    int numFmtsDepth = -1, cellXfsDepth = -1;
    int maxFormatId = 163;
    QString dateFormatId;
    struct Xf {
        QString numFmtId, fontId, fillId, borderId, xfId;
    };
    std::vector<Xf> xfs;
    while (xml.next()) {
        QXmlStreamReader& r = xml.reader();
        if (r.isStartElement()) {
            ++depth;
            const auto name = r.name();
            if (depth == 1) {
                spanStart(root, doc, xml);
            } else if (depth == 2 && name == QLatin1StringView("numFmts")) {
                spanStart(numFmts, doc, xml);
                numFmtsDepth = depth;
            } else if (depth == 2 && name == QLatin1StringView("cellXfs")) {
                spanStart(cellXfs, doc, xml);
                cellXfsDepth = depth;
            } else if (depth == numFmtsDepth + 1 && numFmtsDepth > 0 && name == QLatin1StringView("numFmt")) {
                const QString id = xml.attribute(QLatin1StringView("numFmtId"));
                maxFormatId = std::max(maxFormatId, id.toInt());
                if (dateFormatId.isEmpty() && xml.attribute(QLatin1StringView("formatCode")) == kDateFormat)
                    dateFormatId = id;
            } else if (depth == cellXfsDepth + 1 && cellXfsDepth > 0 && name == QLatin1StringView("xf")) {
                xfs.push_back({xml.attribute(QLatin1StringView("numFmtId")), xml.attribute(QLatin1StringView("fontId")),
                               xml.attribute(QLatin1StringView("fillId")), xml.attribute(QLatin1StringView("borderId")),
                               xml.attribute(QLatin1StringView("xfId"))});
            }
        } else if (r.isEndElement()) {
            if (depth == numFmtsDepth && r.name() == QLatin1StringView("numFmts")) {
                spanEnd(numFmts, doc, xml);
                numFmtsDepth = -2;
            } else if (depth == cellXfsDepth && r.name() == QLatin1StringView("cellXfs")) {
                spanEnd(cellXfs, doc, xml);
                cellXfsDepth = -2;
            } else if (depth == 1) {
                spanEnd(root, doc, xml);
            }
            --depth;
        }
    }
    if (!cellXfs.found() || !root.found())
        return -1;
    const auto zeroOrAbsent = [](const QString& v) { return v.isEmpty() || v == u"0"; };
    if (!dateFormatId.isEmpty()) {
        for (size_t i = 0; i < xfs.size(); ++i)
            if (xfs[i].numFmtId == dateFormatId && zeroOrAbsent(xfs[i].fontId) && zeroOrAbsent(xfs[i].fillId)
                && zeroOrAbsent(xfs[i].borderId) && zeroOrAbsent(xfs[i].xfId))
                return int(i);
    }
    std::vector<Edit> edits;
    if (dateFormatId.isEmpty()) {
        dateFormatId = QString::number(maxFormatId + 1);
        const QString numFmt = QStringLiteral("<%1numFmt numFmtId=\"%2\" formatCode=\"%3\"/>")
                                   .arg(root.prefix(), dateFormatId, escaped(kDateFormat, true));
        if (numFmts.found()) {
            // The count is what the part says plus one; a missing count stays missing.
            const QString tag = doc.mid(numFmts.start, numFmts.startTagEnd - numFmts.start);
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\scount\\s*=\\s*[\"'](\\d+)[\"']")).match(tag);
            const qsizetype count = m.hasMatch() ? m.captured(1).toLongLong() + 1 : -1;
            for (Edit& e : appendChildren(doc, numFmts, numFmt, count))
                edits.push_back(std::move(e));
        } else {
            // The number formats come first in a style sheet.
            edits.push_back(Edit{root.startTagEnd, root.startTagEnd,
                                 QStringLiteral("<%1numFmts count=\"1\">").arg(root.prefix()) + numFmt
                                     + QStringLiteral("</%1numFmts>").arg(root.prefix())});
        }
    }
    const QString xf = QStringLiteral("<%1xf numFmtId=\"%2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                                      "applyNumberFormat=\"1\"/>")
                           .arg(root.prefix(), dateFormatId);
    for (Edit& e : appendChildren(doc, cellXfs, xf, qsizetype(xfs.size()) + 1))
        edits.push_back(std::move(e));
    doc = parts::spliced(doc, std::move(edits), part, path);
    return int(xfs.size());
}

// ---- Worksheets written from their cells ----

// A sheet's part written from its cells. Its formulas read the workbook as
// it stood before this write: where the write cuts sheets (context.cuts),
// their references to those sheets follow the rows and columns, and such a
// formula carries no stored result (what it read moved); a reference that
// cannot follow fails the write, naming the cell. Notes say what moved.
// withResults: the model's other formulas carry their results; a base sheet
// written anew carries none, since any of its cells may have changed under
// them.
parts::PartBytes sheetXml(const Worksheet& sheet, const SheetPartWriter::Context& context, const QString& path,
                          QStringList& notes, bool withResults)
{
    const ReferenceMover* cuts = context.cuts && !context.cuts->identity() ? context.cuts : nullptr;
    const QString label = QStringLiteral("Sheet \"%1\"").arg(sheet.name());
    qsizetype movedFormulas = 0, lostSaid = 0;
    // The rows held and those streamed are read twice: for the sheet's
    // extent, which comes first in the part, and to write them.
    qsizetype lastRow = -1, lastColumn = -1;
    sheet.forEachRow([&](qsizetype r, const Worksheet::Row& row, qsizetype) {
        for (qsizetype c = qsizetype(row.size()) - 1; c >= 0; --c)
            if (!std::holds_alternative<std::monostate>(row[size_t(c)])) {
                lastRow = r;
                lastColumn = std::max(lastColumn, c);
                break;
            }
    });
    std::vector<QString> letters(size_t(lastColumn + 1));
    const auto column = [&](qsizetype c) -> const QString& {
        QString& l = letters[size_t(c)];
        if (l.isEmpty())
            l = columnName(int(c));
        return l;
    };
    parts::PartBytes bytes(context.partFolder);
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"")
                  + kMainNs + QStringLiteral("\" xmlns:r=\"") + kRelNs + QStringLiteral("\">");
    out += lastRow < 0 ? QStringLiteral("<dimension ref=\"A1\"/>")
                       : QStringLiteral("<dimension ref=\"A1:%1%2\"/>").arg(column(lastColumn)).arg(lastRow + 1);
    out += QStringLiteral("<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    bool anyWidth = false;
    for (const auto& [c, width] : sheet.columnWidths()) {
        if (c < 0 || c >= Workbook::kMaxColumns)
            continue;
        if (!anyWidth)
            out += QStringLiteral("<cols>");
        anyWidth = true;
        // As the width appears in a spreadsheet program: the characters plus
        // the cell's padding, in 1/256 of a character.
        const double stored = width < 1 ? std::floor(width * 12.0 * 256.0 / 7.0 + 0.5) / 256.0
                                         : std::floor((width * 7.0 + 5.0) / 7.0 * 256.0) / 256.0;
        out += QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2\" customWidth=\"1\"/>").arg(c + 1).arg(numberText(stored));
    }
    if (anyWidth)
        out += QStringLiteral("</cols>");
    out += QStringLiteral("<sheetData>");
    sheet.forEachRow([&](qsizetype r, const Worksheet::Row& row, qsizetype) {
        if (r > lastRow)
            return;
        bool opened = false;
        const QString rowNumber = QString::number(r + 1);
        for (qsizetype c = 0; c < qsizetype(row.size()); ++c) {
            const CellValue& v = row[size_t(c)];
            if (std::holds_alternative<std::monostate>(v))
                continue;
            if (!opened) {
                out += QStringLiteral("<row r=\"") + rowNumber + QStringLiteral("\">");
                opened = true;
            }
            const CellValue* written = &v;
            CellValue moved;
            const auto* formula = std::get_if<Formula>(&v);
            if (formula && cuts) {
                const ReferenceMover::Moved m = cuts->formula(formula->text, false);
                if (!m.unmovable.isEmpty())
                    fail(path, QStringLiteral("%1, cell %2%3: the reference %4 takes in several sheets and cannot "
                                              "follow the rows or columns removed from \"%5\". Nothing is written.")
                                   .arg(label, column(c), rowNumber, m.unmovable, m.unmovableSheet));
                if (m.touched) {
                    movedFormulas += m.changed ? 1 : 0;
                    if (m.lost && lostSaid++ < SheetPartWriter::kMaxNotesPerSheet)
                        notes << QStringLiteral("%1, cell %2%3: =%4 now reads =%5; it referred to what was removed.")
                                     .arg(label, column(c), rowNumber, formula->text, m.text);
                    moved = formulaWithoutResult(m.text);
                    written = &moved;
                }
            }
            if (formula && written == &v && !withResults) {
                moved = formulaWithoutResult(formula->text);
                written = &moved;
            }
            SheetPartWriter::appendCell(out, column(c), rowNumber, QStringView(), *written, context);
            // Long sheets are handed on in chunks rather than held whole.
            if (out.size() > (1 << 16)) {
                bytes.append(QStringView(out));
                out.clear();
            }
        }
        if (opened)
            out += QStringLiteral("</row>");
    });
    out += QStringLiteral("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                          "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    bytes.append(QStringView(out));
    if (movedFormulas > 0)
        notes << QStringLiteral("%1: %2 of its formulas follow the rows or columns that moved on the sheets they read.")
                     .arg(label)
                     .arg(movedFormulas);
    return bytes;
}

// ---- Stored formula results ----

// The part with the stored results of the formulas that lose theirs taken
// out (their t too); readers then compute them. Null when none went.
QByteArray withoutFormulaResults(const WritePlan::KeptFormulas& sheet, const FormulaResults& results, int sheetIndex,
                                 const QString& part, const QString& path)
{
    std::vector<Edit> edits;
    for (const WritePlan::KeptFormulas::Cell& f : sheet.cells) {
        if (!f.v.found() && !f.typed)
            continue;
        if (results.keeps(sheetIndex, f.row, f.column))
            continue;
        if (f.typed)
            edits.push_back(Edit{f.c.start, f.c.startTagEnd,
                                 withoutAttribute(sheet.doc.mid(f.c.start, f.c.startTagEnd - f.c.start),
                                                  QStringLiteral("t"))});
        if (f.v.found())
            edits.push_back(Edit{f.v.start, f.v.end, QString()});
    }
    if (edits.empty())
        return {};
    return parts::splicedUtf8(sheet.doc, std::move(edits), part, path);
}

// What a sheet's part holds that writing it from its cells loses, for the
// notes: read from the part and its relationships; a part that cannot be
// read loses whatever it held beyond its values.
QStringList lostByRewrite(const parts::Archive& base, const QString& part)
{
    QStringList lost;
    const auto add = [&](const char* what) {
        if (!lost.contains(QLatin1StringView(what)))
            lost << QString::fromLatin1(what);
    };
    try {
        const QByteArray data = base.entry(part);
        if (!data.isNull()) {
            parts::Xml xml(data, part, base.path());
            int depth = 0;
            while (xml.next()) {
                QXmlStreamReader& r = xml.reader();
                if (r.isEndElement()) {
                    --depth;
                    continue;
                }
                if (!r.isStartElement())
                    continue;
                ++depth;
                const auto name = r.name();
                if ((name == QLatin1StringView("c") || name == QLatin1StringView("row")) && xml.hasAttribute(QLatin1StringView("s")))
                    add("cell formats");
                else if (depth >= 3 && name == QLatin1StringView("f"))
                    add("formulas");
                else if (depth == 2 && name == QLatin1StringView("mergeCells"))
                    add("merged cells");
                else if (depth == 2 && name == QLatin1StringView("conditionalFormatting"))
                    add("conditional formats");
                else if (depth == 2 && name == QLatin1StringView("dataValidations"))
                    add("data validations");
                else if (depth == 2 && name == QLatin1StringView("cols"))
                    add("column widths");
            }
        }
        for (const auto& r : parts::readRelationships(base, part).list) {
            if (r.type.endsWith(QLatin1StringView("/comments")))
                add("comments");
            else if (r.type.endsWith(QLatin1StringView("/drawing")) || r.type.endsWith(QLatin1StringView("/vmlDrawing")))
                add("drawing links");
            else if (r.type.endsWith(QLatin1StringView("/table")))
                add("tables");
            else if (r.type.endsWith(QLatin1StringView("/hyperlink")))
                add("hyperlinks");
            else
                add("links to other parts");
        }
    } catch (const Failure&) {
        add("everything it held beyond its values");
    }
    return lost;
}

// ---- The workbook part ----

QString lowered(const QString& s)
{
    return s.toLower();
}

using WorkbookPart = WritePlan::WorkbookPart;
using Fate = WritePlan::Fate;
using Planned = WritePlan::Sheet;

// A part with every element of the given local names holding a formula
// (chart series, table formulas) moved; onCutSheet as ReferenceMover says.
// Null when nothing moved.
QByteArray movedFormulaElements(const QString& doc, const QString& part, const QString& path, const ReferenceMover& mover,
                                bool onCutSheet, std::initializer_list<QLatin1StringView> names, QString* unmovable)
{
    parts::Xml xml(doc, part, path);
    std::vector<Edit> edits;
    while (xml.next()) {
        if (!xml.reader().isStartElement())
            continue;
        const auto name = xml.reader().name();
        if (std::none_of(names.begin(), names.end(), [&](QLatin1StringView n) { return name == n; }))
            continue;
        Span span;
        spanStart(span, doc, xml);
        const QString text = xml.text();
        spanEnd(span, doc, xml);
        if (span.selfClosing() || doc.mid(span.startTagEnd, span.closeStart - span.startTagEnd).contains(u'<'))
            continue;
        const ReferenceMover::Moved m = mover.formula(text, onCutSheet);
        if (!m.unmovable.isEmpty() && unmovable->isEmpty())
            *unmovable = QStringLiteral("the part %1 refers to %2, which takes in several sheets and cannot follow the "
                                        "rows or columns removed from \"%3\".")
                             .arg(part, m.unmovable, m.unmovableSheet);
        if (m.changed)
            edits.push_back(Edit{span.startTagEnd, span.closeStart, escaped(m.text)});
    }
    if (edits.empty())
        return {};
    return parts::splicedUtf8(doc, std::move(edits), part, path);
}

// A table part of the cut sheet with its range, its filter's and its
// formulas moved. Null when nothing moved; *unmovable says why a column of
// the table cannot go.
QByteArray movedTable(const QString& doc, const QString& part, const QString& path, const ReferenceMover& mover,
                      QStringList& notes, QString* unmovable)
{
    parts::Xml xml(doc, part, path);
    std::vector<Edit> edits;
    QString tableName;
    while (xml.next()) {
        if (!xml.reader().isStartElement())
            continue;
        const auto name = xml.reader().name();
        if (name == QLatin1StringView("table") || name == QLatin1StringView("autoFilter")
            || name == QLatin1StringView("sortState")) {
            Span span;
            spanStart(span, doc, xml);
            if (name == QLatin1StringView("table"))
                tableName = xml.attribute(QLatin1StringView("displayName"));
            const QString ref = xml.attribute(QLatin1StringView("ref"));
            if (ref.isEmpty())
                continue;
            // A column of the table itself cannot go: its columns, filters
            // and structured references name it.
            qsizetype row = 0, column = 0;
            if (name == QLatin1StringView("table") && !mover.columns().identity()
                && ReferenceMover::firstCell(ref, &row, &column)) {
                const qsizetype colon = ref.indexOf(u':');
                qsizetype lastRow = row, lastColumn = column;
                if (colon > 0)
                    ReferenceMover::firstCell(QStringView(ref).mid(colon + 1), &lastRow, &lastColumn);
                if (mover.columns().firstKept(column, lastColumn) != column
                    || mover.columns().lastKept(column, lastColumn) != lastColumn
                    || mover.columns().newIndex(lastColumn) - mover.columns().newIndex(column) != lastColumn - column) {
                    if (unmovable->isEmpty())
                        *unmovable = QStringLiteral("a column removed is part of the table %1 (%2); remove it from "
                                                    "the table in a spreadsheet program first.")
                                         .arg(tableName, ref);
                    continue;
                }
            }
            QString moved = mover.range(ref);
            if (moved.isEmpty()) {
                if (unmovable->isEmpty())
                    *unmovable = QStringLiteral("the table %1 (%2) would be left without rows.").arg(tableName, ref);
                continue;
            }
            if (moved != ref) {
                // A table keeps its header row and at least one row below it.
                qsizetype r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                const qsizetype colon = moved.indexOf(u':');
                if (ReferenceMover::firstCell(moved, &r1, &c1) && colon > 0
                    && ReferenceMover::firstCell(QStringView(moved).mid(colon + 1), &r2, &c2) && r2 == r1)
                    moved = columnName(int(c1)) + QString::number(r1 + 1) + u':' + columnName(int(c2))
                            + QString::number(r2 + 2);
                if (name == QLatin1StringView("table"))
                    notes << QStringLiteral("The table %1 now covers %2 (it covered %3).").arg(tableName, moved, ref);
                edits.push_back(Edit{span.start, span.startTagEnd,
                                     withAttribute(doc.mid(span.start, span.startTagEnd - span.start),
                                                   QStringLiteral("ref"), moved)});
            }
            continue;
        }
        if (name == QLatin1StringView("calculatedColumnFormula") || name == QLatin1StringView("totalsRowFormula")) {
            Span span;
            spanStart(span, doc, xml);
            const QString text = xml.text();
            spanEnd(span, doc, xml);
            const ReferenceMover::Moved m = mover.formula(text, true);
            if (m.changed && !span.selfClosing())
                edits.push_back(Edit{span.startTagEnd, span.closeStart, escaped(m.text)});
        }
    }
    if (edits.empty())
        return {};
    return parts::splicedUtf8(doc, std::move(edits), part, path);
}

// Moves every reference to the cut sheets outside the parts written from
// the cells: the kept worksheets' formulas, rules and validations, the
// defined names (the filter and print ranges among them), the cut sheets'
// tables and the charts. One pass over each part with every sheet's cut
// (mover), so each reference moves once. Parts are read as the write
// holds them so far (current), the base's where it has none. Raises,
// writing nothing, where a reference cannot follow.
void moveReferences(parts::PackageEditor& pkg, const parts::Archive& base, const WorkbookPart& wbXml,
                    const QString& wbDoc, std::vector<Edit>& wbEdits, const std::vector<bool>& namesRemoved,
                    const std::vector<Planned>& plan,
                    const ReferenceMover& mover, const std::vector<std::pair<QString, QString>>& cutParts,
                    QHash<QString, QByteArray>& current, QStringList& notes, const QString& path)
{
    QString unmovable;
    const auto refuse = [&] {
        if (!unmovable.isEmpty())
            fail(path, unmovable + QStringLiteral(" Nothing is written."));
    };
    const auto textOf = [&](const QString& entry) {
        const auto found = current.constFind(entry);
        return QString::fromUtf8(found != current.cend() ? *found : base.entry(entry));
    };
    const auto cutNames = [&] {
        QStringList names;
        for (const SheetCut& c : mover.cuts())
            names << QStringLiteral("\"%1\"").arg(c.sheet);
        return names.join(QStringLiteral(", "));
    };
    for (const Planned& p : plan) {
        // An edited part moved its references as its cells were written.
        if (p.fate != Fate::Keep)
            continue;
        bool changed = false;
        const QByteArray moved = SheetPartWriter::movedReferences(textOf(p.part), p.part, base.path(), mover,
                                                                  p.sheet->fileName(), &changed, &unmovable, notes);
        refuse();
        if (changed) {
            pkg.replace(p.part, moved);
            current.insert(p.part, moved);
            if (!mover.cuts().empty())
                notes << QStringLiteral("Sheet \"%1\": its references to %2 follow the rows or columns that moved there.")
                             .arg(p.sheet->name(), cutNames());
        }
    }
    for (size_t k = 0; k < wbXml.names.size(); ++k) {
        const auto& n = wbXml.names[k];
        if (!n.span.found() || n.span.selfClosing() || namesRemoved[k])
            continue;
        const QString text = n.text(wbDoc);
        // A name local to a sheet reads that sheet's cells unqualified.
        const bool local = n.localSheetId >= 0 && size_t(n.localSheetId) < wbXml.list.size();
        const ReferenceMover::Moved m =
            mover.formula(text, local ? QStringView(wbXml.list[size_t(n.localSheetId)].name) : QStringView());
        if (!m.unmovable.isEmpty() && unmovable.isEmpty())
            unmovable = QStringLiteral("the name %1 refers to %2, which takes in several sheets and cannot follow the "
                                       "rows or columns removed from %3.")
                            .arg(n.name, m.unmovable, QStringLiteral("\"%1\"").arg(m.unmovableSheet));
        refuse();
        if (!m.changed)
            continue;
        wbEdits.push_back(Edit{n.span.startTagEnd, n.span.closeStart, escaped(m.text)});
        if (!mover.cuts().empty())
            notes << QStringLiteral("The name %1 now refers to %2 (it referred to %3).").arg(n.name, m.text, text);
    }
    QSet<QString> tablesMoved;  // lower-cased
    for (const auto& [cutPart, cutSheet] : cutParts) {
        const ReferenceMover home = mover.homedAt(cutSheet);
        for (const auto& r : parts::readRelationships(base, cutPart).list) {
            if (!r.type.endsWith(QLatin1StringView("/table")) || r.target.isEmpty() || base.locate(r.target) < 0)
                continue;
            tablesMoved.insert(lowered(r.target));
            const QByteArray moved = movedTable(textOf(r.target), r.target, base.path(), home, notes, &unmovable);
            refuse();
            if (!moved.isNull()) {
                pkg.replace(r.target, moved);
                current.insert(r.target, moved);
            }
        }
    }
    // The Tables of the other sheets: their columns' formulas may read the
    // sheets cut or renamed.
    for (const Planned& p : plan) {
        if (p.fate != Fate::Keep && p.fate != Fate::Edit)
            continue;
        for (const auto& r : parts::readRelationships(base, p.part).list) {
            if (!r.type.endsWith(QLatin1StringView("/table")) || r.target.isEmpty() || base.locate(r.target) < 0
                || tablesMoved.contains(lowered(r.target)))
                continue;
            const QByteArray moved = movedFormulaElements(
                textOf(r.target), r.target, base.path(), mover, false,
                {QLatin1StringView("calculatedColumnFormula"), QLatin1StringView("totalsRowFormula")}, &unmovable);
            refuse();
            if (!moved.isNull()) {
                pkg.replace(r.target, moved);
                current.insert(r.target, moved);
            }
        }
    }
    for (const QString& lowered : pkg.entryNames()) {
        const bool chart = lowered.contains(QLatin1StringView("/charts/chart")) && lowered.endsWith(QLatin1StringView(".xml"));
        const bool pivot = lowered.contains(QLatin1StringView("/pivotcache/pivotcachedefinition"))
                           && lowered.endsWith(QLatin1StringView(".xml"));
        if (!chart && !pivot)
            continue;
        const zip_int64_t index = base.locate(lowered);
        if (index < 0)
            continue;
        const QString entry = QString::fromUtf8(zip_get_name(base.handle(), zip_uint64_t(index), 0));
        const QString doc = textOf(entry);
        if (pivot) {
            // A pivot table's source range is no formula this write can
            // move; its cache would no longer match the rows.
            // A renamed sheet is its source under the new name.
            parts::Xml xml(doc, entry, base.path());
            std::vector<Edit> edits;
            while (xml.next()) {
                if (!xml.isStart(QLatin1StringView("worksheetSource")) || !unmovable.isEmpty())
                    continue;
                const QString source = xml.attribute(QLatin1StringView("sheet"));
                if (mover.cutOf(source))
                    unmovable = QStringLiteral("a pivot table reads \"%1\" (%2); its source cannot follow the rows or "
                                               "columns removed.")
                                    .arg(source, entry);
                if (const QString* to = source.isEmpty() ? nullptr : mover.renamed(source)) {
                    Span span;
                    spanStart(span, doc, xml);
                    edits.push_back(Edit{span.start, span.startTagEnd,
                                         withAttribute(doc.mid(span.start, span.startTagEnd - span.start),
                                                       QStringLiteral("sheet"), *to)});
                }
            }
            refuse();
            if (!edits.empty()) {
                const QByteArray renamed = parts::splicedUtf8(doc, std::move(edits), entry, base.path());
                pkg.replace(entry, renamed);
                current.insert(entry, renamed);
            }
            continue;
        }
        const QByteArray moved =
            movedFormulaElements(doc, entry, base.path(), mover, false, {QLatin1StringView("f")}, &unmovable);
        refuse();
        if (!moved.isNull()) {
            pkg.replace(entry, moved);
            current.insert(entry, moved);
        }
    }
}

// The document's properties list the sheets by name (TitlesOfParts), and
// the names qualified by a sheet: a renamed sheet is listed by its new name.
void renameInProperties(parts::PackageEditor& pkg, const parts::Archive& base, const ReferenceMover& mover,
                        const QString& path)
{
    QString part;
    for (const auto& r : parts::readRelationships(base, QString()).list)
        if (r.type.endsWith(QLatin1StringView("/extended-properties")) && !r.target.isEmpty())
            part = r.target;
    if (part.isEmpty() || base.locate(part) < 0)
        return;
    const QString doc = QString::fromUtf8(base.entry(part));
    parts::Xml xml(doc, part, base.path());
    std::vector<Edit> edits;
    int titles = 0;  // inside TitlesOfParts when > 0
    while (xml.next()) {
        QXmlStreamReader& r = xml.reader();
        if (r.isEndElement() && r.name() == QLatin1StringView("TitlesOfParts")) {
            --titles;
            continue;
        }
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1StringView("TitlesOfParts")) {
            ++titles;
            continue;
        }
        if (titles <= 0 || r.name() != QLatin1StringView("lpstr"))
            continue;
        Span span;
        spanStart(span, doc, xml);
        const QString text = xml.text();
        spanEnd(span, doc, xml);
        if (span.selfClosing())
            continue;
        QString now;
        if (const QString* to = mover.renamed(text)) {
            now = *to;
        } else if (const qsizetype bang = text.lastIndexOf(u'!'); bang > 0) {
            // A name qualified by its sheet ("Items!Print_Area", "'My sheet'!x").
            QString sheet = text.left(bang);
            if (sheet.size() >= 2 && sheet.startsWith(u'\'') && sheet.endsWith(u'\''))
                sheet = sheet.mid(1, sheet.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            if (const QString* to = mover.renamed(sheet))
                now = ReferenceMover::qualifier(*to) + text.mid(bang + 1);
        }
        if (!now.isEmpty())
            edits.push_back(Edit{span.startTagEnd, span.closeStart, escaped(now)});
    }
    if (!edits.empty())
        pkg.replace(part, parts::splicedUtf8(doc, std::move(edits), part, path));
}

// Writes the package plan decided over pkg's base to outPath, as the header
// says; nothing is decided here that the plan decides.
QStringList buildPackage(const Workbook& book, parts::PackageEditor& pkg, WritePlan& plan, bool carry,
                         const QString& outPath, const QString& path, bool* referencesMoved,
                         std::vector<std::pair<QString, Worksheet>>* laidOut, qint64* keptAsText, bool* formulas)
{
    const parts::Archive& base = pkg.base();
    const QString& wbPartName = pkg.workbookPart();
    const QString& wbDoc = pkg.workbookText();
    const WorkbookPart& wbXml = plan.workbookPart();
    parts::Relationships& wbRels = pkg.workbookRels();
    const std::vector<Planned>& sheets = plan.sheets();
    const bool rewrites = plan.rewrites();

    // The workbook part: sheets renamed in place keep their element under
    // the new name; added sheets are related and listed.
    qint64 maxSheetId = 0;
    for (const auto& s : wbXml.list)
        maxSheetId = std::max(maxSheetId, s.sheetId);
    QString newSheets;  // <sheet> elements to add
    std::vector<Edit> wbEdits;
    for (const Planned& p : sheets) {
        if (p.baseIndex >= 0) {
            const WorkbookPart::Sheet& s = wbXml.list[size_t(p.baseIndex)];
            if (s.name != p.sheet->name())
                wbEdits.push_back(Edit{s.span.start, s.span.startTagEnd,
                                       withAttribute(wbDoc.mid(s.span.start, s.span.startTagEnd - s.span.start),
                                                     QStringLiteral("name"), p.sheet->name())});
            continue;
        }
        const QString relId = pkg.relateToWorkbook(p.part, kWorksheetType);
        pkg.types().setOverride(p.part, kWorksheetContent);
        const QString prefix = wbXml.sheets.prefix();
        newSheets += QStringLiteral("<%1sheet name=\"%2\" sheetId=\"%3\" ")
                         .arg(prefix, escaped(p.sheet->name(), true))
                         .arg(++maxSheetId);
        newSheets += wbXml.relPrefix.isEmpty()
                         ? QStringLiteral("xmlns:r=\"%1\" r:id=\"%2\"/>").arg(kRelNs, relId)
                         : QStringLiteral("%1id=\"%2\"/>").arg(wbXml.relPrefix, relId);
    }

    // Dropped worksheets out, new ones in, sheet-scoped names and views
    // following the new sheet positions.
    std::vector<bool> namesRemoved(wbXml.names.size(), false);  // with the sheet they were local to
    std::vector<int> newIndex(wbXml.list.size(), -1);
    int position = 0;
    for (size_t j = 0; j < wbXml.list.size(); ++j) {
        if (!plan.removed(j)) {
            newIndex[j] = position++;
            continue;
        }
        wbEdits.push_back(Edit{wbXml.list[j].span.start, wbXml.list[j].span.end, QString()});
        const parts::Relationship* rel = pkg.workbookRel(wbXml.list[j].relId);
        if (!rel->target.isEmpty()) {
            pkg.remove(rel->target);
            pkg.remove(parts::relationshipsPartOf(rel->target));
        }
        std::erase_if(wbRels.list, [&](const auto& r) { return r.id == wbXml.list[j].relId; });
    }
    if (plan.anyRemoved()) {
        for (const auto& n : wbXml.names) {
            if (n.localSheetId < 0)
                continue;
            const int to = size_t(n.localSheetId) < newIndex.size() ? newIndex[size_t(n.localSheetId)] : -1;
            if (to < 0) {
                wbEdits.push_back(Edit{n.span.start, n.span.end, QString()});
                namesRemoved[size_t(&n - wbXml.names.data())] = true;
            }
            else if (to != n.localSheetId)
                wbEdits.push_back(Edit{n.span.start, n.span.startTagEnd,
                                       withAttribute(wbDoc.mid(n.span.start, n.span.startTagEnd - n.span.start),
                                                     QStringLiteral("localSheetId"), QString::number(to))});
        }
        for (const Span& v : wbXml.views)
            wbEdits.push_back(Edit{v.start, v.startTagEnd,
                                   withoutAttribute(withoutAttribute(wbDoc.mid(v.start, v.startTagEnd - v.start),
                                                                     QStringLiteral("activeTab")),
                                                    QStringLiteral("firstSheet"))});
    }
    if (!newSheets.isEmpty())
        for (Edit& e : appendChildren(wbDoc, wbXml.sheets, newSheets, -1))
            wbEdits.push_back(std::move(e));

    // Each part as this write has it so far, where it changed: every later
    // step edits that text, never the base's again.
    QHash<QString, QByteArray> currentParts;

    // Every reader is asked to compute the workbook's formulas when it
    // opens it; the stored results that stay are those the plan keeps.
    if (rewrites) {
        const QString tag = QStringLiteral("fullCalcOnLoad");
        if (wbXml.calcPr.found()) {
            wbEdits.push_back(Edit{wbXml.calcPr.start, wbXml.calcPr.startTagEnd,
                                   withAttribute(wbDoc.mid(wbXml.calcPr.start, wbXml.calcPr.startTagEnd - wbXml.calcPr.start),
                                                 tag, QStringLiteral("1"))});
        } else {
            const qsizetype at = wbXml.calcPrAt >= 0 ? wbXml.calcPrAt : wbXml.root.closeStart;
            if (at >= 0)
                wbEdits.push_back(Edit{at, at, QStringLiteral("<%1calcPr %2=\"1\"/>").arg(wbXml.root.prefix(), tag)});
        }
    }

    // The calculation chain names formula cells; the spreadsheet program
    // rebuilds it, and a stale one is a damaged file to it.
    if (rewrites) {
        for (const auto& r : wbRels.list)
            if (r.type.endsWith(QLatin1StringView("/calcChain")) && !r.target.isEmpty())
                pkg.remove(r.target);
        std::erase_if(wbRels.list, [](const auto& r) { return r.type.endsWith(QLatin1StringView("/calcChain")); });
    }

    // Shared strings: the kept sheets' entries stay where they are.
    SharedStrings strings(QFileInfo(outPath).absolutePath(), path);
    QString stringsPart = plan.stringsPart();
    if (!stringsPart.isEmpty())
        strings.readBase(base, stringsPart, base.path());
    for (const Planned& p : sheets)
        if (p.fate == Fate::Keep)
            strings.markUsed(base, p.part);
    // The sheets written hold about their rows times their widest row held.
    size_t cellsWritten = 0;
    for (const Planned& p : sheets)
        if (p.fate != Fate::Keep)
            cellsWritten += size_t(p.sheet->allRowCount()) * size_t(std::max<qsizetype>(1, p.sheet->columnCount()));
    strings.freeUnused(cellsWritten);

    // Styles: the base's, with the date style found or added.
    QString stylesPart;
    for (const auto& r : wbRels.list)
        if (r.type == kStylesType && !r.target.isEmpty())
            stylesPart = r.target;
    // The date style: the base's, found or added to its styles when the
    // first date cell needs it, so a write without dates leaves the styles
    // part as it is.
    std::optional<int> dateXf;
    const auto dateStyle = [&]() -> int {
        if (dateXf)
            return *dateXf;
        // A styles part the base holds under the usual name without relating
        // it is the one the new relationship names: the archive holds one
        // entry of a name, so it is that part or none.
        const bool related = !stylesPart.isEmpty();
        if (!related) {
            stylesPart = pkg.addWorkbookPart(QStringLiteral("styles.xml"), kStylesType);
            pkg.types().setOverride(stylesPart, kStylesContent);
        }
        const QByteArray stylesData = base.entry(stylesPart);
        QString doc = stylesData.isNull() ? QString() : QString::fromUtf8(stylesData);
        const QString before = doc;
        dateXf = -1;
        if (!stylesData.isNull()) {
            if (related) {
                dateXf = ensureDateStyle(doc, stylesPart, base.path());
            } else {
                // Nothing read this part: one that is no style sheet gives
                // way to a new one.
                try {
                    dateXf = ensureDateStyle(doc, stylesPart, base.path());
                } catch (const Failure&) {
                    dateXf = -1;
                }
            }
        }
        if (stylesData.isNull() || (!related && *dateXf < 0)) {
            pkg.replace(stylesPart, QByteArray(kNewStyles));
            pkg.types().setOverride(stylesPart, kStylesContent);
            dateXf = kNewStylesDateXf;
        } else if (doc != before) {
            pkg.replace(stylesPart, doc.toUtf8());
            pkg.types().setOverride(stylesPart, kStylesContent);
        }
        return *dateXf;
    };

    SheetPartWriter::Context context;
    for (int i = 0; i < book.sheetCount(); ++i)
        context.sheetNames << book.sheet(i).fileName();
    context.stringIndex = [&strings](const QString& text) { return strings.indexOf(text); };
    context.dateStyle = dateStyle;
    // The kinds of the base's own styles, read when a cell first asks.
    std::optional<std::vector<XlsxReader::FormatKind>> styleKinds;
    context.styleKind = [&](qsizetype style) -> std::optional<XlsxReader::FormatKind> {
        if (!styleKinds)
            styleKinds = XlsxReader::formatKinds(base);
        if (style < 0 || size_t(style) >= styleKinds->size())
            return std::nullopt;
        return (*styleKinds)[size_t(style)];
    };
    context.date1904 = book.date1904();
    context.partFolder = QFileInfo(outPath).absolutePath();
    QStringList notes;
    // A sheet of the file written from its cells: what its part held beyond
    // them is said (why, when an edit was refused).
    const auto sayRewritten = [&](const Planned& p, const QString& why) {
        if (!carry)
            return;
        QStringList lost = lostByRewrite(base, p.part);
        if (lost.isEmpty())
            return;
        const QString last = lost.takeLast();
        const QString what = lost.isEmpty() ? last : lost.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        const QString label = QStringLiteral("Sheet \"%1\"").arg(p.sheet->name());
        notes << (why.isEmpty() ? QStringLiteral("%1 is written anew from its cells, without its %2.").arg(label, what)
                                : QStringLiteral("%1: its part cannot be edited in place (%2); it is written anew from its "
                                                 "cells, without its %3.")
                                      .arg(label, why, what));
    };
    const auto rewriteSheet = [&](const Planned& p) {
        pkg.replace(p.part, sheetXml(*p.sheet, context, path, notes, !carry));
        pkg.types().setOverride(p.part, kWorksheetContent);
        // What the old sheet's part referred to (comments, drawings, links)
        // belonged to cells that are no more.
        const QString rels = parts::relationshipsPartOf(p.part);
        if (base.locate(rels) >= 0)
            pkg.remove(rels);
    };
    context.cuts = &plan.cuts();

    // On the kept sheets the formulas that lose their stored results are
    // stripped here, on the edited ones as their cells are written.
    if (rewrites) {
        const FormulaResults& results = plan.results();
        context.results = &results;
        for (const WritePlan::KeptFormulas& formulas : plan.keptFormulas()) {
            const Planned* p = formulas.sheet;
            const QByteArray edited =
                withoutFormulaResults(formulas, results, results.sheetIndex(p->sheet->fileName()), p->part, base.path());
            if (!edited.isNull()) {
                pkg.replace(p->part, edited);
                currentParts.insert(p->part, edited);
            }
        }
    }
    std::vector<TableRows::Growth> growths;  // of the Tables that take added rows
    for (const Planned& p : sheets) {
        if (p.fate == Fate::Keep)
            continue;
        if (p.fate == Fate::Edit) {
            // The part's own relationships (comments, drawings) stay with it;
            // its comments follow the rows that moved. A part that cannot be
            // edited (its cells not where a worksheet has them) is written
            // anew from the sheet's cells.
            // A part whose reading failed in the plan is read (and fails) again:
            // over its bytes where they are plain UTF-8, else as its text.
            const std::optional<parts::PartText> text = plan.takePartText(p.part);
            const std::shared_ptr<const SheetPartWriter::Parsed> parsed = plan.takeParsed(p.part);
            const parts::PartText doc = text ? *text : [&] {
                const QByteArray data = base.entry(p.part);
                return parts::readsAsUtf8(data) ? parts::PartText::utf8(data) : parts::PartText(QString::fromUtf8(data));
            }();
            AddedRows::Prepared& added = plan.added(p.part);
            const Worksheet& sheet = added.sheet ? *added.sheet : *p.sheet;
            // The sheet's Tables with the rows this write adds into them.
            context.tables.clear();
            try {
                for (const TableRows::Table& t : TableRows::tablesOf(base, p.part)) {
                    qsizetype grown = 0;
                    for (const TableRows::Growth& g : added.growths)
                        if (g.name == t.name)
                            grown += g.added;
                    context.tables.push_back({t.top, t.left, t.bottom + grown, t.right});
                }
            } catch (const Failure&) {
                context.tables.clear();
            }
            SheetPartWriter::Edited edit;
            try {
                const std::shared_ptr<const SheetPartWriter::Parsed> reading =
                    parsed && text ? parsed : SheetPartWriter::parse(doc, p.part, base.path());
                edit = SheetPartWriter::edited(sheet, doc, *reading, p.part, base.path(), context, notes);
            } catch (const Failure& f) {
                // A part that cannot be read again as the plan read it
                // fails the write; only one the edit cannot take is
                // written anew.
                if (doc.readAgainFailed())
                    throw;
                sayRewritten(p, f.description());
                rewriteSheet(p);
                continue;
            }
            if (!edit.unmovable.isEmpty())
                fail(path, edit.unmovable + QStringLiteral(" Nothing is written."));
            pkg.replace(p.part, std::move(edit.part));
            notes << added.notes;
            *keptAsText += added.keptAsText;
            for (TableRows::Growth& g : added.growths)
                growths.push_back(std::move(g));
            if (edit.moved())
                for (const auto& r : parts::readRelationships(base, p.part).list) {
                    if (r.target.isEmpty() || base.locate(r.target) < 0)
                        continue;
                    if (r.type.endsWith(QLatin1StringView("/comments")) || r.type.endsWith(QLatin1StringView("/threadedComment")))
                        pkg.replace(r.target,
                                    SheetPartWriter::movedComments(sheet, QString::fromUtf8(base.entry(r.target)), r.target,
                                                                   base.path(), edit, notes,
                                                                   r.type.endsWith(QLatin1StringView("/threadedComment"))));
                    else if (r.type.endsWith(QLatin1StringView("/vmlDrawing")))
                        pkg.replace(r.target, SheetPartWriter::movedNoteShapes(base.entry(r.target), edit));
                }
            if (added.sheet)
                laidOut->emplace_back(p.sheet->name(), std::move(*added.sheet));
            continue;
        }
        if (p.fate == Fate::Add) {
            pkg.add(p.part, sheetXml(*p.sheet, context, path, notes, true));
        } else {
            sayRewritten(p, QString());
            rewriteSheet(p);
        }
    }
    // Every reference to a sheet whose rows or columns moved follows them:
    // on the other sheets, in the defined names, the tables and the charts.
    const ReferenceMover& allCuts = plan.cuts();
    *referencesMoved = !allCuts.identity();
    if (!allCuts.identity())
        moveReferences(pkg, base, wbXml, wbDoc, wbEdits, namesRemoved, sheets, allCuts, plan.cutParts(), currentParts,
                       notes, path);
    if (!allCuts.renames().empty())
        renameInProperties(pkg, base, allCuts, path);
    // Tables that took added rows cover them, after any move of their range.
    for (const TableRows::Growth& g : growths)
        pkg.replace(g.part, TableRows::grown(QString::fromUtf8(pkg.current(g.part)), g.part, base.path(), g));
    if (rewrites && strings.needed()) {
        if (strings.exists()) {
            pkg.replace(stringsPart, strings.xml(context.partFolder));
            // Readers find the table by its content type.
            pkg.types().setOverride(stringsPart, kSharedStringsContent);
        } else {
            if (stringsPart.isEmpty())
                stringsPart = pkg.addWorkbookPart(QStringLiteral("sharedStrings.xml"), kSharedStringsType);
            pkg.types().setOverride(stringsPart, kSharedStringsContent);
            if (base.locate(stringsPart) >= 0)
                pkg.replace(stringsPart, strings.xml(context.partFolder));
            else
                pkg.add(stringsPart, strings.xml(context.partFolder));
        }
    }
    if (!wbEdits.empty())
        pkg.replace(wbPartName, parts::splicedUtf8(wbDoc, std::move(wbEdits), wbPartName, path));
    pkg.write(outPath, path);
    // The formulas the write decided on are every formula the package holds
    // but those of the sheets written from their cells, which the book's
    // own cells say.
    *formulas = !rewrites;
    if (rewrites)
        for (const FormulaResults::Outcome& o : plan.results().outcomeBySheet())
            *formulas = *formulas || o.kept > 0 || !o.lost.empty();
    return notes;
}

}  // namespace

QString XlsxWriter::escapeCellText(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'_' || escapedAlone(text, i))
            break;
    }
    if (i == n)
        return text;
    QString out;
    out.reserve(n + 16);
    out += QStringView(text).left(i);
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (escapedAlone(text, i)) {
            out += QStringLiteral("_x") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'_';
            continue;
        }
        // A literal "_x" and hex digits is decoded as an escape when the
        // output goes on with '_', a literal one or the next character's
        // escape alike: with four digits by every reader, with one to three
        // by lenient ones (a spreadsheet program reads "_xa_" as LF).
        if (c == u'_' && i + 2 < n && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
            qsizetype digits = 0;
            while (digits < 4 && i + 2 + digits < n && isHexDigit(text[i + 2 + digits]))
                ++digits;
            const qsizetype after = i + 2 + digits;
            if (digits > 0 && after < n && (text[after] == u'_' || escapedAlone(text, after)))
                out += QStringLiteral("_x005F");
        }
        out += c;
    }
    return out;
}

Workbook::ResultsKept XlsxWriter::resultsKept(const Workbook& book, const QString& path)
{
    Workbook::ResultsKept kept;
    const QString target = targetOf(path);
    const QFileInfo targetInfo(target);
    // Written over another file, or over this one changed since it was
    // read, the workbook carries no stored result of the file's.
    if (book.sourcePath_.isEmpty() || targetInfo.canonicalFilePath() != book.sourcePath_
        || Workbook::stampOf(target) != book.sourceStamp_)
        return kept;
    const parts::PackageEditor pkg(target);
    const WritePlan plan(book, pkg, true, path);
    if (!plan.rewrites()) {
        kept.every_ = true;
        return kept;
    }
    const FormulaResults& results = plan.results();
    std::vector<FormulaResults::Outcome> outcome = results.outcomeBySheet();
    for (size_t k = 0; k < outcome.size(); ++k) {
        Workbook::ResultsKept::Sheet& sheet = kept.sheets_[results.sheetName(int(k)).toLower()];
        sheet.kept = outcome[k].kept;
        for (FormulaResults::Lost& l : outcome[k].lost)
            sheet.lost.push_back({l.row, l.column, std::move(l.text), l.member});
    }
    kept.results_ = plan.sharedResults();
    return kept;
}

XlsxWriter::Written XlsxWriter::write(const Workbook& book, const QString& path, const Workbook::ReplaceHook& beforeReplace)
{
    if (path.isEmpty())
        fail(path, QStringLiteral("no file name is given."));
    const QString target = targetOf(path);
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile())
        fail(path, QStringLiteral("it is not a regular file."));
    const QString folder = targetInfo.absolutePath();
    if (!QFileInfo(folder).isDir())
        fail(path, QStringLiteral("the folder \"%1\" does not exist.").arg(folder));
    checkModel(book, path);
    const QByteArray targetName = QFile::encodeName(target);
    // A file the user made read-only is theirs to keep as it is: the rename
    // below would replace it all the same.
    struct stat current {};
    if (::stat(targetName.constData(), &current) == 0
        && ((current.st_mode & 0222) == 0 || ::access(targetName.constData(), W_OK) != 0))
        fail(path, QStringLiteral("the file is read-only; it is left as it is. Allow writing to it, or choose "
                                  "another file."));

    const bool carry = !book.sourcePath_.isEmpty() && targetInfo.canonicalFilePath() == book.sourcePath_
                       && Workbook::stampOf(target) == book.sourceStamp_;
    // The temporary files are made with mode 0666 for the umask to narrow:
    // the mode a new file of the user's gets, without changing the process's
    // umask to learn it (other threads create files meanwhile).
    TemporaryFile temp;
    temp.path = makeTemporary(path, folder, targetInfo.fileName());
    QStringList notes;
    bool referencesMoved = false;
    std::vector<std::pair<QString, Worksheet>> laidOut;
    qint64 keptAsText = 0;
    bool formulas = true;
    {
        TemporaryFile skeleton;
        QString basePath = target;
        if (!carry) {
            skeleton.path = makeTemporary(path, folder, targetInfo.fileName());
            writeSkeleton(book, path, skeleton.path);
            basePath = skeleton.path;
        }
        try {
            parts::PackageEditor pkg(basePath);
            WritePlan plan(book, pkg, carry, path);
            notes = buildPackage(book, pkg, plan, carry, temp.path, path, &referencesMoved, &laidOut, &keptAsText,
                                 &formulas);
        } catch (Failure& f) {
            if (f.source() != kSource)
                fail(path, QStringLiteral("the file it replaces cannot be read again: ") + f.description());
            throw;
        }
    }
    const QByteArray tempName = QFile::encodeName(temp.path);

    // The content reaches the disk before the name does.
    const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        fail(path, QString::fromLocal8Bit(std::strerror(err)) + u'.');
    }
    ::close(fd);
    // The new file keeps the old one's permissions, or has the usual ones
    // from its creation.
    struct stat old {};
    if (::stat(targetName.constData(), &old) == 0)
        ::chmod(tempName.constData(), old.st_mode & 07777);

    if (beforeReplace)
        beforeReplace(temp.path);
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        fail(path, QStringLiteral("the finished file could not replace it: %1.")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
    temp.path.clear();
    // The folder's entry reaches the disk too, so a crash keeps the new name.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {QFileInfo(target).canonicalFilePath(), Workbook::stampOf(target), notes, referencesMoved, std::move(laidOut),
            keptAsText, formulas};
}

}  // namespace wb
