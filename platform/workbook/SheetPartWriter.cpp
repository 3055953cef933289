#include "platform/workbook/SheetPartWriter.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsxReader.h"
#include "platform/workbook/XlsxWriter.h"

namespace wb {

using parts::appendEscaped;
using parts::Edit;
using parts::escaped;
using parts::Span;
using parts::spanEnd;
using parts::spanStart;

QString numberText(double d)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

void SheetPartWriter::appendCell(QString& out, QStringView column, QStringView row, QStringView style,
                                 const CellValue& value, const Context& context, QStringView formula,
                                 QStringView arrayRef, const StoredResult* stored, QStringView dataTable)
{
    // A formula of the model carries its own cached result.
    CellValue result = value;
    QString ownFormula;
    if (const auto* f = std::get_if<Formula>(&value)) {
        ownFormula = f->text;
        formula = ownFormula;
        arrayRef = {};
        dataTable = {};
        stored = nullptr;
        result = hasNoResult(*f) ? CellValue() : resolved(value);
    }
    const bool empty = std::holds_alternative<std::monostate>(result);
    if (empty && formula.isEmpty() && style.isEmpty())
        return;
    const QString& p = context.prefix;
    // Appends only: this runs once per cell of every written sheet.
    out += u'<';
    out += p;
    out += QLatin1StringView("c r=\"");
    out += column;
    out += row;
    out += u'"';
    if (!style.isEmpty()) {
        out += QLatin1StringView(" s=\"");
        out += style;
        out += u'"';
    } else if (std::holds_alternative<QDateTime>(result)) {
        const int dateXf = context.dateStyle ? context.dateStyle() : -1;
        if (dateXf >= 0) {
            out += QLatin1StringView(" s=\"");
            out += QString::number(dateXf);
            out += u'"';
        }
    }
    if (stored && !formula.isEmpty()) {
        if (!stored->type.isEmpty()) {
            out += QLatin1StringView(" t=\"");
            appendEscaped(out, stored->type, true);
            out += u'"';
        }
    } else if (std::holds_alternative<QString>(result)) {
        out += formula.isEmpty() ? QLatin1StringView(" t=\"s\"") : QLatin1StringView(" t=\"str\"");
    } else if (std::holds_alternative<bool>(result)) {
        out += QLatin1StringView(" t=\"b\"");
    }
    if (empty && formula.isEmpty()) {
        out += QLatin1StringView("/>");
        return;
    }
    out += u'>';
    if (!formula.isEmpty() && !dataTable.isEmpty()) {
        out += u'<';
        out += p;
        out += u'f';
        out += dataTable;
        out += QLatin1StringView("/>");
    } else if (!formula.isEmpty()) {
        out += u'<';
        out += p;
        if (arrayRef.isEmpty()) {
            out += QLatin1StringView("f>");
        } else {
            out += QLatin1StringView("f t=\"array\" ref=\"");
            appendEscaped(out, arrayRef, true);
            out += QLatin1StringView("\">");
        }
        appendEscaped(out, formula);
        out += QLatin1StringView("</");
        out += p;
        out += QLatin1StringView("f>");
    }
    const auto openValue = [&] {
        out += u'<';
        out += p;
        out += QLatin1StringView("v>");
    };
    const auto closeValue = [&] {
        out += QLatin1StringView("</");
        out += p;
        out += QLatin1StringView("v>");
    };
    if (stored && !formula.isEmpty()) {
        openValue();
        appendEscaped(out, stored->text);
        closeValue();
    } else if (const auto* text = std::get_if<QString>(&result)) {
        openValue();
        if (formula.isEmpty())
            out += QString::number(context.stringIndex(*text));
        else
            appendEscaped(out, XlsxWriter::escapeCellText(*text));
        closeValue();
    } else if (const auto* number = std::get_if<double>(&result)) {
        openValue();
        out += numberText(*number);
        closeValue();
    } else if (const auto* flag = std::get_if<bool>(&result)) {
        openValue();
        out += *flag ? u'1' : u'0';
        closeValue();
    } else if (const auto* when = std::get_if<QDateTime>(&result)) {
        openValue();
        out += numberText(*Workbook::toSerial(*when, false));
        closeValue();
    }
    out += QLatin1StringView("</");
    out += p;
    out += QLatin1StringView("c>");
}

void SheetPartWriter::ColumnStyles::read(const parts::Xml& xml)
{
    bool ok1 = false, ok2 = false, ok3 = false;
    const qsizetype min = xml.attribute(QLatin1StringView("min")).toLongLong(&ok1);
    const qsizetype max = xml.attribute(QLatin1StringView("max")).toLongLong(&ok2);
    const QString style = xml.attribute(QLatin1StringView("style"));
    const qsizetype index = style.toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || index < 0 || min < 1 || max < min || min > Workbook::kMaxColumns)
        return;
    ranges_.push_back(Range{min - 1, std::min<qsizetype>(max, Workbook::kMaxColumns) - 1, QString::number(index)});
}

void SheetPartWriter::ColumnStyles::finish()
{
    std::stable_sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
}

SheetPartWriter::ColumnStyles SheetPartWriter::ColumnStyles::moved(const IndexCut& cut) const
{
    if (cut.identity())
        return *this;
    ColumnStyles out;
    for (const Range& r : ranges_) {
        // The kept columns of a range keep their order, so they stay one range.
        const qsizetype first = cut.firstKept(r.first, r.last), last = cut.lastKept(r.first, r.last);
        if (first >= 0 && last >= first)
            out.ranges_.push_back(Range{cut.newIndex(first), cut.newIndex(last), r.style});
    }
    out.finish();
    return out;
}

QStringView SheetPartWriter::ColumnStyles::at(qsizetype column) const
{
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), column,
                                        [](qsizetype c, const Range& r) { return c < r.first; });
    if (after == ranges_.begin())
        return {};
    const Range& r = *(after - 1);
    return column <= r.last ? QStringView(r.style) : QStringView();
}

namespace {

// Texts many records share (styles, types, row attributes), each held
// once; a record points at its copy here. The addresses stay as the store
// grows and moves.
class SharedTexts {
public:
    const QString* of(QStringView text)
    {
        if (text.isEmpty())
            return &none();
        if (last_ && *last_ == text)
            return last_;
        const QString key = text.toString();
        const auto found = index_.constFind(key);
        if (found != index_.cend())
            return last_ = *found;
        texts_.push_back(key);
        last_ = &texts_.back();
        index_.insert(key, last_);
        return last_;
    }
    static const QString& none()
    {
        static const QString empty;
        return empty;
    }
    qsizetype size() const { return qsizetype(texts_.size()); }
    // Every record that points here must be gone.
    void clear()
    {
        texts_.clear();
        index_.clear();
        last_ = nullptr;
    }

private:
    std::deque<QString> texts_;
    QHash<QString, const QString*> index_;
    const QString* last_ = nullptr;
};

// The cells' values, one after the other in chunks that never move, so a
// cell holds a place and a length rather than a string of its own.
class TextPool {
public:
    QStringView add(QStringView text)
    {
        if (text.isEmpty())
            return {};
        const qsizetype size = text.size();
        if (chunks_.empty() || used_ + size > chunkSize_) {
            const qsizetype capacity = std::max(size, kChunk);
            chunks_.push_back(std::make_unique<QChar[]>(size_t(capacity)));
            chunkSize_ = capacity;
            used_ = 0;
        }
        QChar* at = chunks_.back().get() + used_;
        std::copy(text.begin(), text.end(), at);
        used_ += size;
        return QStringView(at, size);
    }
    // Every view it gave must be gone; the last chunk is kept for what
    // comes next.
    void clear()
    {
        if (chunks_.size() > 1)
            chunks_.erase(chunks_.begin(), chunks_.end() - 1);
        used_ = 0;
    }

private:
    static constexpr qsizetype kChunk = 1 << 16;
    std::vector<std::unique_ptr<QChar[]>> chunks_;
    qsizetype used_ = 0, chunkSize_ = 0;
};

// What few cells hold, apart: a part of a million values holds none of it.
struct CellFormula {
    QString formula;   // its own, or its shared group's moved to it; empty: none
    QString arrayRef;  // an array formula's range
    QString arrayOf;   // of a cell of an array formula but its first: the formula
    // Of a data table's first cell: its <f>'s attributes but t, ref, r1
    // and r2 (each after a blank), and its input cells; formula then
    // holds what its cells read and arrayRef its range.
    bool dataTable = false;
    QString dataTableAttributes, r1, r2;
};

// A cell of the file's part, as far as the edit keeps it. Its texts live in
// the part's reading (SourcePart), which it goes with. Rows, columns, cell
// counts and value lengths are held in 32 bits: a part would need 2^31
// cells (records of 80 GB, its text of 8 GB) before one of them overflowed.
struct SourceCell {
    const QString* style_ = &SharedTexts::none();  // its s; empty: none
    const QString* type_ = &SharedTexts::none();   // its t
    const QChar* cached_ = nullptr;                // its <v>
    const CellFormula* formula_ = nullptr;         // nullptr: none of it
    qint32 column = 0;                             // where the file has it
    quint32 cachedSize_ : 31 = 0;
    quint32 hasValue : 1 = 0;

    const QString& style() const { return *style_; }
    const QString& type() const { return *type_; }
    QStringView cached() const { return QStringView(cached_, qsizetype(cachedSize_)); }
    const QString& formula() const { return formula_ ? formula_->formula : SharedTexts::none(); }
    const QString& arrayRef() const { return formula_ ? formula_->arrayRef : SharedTexts::none(); }
    const QString& arrayOf() const { return formula_ ? formula_->arrayOf : SharedTexts::none(); }
    bool dataTable() const { return formula_ && formula_->dataTable; }
    const QString& dataTableAttributes() const { return formula_ ? formula_->dataTableAttributes : SharedTexts::none(); }
    const QString& r1() const { return formula_ ? formula_->r1 : SharedTexts::none(); }
    const QString& r2() const { return formula_ ? formula_->r2 : SharedTexts::none(); }
};

// A row of the file's part: a range of the part's cells.
struct SourceRow {
    qint32 row = 0;  // 0-based
    quint32 count = 0;
    const SourceCell* first = nullptr;  // set once every cell is read
    const QString* attributes_ = &SharedTexts::none();  // of its start tag but r and spans, each after a blank

    const QString& attributes() const { return *attributes_; }
    std::span<const SourceCell> cells() const { return {first, size_t(count)}; }
};

// An attribute holding ranges ("A1:B3 D5") that follow the rows.
struct RangeSite {
    Span span;          // the element that holds it
    QString attribute;  // "ref" or "sqref"
    QString value;
    const char* what;    // for the notes
    int container = -1;  // index into containers, or -1
    QString place;       // a link's place in the workbook (its location); empty: none
};

struct Container {
    Span span;
    int children = 0;
};

class RowsReading;

// One row of the part as a pass reads it: its cells in the order of their
// columns, and the texts they point at. A reading of rows reads them into
// one such, row after row, reusing its buffers.
struct RowCells {
    SourceRow row;
    std::vector<SourceCell> cells;
    SharedTexts texts;
    TextPool values;
    std::deque<CellFormula> formulas;
    // Of rows read again from the part: the text of those that lie one
    // after the other in the part from the row read last, and its reading.
    QByteArray text;
    std::optional<parts::Xml> xml;
    std::unique_ptr<RowsReading> reading;
    size_t next = 0, end = 0;  // the rows of text not read yet (indices)
    size_t run = 0;            // rows read one after the other from it
    // The pass's read of a part streamed from its archive (PartText::Cursor).
    std::unique_ptr<parts::PartText::Cursor> cursor;

    RowCells();
    ~RowCells();

    // Before a row is read: the last row's cells go.
    void clear()
    {
        row = SourceRow();
        cells.clear();
        formulas.clear();
        values.clear();
        if (texts.size() > 64)
            texts.clear();  // the few styles and types of a sheet stay
    }
    // Once its cells are read. Spreadsheet programs write cells in order:
    // sorting what is already sorted would only move them.
    void finish()
    {
        const auto byColumn = [](const SourceCell& a, const SourceCell& b) { return a.column < b.column; };
        if (!std::is_sorted(cells.begin(), cells.end(), byColumn))
            std::stable_sort(cells.begin(), cells.end(), byColumn);
        row.first = cells.data();
        row.count = quint32(cells.size());
    }
};

// What an edit reads of a part: the places of its elements, and its rows,
// held whole or read again from the part as a pass comes to them. A row
// given lives in the buffer given (or in the reading that holds it) until
// that buffer reads another.
struct PartRows {
    Span dimension, sheetData;
    qsizetype lastValueRow = -1;  // the last row a reader takes values from
    std::vector<RangeSite> ranges;
    std::vector<Container> containers;
    SheetPartWriter::ColumnStyles columnStyles;  // finished

