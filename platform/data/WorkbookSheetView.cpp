/*
 * Presents worksheets to SQLite as read-only virtual tables. makeView chooses and names the
 * columns of a sheet, viewConnect declares them to SQLite, and a scan then goes through viewOpen,
 * viewFilter, viewEof, viewColumn and viewNext, which read the model's cells in place. Each table
 * shares ownership of its view, so a view dropped from the session's list lives until
 * viewDisconnect. The view does not own its sheet: after detach the pointer is null, rowCount
 * gives 0 and a scan ends.
 */
#include "platform/data/WorkbookSheetView.h"

#include <algorithm>

#include "platform/data/Connection.h"
#include "platform/workbook/ColumnName.h"

namespace db {

QString cellText(const wb::CellValue& cell)
{
    const wb::CellValue v = wb::resolved(cell);
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    // With 15 significant digits 0.1 + 0.2 prints as 0.3, and 2.0 as 2. From 1e15 on the form
    // turns exponential: 1e+15.
    if (const auto* d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 15);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto* t = std::get_if<QDateTime>(&v))
        return t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The null QString also counts as empty, so an empty header cell makes ColumnNamer fall back
    // to F<n>.
    return {};
}


namespace {

struct ViewTable : sqlite3_vtab {
    std::shared_ptr<const WorkbookSheetView> view;
};

struct ViewCursor : sqlite3_vtab_cursor {
    size_t row = 0;
};

using ViewList = std::vector<std::shared_ptr<const WorkbookSheetView>>;

int viewConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err)
{
    const auto* views = static_cast<const ViewList*>(aux);
    // argv[0] to argv[2] hold the module, database and table names, so the first argument of
    // CREATE VIRTUAL TABLE is argv[3].
    const int index = argc > 3 ? QByteArray(argv[3]).toInt() : -1;
    // The message must come from sqlite3_mprintf, because SQLite frees it with sqlite3_free.
    if (argc <= 3) {
        *err = sqlite3_mprintf("no such sheet view");
        return SQLITE_ERROR;
    }
    // A view table a rollback gave back after its view went: it reads no
    // rows, and the session drops it before the next statement runs.
    static const std::shared_ptr<const WorkbookSheetView> gone = [] {
        auto view = std::make_shared<WorkbookSheetView>();
        view->columns << QStringLiteral("gone");
        view->hidden.push_back(false);
        view->source.push_back(0);
        return view;
    }();
    const auto& view = index >= 0 && size_t(index) < views->size() ? (*views)[size_t(index)] : gone;
    QStringList declared;
    // HIDDEN in the declared type keeps a column out of SELECT *, while a statement can still name
    // it. So F2 reaches column B even when its header reads Price.
    for (qsizetype i = 0; i < view->columns.size(); ++i)
        declared << Connection::quoteIdentifier(view->columns.at(i), Dialect::Sqlite)
                        + (view->hidden[size_t(i)] ? QStringLiteral(" HIDDEN") : QString());
    const QByteArray schema = (QStringLiteral("CREATE TABLE x(") + declared.join(QStringLiteral(", ")) + u')').toUtf8();
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK)
        return rc;
    auto* table = new ViewTable();
    // This share keeps the view alive for the table even after the session has replaced its list.
    table->view = view;
    *out = table;
    return SQLITE_OK;
}

// Claims no constraint, so each query is a full scan and SQLite checks the WHERE terms itself. The
// cost lets the planner compare sheets by size: 500 data rows cost 501, an empty view 1.
int viewBestIndex(sqlite3_vtab* tab, sqlite3_index_info* info)
{
    info->estimatedCost = double(static_cast<ViewTable*>(tab)->view->rowCount()) + 1.0;
    return SQLITE_OK;
}

int viewDisconnect(sqlite3_vtab* tab)
{
    // The cast is needed: sqlite3_vtab has no virtual destructor, and deleting through it would
    // not release the shared view.
    delete static_cast<ViewTable*>(tab);
    return SQLITE_OK;
}

