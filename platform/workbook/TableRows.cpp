/*
 * Finds the Table that rows appended to a worksheet belong in and extends it over them. Tables are
 * read from the package with their 0-based ranges; a plan is worked out without touching the
 * sheet, applied to its cells, and the Table part's XML is edited to match. Source rows tie the
 * steps together: a negative one marks a row the file does not hold, others name its place there.
 * A plan names rows by their index in the sheet it was made for, so it must be applied once,
 * before those rows change.
 */
#include "platform/workbook/TableRows.h"

#include "platform/workbook/ColumnName.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/ReferenceMover.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

namespace {

// The two corners of "A1:D7" (or a single cell); false when it reads otherwise.
bool corners(const QString& ref, qsizetype* top, qsizetype* left, qsizetype* bottom, qsizetype* right)
{
    const qsizetype colon = ref.indexOf(u':');
    if (!ReferenceMover::firstCell(colon < 0 ? QStringView(ref) : QStringView(ref).left(colon), top, left))
        return false;
    if (colon < 0) {
        *bottom = *top;
        *right = *left;
        return true;
    }
    // A range written backwards, such as "D7:A1", is refused, so callers can count on bottom >=
    // top and right >= left.
    return ReferenceMover::firstCell(QStringView(ref).mid(colon + 1), bottom, right) && *bottom >= *top
           && *right >= *left;
}

// Turns 0-based corners back into a reference: 0, 0, 6, 3 gives "A1:D7", and a single cell comes
// out as "A1:A1".
QString rangeText(qsizetype top, qsizetype left, qsizetype bottom, qsizetype right)
{
    return columnName(int(left)) + QString::number(top + 1) + u':' + columnName(int(right)) + QString::number(bottom + 1);
}

}  // namespace

std::vector<TableRows::Table> TableRows::tablesOf(const parts::Archive& base, const QString& sheetPart)
{
    std::vector<Table> out;
    for (const auto& [id, rel] : parts::relationships(base, sheetPart)) {
        if (!rel.type.endsWith(QLatin1StringView("/table")) || rel.target.isEmpty())
            continue;
        const QByteArray data = base.entry(rel.target);
        if (data.isNull())
            continue;
        Table t;
        t.part = rel.target;
        bool readable = false;
        parts::Xml xml(data, rel.target, base.path());
        // Counts from 0, so a formula inside the third tableColumn gets offset 2; at -1 no column
        // has been met yet and a formula is passed over.
        qsizetype columnAt = -1;  // of the tableColumn open
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("table"))) {
                t.name = xml.attribute(QLatin1StringView("displayName"));
                if (t.name.isEmpty())
                    t.name = xml.attribute(QLatin1StringView("name"));
                readable = corners(xml.attribute(QLatin1StringView("ref")), &t.top, &t.left, &t.bottom, &t.right);
                bool ok = false;
                // A count that does not parse leaves the default standing, one header row and no
                // totals rows, while an explicit 0 is taken.
                const qsizetype header = xml.attribute(QLatin1StringView("headerRowCount")).toLongLong(&ok);
                if (ok)
                    t.headerRows = header;
                const qsizetype totals = xml.attribute(QLatin1StringView("totalsRowCount")).toLongLong(&ok);
                if (ok)
                    t.totalsRows = totals;
            } else if (xml.isStart(QLatin1StringView("tableColumn"))) {
                ++columnAt;
            } else if (xml.isStart(QLatin1StringView("calculatedColumnFormula")) && columnAt >= 0) {
                const QString formula = xml.text();
                if (!formula.isEmpty())
                    t.calculated.emplace_back(columnAt, formula);
            }
        }
        // Header and totals rows may fill the range but not exceed it: over rows 0 to 4 the two
        // counts may add up to 5 at most.
        if (readable && t.headerRows >= 0 && t.totalsRows >= 0 && t.top + t.headerRows + t.totalsRows <= t.bottom + 1)
            out.push_back(std::move(t));
    }
    return out;
}