    PartRows() = default;
    PartRows(PartRows&&) = default;
    PartRows& operator=(PartRows&&) = default;
    virtual ~PartRows() = default;

    // The rows ascend; two with the same number stand in the part's order.
    virtual size_t rowCount() const = 0;
    virtual qsizetype rowNumber(size_t k) const = 0;
    virtual const SourceRow& rowAt(size_t k, RowCells& buffer) const = 0;
    // The file's row fileRow (of two with the same number, the later one);
    // nullptr when the part has none.
    const SourceRow* rowOf(qsizetype fileRow, RowCells& buffer) const
    {
        size_t low = 0, high = rowCount();  // the first row past fileRow
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (rowNumber(middle) <= fileRow)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == 0 || rowNumber(low - 1) != fileRow)
            return nullptr;
        return &rowAt(low - 1, buffer);
    }
    // Each cell that starts an array formula or a data table, with its
    // range, in the order of the rows and of each row's columns.
    virtual void forEachArray(const std::function<void(qsizetype row, qsizetype column, const QString& range)>& f) const = 0;
    // By column (moved: columns.newIndex), the style of the last cell down
    // the column that holds a plain number or date (no formula) in a style
    // that shows dates (showsDates); the views live as the reading does.
    virtual QHash<qsizetype, QStringView> dateStyles(const std::function<bool(const QString& style)>& showsDates,
                                                     const IndexCut& columns) const = 0;
    // At the end of a pass that read rows into buffer: of a part read again
    // from its archive, the rest of it is read and checked to be what was
    // read first (PartText::finish).
    virtual void finishPass(RowCells&) const {}
};

// The part's reading with every cell held: tens of bytes a cell. The
// reference the reading that holds a few words a row (RecordedPart) is
// tested against.
struct SourcePart final : PartRows {
    std::vector<SourceRow> rows;  // ascending
    std::vector<SourceCell> cells;  // the rows' cells, row by row
    SharedTexts texts;
    TextPool values;
    std::deque<CellFormula> formulas;

    size_t rowCount() const override { return rows.size(); }
    qsizetype rowNumber(size_t k) const override { return rows[k].row; }
    const SourceRow& rowAt(size_t k, RowCells&) const override { return rows[k]; }
    void forEachArray(const std::function<void(qsizetype, qsizetype, const QString&)>& f) const override
    {
        for (const SourceRow& row : rows)
            for (const SourceCell& cell : row.cells())
                if (!cell.arrayRef().isEmpty())
                    f(row.row, cell.column, cell.arrayRef());
    }
    QHash<qsizetype, QStringView> dateStyles(const std::function<bool(const QString&)>& showsDates,
                                             const IndexCut& columns) const override
    {
        QHash<qsizetype, QStringView> out;
        for (const SourceRow& r : rows)
            for (const SourceCell& c : r.cells())
                if (c.hasValue && c.formula().isEmpty() && (c.type().isEmpty() || c.type() == u"n" || c.type() == u"d")
                    && !c.style().isEmpty() && showsDates(c.style()))
                    out[columns.newIndex(c.column)] = QStringView(c.style());
        return out;
    }
};

qsizetype columnOf(const QString& ref)
{
    qsizetype col = 0, i = 0;
    while (i < ref.size() && ((ref[i] >= u'A' && ref[i] <= u'Z') || (ref[i] >= u'a' && ref[i] <= u'z'))) {
        col = col * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (col > Workbook::kMaxColumns)
            return -1;
        ++i;
    }
    return i == 0 ? -1 : col - 1;
}

// The place in this workbook a <hyperlink> leads to (its location, a
// reference such as 'Items'!B5 or a name); empty for a link out of the
// workbook (its r:id names the target, the location is a place in that).
QString linkPlace(const parts::Xml& xml)
{
    if (xml.hasAttribute(QLatin1StringView("id")))
        return {};
    return xml.attribute(QLatin1StringView("location"));
}

// A link's place moved as a reference to it is, so the link leads to what it
// led to: onCutSheet as ReferenceMover::formula says. A place removed whole
// keeps its text, as a spreadsheet program's own deletion keeps every
// link's place; *lost then says so. Empty when the place stays as it is.
QString movedLinkPlace(const ReferenceMover& mover, const QString& place, bool onCutSheet, bool* lost)
{
    *lost = false;
    if (place.isEmpty())
        return {};
    const ReferenceMover::Moved m = mover.formula(place, onCutSheet);
    if (m.lost || !m.unmovable.isEmpty()) {
        *lost = m.lost;
        return {};
    }
    return m.changed ? m.text : QString();
}

QString linkNote(const QString& label, const QString& cell, const QString& place, const QString& moved)
{
    if (moved.isEmpty())
        return QStringLiteral("%1: the link on %2 led to %3, which was removed; it is left as it was, leading to what "
                              "now stands there.")
            .arg(label, cell, place);
    return QStringLiteral("%1: the link on %2 now leads to %3 (it led to %4).").arg(label, cell, moved, place);
}

// The elements of a worksheet part around its rows, followed as the part is
// read token by token: the places of <dimension> and <sheetData>, the
// ranges that follow the rows (RangeSite) in their containers, and the
// column styles.
class LayoutReading {
public:
    LayoutReading(PartRows& out, parts::PartReading& reading) : out_(out), reading_(reading) {}

    // At a start tag at depth (the root's is 1): true when it is one of
    // these, or what the rows' reading leaves alone.
    bool start(int depth, QStringView name)
    {
        parts::Xml& xml = reading_.xml();
        if (depth == 2) {
            if (name == QLatin1StringView("sheetData")) {
                reading_.start(out_.sheetData);
            } else if (name == QLatin1StringView("dimension")) {
                reading_.start(out_.dimension);
            } else if (name == QLatin1StringView("autoFilter")) {
                RangeSite site{{}, QStringLiteral("ref"), xml.attribute(QLatin1StringView("ref")), "filter range", -1, {}};
                reading_.start(site.span);
                site.span.end = -1;
                out_.ranges.push_back(site);
            } else if (name == QLatin1StringView("conditionalFormatting")) {
                RangeSite site{{}, QStringLiteral("sqref"), xml.attribute(QLatin1StringView("sqref")),
                               "conditional format range", -1, {}};
                reading_.start(site.span);
                out_.ranges.push_back(site);
            } else if (name == QLatin1StringView("mergeCells") || name == QLatin1StringView("dataValidations")
                       || name == QLatin1StringView("hyperlinks")) {
                containerAt_ = int(out_.containers.size());
                out_.containers.push_back({});
                reading_.start(out_.containers.back().span);
            }
            return true;
        }
        if (depth == 3 && name == QLatin1StringView("col") && out_.sheetData.start < 0) {
            out_.columnStyles.read(xml);
            return true;
        }
        if (depth == 3 && containerAt_ >= 0) {
            const char* what = name == QLatin1StringView("mergeCell")        ? "merged range"
                               : name == QLatin1StringView("dataValidation") ? "validation range"
                               : name == QLatin1StringView("hyperlink")      ? "hyperlink range"
                                                                             : nullptr;
            if (what) {
                const QString attribute = name == QLatin1StringView("dataValidation") ? QStringLiteral("sqref")
                                                                                      : QStringLiteral("ref");
                RangeSite site{{}, attribute, xml.attribute(QLatin1StringView(attribute.toLatin1())), what, containerAt_, {}};
                if (name == QLatin1StringView("hyperlink"))
                    site.place = linkPlace(xml);
                reading_.start(site.span);
                site.span.end = -1;
                out_.ranges.push_back(site);
                ++out_.containers[size_t(containerAt_)].children;
            }
            return true;
        }
        return false;
    }
    // At an end tag at depth.
    void end(int depth, QStringView name)
    {
        if (depth == 2) {
            if (name == QLatin1StringView("sheetData"))
                reading_.end(out_.sheetData);
            else if (name == QLatin1StringView("dimension"))
                reading_.end(out_.dimension);
            else if (name == QLatin1StringView("conditionalFormatting") && !out_.ranges.empty())
                reading_.end(out_.ranges.back().span);
            else if (containerAt_ >= 0)
                reading_.end(out_.containers[size_t(containerAt_)].span);
            containerAt_ = -1;
        } else if (depth == 3 && containerAt_ >= 0 && !out_.ranges.empty()
                   && out_.ranges.back().container == containerAt_ && out_.ranges.back().span.end < 0) {
            reading_.end(out_.ranges.back().span);
        }
    }

private:
    PartRows& out_;
    parts::PartReading& reading_;
    int containerAt_ = -1;  // of the depth-2 element open, when it holds ranges
};

SourcePart parsePart(const parts::PartText& doc, const QString& part, const QString& path)
{
    SourcePart src;
    // Streamed over the part's bytes where it is read over them, so that
    // the reader holds no second copy of the part.
    parts::PartReading reading(doc, part, path);
    parts::Xml& xml = reading.xml();
    QXmlStreamReader& r = xml.reader();
    LayoutReading layout(src, reading);
    struct Shared {
        QString text;
        qsizetype row, column;
    };
    QHash<QString, Shared> shared;  // shared formulas by group
    FormulaResults::Arrays arrays;
    parts::CellPlaces places;
    std::vector<quint32> rowStarts;  // each row's first cell in src.cells
    int depth = 0;
    while (xml.next()) {
        if (r.isEndElement()) {
            layout.end(depth, r.name());
            --depth;
            continue;
        }
        if (!r.isStartElement())
            continue;
        ++depth;
        const auto name = r.name();
        if (layout.start(depth, name))
            continue;
        if (depth == 3 && src.sheetData.startTagEnd >= 0 && src.sheetData.end < 0 && name == QLatin1StringView("row")) {
            SourceRow row;
            const QXmlStreamAttributes attributes = r.attributes();
            row.row = qint32(places.row(parts::Xml::attribute(attributes, QLatin1StringView("r"))));
            QString kept;
            for (const QXmlStreamAttribute& a : attributes) {
                if (a.namespaceUri().isEmpty() && (a.name() == QLatin1StringView("r") || a.name() == QLatin1StringView("spans")))
                    continue;
                kept += u' ' + a.qualifiedName().toString() + QStringLiteral("=\"") + escaped(a.value().toString(), true)
                        + u'"';
            }
            row.attributes_ = src.texts.of(kept);
            src.rows.push_back(row);
            rowStarts.push_back(quint32(src.cells.size()));
            continue;
        }
        if (depth == 4 && !src.rows.empty() && src.sheetData.end < 0 && name == QLatin1StringView("c")) {
            SourceRow& row = src.rows.back();
            SourceCell cell;
            {
                const QXmlStreamAttributes attributes = r.attributes();
                cell.column = qint32(places.cell(parts::Xml::attribute(attributes, QLatin1StringView("r"))));
                cell.style_ = src.texts.of(parts::Xml::attribute(attributes, QLatin1StringView("s")));
                cell.type_ = src.texts.of(parts::Xml::attribute(attributes, QLatin1StringView("t")));
            }
            CellFormula f;
            QString cached;
            bool hasValue = false;
            bool hasInline = false;
            // The cell's children, to its end.
            int inner = 0;
            enum { None, InF, InV } in = None;
            while (xml.next()) {
                if (r.isEndElement()) {
                    if (inner == 0)
                        break;
                    --inner;
                    in = None;
                    continue;
                }
                if (r.isStartElement()) {
                    ++inner;
                    if (inner == 1 && r.name() == QLatin1StringView("f")) {
                        in = InF;
                        const QString group = xml.attribute(QLatin1StringView("si"));
                        const QString kind = xml.attribute(QLatin1StringView("t"));
                        if (kind == u"array")
                            f.arrayRef = xml.attribute(QLatin1StringView("ref"));
                        if (kind == u"dataTable") {
                            f.dataTable = true;
                            f.arrayRef = xml.attribute(QLatin1StringView("ref"));
                            f.r1 = xml.attribute(QLatin1StringView("r1"));
                            f.r2 = xml.attribute(QLatin1StringView("r2"));
                            for (const QXmlStreamAttribute& a : r.attributes()) {
                                const auto n = a.qualifiedName();
                                if (n == QLatin1StringView("t") || n == QLatin1StringView("ref") || n == QLatin1StringView("r1")
                                    || n == QLatin1StringView("r2"))
                                    continue;
                                f.dataTableAttributes += u' ' + n.toString() + QStringLiteral("=\"")
                                                         + escaped(a.value().toString(), true) + u'"';
                            }
                            f.formula = FormulaResults::dataTableReach(f.arrayRef, f.r1, f.r2);
                            in = None;  // an empty element: nothing of it is text
                        }
                        if (kind == u"shared" && !group.isEmpty()) {
                            const auto master = shared.constFind(group);
                            if (master != shared.cend()) {
                                f.formula = XlsxReader::movedFormula(master->text, row.row - master->row,
                                                                     cell.column - master->column);
                                in = None;  // the master's text, whatever this one holds
                            } else {
                                f.arrayRef = QStringLiteral("\x01") + group;  // resolved at its end below
                            }
                        }
                    } else if (inner == 1 && r.name() == QLatin1StringView("v")) {
                        in = InV;
                        hasValue = true;
                    } else if (inner == 1 && r.name() == QLatin1StringView("is")) {
                        hasInline = true;
                    }
                    continue;
                }
                if (r.isCharacters()) {
                    if (in == InF && inner == 1)
                        f.formula += r.text();
                    else if (in == InV && inner == 1)
                        cached += r.text();
                }
            }
            if (f.arrayRef.startsWith(u'\x01')) {
                // The first formula of a shared group with a text is its master.
                if (!f.formula.isEmpty())
                    shared.insert(f.arrayRef.mid(1), Shared{f.formula, row.row, cell.column});
                f.arrayRef.clear();
            }
            // As the reader takes cells: one with a value, a formula or a
            // string result holds a value; a styled blank does not.
            if (hasValue || hasInline || !f.formula.isEmpty() || cell.type() == u"str")
                src.lastValueRow = std::max<qsizetype>(src.lastValueRow, row.row);
            if (!f.arrayRef.isEmpty() && !f.formula.isEmpty())
                arrays.master(row.row, cell.column, f.arrayRef, f.formula);
            else if (const QString* array = f.formula.isEmpty() ? arrays.at(row.row, cell.column) : nullptr)
                f.arrayOf = *array;
            if (!f.formula.isEmpty() || !f.arrayRef.isEmpty() || !f.arrayOf.isEmpty() || f.dataTable) {
                src.formulas.push_back(std::move(f));
                cell.formula_ = &src.formulas.back();
            }
            const QStringView value = src.values.add(cached);
            cell.cached_ = value.data();
            cell.cachedSize_ = quint32(value.size());
            cell.hasValue = hasValue ? 1 : 0;
            src.cells.push_back(cell);
            ++row.count;
            --depth;  // the cell's end was read here
            continue;
        }
    }
    for (size_t k = 0; k < src.rows.size(); ++k)
        src.rows[k].first = src.cells.data() + rowStarts[k];
    // Spreadsheet programs write rows and cells in order: sorting what is
    // already sorted would only move them.
    const auto byRow = [](const SourceRow& a, const SourceRow& b) { return a.row < b.row; };
    if (!std::is_sorted(src.rows.begin(), src.rows.end(), byRow))
        std::stable_sort(src.rows.begin(), src.rows.end(), byRow);
    const auto byColumn = [](const SourceCell& a, const SourceCell& b) { return a.column < b.column; };
    for (const SourceRow& row : src.rows) {
        const auto begin = src.cells.begin() + (row.first - src.cells.data());
        if (!std::is_sorted(begin, begin + row.count, byColumn))
            std::stable_sort(begin, begin + row.count, byColumn);
    }
    src.columnStyles.finish();
    return src;
}