// SQLite fills in pVtab after this returns; viewEof and viewColumn reach the view through it.
int viewOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out)
{
    *out = new ViewCursor();
    return SQLITE_OK;
}

int viewClose(sqlite3_vtab_cursor* cursor)
{
    delete static_cast<ViewCursor*>(cursor);
    return SQLITE_OK;
}

// SQLite may restart one cursor many times, as for the inner table of a join, so the row is reset
// here and not just at viewOpen.
int viewFilter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**)
{
    static_cast<ViewCursor*>(cursor)->row = 0;
    return SQLITE_OK;
}

int viewNext(sqlite3_vtab_cursor* cursor)
{
    ++static_cast<ViewCursor*>(cursor)->row;
    return SQLITE_OK;
}

int viewEof(sqlite3_vtab_cursor* cursor)
{
    auto* c = static_cast<ViewCursor*>(cursor);
    // The count is asked anew at each step, so a view detached in mid-scan ends there, and an
    // empty one is at its end on row 0.
    return qsizetype(c->row) >= static_cast<ViewTable*>(c->pVtab)->view->rowCount();
}

int viewColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column)
{
    auto* c = static_cast<ViewCursor*>(cursor);
    const WorkbookSheetView& view = *static_cast<ViewTable*>(c->pVtab)->view;
    if (!view.sheet) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    // Under a header row firstRow is 1, so cursor row 0 reads sheet row index 1. The index is in
    // range only while viewEof is false.
    const auto& row = view.sheet->rows()[size_t(view.firstRow) + c->row];
    // A visible column and its hidden F<n> twin have the same source, so both give the same cell.
    const qsizetype at = view.source[size_t(column)];
    // Rows may be shorter than the widest one; cells past a row's end read as NULL.
    if (at >= qsizetype(row.size())) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const wb::CellValue v = wb::resolved(row[size_t(at)]);
    if (const auto* d = std::get_if<double>(&v)) {
        sqlite3_result_double(ctx, *d);
    } else if (const auto* b = std::get_if<bool>(&v)) {
        // A Boolean reaches SQL as 1 or 0, unlike the True or False that cellText gives for a
        // header.
        sqlite3_result_int(ctx, *b ? 1 : 0);
    } else if (std::holds_alternative<std::monostate>(v)) {
        sqlite3_result_null(ctx);
    } else {
        const QByteArray text = cellText(v).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed as text dies at the end of
        // this block.
        sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

// Counts view rows from 1, so the first data row is rowid 1 with or without a header row.
int viewRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid)
{
    *rowid = sqlite3_int64(static_cast<ViewCursor*>(cursor)->row) + 1;
    return SQLITE_OK;
}

}  // namespace

// Creating and connecting are one function, as are disconnecting and destroying, since a view
// keeps nothing in the database. This also lets SQLite accept the module's own name as a table,
// without arguments, which the argc test in viewConnect turns away. The null xUpdate makes the
// tables read-only.
const sqlite3_module kViewModule = {
    /*iVersion*/ 0, viewConnect, viewConnect, viewBestIndex, viewDisconnect, viewDisconnect, viewOpen, viewClose,
    viewFilter, viewNext, viewEof, viewColumn, viewRowid,
    /*xUpdate*/ nullptr, /*xBegin*/ nullptr, /*xSync*/ nullptr, /*xCommit*/ nullptr, /*xRollback*/ nullptr,
    /*xFindFunction*/ nullptr, /*xRename*/ nullptr, /*xSavepoint*/ nullptr, /*xRelease*/ nullptr,
    /*xRollbackTo*/ nullptr, /*xShadowName*/ nullptr};