TableRows::Plan TableRows::plan(const Worksheet& sheet, const std::vector<Table>& tables)
{
    Plan out;
    const qsizetype n = sheet.rowCount();
    // The last row the file holds; the rows after it are the ones added.
    qsizetype last = n - 1;
    while (last >= 0 && sheet.sourceRow(last) < 0)
        --last;
    // Nothing is to be placed when no row comes from the file, when the sheet's last row does, or
    // when the sheet does not name its source rows.
    if (last < 0 || last == n - 1 || !sheet.namesSourceRows())
        return out;
    // This is a row of the file, while last is an index in the sheet: with one of ten file rows
    // removed, last is 8 and this is 9.
    const qsizetype lastFileRow = sheet.sourceRow(last);
    // The Table the rows go into: the one the sheet's rows end in, or else
    // the one that is the sheet's data (its header the sheet's first row,
    // from its first column over every column the rows added fill) with
    // something of the user's below it, which moves down as it does when a
    // person inserts rows into the Table.
    const Table* table = nullptr;
    for (const Table& t : tables)
        if (t.bottom == lastFileRow)
            table = &t;
    if (!table) {
        qsizetype width = 0;  // columns the rows added fill
        // Each row is scanned from its right end down to the width already found, so width ends
        // one past the furthest filled column; an empty text counts as filled here.
        for (qsizetype i = last + 1; i < n; ++i) {
            const Worksheet::Row& row = sheet.rows()[size_t(i)];
            for (qsizetype c = qsizetype(row.size()); c > width; --c)
                if (!std::holds_alternative<std::monostate>(row[size_t(c - 1)])) {
                    width = c;
                    break;
                }
        }
        for (const Table& t : tables)
            if (t.top == sheet.sourceRow(0) && t.bottom < lastFileRow && t.left == 0 && t.right + 1 >= width)
                table = &t;
    }
    // Leaves the rows at the end: no order, fill or growth has been set when this is called, so
    // the plan returned carries at most a note, naming the first Table that starts at or above the
    // last file row.
    const auto outside = [&] {
        for (const Table& t : tables)
            if (t.top <= lastFileRow) {
                out.notes << QStringLiteral("The %1 rows added to sheet \"%2\" go at its end, outside the table %3 (%4), "
                                            "which is not where the sheet's rows begin or end.")
                                 .arg(n - 1 - last)
                                 .arg(sheet.name(), t.name, rangeText(t.top, t.left, t.bottom, t.right));
                break;
            }
        return out;
    };
    if (!table)
        return outside();
    // Where the Table's last row is now; from there to the last row the file
    // holds, the file's rows in their order (each step goes down one row,
    // so both loops end within the sheet's rows).
    qsizetype end = last;
    while (end >= 0 && sheet.sourceRow(end) != table->bottom)
        --end;
    if (end < 0)
        return outside();
    // Source rows must rise strictly from here to last. A new row standing in between fails this
    // as well: in 7, -1, 8 the -1 is not above 7.
    for (qsizetype i = end; i < last; ++i)
        if (sheet.sourceRow(i + 1) <= sheet.sourceRow(i))
            return outside();
    // Its totals rows end its rows, in their order.
    for (qsizetype k = 0; k < table->totalsRows; ++k)
        if (end - k < 0 || sheet.sourceRow(end - k) != table->bottom - k)
            return outside();
    // Where its first row is now: the rows up to its last kept their order.
    qsizetype top = -1;
    // The index found counts the sheet's present rows, so removed rows shorten the Table: if one
    // data row of file rows 0 to 9 is gone, top is 0 and end is 8.
    for (qsizetype i = end; i >= 0 && top < 0; --i)
        if (sheet.sourceRow(i) == table->top)
            top = i;
    if (top < 0)
        return outside();
    const std::vector<qint32>& map = sheet.columnMap();
    qsizetype removedColumns = 0;
    for (const qint32 to : map)
        removedColumns += to < 0 ? 1 : 0;
    // Gives a file column's place now, negative when it was removed. Columns past the map's end
    // only shift by the removals: with the map 0, -1, 1 column 5 becomes 4.
    const auto newColumn = [&](qsizetype k) -> qsizetype {
        if (k < qsizetype(map.size()))
            return map[size_t(k)];
        return k - removedColumns;
    };
    const qsizetype left = newColumn(table->left), right = newColumn(table->right);
    if (left < 0 || right < left)
        return out;

    const qsizetype added = n - 1 - last;
    // With the header at 0, data at 1 to 3, totals at 4 and two added rows at 5 and 6, end is 4
    // and firstNew is 4, and the order below becomes 0 1 2 3 5 6 4.
    const qsizetype firstNew = end + 1 - table->totalsRows;  // where the added rows go
    if (firstNew < 1)
        return out;  // the sheet's first row (its header) never moves
    if (firstNew != last + 1) {
        out.order.reserve(size_t(n));
        for (qsizetype i = 0; i < firstNew; ++i)
            out.order.push_back(i);
        for (qsizetype i = last + 1; i < n; ++i)
            out.order.push_back(i);
        for (qsizetype i = firstNew; i <= last; ++i)
            out.order.push_back(i);
    }
    // A column's formula is taken as it reads in this row, so row r gets it moved down by r -
    // firstData: with one header row at 0, row 4 gets a move of 3.
    const qsizetype firstData = top + table->headerRows;
    for (const auto& [offset, formula] : table->calculated) {
        const qsizetype column = newColumn(table->left + offset);
        if (column < 0)
            continue;
        for (qsizetype r = firstNew; r < firstNew + added; ++r) {
            // r is a place in the new order, but the cells have not moved yet, so the given value
            // is looked up under its old index.
            const qsizetype from = out.order.empty() ? r : out.order[size_t(r)];
            const CellValue& given = sheet.cell(from, column);
            const auto* text = std::get_if<QString>(&given);
            if (!std::holds_alternative<std::monostate>(given) && !(text && text->isEmpty()))
                continue;  // the row's own value stands
            out.fills.push_back({r, column, XlsxReader::movedFormula(formula, r - firstData, 0)});
        }
    }
    // The filter's range stops short of the totals rows: with top 0, end 4, two rows added and one
    // totals row over A to D, ref is A1:D7 and filterRef is A1:D6.
    Growth g;
    g.part = table->part;
    g.name = table->name;
    g.added = added;
    g.ref = rangeText(top, left, end + added, right);
    g.filterRef = rangeText(top, left, end + added - table->totalsRows, right);
    out.notes << QStringLiteral("The table %1 takes the %2 rows added to sheet \"%3\"%4; it now covers %5%6%7.")
                     .arg(table->name)
                     .arg(added)
                     .arg(sheet.name(),
                          table->totalsRows > 0 ? QStringLiteral(", above its totals row") : QString(), g.ref,
                          out.fills.empty() ? QString()
                                            : QStringLiteral(", and its calculated columns are filled in them"),
                          end < last ? QStringLiteral("; what stood below it moves down %1 rows").arg(added) : QString());
    out.growths.push_back(std::move(g));
    return out;
}