// Where a cell stands in the part's order of cells: where its row's element
// starts, and its count among the cells read with that row.
struct CellOrder {
    qsizetype rowStart = -1;
    qint32 index = 0;
    friend auto operator<=>(const CellOrder&, const CellOrder&) = default;
};

// What reading a cell takes from the cells before it in the part: the
// masters of shared formulas (a group's first formula with a text) and the
// cells of array formulas (FormulaResults::Arrays, which follows the part's
// order). The reading of the whole part builds it as it goes; a row read
// again looks up what that reading found there, so it reads as it did. A
// few words a group, an array, and a cell of an array but its first.
class FormulaTables {
public:
    struct Master {
        QString text;
        qsizetype row, column;
        CellOrder at;
    };
    // The master of group when it stands before at; nullptr: none.
    const Master* master(const QString& group, CellOrder at) const
    {
        const auto found = masters_.constFind(group);
        return found != masters_.cend() && found->at < at ? &*found : nullptr;
    }
    // The text of the array formula the cell at is of, but at its first
    // cell (FormulaResults::Arrays::at when the part was read); nullptr:
    // none.
    const QString* arrayOf(CellOrder at) const
    {
        const auto found = std::lower_bound(arrayCells_.begin(), arrayCells_.end(), at,
                                            [](const ArrayCell& c, CellOrder o) { return c.order() < o; });
        return found != arrayCells_.end() && found->order() == at ? &texts_[size_t(found->text)] : nullptr;
    }

    // As the whole part is read, in its order.
    void addMaster(const QString& group, Master master) { masters_.insert(group, std::move(master)); }
    void addArray(qsizetype row, qsizetype column, QStringView ref, const QString& text)
    {
        arrays_.master(row, column, ref, text);
    }
    const QString* findArrayOf(qsizetype row, qsizetype column, CellOrder at)
    {
        const QString* text = arrays_.at(row, column);
        if (text) {
            if (texts_.empty() || texts_.back() != *text)
                texts_.push_back(*text);
            arrayCells_.push_back(ArrayCell{at.rowStart, at.index, qint32(texts_.size() - 1)});
        }
        return text;
    }
    // Once the whole part is read.
    void finish()
    {
        arrays_ = {};
        arrayCells_.shrink_to_fit();
    }

private:
    struct ArrayCell {
        qsizetype rowStart;
        qint32 index, text;
        CellOrder order() const { return CellOrder{rowStart, index}; }
    };
    QHash<QString, Master> masters_;
    FormulaResults::Arrays arrays_;     // while the whole part is read
    std::vector<ArrayCell> arrayCells_;  // in the part's order
    std::vector<QString> texts_;
};

// Reads the rows of a <sheetData>, xml at its start tag, to its end tag, a
// row at a time, as the whole reading takes them: each <row> child is a
// row, and each <c> child of a child of <sheetData> after a row is a cell
// of that row. tables gives what a cell takes from those before it;
// building, when given, is the same tables, built as the whole part is
// read. The one reading of cells, whether the whole part is read or rows
// again.
class RowsReading {
public:
    RowsReading(parts::Xml& xml, const FormulaTables& tables, FormulaTables* building)
        : xml_(xml), tables_(tables), building_(building)
    {
    }
    // The next row into `into`, read to the next row's start tag or the end
    // tag: at its start tag, begin(its number as parts::CellPlaces gives
    // it) gives where its element starts and the number it is read as, and
    // cell(the cell, its order, whether a reader takes a value from it) is
    // said for each of its cells. False at the end tag.
    template <class Begin, class Cell>
    bool next(RowCells& into, Begin&& begin, Cell&& onCell);

private:
    parts::Xml& xml_;
    const FormulaTables& tables_;
    FormulaTables* building_;
    parts::CellPlaces places_;
    int depth_ = 0;        // below the <sheetData>
    bool atRow_ = false;   // at the start tag of a row not read yet
    bool ended_ = false;
};

template <class Begin, class Cell>
bool RowsReading::next(RowCells& into, Begin&& begin, Cell&& onCell)
{
    parts::Xml& xml = xml_;
    QXmlStreamReader& r = xml.reader();
    const FormulaTables& tables = tables_;
    FormulaTables* const building = building_;
    parts::CellPlaces& places = places_;
    int& depth = depth_;
    bool inRow = false;
    CellOrder order;
    while (!ended_ && (atRow_ || xml.next())) {
        if (!atRow_) {
            if (r.isEndElement()) {
                if (depth == 0) {
                    ended_ = true;
                    break;
                }
                --depth;
                continue;
            }
            if (!r.isStartElement())
                continue;
            ++depth;
        }
        const auto name = r.name();
        if (depth == 1 && name == QLatin1StringView("row")) {
            if (inRow) {
                atRow_ = true;  // the next row's: this one ends here
                break;
            }
            atRow_ = false;
            into.clear();
            const QXmlStreamAttributes attributes = r.attributes();
            const auto [start, number] = begin(places.row(parts::Xml::attribute(attributes, QLatin1StringView("r"))));
            into.row.row = qint32(number);
            QString kept;
            for (const QXmlStreamAttribute& a : attributes) {
                if (a.namespaceUri().isEmpty() && (a.name() == QLatin1StringView("r") || a.name() == QLatin1StringView("spans")))
                    continue;
                kept += u' ' + a.qualifiedName().toString() + QStringLiteral("=\"") + escaped(a.value().toString(), true)
                        + u'"';
            }
            into.row.attributes_ = into.texts.of(kept);
            order = CellOrder{start, 0};
            inRow = true;
            continue;
        }
        if (depth != 2 || !inRow || name != QLatin1StringView("c"))
            continue;
        const qsizetype row = into.row.row;
        SourceCell cell;
        {
            const QXmlStreamAttributes attributes = r.attributes();
            cell.column = qint32(places.cell(parts::Xml::attribute(attributes, QLatin1StringView("r"))));
            cell.style_ = into.texts.of(parts::Xml::attribute(attributes, QLatin1StringView("s")));
            cell.type_ = into.texts.of(parts::Xml::attribute(attributes, QLatin1StringView("t")));
        }
        CellFormula f;
        QString cached;
        bool hasValue = false;
        bool hasInline = false;
        // The cell's children, to its end.
        int inner = 0;
        enum { None, InF, InV } in = None;
        while (xml.next()) {
            if (r.isEndElement()) {
                if (inner == 0)
                    break;
                --inner;
                in = None;
                continue;
            }
            if (r.isStartElement()) {
                ++inner;
                if (inner == 1 && r.name() == QLatin1StringView("f")) {
                    in = InF;
                    const QString si = xml.attribute(QLatin1StringView("si"));
                    const QString kind = xml.attribute(QLatin1StringView("t"));
                    if (kind == u"array")
                        f.arrayRef = xml.attribute(QLatin1StringView("ref"));
                    if (kind == u"dataTable") {
                        f.dataTable = true;
                        f.arrayRef = xml.attribute(QLatin1StringView("ref"));
                        f.r1 = xml.attribute(QLatin1StringView("r1"));
                        f.r2 = xml.attribute(QLatin1StringView("r2"));
                        for (const QXmlStreamAttribute& a : r.attributes()) {
                            const auto n = a.qualifiedName();
                            if (n == QLatin1StringView("t") || n == QLatin1StringView("ref") || n == QLatin1StringView("r1")
                                || n == QLatin1StringView("r2"))
                                continue;
                            f.dataTableAttributes += u' ' + n.toString() + QStringLiteral("=\"")
                                                     + escaped(a.value().toString(), true) + u'"';
                        }
                        f.formula = FormulaResults::dataTableReach(f.arrayRef, f.r1, f.r2);
                        in = None;  // an empty element: nothing of it is text
                    }
                    if (kind == u"shared" && !si.isEmpty()) {
                        if (const FormulaTables::Master* master = tables.master(si, order)) {
                            f.formula = XlsxReader::movedFormula(master->text, row - master->row,
                                                                 cell.column - master->column);
                            in = None;  // the master's text, whatever this one holds
                        } else {
                            f.arrayRef = QStringLiteral("\x01") + si;  // resolved at its end below
                        }
                    }
                } else if (inner == 1 && r.name() == QLatin1StringView("v")) {
                    in = InV;
                    hasValue = true;
                } else if (inner == 1 && r.name() == QLatin1StringView("is")) {
                    hasInline = true;
                }
                continue;
            }
            if (r.isCharacters()) {
                if (in == InF && inner == 1)
                    f.formula += r.text();
                else if (in == InV && inner == 1)
                    cached += r.text();
            }
        }
        if (f.arrayRef.startsWith(u'\x01')) {
            // The first formula of a shared group with a text is its master.
            if (!f.formula.isEmpty() && building)
                building->addMaster(f.arrayRef.mid(1), FormulaTables::Master{f.formula, row, cell.column, order});
            f.arrayRef.clear();
        }
        // As the reader takes cells: one with a value, a formula or a
        // string result holds a value; a styled blank does not.
        const bool valued = hasValue || hasInline || !f.formula.isEmpty() || cell.type() == u"str";
        if (!f.arrayRef.isEmpty() && !f.formula.isEmpty()) {
            if (building)
                building->addArray(row, cell.column, f.arrayRef, f.formula);
        } else if (f.formula.isEmpty()) {
            if (const QString* array = building ? building->findArrayOf(row, cell.column, order) : tables.arrayOf(order))
                f.arrayOf = *array;
        }
        if (!f.formula.isEmpty() || !f.arrayRef.isEmpty() || !f.arrayOf.isEmpty() || f.dataTable) {
            into.formulas.push_back(std::move(f));
            cell.formula_ = &into.formulas.back();
        }
        const QStringView value = into.values.add(cached);
        cell.cached_ = value.data();
        cell.cachedSize_ = quint32(value.size());
        cell.hasValue = hasValue ? 1 : 0;
        into.cells.push_back(cell);
        onCell(into.cells.back(), order, valued);
        ++order.index;
        --depth;  // the cell's end was read here
    }
    if (inRow)
        into.finish();
    return inRow;
}