// The view of a sheet in a header mode: every column up to the widest row,
// or, when that declares more columns than SQLite allows (maxColumns), the
// columns the sheet uses; null with *whyNot when even those are too many.
std::shared_ptr<WorkbookSheetView> makeView(const wb::Worksheet& sheet, const QString& viewName, bool headerRow,
                                            int maxColumns, QString* whyNot)
{
    // A table needs at least one column, so an empty sheet counts as one column wide.
    const qsizetype width = std::max<qsizetype>(sheet.columnCount(), 1);
    // Visible names are given out first, so header texts win over positional ones. Headers Price,
    // an empty cell and price become Price, F2 and F3; of the hidden names only F1 is then still
    // free, which makes four declared columns.
    const auto build = [&](const std::vector<qsizetype>& columns, bool withHidden) {
        auto view = std::make_shared<WorkbookSheetView>();
        ColumnNamer namer;
        for (qsizetype c : columns) {
            view->columns << namer.add(headerRow ? cellText(sheet.cell(0, c)) : QString(), c);
            view->hidden.push_back(false);
            view->source.push_back(c);
        }
        if (withHidden)
            for (qsizetype c : columns) {
                const QString positional = QStringLiteral("F%1").arg(c + 1);
                // If column A is headed Price and column B is headed F1, that name stays with B,
                // and A gets no positional name.
                if (namer.taken(positional))
                    continue;
                view->columns << namer.add(positional, c);
                view->hidden.push_back(true);
                view->source.push_back(c);
            }
        return view;
    };
    std::shared_ptr<WorkbookSheetView> view;
    std::vector<qsizetype> columns;
    if (width <= maxColumns) {
        for (qsizetype c = 0; c < width; ++c)
            columns.push_back(c);
        view = build(columns, true);
    }
    // Hidden names count towards the limit too: with a limit of 2000, a sheet of 1500 named
    // columns can declare 3000 and has to be narrowed.
    if (!view || view->columns.size() > maxColumns) {
        // Only the columns with a cell in some row, header included.
        std::vector<bool> used(size_t(width), false);
        // The raw cell is tested, not its resolved value, so a formula without a result still
        // marks its column as used.
        for (const wb::Worksheet::Row& row : sheet.rows())
            for (size_t c = 0; c < row.size(); ++c)
                if (!std::holds_alternative<std::monostate>(row[c]))
                    used[c] = true;
        columns.clear();
        for (qsizetype c = 0; c < width; ++c)
            if (used[size_t(c)])
                columns.push_back(c);
        if (columns.empty())
            columns.push_back(0);
        if (qsizetype(columns.size()) > maxColumns) {
            *whyNot = QStringLiteral("The sheet %1 cannot be read as the table %2: it uses %3 columns (up to column "
                                     "%4), and a table read from a sheet has at most %5.")
                          .arg(sheet.name(), viewName)
                          .arg(columns.size())
                          .arg(wb::columnName(int(std::min<qsizetype>(width, wb::Workbook::kMaxColumns) - 1)))
                          .arg(maxColumns);
            return nullptr;
        }
        // Positional names are given up before any used column is: with a limit of 2000, 1200 used
        // columns may declare 2400 with them, and the second build keeps just the 1200.
        view = build(columns, true);
        if (view->columns.size() > maxColumns)
            view = build(columns, false);
    }
    view->sheet = &sheet;
    view->firstRow = headerRow ? 1 : 0;
    for (qsizetype r = view->firstRow; r < sheet.rowCount(); ++r) {
        const wb::Worksheet::Row& row = sheet.rows()[size_t(r)];
        for (size_t c = 0; c < row.size(); ++c)
            if (const auto* f = std::get_if<wb::Formula>(&row[c]); f && wb::hasNoResult(*f)) {
                // The vector grows only to the last column that has such a formula, so a reader
                // must take an index past its end as zero.
                if (view->withoutResult.size() <= c)
                    view->withoutResult.resize(c + 1, 0);
                ++view->withoutResult[c];
            }
    }
    return view;
}

}  // namespace db