void TableRows::apply(Worksheet& sheet, const Plan& plan)
{
    if (!plan.order.empty()) {
        std::vector<Worksheet::Row>& rows = sheet.rows();
        std::vector<Worksheet::Row> reordered;
        std::vector<qint32> sources;
        reordered.reserve(rows.size());
        sources.reserve(rows.size());
        // Rows are moved out of their old slots, which works because the order names each index
        // once. Their source rows are gathered alongside, so every row keeps its link to the file.
        for (const qsizetype from : plan.order) {
            sources.push_back(qint32(sheet.sourceRow(from)));
            reordered.push_back(std::move(rows[size_t(from)]));
        }
        rows = std::move(reordered);
        sheet.setSourceRows(std::move(sources));
        // The cells assigned go with their rows.
        if (!sheet.assignedCells().empty()) {
            // The order leads from new places to old ones, while assigned cells are named by old
            // row, so it is inverted first: 0 1 2 3 5 6 4 gives to[5] = 4 and to[4] = 6.
            std::vector<qsizetype> to(plan.order.size(), -1);
            for (size_t k = 0; k < plan.order.size(); ++k)
                if (plan.order[k] >= 0 && size_t(plan.order[k]) < to.size())
                    to[size_t(plan.order[k])] = qsizetype(k);
            std::vector<std::pair<qsizetype, qsizetype>> assigned;
            for (const auto& [row, column] : sheet.assignedCells())
                if (row >= 0 && size_t(row) < to.size() && to[size_t(row)] >= 0)
                    assigned.emplace_back(to[size_t(row)], column);
            sheet.setAssigned(std::move(assigned));
        }
    }
    // Fills name rows in the new order, so they can be set only after the rows have been moved.
    for (const Plan::Fill& f : plan.fills)
        sheet.setCell(f.row, f.column, formulaWithoutResult(f.formula));
}

QByteArray TableRows::grown(const QString& doc, const QString& part, const QString& path, const Growth& growth)
{
    parts::Xml xml(doc, part, path);
    // The Table's start tag and its own filter's (a direct child).
    struct Change {
        parts::Span span;
        QString ref;
    };
    std::vector<Change> changes;
    int depth = 0;
    while (xml.next()) {
        if (xml.reader().isEndElement()) {
            // Ends are counted for elements that are not edited too; otherwise depth would drift
            // and the filter would be missed at its level.
            --depth;
            continue;
        }
        if (!xml.reader().isStartElement())
            continue;
        ++depth;
        const bool table = depth == 1 && xml.isStart(QLatin1StringView("table"));
        const bool filter = depth == 2 && xml.isStart(QLatin1StringView("autoFilter"));
        if (!table && !filter)
            continue;
        Change c;
        parts::spanStart(c.span, doc, xml);
        c.ref = table ? growth.ref : growth.filterRef;
        changes.push_back(std::move(c));
    }
    QString out;
    out.reserve(doc.size() + 16);
    qsizetype at = 0;
    for (const Change& c : changes) {  // in document order
        // Text between the start tags is copied through as it stands. The table's tag comes before
        // its child's, so the spans rise without overlapping.
        out += QStringView(doc).mid(at, c.span.start - at);
        out += parts::withAttribute(doc.mid(c.span.start, c.span.startTagEnd - c.span.start), QStringLiteral("ref"), c.ref);
        at = c.span.startTagEnd;
    }
    out += QStringView(doc).mid(at);
    return out.toUtf8();
}

}  // namespace wb