RowCells::RowCells() = default;
RowCells::~RowCells() = default;

// The part's reading that holds of each row where it lies in the part (a
// few words a row) and reads its cells again from the part's text or bytes
// when a pass comes to it, through the same code as the whole reading
// (RowsReading); what must be known ahead of a row (shared formulas' masters,
// arrays, the last row of values, the cells a date may take its style
// from) is kept apart, a few words a group, an array or a column's style.
// Holds the part (a copy that shares its text or bytes).
struct RecordedPart final : PartRows {
    // Where a row lies: its element and what follows it up to the next row
    // or the end of <sheetData> (a cell there is the row's), in the part's
    // units.
    struct Site {
        qsizetype start;
        qint32 row;
        quint32 size;
    };
    std::vector<Site> rows;  // ascending
    FormulaTables tables;
    struct ArraySite {
        qsizetype row, rowStart;
        qint32 column, index;
        QString range;
    };
    std::vector<ArraySite> arrays;  // in the order of rows and of each row's columns
    // Of the cells of a plain number or date in a style (by their column
    // and style), the last down the column: its row, its row's start, its
    // column and its count in the row, in the order of rows and columns.
    struct Last {
        qsizetype row, rowStart;
        qint32 column, index;
        auto operator<=>(const Last&) const = default;
    };
    QHash<std::pair<qint32, QString>, Last> dated;
    parts::PartText doc;
    QString part, path;
    // The start tag a row's text is read in: it declares the prefixes the
    // part declares around its rows.
    QByteArray open;

    size_t rowCount() const override { return rows.size(); }
    qsizetype rowNumber(size_t k) const override { return rows[k].row; }
    const SourceRow& rowAt(size_t k, RowCells& buffer) const override
    {
        if (!buffer.reading || buffer.next != k || k >= buffer.end) {
            // The row and those after it that lie one after the other in the
            // part, twice as many as were read one after the other from the
            // last text (at least the row), within a bound: rows read in
            // order are read as one text, and rows read out of order cost
            // reading each and copying the few after it.
            constexpr qsizetype kTextUnits = 1 << 16;
            const size_t most = std::max<size_t>(1, 2 * buffer.run);
            size_t last = k + 1;
            qsizetype units = qsizetype(rows[k].size);
            while (last < rows.size() && last - k < most && rows[last].start == rows[last - 1].start + rows[last - 1].size
                   && units + qsizetype(rows[last].size) <= kTextUnits) {
                units += qsizetype(rows[last].size);
                ++last;
            }
            buffer.reading.reset();
            QByteArray& text = buffer.text;
            if (buffer.xml)
                buffer.xml->reader().clear();  // lets go of the last text
            text.truncate(0);
            doc.appendTo(text, rows[k].start, units, buffer.cursor);
            // A prefix is a name's text before a colon: rows without one
            // read the same without the part's declarations.
            static const QByteArray bare("<w>");
            text.prepend(text.contains(':') ? open : bare);
            text += "</w>";
            if (buffer.xml)
                buffer.xml->reader().addData(text);
            else
                buffer.xml.emplace(text, part, path);
            parts::Xml& xml = *buffer.xml;
            while (xml.next() && !xml.reader().isStartElement()) {
            }
            buffer.reading = std::make_unique<RowsReading>(xml, tables, nullptr);
            buffer.next = k;
            buffer.end = last;
            buffer.run = 0;
        }
        const Site& site = rows[k];
        try {
            buffer.reading->next(
                buffer, [&](qsizetype) { return std::pair<qsizetype, qsizetype>(site.start, site.row); },
                [](const SourceCell&, CellOrder, bool) {});
        } catch (const Failure&) {
            // The row was read whole when the part was: bytes read again
            // that are not are other bytes.
            if (doc.streamed())
                doc.changed();
            throw;
        }
        ++buffer.next;
        ++buffer.run;
        return buffer.row;
    }
    void forEachArray(const std::function<void(qsizetype, qsizetype, const QString&)>& f) const override
    {
        for (const ArraySite& a : arrays)
            f(a.row, a.column, a.range);
    }
    QHash<qsizetype, QStringView> dateStyles(const std::function<bool(const QString&)>& showsDates,
                                             const IndexCut& columns) const override
    {
        QHash<qsizetype, std::pair<Last, QStringView>> last;
        for (auto it = dated.cbegin(); it != dated.cend(); ++it) {
            if (!showsDates(it.key().second))
                continue;
            const qsizetype column = columns.newIndex(it.key().first);
            const auto found = last.find(column);
            if (found == last.end())
                last.insert(column, {it.value(), QStringView(it.key().second)});
            else if (found->first < it.value())
                *found = {it.value(), QStringView(it.key().second)};
        }
        QHash<qsizetype, QStringView> out;
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            out.insert(it.key(), it.value().second);
        return out;
    }
    void finishPass(RowCells& buffer) const override { doc.finish(buffer.cursor); }
};

// Reads the part through reading into src; of a part streamed (stream), the
// bytes before its rows are taken from it into *head (null while none are).
void recordPart(RecordedPart& src, parts::PartReading& reading, parts::PartStream* stream, QByteArray* head)
{
    parts::Xml& xml = reading.xml();
    QXmlStreamReader& r = xml.reader();
    LayoutReading layout(src, reading);
    std::map<QString, QString> declared;  // by prefix, around the rows
    const auto declare = [&] {
        for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
            if (!d.prefix().isEmpty())
                declared[d.prefix().toString()] = d.namespaceUri().toString();
    };
    RowCells row;
    int depth = 0;
    while (xml.next()) {
        if (r.isEndElement()) {
            layout.end(depth, r.name());
            --depth;
            continue;
        }
        if (!r.isStartElement())
            continue;
        ++depth;
        if (depth == 1)
            declare();
        const bool rows = depth == 2 && r.name() == QLatin1StringView("sheetData") && src.sheetData.end < 0;
        if (!layout.start(depth, r.name()) || !rows)
            continue;
        if (stream && head->isNull()) {
            // What the edit writes of the part before its rows.
            *head = stream->held(0, src.sheetData.startTagEnd).toByteArray();
            stream->keepFrom(std::numeric_limits<qsizetype>::max());
        }
        declare();
        const auto begin = [&](qsizetype number) {
            Span at;
            reading.start(at);
            if (!src.rows.empty())
                src.rows.back().size = quint32(at.start - src.rows.back().start);
            src.rows.push_back(RecordedPart::Site{at.start, qint32(number), 0});
            return std::pair<qsizetype, qsizetype>(at.start, number);
        };
        const auto cell = [&](const SourceCell& c, CellOrder order, bool valued) {
            const qsizetype number = src.rows.back().row;
            if (valued)
                src.lastValueRow = std::max(src.lastValueRow, number);
            if (!c.arrayRef().isEmpty())
                src.arrays.push_back(RecordedPart::ArraySite{number, order.rowStart, c.column, order.index, c.arrayRef()});
            if (c.hasValue && c.formula().isEmpty() && (c.type().isEmpty() || c.type() == u"n" || c.type() == u"d")
                && !c.style().isEmpty()) {
                const RecordedPart::Last at{number, order.rowStart, c.column, order.index};
                const auto key = std::pair(c.column, c.style());
                const auto found = src.dated.find(key);
                if (found == src.dated.end())
                    src.dated.insert(key, at);
                else if (*found < at)
                    *found = at;
            }
        };
        RowsReading rowsReading(xml, src.tables, &src.tables);
        while (rowsReading.next(row, begin, cell)) {
        }
        layout.end(depth, r.name());
        --depth;
        if (!src.rows.empty())
            src.rows.back().size = quint32(src.sheetData.closeStart - src.rows.back().start);
    }
    // Spreadsheet programs write rows in order: sorting what is already
    // sorted would only move them.
    const auto byRow = [](const RecordedPart::Site& a, const RecordedPart::Site& b) { return a.row < b.row; };
    if (!std::is_sorted(src.rows.begin(), src.rows.end(), byRow))
        std::stable_sort(src.rows.begin(), src.rows.end(), byRow);
    src.rows.shrink_to_fit();
    std::sort(src.arrays.begin(), src.arrays.end(), [](const RecordedPart::ArraySite& a, const RecordedPart::ArraySite& b) {
        return std::tie(a.row, a.rowStart, a.column, a.index) < std::tie(b.row, b.rowStart, b.column, b.index);
    });
    src.tables.finish();
    src.open = "<w";
    for (const auto& [prefix, uri] : declared)
        src.open += " xmlns:" + prefix.toUtf8() + "=\"" + escaped(uri, true).toUtf8() + '"';
    src.open += '>';
    src.columnStyles.finish();
}

std::unique_ptr<RecordedPart> recordPart(const parts::PartText& doc, const QString& part, const QString& path)
{
    // A row's place is held in 32 bits: far past the bound of an entry.
    if (doc.size() > qsizetype(std::numeric_limits<quint32>::max()))
        parts::failRead(path, QStringLiteral("the part %1 is too large to edit.").arg(part));
    auto out = std::make_unique<RecordedPart>();
    out->doc = doc;
    out->part = part;
    out->path = path;
    parts::PartReading reading(doc, part, path);
    recordPart(*out, reading, nullptr, nullptr);
    return out;
}

// The part streamed from base, never held whole; nullptr when its bytes do
// not read as plain UTF-8 (readsAsUtf8).
std::unique_ptr<RecordedPart> recordPart(const parts::Archive& base, const QString& part)
{
    const QString& path = base.path();
    std::unique_ptr<QIODevice> entry = base.stream(part);
    if (!entry)
        parts::failRead(path, QStringLiteral("the part %1 is missing.").arg(part));
    parts::PartStream stream(std::move(entry));
    // Every byte before the rows is held until the rows are found.
    stream.keepFrom(0);
    auto out = std::make_unique<RecordedPart>();
    out->part = part;
    out->path = path;
    QByteArray head;
    try {
        parts::PartReading reading(stream, part, path);
        recordPart(*out, reading, &stream, &head);
        if (head.isNull())
            head = stream.held(0, stream.size()).toByteArray();  // no rows: every byte read is held
        if (!stream.finish(path))
            return nullptr;
    } catch (const Failure&) {
        // A stream ended where its bytes stopped reading as UTF-8 is read
        // as text; any other failure is the part's.
        if (!stream.plain() && stream.refusal().isEmpty())
            return nullptr;
        throw;
    }
    // A row's place is held in 32 bits: far past the bound of an entry.
    if (stream.size() > qsizetype(std::numeric_limits<quint32>::max()))
        parts::failRead(path, QStringLiteral("the part %1 is too large to edit.").arg(part));
    out->doc = parts::PartText::streamed(base, part, path, stream.mark(), stream.size(), head);
    return out;
}

// True when value is what the file's formula cell held as its result: the
// formula then stays.
bool sameAsCached(const CellValue& value, const SourceCell& cell, bool date1904)
{
    const CellValue v = resolved(value);
    if (!cell.hasValue || (cell.cached().isEmpty() && cell.type() != u"str" && cell.type() != u"e")) {
        // No result: the reader shows the formula's text.
        if (const auto* text = std::get_if<QString>(&v))
            return *text == u'=' + cell.formula();
        return std::holds_alternative<std::monostate>(v);
    }
    if (cell.type() == u"str" || cell.type() == u"inlineStr") {
        const auto* text = std::get_if<QString>(&v);
        return text && *text == XlsxReader::decodeEscapes(cell.cached().toString());
    }
    if (cell.type() == u"e") {
        const auto* text = std::get_if<QString>(&v);
        return text && *text == cell.cached();
    }
    if (cell.type() == u"b") {
        const bool flag = cell.cached().trimmed() == u"1" || cell.cached().trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
        if (const auto* b = std::get_if<bool>(&v))
            return *b == flag;
        const auto* d = std::get_if<double>(&v);
        return d && *d == (flag ? 1.0 : 0.0);
    }
    bool ok = false;
    const double number = cell.cached().trimmed().toDouble(&ok);
    if (!ok)
        return false;
    if (const auto* d = std::get_if<double>(&v))
        return *d == number;
    if (const auto* when = std::get_if<QDateTime>(&v))
        return Workbook::fromSerial(number, date1904) == *when;
    return false;
}

// True when the file's formula of cell stays under value (the value
// written there): the model's own formula of the same text, or the result
// the file stored for it unless the caller assigned the value (the cell
// then holds that value, no formula).
bool formulaStays(const CellValue& value, const SourceCell& cell, bool date1904, bool assigned)
{
    if (cell.formula().isEmpty())
        return false;
    const auto* modelFormula = std::get_if<Formula>(&value);
    return modelFormula ? modelFormula->text == cell.formula() : !assigned && sameAsCached(value, cell, date1904);
}

// True when value, written where the file's cell (no formula) is, is what
// a reader found there: the same value, written as the file held it (a
// date as the same serial number). Anything else is a cell written anew.
bool sameValue(const CellValue& value, const SourceCell& cell,
               const std::function<std::optional<QString>(qsizetype)>& sharedString)
{
    if (!cell.formula().isEmpty())
        return false;
    if (std::holds_alternative<std::monostate>(value))
        return !cell.hasValue && cell.type() != u"inlineStr" && cell.type() != u"str";
    if (!cell.hasValue)
        return false;
    if (const auto* text = std::get_if<QString>(&value)) {
        if (cell.type() == u"s") {
            bool ok = false;
            const qlonglong index = cell.cached().trimmed().toLongLong(&ok);
            const std::optional<QString> held = ok && sharedString ? sharedString(qsizetype(index)) : std::nullopt;
            return held && *held == *text;
        }
        return cell.type() == u"str" && XlsxReader::decodeEscapes(cell.cached().toString()) == *text;
    }
    if (const auto* flag = std::get_if<bool>(&value))
        return cell.type() == u"b" && (cell.cached().trimmed() == u"1") == *flag
               && (cell.cached().trimmed() == u"1" || cell.cached().trimmed() == u"0");
    if (!cell.type().isEmpty() && cell.type() != u"n")
        return false;
    bool ok = false;
    const double number = cell.cached().trimmed().toDouble(&ok);
    if (!ok)
        return false;
    if (const auto* d = std::get_if<double>(&value))
        return *d == number;
    if (const auto* when = std::get_if<QDateTime>(&value)) {
        const std::optional<double> serial = Workbook::toSerial(*when, false);
        return serial && *serial == number;
    }
    return false;
}

// Where the file's rows go: newRow(k) for file row k, -1 when it is removed.
class RowMap {
public:
    RowMap(const Worksheet& sheet, qsizetype lastValueRow)
        : newOf_(size_t(lastValueRow + 1), -1), removedBefore_(size_t(lastValueRow + 2), 0)
    {
        for (qsizetype i = 0; i < sheet.allRowCount(); ++i) {
            const qsizetype from = sheet.sourceRow(i);
            if (from >= 0 && from <= lastValueRow && newOf_[size_t(from)] < 0)
                newOf_[size_t(from)] = qint32(i);
        }
        qint32 lastKept = -1;
        for (size_t k = 0; k < newOf_.size(); ++k) {
            removedBefore_[k + 1] = removedBefore_[k] + (newOf_[k] < 0 ? 1 : 0);
            identity_ = identity_ && newOf_[k] == qint32(k);
            lastKept = std::max(lastKept, newOf_[k]);
        }
        // The rows below the file's last move as its last row did: up by the
        // rows removed, down by those added above it (rows into a Table).
        tailShift_ = qsizetype(lastKept) + 1 - qsizetype(newOf_.size());
        if (identity_) {
            // Every row stays where it is: nothing to look up.
            newOf_ = {};
            removedBefore_ = {};
            return;
        }
        const qint32 rows = qint32(newOf_.size());
        nextKept_.assign(newOf_.size(), rows);
        prevKept_.assign(newOf_.size(), -1);
        for (qint32 k = rows - 1; k >= 0; --k)
            nextKept_[size_t(k)] = newOf_[size_t(k)] >= 0 ? k : (k + 1 < rows ? nextKept_[size_t(k) + 1] : rows);
        for (qint32 k = 0; k < rows; ++k)
            prevKept_[size_t(k)] = newOf_[size_t(k)] >= 0 ? k : (k > 0 ? prevKept_[size_t(k) - 1] : -1);
    }
    bool identity() const { return identity_; }
    qsizetype removed() const { return removedBefore_.empty() ? 0 : removedBefore_.back(); }
    // How far the rows below the last one with values (formats only) move.
    qsizetype tailShift() const { return tailShift_; }
    qsizetype newRow(qsizetype k) const
    {
        if (k < qsizetype(newOf_.size()))
            return newOf_[size_t(k)];
        return k + tailShift_;
    }
    // Rows removed among file rows a..b.
    qsizetype removedIn(qsizetype a, qsizetype b) const
    {
        const qsizetype last = qsizetype(newOf_.size()) - 1;
        if (a > last)
            return 0;
        b = std::min(b, last);
        return removedBefore_[size_t(b + 1)] - removedBefore_[size_t(a)];
    }
    // The first row from a to b that stays, and the last; -1 for none.
    // Rows below the last with values all stay.
    qsizetype firstKept(qsizetype a, qsizetype b) const
    {
        const qsizetype k = a < qsizetype(nextKept_.size()) ? nextKept_[size_t(a)] : a;
        return k <= b ? k : -1;
    }
    qsizetype lastKept(qsizetype a, qsizetype b) const
    {
        const qsizetype k = b < qsizetype(prevKept_.size()) ? prevKept_[size_t(b)] : b;
        return k >= a ? k : -1;
    }

    const std::vector<qint32>& newOf() const { return newOf_; }

private:
    // Empty when every row stays where it is. A sheet's rows count in 32 bits.
    std::vector<qint32> newOf_;          // file row -> row written; -1 removed
    std::vector<qint32> removedBefore_;  // [k]: removed file rows below k
    // [k]: the first row from k on that stays, the last up to k (-1: none);
    // made only when rows moved.
    std::vector<qint32> nextKept_, prevKept_;
    bool identity_ = true;
    qsizetype tailShift_ = 0;
};

// A range's rows moved by delta ("C2:D3" two rows down is "C4:D5").
QString shiftedRows(const QString& range, qsizetype delta)
{
    if (range.isEmpty() || delta == 0)
        return range;
    QString out;
    qsizetype i = 0;
    while (i < range.size()) {
        if (!range[i].isDigit()) {
            out += range[i++];
            continue;
        }
        qsizetype j = i;
        while (j < range.size() && range[j].isDigit())
            ++j;
        out += QString::number(range.mid(i, j - i).toLongLong() + delta);
        i = j;
    }
    return out;
}

QString sheetLabel(const Worksheet& sheet)
{
    return QStringLiteral("Sheet \"%1\"").arg(sheet.name());
}

// Drops the edits that lie inside another edit (what a removed element
// held goes with it); edits sorted by start.
void dropNested(std::vector<Edit>& edits)
{
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<Edit> kept;
    kept.reserve(edits.size());
    qsizetype coveredTo = -1;
    for (Edit& e : edits) {
        if (!kept.empty() && e.start < coveredTo && e.end <= coveredTo)
            continue;
        coveredTo = std::max(coveredTo, e.end);
        kept.push_back(std::move(e));
    }
    edits = std::move(kept);
}

// The edits that move the references of a worksheet part outside the cells
// the edit writes anew: on the cut sheet (cutSheet) the rules and
// validations anchored at their ranges, the ranges of those kept in extLst,
// and the column formats; on another sheet every formula (cells, shared
// groups written out cell by cell where they refer to the cut sheet, rules,
// validations). One pass over the part.
void referenceEdits(const parts::PartText& doc, const QString& part, const QString& path, const ReferenceMover& mover,
                    bool cutSheet, const QString& label, std::vector<Edit>& edits,
                    const std::function<void(const QString&)>& note, QString* unmovable)
{
    parts::PartReading reading(doc, part, path);
    parts::Xml& xml = reading.xml();
    QXmlStreamReader& r = xml.reader();
    // A rule or validation: its ranges and formulas.
    struct Group {
        Span element;
        QString sqref;        // as the attribute or the sqref element holds it
        Span sqrefElement;    // found: the ranges are this element's text (extLst)
        std::vector<std::pair<Span, QString>> formulas;
        bool open = true;
    };
    std::vector<Group> groups;
    int groupDepth = -1;
    // Shared formulas of another sheet that refer to the cut one: by group.
    struct Master {
        QString text;
        qsizetype row, column;
    };
    QHash<QString, Master> masters;
    parts::CellPlaces places;
    qsizetype cellRow = -1, cellColumn = -1;
    Span cols;
    int colCount = 0, colsRemoved = 0;
    std::vector<Edit> colEdits;
    const auto sayMoved = [&](const ReferenceMover::Moved& m, const QString& where, QStringView before) {
        if (!m.unmovable.isEmpty() && unmovable->isEmpty())
            *unmovable = QStringLiteral("%1, %2: the reference %3 takes in several sheets and cannot follow the rows "
                                        "or columns removed from \"%4\".")
                             .arg(label, where, m.unmovable, m.unmovableSheet);
        if (m.lost)
            note(QStringLiteral("%1, %2: =%3 now reads =%4; it referred to what was removed.").arg(label, where, before,
                                                                                                   m.text));
    };
    const auto replaceText = [&](const Span& span, const QString& text) {
        edits.push_back(Edit{span.startTagEnd, span.closeStart, escaped(text)});
    };
    int depth = 0;
    while (xml.next()) {
        if (r.isEndElement()) {
            if (groupDepth == depth && !groups.empty() && groups.back().open) {
                reading.end(groups.back().element);
                groups.back().open = false;
                groupDepth = -1;
            } else if (depth == 2 && r.name() == QLatin1StringView("cols")) {
                reading.end(cols);
            }
            --depth;
            continue;
        }
        if (!r.isStartElement())
            continue;
        ++depth;
        const auto name = r.name();
        if (depth == 2 && name == QLatin1StringView("sheetData") && cutSheet) {
            xml.skip();  // the cells are written anew
            --depth;
            continue;
        }
        if (depth == 3 && name == QLatin1StringView("row")) {
            cellRow = places.row(xml.attribute(QLatin1StringView("r")));
            continue;
        }
        if (depth == 4 && name == QLatin1StringView("c")) {
            cellColumn = places.cell(xml.attribute(QLatin1StringView("r")));
            continue;
        }
        if (!cutSheet && depth == 3 && name == QLatin1StringView("hyperlink")) {
            // A link into a cut sheet leads to what it led to (the cut
            // sheet's own links move with its ranges).
            const QString place = linkPlace(xml);
            bool lost = false;
            const QString moved = movedLinkPlace(mover, place, false, &lost);
            if (!moved.isEmpty()) {
                Span link;
                reading.start(link);
                edits.push_back(Edit{link.start, link.startTagEnd,
                                     parts::withAttribute(doc.mid(link.start, link.startTagEnd - link.start),
                                                          QStringLiteral("location"), moved)});
            }
            if (!moved.isEmpty() || lost)
                note(linkNote(label, xml.attribute(QLatin1StringView("ref")), place, moved));
            continue;
        }
        if (name == QLatin1StringView("conditionalFormatting") || name == QLatin1StringView("dataValidation")) {
            Group g;
            reading.start(g.element);
            g.sqref = xml.attribute(QLatin1StringView("sqref"));
            groups.push_back(std::move(g));
            groupDepth = depth;
            continue;
        }
        if (depth == 2 && name == QLatin1StringView("cols")) {
            reading.start(cols);
            continue;
        }
        if (depth == 3 && cols.start >= 0 && cols.end < 0 && name == QLatin1StringView("col")) {
            Span col;
            reading.start(col);
            const qsizetype min = xml.attribute(QLatin1StringView("min")).toLongLong() - 1;
            const qsizetype max = xml.attribute(QLatin1StringView("max")).toLongLong() - 1;
            xml.skip();
            reading.end(col);
            --depth;
            ++colCount;
            if (!cutSheet || mover.columns().identity() || min < 0 || max < min)
                continue;
            const qsizetype first = mover.columns().firstKept(min, max), last = mover.columns().lastKept(min, max);
            if (first < 0) {
                ++colsRemoved;
                colEdits.push_back(Edit{col.start, col.end, QString()});
                continue;
            }
            const qsizetype a = mover.columns().newIndex(first), b = mover.columns().newIndex(last);
            if (a != min || b != max) {
                QString tag = doc.mid(col.start, col.startTagEnd - col.start);
                tag = parts::withAttribute(tag, QStringLiteral("min"), QString::number(a + 1));
                tag = parts::withAttribute(tag, QStringLiteral("max"), QString::number(b + 1));
                colEdits.push_back(Edit{col.start, col.startTagEnd, tag});
            }
            continue;
        }
        const bool inGroup = !groups.empty() && groups.back().open;
        if (inGroup && name == QLatin1StringView("sqref")) {
            Group& g = groups.back();
            reading.start(g.sqrefElement);
            g.sqref = xml.text();
            reading.end(g.sqrefElement);
            --depth;
            continue;
        }
        if (name == QLatin1StringView("f") || name == QLatin1StringView("formula") || name == QLatin1StringView("formula1")
            || name == QLatin1StringView("formula2")) {
            Span span;
            reading.start(span);
            const QString kind = xml.attribute(QLatin1StringView("t"));
            const QString group = xml.attribute(QLatin1StringView("si"));
            const QString text = xml.text();
            reading.end(span);
            --depth;
            if (!span.selfClosing() && doc.mid(span.startTagEnd, span.closeStart - span.startTagEnd).contains(u'<')) {
                // A wrapper (<x14:formula1><xm:f>…</xm:f></x14:formula1>):
                // the formula is its one child's text.
                const qsizetype innerOpen = doc.indexOf('>', span.startTagEnd);
                const qsizetype innerClose = doc.lastIndexOf('<', span.closeStart - 1);
                if (innerOpen < 0 || innerClose <= innerOpen || innerClose >= span.closeStart)
                    continue;
                Span inner;
                inner.start = span.startTagEnd;
                inner.startTagEnd = innerOpen + 1;
                inner.closeStart = innerClose;
                inner.end = span.closeStart;
                span = inner;
            }
            if (inGroup) {
                groups.back().formulas.emplace_back(span, text);
                continue;
            }
            if (cutSheet || name != QLatin1StringView("f"))
                continue;
            // A cell's formula on another sheet.
            const QString where = QStringLiteral("cell %1%2").arg(columnName(int(std::max<qsizetype>(cellColumn, 0))))
                                      .arg(cellRow + 1);
            QString full = text;
            bool expand = false;
            bool masterMoved = false;
            ReferenceMover::Moved moved;
            if (kind == u"shared" && !group.isEmpty()) {
                if (!text.isEmpty()) {
                    // A group's cells name the same sheets as its master
                    // (they differ by their relative parts only): the group
                    // is written out cell by cell when the master names a
                    // cut sheet, however that sheet's name is quoted.
                    moved = mover.formula(full, false);
                    masterMoved = true;
                    if (moved.touched) {
                        masters.insert(group, Master{text, cellRow, cellColumn});
                        expand = true;
                    }
                } else {
                    const auto m = masters.constFind(group);
                    if (m == masters.cend())
                        continue;
                    full = XlsxReader::movedFormula(m->text, cellRow - m->row, cellColumn - m->column);
                    expand = true;
                }
            }
            if (!masterMoved)
                moved = mover.formula(full, false);
            sayMoved(moved, where, full);
            if (expand) {
                // Written out as this cell's own formula.
                const QString prefix = span.prefix();
                edits.push_back(Edit{span.start, span.end,
                                     QStringLiteral("<%1f>").arg(prefix) + escaped(moved.text)
                                         + QStringLiteral("</%1f>").arg(prefix)});
            } else if (moved.changed) {
                if (span.selfClosing())
                    continue;
                replaceText(span, moved.text);
            }
            continue;
        }
    }
    for (const Group& g : groups) {
        if (!g.element.found())
            continue;
        if (!cutSheet) {
            for (const auto& [span, text] : g.formulas) {
                const ReferenceMover::Moved moved = mover.formula(text, false);
                sayMoved(moved, QStringLiteral("the rule or validation over %1").arg(g.sqref), text);
                if (moved.changed && !span.selfClosing())
                    replaceText(span, moved.text);
            }
            continue;
        }
        qsizetype row = 0, column = 0;
        const bool anchored = ReferenceMover::firstCell(g.sqref, &row, &column);
        bool shrunk = false, lost = false;
        const QString sqref = mover.rangeList(g.sqref, &shrunk, &lost);
        if (g.sqrefElement.found()) {
            if (sqref.isEmpty()) {
                edits.push_back(Edit{g.element.start, g.element.end, QString()});
                note(QStringLiteral("%1: the rule or validation over %2 is removed with the cells it was on.")
                         .arg(label, g.sqref));
                continue;
            }
            if (sqref != g.sqref)
                replaceText(g.sqrefElement, sqref);
        }
        if (sqref.isEmpty() || !anchored)
            continue;
        const qsizetype keptRow = mover.rows().firstKept(row, Workbook::kMaxRows);
        const qsizetype keptColumn = mover.columns().firstKept(column, Workbook::kMaxColumns);
        for (const auto& [span, text] : g.formulas) {
            const ReferenceMover::Moved moved =
                mover.anchoredFormula(text, row, column, keptRow < 0 ? row : keptRow, keptColumn < 0 ? column : keptColumn);
            sayMoved(moved, QStringLiteral("the rule or validation over %1").arg(g.sqref), text);
            if (moved.changed && !span.selfClosing())
                replaceText(span, moved.text);
        }
    }
    if (colsRemoved > 0 && colsRemoved == colCount && cols.found())
        edits.push_back(Edit{cols.start, cols.end, QString()});  // an empty list is no list
    else
        for (Edit& e : colEdits)
            edits.push_back(std::move(e));
}

}  // namespace

namespace {

SheetCut cutFrom(const Worksheet& sheet, const RowMap& map)
{
    qsizetype removedColumns = 0;
    for (const qint32 to : sheet.columnMap())
        removedColumns += to < 0 ? 1 : 0;
    return SheetCut{sheet.fileName(), map.identity() ? IndexCut() : IndexCut(map.newOf(), map.tailShift()),
                    IndexCut(sheet.columnMap(), -removedColumns)};
}

}  // namespace

struct SheetPartWriter::Parsed {
    std::unique_ptr<const PartRows> src;
};

std::shared_ptr<const SheetPartWriter::Parsed> SheetPartWriter::parse(const parts::PartText& doc, const QString& part,
                                                                      const QString& path)
{
    return std::make_shared<const Parsed>(Parsed{recordPart(doc, part, path)});
}

std::shared_ptr<const SheetPartWriter::Parsed> SheetPartWriter::parse(const parts::Archive& base, const QString& part,
                                                                      parts::PartText* doc)
{
    std::unique_ptr<RecordedPart> src = recordPart(base, part);
    if (!src)
        return nullptr;
    *doc = src->doc;
    return std::make_shared<const Parsed>(Parsed{std::move(src)});
}

std::shared_ptr<const SheetPartWriter::Parsed> SheetPartWriter::parseWhole(const parts::PartText& doc,
                                                                           const QString& part, const QString& path)
{
    return std::make_shared<const Parsed>(Parsed{std::make_unique<SourcePart>(parsePart(doc, part, path))});
}

SheetPartWriter::Changes SheetPartWriter::changesOf(const Worksheet& sheet, const Parsed& parsed, const QString& part,
                                                   const QString& path,
                                                   const std::function<std::optional<QString>(qsizetype)>& sharedString,
                                                   bool date1904)
{
    const PartRows& src = *parsed.src;
    if (!src.sheetData.found())
        parts::failRead(path, QStringLiteral("the part %1 of the worksheet %2 has no cell data.").arg(part, sheet.name()));
    const RowMap map(sheet, src.lastValueRow);
    Changes out;
    out.cut = cutFrom(sheet, map);
    const IndexCut& columns = out.cut.columns;
    // The file column of each column written (-1: none), for cells the file
    // does not hold; columns past its end come from past the map's end.
    std::vector<qsizetype> fileColumnOf;
    for (size_t k = 0; k < columns.newOf().size(); ++k) {
        const qint32 to = columns.newOf()[k];
        if (to < 0)
            continue;
        if (size_t(to) >= fileColumnOf.size())
            fileColumnOf.resize(size_t(to) + 1, -1);
        fileColumnOf[size_t(to)] = qsizetype(k);
    }
    const auto fileColumn = [&](qsizetype c) {
        if (c < qsizetype(fileColumnOf.size()))
            return fileColumnOf[size_t(c)];
        return c - (columns.newIndex(qsizetype(columns.newOf().size())) - qsizetype(columns.newOf().size()));
    };
    // The rows held and then those streamed, each compared with the file's
    // row it names.
    std::vector<bool> seen;
    RowCells buffer;
    sheet.forEachRow([&](qsizetype i, const Worksheet::Row& values, qsizetype from) {
        if (from < 0 || from > src.lastValueRow || map.newRow(from) != i) {
            // A row the file does not hold here: rows added above the
            // file's are a gap the cut marks; those below its last count
            // whole where they come to lie in the file's rows (every one,
            // when the file holds no values).
            if (src.lastValueRow < 0 || i > map.newRow(src.lastValueRow))
                out.rows.push_back(i - map.tailShift());
            return;
        }
        const SourceRow* held = src.rowOf(from, buffer);
        const std::span<const SourceCell> cells = held ? held->cells() : std::span<const SourceCell>();
        static const CellValue empty;
        seen.assign(values.size(), false);
        for (const SourceCell& cell : cells) {
            const qsizetype to = columns.newIndex(cell.column);
            if (to < 0)
                continue;  // its column goes: the cut says so
            const CellValue& value = to < qsizetype(values.size()) ? values[size_t(to)] : empty;
            if (to < qsizetype(values.size()))
                seen[size_t(to)] = true;
            if (formulaStays(value, cell, date1904, sheet.assigned(i, to)))
                out.formulas.push_back(Changes::Kept{from, cell.column, cell.formula()});
            else if (!sameValue(value, cell, sharedString))
                out.written.emplace_back(from, cell.column);
            else if (!cell.arrayOf().isEmpty())
                out.formulas.push_back(Changes::Kept{from, cell.column, cell.arrayOf(), true});
        }
        for (size_t c = 0; c < values.size(); ++c)
            if (!seen[c] && !std::holds_alternative<std::monostate>(values[c]))
                out.written.emplace_back(from, fileColumn(qsizetype(c)));
    });
    src.finishPass(buffer);
    return out;
}

SheetPartWriter::Edited SheetPartWriter::edited(const Worksheet& sheet, const QString& doc, const QString& part, const QString& path,
                                   const Context& context, QStringList& notes)
{
    const parts::PartText text(doc);
    return edited(sheet, text, *parse(text, part, path), part, path, context, notes);
}

SheetPartWriter::Edited SheetPartWriter::edited(const Worksheet& sheet, const parts::PartText& doc, const Parsed& parsed,
                                                const QString& part, const QString& path, const Context& context,
                                                QStringList& notes)
{
    const PartRows& src = *parsed.src;
    if (!src.sheetData.found())
        parts::failRead(path, QStringLiteral("the part %1 of the worksheet %2 has no cell data.").arg(part, sheet.name()));
    QStringList said;
    qsizetype unsaid = 0;
    const auto note = [&](const QString& line) {
        if (said.size() < kMaxNotesPerSheet - 1)
            said << line;
        else
            ++unsaid;
    };

    const RowMap map(sheet, src.lastValueRow);
    // Every reference to the sheet follows its rows and columns, and every
    // reference here to another cut sheet follows that sheet's. context.cuts
    // came from changesOf over this part and sheet, so it holds this cut.
    SheetCut ownCut = cutFrom(sheet, map);
    const IndexCut& columnCut = ownCut.columns;
    const ReferenceMover mover = context.cuts ? context.cuts->homedAt(sheet.fileName())
                                              : ReferenceMover(std::vector<SheetCut>{ownCut}, context.sheetNames);
    QString unmovable;
    // An array is one formula over its whole range: a spreadsheet removes
    // its rows or columns only whole. Every array of the part is checked,
    // whether its first cell is kept or removed, before anything is written.
    if (!ownCut.identity()) {
        src.forEachArray([&](qsizetype row, qsizetype column, const QString& range) {
            if (!unmovable.isEmpty())
                return;
            bool shrunk = false;
            const QString moved = mover.range(range, &shrunk);
            if (!moved.isEmpty() && shrunk)
                unmovable = QStringLiteral("%1, cell %2%3: the array formula over %4 would lose part of its "
                                           "range; an array's rows and columns can only be removed whole.")
                                .arg(sheetLabel(sheet), columnName(int(column)))
                                .arg(row + 1)
                                .arg(range);
        });
    }
    qsizetype movedFormulas = 0;  // whose references followed the cut
    const int resultsSheet = context.results ? context.results->sheetIndex(sheet.fileName()) : -1;
    SheetPartWriter::Context cellContext = context;
    cellContext.prefix = src.sheetData.prefix();
    // Rows of formats only (below the last with values), where they now are:
    // a row written there takes their formats.
    QHash<qsizetype, qsizetype> formatsAt;  // row written -> index in the part's rows
    std::vector<qsizetype> formatRows;      // indices in the part's rows, ascending
    for (size_t i = 0; i < src.rowCount(); ++i)
        if (src.rowNumber(i) > src.lastValueRow) {
            formatsAt.insert(map.newRow(src.rowNumber(i)), qsizetype(i));
            formatRows.push_back(qsizetype(i));
        }
    // The rows as they are written: the file's row of a row it holds (also
    // the row above rows added below it), and a row of formats.
    RowCells heldRow, formatRow;

    qsizetype lastRow = -1, lastColumn = -1;
    QString out;
    parts::PartBytes data(context.partFolder);
    std::vector<QString> columnNames;  // made as columns are first written
    const auto flush = [&] {
        if (out.size() > (1 << 16)) {
            data.append(QStringView(out));
            out.clear();
        }
    };
    // The style of a value written where the file has no cell, as a
    // spreadsheet styles what is typed into an empty cell: a number, a date
    // or a formula (a Table's calculated column filled) in a row added
    // inside a Table, or under a column the user formatted, takes the number
    // format of the number above it in the file's row `above`, as a Table's
    // new row and a formatted column keep their format for what is typed
    // below (a walks above's cells, whose columns ascend as the row's do).
    // Where the user formatted only the cells above, a value typed below
    // shows as in a cell of no format, so it takes none; any other value
    // takes its column's style. A date keeps a style only where that
    // shows dates or times of day (a date typed into a cell formatted as
    // times shows its time there, as the user asked of the cell), else it
    // takes the date style, as a spreadsheet formats a date typed into a
    // cell of numbers; a style the file does not have is none.
    const ColumnStyles columnStyles = src.columnStyles.moved(columnCut);
    std::optional<QHash<qsizetype, QStringView>> dateStyles;  // by column, made when a date first asks
    const auto inTable = [&](qsizetype row, qsizetype column) {
        for (const Context::Area& t : context.tables)
            if (row >= t.top && row <= t.bottom && column >= t.left && column <= t.right)
                return true;
        return false;
    };
    const auto newCellStyle = [&](const CellValue& value, qsizetype row, qsizetype column, const SourceRow* above,
                                  size_t& a) -> QStringView {
        if (std::holds_alternative<std::monostate>(value))
            return {};
        std::optional<QStringView> style;
        if (above && (!columnStyles.at(column).isEmpty() || inTable(row, column))
            && (std::holds_alternative<double>(value) || std::holds_alternative<QDateTime>(value)
                || std::holds_alternative<Formula>(value))) {
            const auto aboveColumn = [&](size_t k) { return columnCut.newIndex(above->cells()[k].column); };
            while (a < above->cells().size() && aboveColumn(a) < column)
                ++a;
            if (a < above->cells().size() && aboveColumn(a) == column) {
                const SourceCell& over = above->cells()[a];
                if ((over.type().isEmpty() || over.type() == u"n") && (over.hasValue || !over.formula().isEmpty()))
                    style = QStringView(over.style());
            }
        }
        if (!style)
            style = columnStyles.at(column);
        if (!context.styleKind)
            return *style;
        const auto kindOf = [&](QStringView s) -> std::optional<XlsxReader::FormatKind> {
            bool ok = false;
            const qsizetype index = s.toLongLong(&ok);
            return ok ? context.styleKind(index) : std::nullopt;
        };
        const std::optional<XlsxReader::FormatKind> kind = style->isEmpty() ? std::nullopt : kindOf(*style);
        if (std::holds_alternative<QDateTime>(value) && kind != XlsxReader::FormatKind::Date
            && kind != XlsxReader::FormatKind::Time) {
            // A date where nothing above or on the column shows dates takes
            // the format of the user's dates in its column (the last the
            // file holds that shows a date: one that shows only a time would
            // hide the day of a cell the user gave no format), so it shows
            // as they do; else the date style.
            if (!dateStyles)
                dateStyles = src.dateStyles(
                    [&](const QString& s) { return kindOf(s) == XlsxReader::FormatKind::Date; }, columnCut);
            return dateStyles->value(column);
        }
        if (style->isEmpty())
            return *style;
        if (!kind)
            return {};
        return *style;
    };
    // One row: the values of row `values` of the sheet (nullptr: none) with
    // the formats of the file's row `from` (nullptr: none), at row `at`;
    // above (nullptr: none) is the file's row over a row it does not hold
    // (newCellStyle).
    struct Placed {
        qsizetype column;
        const SourceCell* cell;
    };
    std::vector<Placed> cells;  // of the row writeRow writes
    const auto writeRow = [&](qsizetype at, const Worksheet::Row* values, const SourceRow* from,
                              const SourceRow* above = nullptr) {
        const QString number = QString::number(at + 1);
        const qsizetype width = values ? qsizetype(values->size()) : 0;
        // The file row's cells in the columns they went to.
        cells.clear();
        if (from)
            for (const SourceCell& cell : from->cells()) {
                const qsizetype to = columnCut.newIndex(cell.column);
                if (to >= 0)
                    cells.push_back(Placed{to, &cell});
            }
        const bool moved = from && from->row != at;
        const qsizetype openedAt = out.size();
        out += u'<';
        out += cellContext.prefix;
        out += QLatin1StringView("row r=\"");
        out += number;
        out += u'"';
        if (from)
            out += from->attributes();
        out += u'>';
        const qsizetype afterStart = out.size();
        size_t s = 0;
        size_t a = 0;  // into above->cells(); their columns ascend as the row's do
        qsizetype c = 0;
        static const CellValue empty;
        // Columns of the values and of the file's cells, in order.
        while (c < width || s < cells.size()) {
            // A second cell of a column the file repeats is left out.
            if (s < cells.size() && cells[s].column < c) {
                ++s;
                continue;
            }
            const qsizetype column = s < cells.size() && (c >= width || cells[s].column <= c) ? cells[s].column : c;
            const SourceCell* cell = s < cells.size() && cells[s].column == column ? cells[s].cell : nullptr;
            const CellValue& value = column < width ? (*values)[size_t(column)] : empty;
            if (cell)
                ++s;
            if (column >= c)
                c = column + 1;
            if (size_t(column) >= columnNames.size())
                columnNames.resize(size_t(column) + 1);
            if (columnNames[size_t(column)].isEmpty())
                columnNames[size_t(column)] = columnName(int(column));
            const QString& letters = columnNames[size_t(column)];
            QString formula, arrayRef;
            // A formula of the file stays when the value written is what it
            // held: the model's own formula of the same text, or its result
            // as the file stored it. It is written without that result, which
            // the write may have changed: readers compute it again.
            const auto* modelFormula = std::get_if<Formula>(&value);
            const bool fileFormula = values && cell && !cell->formula().isEmpty();
            bool keepResult = false;
            if (fileFormula && formulaStays(value, *cell, context.date1904, sheet.assigned(at, column))) {
                // Its stored result stays where nothing it reads changed (a
                // result kept by its shared string's index would not).
                keepResult = context.results && cell->hasValue && from->row <= src.lastValueRow
                             && map.newRow(from->row) == at && cell->type() != u"s"
                             && context.results->keeps(resultsSheet, from->row, cell->column);
                if (mover.identity()) {
                    formula = moved ? XlsxReader::movedFormula(cell->formula(), at - from->row, 0) : cell->formula();
                    arrayRef = moved ? shiftedRows(cell->arrayRef(), at - from->row) : cell->arrayRef();
                } else {
                    // Its references follow the rows and columns they
                    // name, wherever the formula itself went; an array
                    // keeps its flag over its range moved.
                    const ReferenceMover::Moved m = mover.formula(cell->formula(), true);
                    formula = m.text;
                    if (m.changed)
                        ++movedFormulas;
                    if (!m.unmovable.isEmpty() && unmovable.isEmpty())
                        unmovable = QStringLiteral("%1, cell %2%3: the reference %4 takes in several sheets and "
                                                   "cannot follow the rows or columns removed from \"%5\".")
                                        .arg(sheetLabel(sheet), letters, number, m.unmovable, m.unmovableSheet);
                    if (m.lost)
                        note(QStringLiteral("%1, cell %2%3: =%4 now reads =%5; it referred to what was removed.")
                                 .arg(sheetLabel(sheet), letters, number, cell->formula(), m.text));
                    if (!cell->arrayRef().isEmpty()) {
                        // Its range moves whole (one the cut would split
                        // was refused above).
                        arrayRef = mover.range(cell->arrayRef());
                        if (arrayRef.isEmpty())
                            arrayRef = QString(letters) + number;
                    }
                }
            } else if (fileFormula && !modelFormula) {
                note(cell->dataTable()
                         ? QStringLiteral("%1, cell %2%3: the data table over %4 gave way to the value written there.")
                               .arg(sheetLabel(sheet), letters, number, cell->arrayRef())
                         : QStringLiteral("%1, cell %2%3: the formula =%4 gave way to the value written there.")
                               .arg(sheetLabel(sheet), letters, number, cell->formula()));
            }
            // A data table stays one over its range and input cells, moved
            // as the cells they name moved.
            QString dataTable;
            if (!formula.isEmpty() && cell->dataTable()) {
                dataTable = QStringLiteral(" t=\"dataTable\" ref=\"") + escaped(arrayRef, true) + u'"';
                for (const auto& [attribute, input] : {std::pair{"r1", &cell->r1()}, std::pair{"r2", &cell->r2()}}) {
                    if (input->isEmpty())
                        continue;
                    const QString at = mover.identity() ? *input : mover.range(*input);
                    if (at.isEmpty() && unmovable.isEmpty())
                        unmovable = QStringLiteral("%1, cell %2%3: the data table over %4 takes its input from %5, "
                                                   "which is removed.")
                                        .arg(sheetLabel(sheet), letters, number, cell->arrayRef(), *input);
                    dataTable += u' ' + QLatin1StringView(attribute) + QStringLiteral("=\"") + escaped(at, true) + u'"';
                }
                dataTable += cell->dataTableAttributes();
            }
            const QStringView style = cell ? QStringView(cell->style()) : newCellStyle(value, at, column, above, a);
            // A cell of an array formula whose value is the one the file
            // holds goes without it where the formula loses its result.
            const bool arrayValueGoes = values && cell && !cell->arrayOf().isEmpty() && formula.isEmpty()
                                        && !modelFormula && from->row <= src.lastValueRow
                                        && map.newRow(from->row) == at
                                        && sameAsCached(value, *cell, context.date1904)
                                        && !(context.results && context.results->keeps(resultsSheet, from->row,
                                                                                        cell->column));
            const qsizetype before = out.size();
            const StoredResult stored{cell ? QStringView(cell->type()) : QStringView(),
                                      cell ? QStringView(cell->cached()) : QStringView()};
            appendCell(out, letters, number, style, formula.isEmpty() && !arrayValueGoes ? value : CellValue(),
                       cellContext, formula, arrayRef, keepResult && !formula.isEmpty() ? &stored : nullptr, dataTable);
            if (out.size() != before)
                lastColumn = std::max(lastColumn, column);
        }
        if (out.size() == afterStart && !from) {
            out.truncate(openedAt);  // nothing to say about this row
            return;
        }
        out += QLatin1StringView("</");
        out += cellContext.prefix;
        out += QLatin1StringView("row>");
        lastRow = std::max(lastRow, at);
        flush();
    };

    size_t nextFormat = 0;  // into formatRows
    const auto formatRowsBefore = [&](qsizetype at) {
        // Format rows that no row written lands on, in place, before row at.
        while (nextFormat < formatRows.size()) {
            const size_t k = size_t(formatRows[nextFormat]);
            const qsizetype to = map.newRow(src.rowNumber(k));
            if (to >= at)
                break;
            ++nextFormat;
            if (to >= sheet.allRowCount() || to < 0)
                writeRow(to, nullptr, &src.rowAt(k, formatRow));
        }
    };
    const SourceRow* lastHeld = nullptr;  // the file's row of the last row written that the file holds
    // The rows held and then those streamed, written as they come.
    sheet.forEachRow([&](qsizetype i, const Worksheet::Row& values, qsizetype from) {
        formatRowsBefore(i);
        const SourceRow* own = nullptr;
        if (from >= 0 && from <= src.lastValueRow) {
            own = src.rowOf(from, heldRow);
            lastHeld = own;
        } else {
            const auto found = formatsAt.constFind(i);
            if (found != formatsAt.cend())
                own = &src.rowAt(size_t(*found), formatRow);
        }
        writeRow(i, &values, own, from >= 0 && from <= src.lastValueRow ? nullptr : lastHeld);
    });
    formatRowsBefore(Workbook::kMaxRows + 1);

    std::vector<Edit> edits;
    QString sheetData = QStringLiteral("<%1sheetData>").arg(src.sheetData.prefix());
    edits.push_back(Edit{src.sheetData.start, src.sheetData.end, QString()});  // its text goes in below
    if (src.dimension.found()) {
        const QString ref = lastRow < 0 ? QStringLiteral("A1")
                                        : QStringLiteral("A1:%1%2").arg(columnName(int(std::max<qsizetype>(lastColumn, 0))))
                                              .arg(lastRow + 1);
        edits.push_back(Edit{src.dimension.start, src.dimension.startTagEnd,
                             parts::withAttribute(doc.mid(src.dimension.start, src.dimension.startTagEnd - src.dimension.start),
                                                  QStringLiteral("ref"), ref)});
    }

    // The ranges follow the rows and columns when some were removed or moved.
    if (!mover.identity()) {
        referenceEdits(doc, part, path, mover, true, sheetLabel(sheet), edits, note, &unmovable);
        std::vector<int> removedChildren(src.containers.size(), 0);
        std::vector<size_t> removals;
        for (size_t k = 0; k < src.ranges.size(); ++k) {
            const RangeSite& site = src.ranges[k];
            QStringList kept;
            bool shrunk = false, lost = false;
            for (const QString& range : site.value.split(u' ', Qt::SkipEmptyParts)) {
                const QString moved = mover.range(range, &shrunk);
                if (moved.isEmpty())
                    lost = true;
                else
                    kept << moved;
            }
            const QString value = kept.join(u' ');
            if (kept.isEmpty()) {
                note(QStringLiteral("%1: the %2 %3 is removed with the rows it was on.")
                         .arg(sheetLabel(sheet), QLatin1StringView(site.what), site.value));
                if (site.container >= 0)
                    ++removedChildren[size_t(site.container)];
                if (site.span.found())
                    edits.push_back(Edit{site.span.start, site.span.end, QString()});
                continue;
            }
            if (shrunk || lost)
                note(QStringLiteral("%1: the %2 %3 now covers %4, without the rows removed.")
                         .arg(sheetLabel(sheet), QLatin1StringView(site.what), site.value, value));
            // A link kept leads to what it led to, here or on another cut
            // sheet; its cell and its place change in one edit of its tag.
            bool placeLost = false;
            const QString place = movedLinkPlace(mover, site.place, true, &placeLost);
            if (!place.isEmpty() || placeLost)
                note(linkNote(sheetLabel(sheet), value, site.place, place));
            if (value == site.value && place.isEmpty())
                continue;
            QString tag = doc.mid(site.span.start, site.span.startTagEnd - site.span.start);
            if (value != site.value)
                tag = parts::withAttribute(tag, site.attribute, value);
            if (!place.isEmpty())
                tag = parts::withAttribute(tag, QStringLiteral("location"), place);
            edits.push_back(Edit{site.span.start, site.span.startTagEnd, tag});
        }
        for (size_t k = 0; k < src.containers.size(); ++k) {
            const Container& box = src.containers[k];
            if (removedChildren[k] == 0 || !box.span.found())
                continue;
            if (removedChildren[k] >= box.children) {
                // An empty list is no list: it goes, its children's edits with it.
                std::erase_if(edits, [&](const Edit& e) { return e.start >= box.span.start && e.end <= box.span.end; });
                edits.push_back(Edit{box.span.start, box.span.end, QString()});
            } else {
                const QString tag = doc.mid(box.span.start, box.span.startTagEnd - box.span.start);
                if (tag.contains(QLatin1StringView("count")))
                    edits.push_back(Edit{box.span.start, box.span.startTagEnd,
                                         parts::withAttribute(tag, QStringLiteral("count"),
                                                              QString::number(box.children - removedChildren[k]))});
            }
        }
    }
    // Rows only moved down (rows added into a Table above them) are said by
    // the Table's own note.
    if (!ownCut.identity() && (map.removed() > 0 || columnCut.removedCount() > 0)) {
        const qsizetype columnsGone = mover.columns().removedCount();
        said.prepend(QStringLiteral("%1: %2 rows and %3 columns removed; the references to what moved follow it "
                                    "(%4 formulas of the sheet changed).")
                         .arg(sheetLabel(sheet))
                         .arg(map.removed())
                         .arg(columnsGone)
                         .arg(movedFormulas));
    }
    if (unsaid > 0)
        said << QStringLiteral("%1: %2 more such changes.").arg(sheetLabel(sheet)).arg(unsaid);
    notes += said;

    // The part: its text before <sheetData>, the rows, and the rest, with
    // the edits outside the rows applied.
    dropNested(edits);
    Edited done;
    if (!map.identity()) {
        done.rowMap = map.newOf();
        done.removedRows = -map.tailShift();
    }
    done.columns = columnCut;
    if (!ownCut.identity())
        done.mover = ReferenceMover(std::move(ownCut.sheet), std::move(ownCut.rows), std::move(ownCut.columns),
                                    context.sheetNames);
    done.unmovable = unmovable;
    // The rows, held or handed to their file as they were written, stay
    // where they are: the part's text after them is appended to them, its
    // text before them put in front. Of a part read again from its archive,
    // the text after the rows is read on by the pass that read them.
    std::unique_ptr<parts::PartText::Cursor>& tail =
        formatRow.cursor && (!heldRow.cursor || formatRow.cursor->position() > heldRow.cursor->position())
            ? formatRow.cursor
            : heldRow.cursor;
    QByteArray head;
    qsizetype at = 0;
    bool inRows = false;
    for (const Edit& e : edits) {
        if (inRows) {
            doc.appendTo(data, at, e.start - at, tail);
            data.append(QStringView(e.text));
        } else {
            doc.appendTo(head, at, e.start - at);
            if (e.start == src.sheetData.start) {
                head += sheetData.toUtf8();
                data.append(QStringView(out));
                out.clear();
                data.append(QStringView(QStringLiteral("</%1sheetData>").arg(src.sheetData.prefix())));
                inRows = true;
            } else {
                head += e.text.toUtf8();
            }
        }
        at = e.end;
    }
    doc.appendTo(data, at, doc.size() - at, tail);
    src.finishPass(heldRow);
    src.finishPass(formatRow);
    data.prepend(head);
    done.part = std::move(data);
    return done;
}

QByteArray SheetPartWriter::movedComments(const Worksheet& sheet, const QString& doc, const QString& part,
                                          const QString& path, const Edited& edit, QStringList& notes, bool threaded)
{
    parts::Xml xml(doc, part, path);
    std::vector<Edit> edits;
    // A threaded comment has a legacy copy, which says what goes.
    int said = threaded ? kMaxNotesPerSheet : 0;
    const QLatin1StringView element = threaded ? QLatin1StringView("threadedComment") : QLatin1StringView("comment");
    Span comment;
    QString ref;
    while (xml.next()) {
        if (xml.isStart(element)) {
            spanStart(comment, doc, xml);
            ref = xml.attribute(QLatin1StringView("ref"));
        } else if (xml.isEnd(element)) {
            spanEnd(comment, doc, xml);
            const qsizetype column = columnOf(ref);
            qsizetype letters = 0;
            while (letters < ref.size() && ref[letters].isLetter())
                ++letters;
            bool ok = false;
            const qlonglong row = ref.mid(letters).toLongLong(&ok);
            if (column < 0 || !ok || row < 1)
                continue;
            const qsizetype to = edit.newRow(qsizetype(row - 1));
            if (edit.mover && !edit.columns.identity()) {
                // Rows and columns moved: the comment's cell follows both.
                const QString moved = edit.mover->range(ref);
                if (moved.isEmpty()) {
                    if (said++ < kMaxNotesPerSheet)
                        notes << QStringLiteral("%1: the comment on %2 is removed with its cell.").arg(sheetLabel(sheet), ref);
                    edits.push_back(Edit{comment.start, comment.end, QString()});
                } else if (moved != ref) {
                    edits.push_back(Edit{comment.start, comment.startTagEnd,
                                         parts::withAttribute(doc.mid(comment.start, comment.startTagEnd - comment.start),
                                                              QStringLiteral("ref"), moved)});
                }
                continue;
            }
            if (to < 0) {
                if (said++ < kMaxNotesPerSheet)
                    notes << QStringLiteral("%1: the comment on %2 is removed with its row.").arg(sheetLabel(sheet), ref);
                edits.push_back(Edit{comment.start, comment.end, QString()});
            } else if (to != row - 1) {
                const QString moved = ref.left(letters) + QString::number(to + 1);
                edits.push_back(Edit{comment.start, comment.startTagEnd,
                                     parts::withAttribute(doc.mid(comment.start, comment.startTagEnd - comment.start),
                                                          QStringLiteral("ref"), moved)});
            }
        }
    }
    return parts::splicedUtf8(doc, std::move(edits), part, path);
}

QByteArray SheetPartWriter::movedReferences(const QString& doc, const QString& part, const QString& path,
                                            const ReferenceMover& mover, const QString& sheetName, bool* changed,
                                            QString* unmovable, QStringList& notes)
{
    std::vector<Edit> edits;
    int said = 0;
    const QString label = QStringLiteral("Sheet \"%1\"").arg(sheetName);
    const auto note = [&](const QString& line) {
        if (said++ < kMaxNotesPerSheet)
            notes << line;
    };
    referenceEdits(doc, part, path, mover, false, label, edits, note, unmovable);
    *changed = !edits.empty();
    if (edits.empty())
        return {};
    dropNested(edits);
    return parts::splicedUtf8(doc, std::move(edits), part, path);
}

namespace {

// The drawing with each number of the given element (<x:Row>, <x:Column>)
// moved by newIndex; a shape whose number goes (-1) goes with it.
QByteArray movedShapeNumbers(const QByteArray& vml, const QByteArray& open, const QByteArray& close,
                             const std::function<qsizetype(qsizetype)>& newIndex);

}  // namespace

QByteArray SheetPartWriter::movedNoteShapes(const QByteArray& vml, const Edited& edit)
{
    const QByteArray rowsMoved = movedShapeNumbers(vml, "<x:Row>", "</x:Row>", [&](qsizetype k) { return edit.newRow(k); });
    if (edit.columns.identity())
        return rowsMoved;
    return movedShapeNumbers(rowsMoved, "<x:Column>", "</x:Column>",
                             [&](qsizetype k) { return edit.columns.newIndex(k); });
}

namespace {

QByteArray movedShapeNumbers(const QByteArray& vml, const QByteArray& open, const QByteArray& close,
                             const std::function<qsizetype(qsizetype)>& newIndex)
{
    // A drawing of this kind is often no well-formed XML (a spreadsheet
    // program leaves <br> open), so its <x:Row> elements (0-based rows) are
    // found in the text. Each search starts past the last one: linear.
    static const QByteArray shapeStart("<v:shape "), shapeEnd("</v:shape>");
    QByteArray out;
    out.reserve(vml.size());
    qsizetype at = 0;  // vml[..at) is in out
    for (qsizetype found = vml.indexOf(open, at); found >= 0; found = vml.indexOf(open, at)) {
        const qsizetype digits = found + open.size();
        const qsizetype end = vml.indexOf(close, digits);
        if (end < 0)
            break;
        bool ok = false;
        const qlonglong row = vml.mid(digits, end - digits).trimmed().toLongLong(&ok);
        const qsizetype to = ok && row >= 0 ? newIndex(qsizetype(row)) : qsizetype(row);
        if (!ok || to == row) {
            out += vml.mid(at, end - at);
            at = end;
            continue;
        }
        if (to >= 0) {
            out += vml.mid(at, digits - at);
            out += QByteArray::number(to);
            at = end;
            continue;
        }
        // The note's shape goes with its row.
        const qsizetype shape = vml.lastIndexOf(shapeStart, found);
        const qsizetype shapeClose = vml.indexOf(shapeEnd, end);
        if (shape < at || shapeClose < 0) {
            out += vml.mid(at, end - at);
            at = end;
            continue;
        }
        out += vml.mid(at, shape - at);
        at = shapeClose + shapeEnd.size();
    }
    out += vml.mid(at);
    return out;
}

}  // namespace

}  // namespace wb
