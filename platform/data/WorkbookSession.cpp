#include "platform/data/WorkbookSession.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <deque>
#include <map>
#include <tuple>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSheetView.h"
#include "platform/data/WorkbookSessionParts.h"
#include "platform/data/WorkbookStore.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/WorkbookFileLock.h"

namespace db {

using wb::WorkbookFileLock;
using namespace session;

namespace {

// The sheet views read the model's cells where they are: before the model
// changes, the views made over it read nothing more.
void detachViews(const std::vector<std::shared_ptr<const WorkbookSheetView>>& views)
{
    for (const auto& view : views)
        view->detach();
}

// Runs one of the session's own statements kept prepared (a savepoint's);
// SQLite's message when it fails, else empty.
QString stepKept(PreparedStatements& kept, sqlite3* db, const QByteArray& sql)
{
    const PreparedStatements::Use q = kept.use(db, sql);
    if (q.st && sqlite3_step(q.st) == SQLITE_DONE)
        return {};
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    return message.isEmpty() ? QStringLiteral("the statement failed") : message;
}

// The cell for a value read from a table, given the Boolean, date or formula
// cell the file held there (kept; monostate when none): a formula kept is
// the file's formula again, written without a result, whatever the table
// holds for it. Only an assignment writes a value over a file's formula, and
// it drops the formula kept (assignOverFormulas), as a row inserted under the
// rowid drops the row's; what the table holds for a formula otherwise is
// only ever what a read was given (its stored result, or NULL), so no read
// the session made, stale or not, turns the formula into a constant. A 0 or
// 1 in a Boolean cell is a Boolean again, and a date cell's text in the
// table's date form a date (the kept one itself while the text is
// unchanged, so no millisecond is lost). Any other value keeps the type
// SQLite gives it.
wb::CellValue retyped(wb::CellValue value, const wb::CellValue& kept)
{
    if (const auto* f = std::get_if<wb::Formula>(&kept))
        return wb::CellValue(wb::formulaWithoutResult(f->text));
    if (std::holds_alternative<bool>(kept)) {
        if (const auto* d = std::get_if<double>(&value); d && (*d == 0 || *d == 1))
            return *d == 1;
    } else if (std::holds_alternative<QDateTime>(kept)) {
        if (const auto* t = std::get_if<QString>(&value)) {
            if (*t == cellText(kept))
                return kept;
            const QDateTime when = QDateTime::fromString(*t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (when.isValid())
                return QDateTime(when.date(), when.time(), Qt::UTC);
        }
    }
    return value;
}

}  // namespace

WorkbookSession::WorkbookSession(QString path, QString provider)
    : path_(std::move(path)),
      provider_(std::move(provider)),
      handle_(SqliteHandle::openMemory(provider_)),
      prepared_(std::make_unique<session::PreparedStatements>())
{
    handle_->setAuthorizer(&WorkbookSession::authorize, this);
    sqlite3_update_hook(db(), &WorkbookSession::rowWritten, this);
    sqlite3_preupdate_hook(db(), &WorkbookSession::rowUpdating, this);
    sqlite3_create_module_v2(db(), "gm_sheet_view", &kViewModule, &views_, nullptr);
    // A user's statement counts only the user's changes.
    sqlite3_create_function_v2(db(), "changes", 0, SQLITE_UTF8, this, &WorkbookSession::changesFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db(), "total_changes", 0, SQLITE_UTF8, this, &WorkbookSession::totalChangesFunction,
                               nullptr, nullptr, nullptr);
}

WorkbookSession::~WorkbookSession()
{
    detachViews(views_);
    if (sqlite3* h = handle_ ? handle_->db() : nullptr) {
        handle_->setAuthorizer(nullptr, nullptr);
        sqlite3_update_hook(h, nullptr, nullptr);
        sqlite3_preupdate_hook(h, nullptr, nullptr);
    }
}


WorkbookSession::OwnWrites::OwnWrites(WorkbookSession& s) : s_(s)
{
    if (s_.ownWrites_++ > 0)
        return;
    sqlite3* h = s_.db();
    s_.rowidAtOwn_ = sqlite3_last_insert_rowid(h);
    s_.totalAtOwn_ = sqlite3_total_changes64(h);
    if (!s_.changesHeld_) {
        s_.heldChanges_ = sqlite3_changes64(h);
        s_.changesHeld_ = true;
    }
    // Statements prepared from here on hold no trigger program and no
    // foreign-key action (both are compiled in when a statement is
    // prepared; changing either prepares every statement again).
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &s_.triggersWere_);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &s_.keysWere_);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
}

WorkbookSession::OwnWrites::~OwnWrites()
{
    if (--s_.ownWrites_ > 0)
        return;
    sqlite3* h = s_.db();
    s_.ownChanges_ += sqlite3_total_changes64(h) - s_.totalAtOwn_;
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, s_.triggersWere_, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_FKEY, s_.keysWere_, nullptr);
    sqlite3_set_last_insert_rowid(h, s_.rowidAtOwn_);
}

void WorkbookSession::changesFunction(sqlite3_context* context, int, sqlite3_value**)
{
    auto* s = static_cast<WorkbookSession*>(sqlite3_user_data(context));
    sqlite3_result_int64(context, s->changesHeld_ ? s->heldChanges_ : sqlite3_changes64(s->db()));
}

void WorkbookSession::totalChangesFunction(sqlite3_context* context, int, sqlite3_value**)
{
    auto* s = static_cast<WorkbookSession*>(sqlite3_user_data(context));
    sqlite3_result_int64(context, sqlite3_total_changes64(s->db()) - s->ownChanges_);
}

void WorkbookSession::afterStatement(sqlite3_stmt* st, bool rowChange)
{
    // The statement was prepared; whatever decision it was prepared under
    // ends with it.
    lateNull_ = {};
    // An INSERT, UPDATE or DELETE that ended sets SQLite's own count again.
    if (!internal_ && st && rowChange)
        changesHeld_ = false;
}

qint64 WorkbookSession::valuesAddedAsText()
{
    return addedAsText();
}

sqlite3* WorkbookSession::db() const
{
    return handle_->db();
}

void WorkbookSession::raise(const QString& text) const
{
    throw Failure(err::kDriver, provider_, text);
}


void WorkbookSession::followRenamedTable(const QStringList& before)
{
    if (altered_.isEmpty())
        return;
    refreshTableNames();
    QStringList gone, added;
    for (const QString& t : before)
        if (!tables_.contains(t))
            gone << t;
    for (const QString& t : std::as_const(tables_))
        if (!before.contains(t))
            added << t;
    if (gone.size() != 1 || added.size() != 1 || !altered_.contains(gone.front().toLower()))
        return;
    const QString& name = added.front();
    if (!wb::Workbook::isValidSheetName(name)) {
        refusedName_ = name;
        raise(name);
    }
    // Sheet names ignore case beyond ASCII too, and a sheet that is no
    // table keeps its name.
    for (const QString& t : std::as_const(tables_))
        if (t != name && t.compare(name, Qt::CaseInsensitive) == 0) {
            duplicateName_ = t;
            raise(name);
        }
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const QString& sheet = model_.sheet(i).name();
        if (!mirrored_.contains(sheet.toLower()) && sheet.compare(name, Qt::CaseInsensitive) == 0) {
            duplicateName_ = sheet;
            raise(name);
        }
    }
    const QString from = gone.front().toLower(), to = name.toLower();
    // The sheet of the file the table holds: the one it was renamed from
    // before, else its own (none for a table made since the last write).
    QString sheet = renamedFrom_.value(from);
    Undo undo{from, -1, false, {}, -1, false, {}, to, sheet};
    if (sheet.isEmpty() && mirrored_.contains(from) && tableHolding(gone.front()).isEmpty())
        if (const wb::Worksheet* s = model_.findSheet(gone.front()))
            sheet = s->name();
    renamedFrom_.remove(from);
    if (from != to) {
        moveKey(typedCells_, from, to);
        moveKey(sourceRows_, from, to);
        moveKey(columns_, from, to);
        moveKey(madeNames_, from, to);
        moveKey(filledAt_, from, to);
        moveKey(assignedCells_, from, to);
        rowCounts_.remove(from);
        rowCounts_.remove(to);
        altered_.remove(from);
        altered_.insert(to);
    }
    if (!sheet.isEmpty() && sheet != name)
        renamedFrom_.insert(to, sheet);
    else
        renamedFrom_.remove(to);
    dirty_.insert(to);
    undo_.push_back(std::move(undo));
}

QString WorkbookSession::tableHolding(const QString& sheet) const
{
    for (auto it = renamedFrom_.cbegin(); it != renamedFrom_.cend(); ++it)
        if (it->compare(sheet, Qt::CaseInsensitive) == 0)
            for (const QString& t : tables_)
                if (t.toLower() == it.key())
                    return t;
    for (const QString& t : tables_)
        if (t.compare(sheet, Qt::CaseInsensitive) == 0 && !renamedFrom_.contains(t.toLower()))
            return t;
    return {};
}

void WorkbookSession::exec(const QString& sql)
{
    Flag internal(internal_);
    char* message = nullptr;
    if (sqlite3_exec(db(), sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db()));
        sqlite3_free(message);
        raise(text);
    }
}

int WorkbookSession::schemaVersion()
{
    Flag internal(internal_);
    const session::PreparedStatements::Use q = prepared_->use(db(), QByteArrayLiteral("PRAGMA main.schema_version"));
    return q.st && sqlite3_step(q.st) == SQLITE_ROW ? sqlite3_column_int(q.st, 0) : 0;
}

qint64 WorkbookSession::schemasVersion()
{
    qint64 temp = 0;
    {
        Flag internal(internal_);
        const session::PreparedStatements::Use q = prepared_->use(db(), QByteArrayLiteral("PRAGMA temp.schema_version"));
        temp = q.st && sqlite3_step(q.st) == SQLITE_ROW ? sqlite3_column_int64(q.st, 0) : 0;
    }
    return qint64(schemaVersion()) * (qint64(1) << 32) + (temp & 0xffffffff);
}

void WorkbookSession::refreshTableNames()
{
    Flag internal(internal_);
    tables_.clear();
    Statement q;
    if (sqlite3_prepare_v2(db(),
                           "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                           "ESCAPE '\\' ORDER BY rowid",
                           -1, &q.st, nullptr)
        != SQLITE_OK)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    while (sqlite3_step(q.st) == SQLITE_ROW)
        tables_ << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
}

void WorkbookSession::load()
{
    removeLeftovers();
    // Each sheet is held as far as its table is made from it (its first
    // row, its width): a table is filled from the file (fillTable).
    wb::Workbook book;
    std::vector<QString> firstRowsOnly;
    const FileStamp stamp = stampOf(path_);
    if (stamp.exists) {
        try {
            book.readFirstRows(path_, &firstRowsOnly);
        } catch (Failure& f) {
            f.setSource(provider_);
            throw;
        }
    }
    Flag internal(internal_);
    refreshTableNames();
    QSet<QString> mirrored;
    QHash<QString, QString> unfilled;
    MadeNames made;
    // All or nothing: a failure leaves the working copy as it was.
    exec(QStringLiteral("SAVEPOINT gm_wb_load"));
    try {
        for (const QString& t : std::as_const(tables_))
            exec(QStringLiteral("DROP TABLE main.") + quoted(t));
        makeTables(book, mirrored, unfilled, made);
        exec(QStringLiteral("RELEASE gm_wb_load"));
    } catch (...) {
        sqlite3_exec(db(), "ROLLBACK TO gm_wb_load; RELEASE gm_wb_load", nullptr, nullptr, nullptr);
        refreshTableNames();
        throw;
    }
    refreshTableNames();
    mirrored_ = std::move(mirrored);
    typedCells_.clear();
    sourceRows_.clear();
    columns_.clear();
    undo_.clear();
    assignedCells_.clear();
    madeNames_ = std::move(made);
    renamedFrom_.clear();
    unfilled_ = std::move(unfilled);
    filledAt_.clear();
    detachViews(views_);
    model_ = std::move(book);
    partialSheets_.clear();
    for (const QString& name : firstRowsOnly)
        partialSheets_.insert(name.toLower());
    ++modelGeneration_;
    stamp_ = stamp;
    dirty_.clear();
    rowCounts_.clear();
    unsaved_ = false;
    rowsWaiting_ = 0;
    resultsStale_ = false;
    holdsResults_.clear();
}

namespace {

// A table cell as a worksheet holds it: an integer or real as a number, a
// text or blob as text, NULL as an empty cell.
wb::CellValue cellOf(sqlite3_stmt* st, int at)
{
    switch (sqlite3_column_type(st, at)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(st, at));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, at);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, at)),
                                 sqlite3_column_bytes(st, at));
    default:
        return std::monostate();
    }
}

// The column names of a sheet's table: the header cells; F<n> for an empty
// or repeated one.
QStringList tableColumns(const wb::Worksheet& sheet)
{
    const qsizetype width = std::max<qsizetype>(sheet.columnCount(), 1);
    QStringList names;
    ColumnNamer namer;
    for (qsizetype c = 0; c < width; ++c)
        names << namer.add(cellText(sheet.cell(0, c)), c);
    return names;
}

// Whether a reader of the file written from book (the write holding no
// formula of the file's either: Workbook::wroteFormulas) finds in it what
// book holds, so the file need not be read back: no sheet holds a formula
// (whose stored result the write may not keep), and the sheets written hold
// only texts, Booleans and empty cells, which read back as they were
// whatever style a row of the file gives them (a number or a date under a
// style of the other kind reads as that kind). kept: the formulas the
// session keeps beside its tables, which a read back follows. Asked before
// the write, which takes every sheet as kept.
bool readsAsWritten(const wb::Workbook& book, const QHash<QString, QHash<qint64, QHash<QString, wb::CellValue>>>& kept)
{
    for (const auto& table : kept)
        for (const auto& row : table)
            for (const wb::CellValue& v : row)
                if (std::holds_alternative<wb::Formula>(v))
                    return false;
    for (int i = 0; i < book.sheetCount(); ++i) {
        const wb::Worksheet& sheet = book.sheet(i);
        const bool written = !sheet.keptAsRead();
        for (const wb::Worksheet::Row& row : sheet.rows())
            for (const wb::CellValue& v : row) {
                if (std::holds_alternative<wb::Formula>(v))
                    return false;
                if (written && (std::holds_alternative<double>(v) || std::holds_alternative<QDateTime>(v)))
                    return false;
            }
    }
    return true;
}

// A table's rows after the header, read as a write writes them
// (Worksheet::RowSource), in rowid order: each pass reads them anew, each
// value the session keeps typed (a Boolean, a date, a formula: kept, by
// rowid and lower-cased column name) given back its kind as the file holds
// it. The rows are the count the sheet was made with; a pass that finds
// fewer raises. Each pass notes whether every value was a text, a Boolean
// or empty (a number or a date reads back otherwise under a style of the
// file's, and a formula's result is the reader's).
class TableRowsStream : public wb::Worksheet::RowSource {
public:
    TableRowsStream(sqlite3* db, bool& internal, QByteArray select, qsizetype count, QStringList columns,
                    QHash<qint64, QHash<QString, wb::CellValue>> kept, QString provider)
        : db_(db), internal_(internal), select_(std::move(select)), count_(count), columns_(std::move(columns)),
          kept_(std::move(kept)), provider_(std::move(provider))
    {
        for (QString& c : columns_)
            c = c.toLower();
    }
    qsizetype count() const override { return count_; }
    void forEach(const std::function<void(const wb::Worksheet::Row&)>& each) const override
    {
        Flag internal(internal_);
        plain_ = true;
        Statement q;
        if (sqlite3_prepare_v2(db_, select_.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            throw Failure(err::kDriver, provider_, QString::fromUtf8(sqlite3_errmsg(db_)));
        const int columns = sqlite3_column_count(q.st) - 1;  // after the rowid
        wb::Worksheet::Row row(static_cast<size_t>(std::max(columns, 0)));
        qsizetype given = 0;
        while (given < count_ && sqlite3_step(q.st) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(q.st, 0);
            const auto kept = rowid > 0 ? kept_.constFind(rowid) : kept_.cend();
            for (int c = 0; c < columns; ++c) {
                wb::CellValue& value = row[size_t(c)];
                value = cellOf(q.st, c + 1);
                if (kept != kept_.cend())
                    value = retyped(std::move(value), kept->value(columns_.value(c)));
                if (std::holds_alternative<double>(value) || std::holds_alternative<QDateTime>(value)
                    || std::holds_alternative<wb::Formula>(value))
                    plain_ = false;
            }
            ++given;
            each(row);
        }
        if (given < count_)
            throw Failure(err::kDriver, provider_,
                          QStringLiteral("the rows of a table changed while they were written: %1")
                              .arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    bool plain() const { return plain_; }

private:
    sqlite3* db_;
    bool& internal_;
    QByteArray select_;
    qsizetype count_;
    QStringList columns_;  // lower-cased, in the table's order
    QHash<qint64, QHash<QString, wb::CellValue>> kept_;
    QString provider_;
    mutable bool plain_ = true;
};

// A sheet's rows as a reader finds them in the file, which holds no empty
// cell: each row without the empty cells at its end, the sheet without the
// empty rows at its end. The sheet stays as kept as it was.
void dropEmptyTail(wb::Worksheet& sheet)
{
    const bool kept = sheet.keptAsRead();
    std::vector<wb::Worksheet::Row>& rows = sheet.rows();
    for (wb::Worksheet::Row& row : rows)
        while (!row.empty() && std::holds_alternative<std::monostate>(row.back()))
            row.pop_back();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    sheet.setKeptAsRead(kept);
}

}  // namespace

void WorkbookSession::makeTables(const wb::Workbook& book, QSet<QString>& mirrored, QHash<QString, QString>& unfilled,
                                 MadeNames& made)
{
    for (int i = 0; i < book.sheetCount(); ++i) {
        const wb::Worksheet& sheet = book.sheet(i);
        if (sheet.name().startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
            continue;  // such a sheet cannot be a table; it is kept as it is
        if (sheet.columnCount() > sqlite3_limit(db(), SQLITE_LIMIT_COLUMN, -1))
            continue;  // wider than a table can be: kept as it is, read through its view
        QStringList quotedNames;
        const QStringList names = tableColumns(sheet);
        QHash<QString, wb::CellValue> madeHere;
        for (qsizetype c = 0; c < names.size(); ++c) {
            quotedNames << quoted(names[c]);
            if (cellText(sheet.cell(0, c)) != names[c])
                madeHere.insert(names[c].toLower(), sheet.cell(0, c));
        }
        const QString create = QStringLiteral("CREATE TABLE main.") + quoted(sheet.name()) + QStringLiteral(" (")
                               + quotedNames.join(QStringLiteral(", ")) + u')';
        if (sqlite3_exec(db(), create.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            continue;  // a name SQLite cannot take as a second table: the sheet stays as it is
        mirrored.insert(sheet.name().toLower());
        if (!madeHere.isEmpty())
            made.insert(sheet.name().toLower(), std::move(madeHere));
        if (sheet.rowCount() > 0)
            unfilled.insert(sheet.name().toLower(), sheet.name());
    }
}

void WorkbookSession::fillTable(const QString& key)
{
    auto at = unfilled_.constFind(key);
    if (at == unfilled_.cend())
        return;
    // A sheet the model holds the first row of is read from the file row
    // by row; one whose rows went with that row (released once filled, its
    // table emptied again since) is read whole.
    const wb::Worksheet* partial = partialSheets_.contains(at->toLower()) ? model_.findSheet(*at) : nullptr;
    if (partial && partial->rowCount() == 0) {
        holdWholeModel();
        at = unfilled_.constFind(key);
        partial = nullptr;
    }
    if (partial && stampOf(path_) != stamp_)
        raiseChanged();
    const wb::Worksheet* found = model_.findSheet(*at);
    const QString sheetName = *at;
    unfilled_.erase(at);
    if (!found)
        return;
    Flag internal(internal_);
    OwnWrites own(*this);
    const QStringList names = tableColumns(*found);
    const qsizetype width = names.size();
    QHash<qint64, QHash<QString, wb::CellValue>> kept;
    const auto keep = [&](qint64 rowid, const wb::Worksheet::Row& row) {
        for (qsizetype c = 0; c < qsizetype(row.size()) && c < width; ++c) {
            const wb::CellValue& v = row[size_t(c)];
            if (isTyped(v) || (rowid > 0 && std::holds_alternative<wb::Formula>(v)))
                kept[rowid][names[c].toLower()] = v;  // a formula's result is what the table is given
        }
    };
    std::vector<qint32> sources;
    QString marks = QStringLiteral("?");
    for (qsizetype c = 1; c < width; ++c)
        marks += QStringLiteral(", ?");
    Statement insert;
    const QByteArray sql =
        (QStringLiteral("INSERT INTO main.") + quoted(found->name()) + QStringLiteral(" VALUES (") + marks + u')')
            .toUtf8();
    if (sqlite3_prepare_v2(db(), sql.constData(), -1, &insert.st, nullptr) != SQLITE_OK)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    // Sheet row r (r >= 1) as the table's next row.
    const auto add = [&](qsizetype r, const wb::Worksheet::Row& row) {
        sqlite3_reset(insert.st);
        sqlite3_clear_bindings(insert.st);
        for (qsizetype c = 0; c < qsizetype(row.size()) && c < width; ++c) {
            const wb::CellValue v = wb::resolved(row[size_t(c)]);
            const int col = int(c) + 1;
            if (const auto* d = std::get_if<double>(&v)) {
                sqlite3_bind_double(insert.st, col, *d);
            } else if (const auto* b = std::get_if<bool>(&v)) {
                sqlite3_bind_int(insert.st, col, *b ? 1 : 0);
            } else if (!std::holds_alternative<std::monostate>(v)) {
                const QByteArray text = cellText(v).toUtf8();
                sqlite3_bind_text(insert.st, col, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(insert.st) != SQLITE_DONE)
            raise(QString::fromUtf8(sqlite3_errmsg(db())));
        const qint64 rowid = sqlite3_last_insert_rowid(db());
        keep(rowid, row);
        if (rowid >= 0 && rowid < qint64(wb::Workbook::kMaxRows) * 2) {
            if (rowid >= qint64(sources.size()))
                sources.resize(size_t(rowid) + 1, -1);
            sources[size_t(rowid)] = qint32(r);
        }
    };
    qsizetype rows = 0;  // the sheet's, up to its last row with a cell
    bool inOrder = true;
    if (partial) {
        // The file's rows that hold a cell come in order; those between
        // them are empty rows of the table, as the whole sheet has them.
        const wb::Worksheet::Row none;
        // A read that fails leaves the table empty and unfilled: the next
        // statement that reaches it reads the file again.
        const auto undo = [&] {
            sqlite3_exec(db(), (QStringLiteral("DELETE FROM main.") + quoted(found->name())).toUtf8().constData(),
                         nullptr, nullptr, nullptr);
            unfilled_.insert(key, sheetName);
        };
        try {
            inOrder = wb::Workbook::readRows(path_, sheetName, [&](qsizetype index, const wb::Worksheet::Row& row) {
                for (qsizetype r = std::max<qsizetype>(rows, 1); r < index; ++r)
                    add(r, none);
                if (index == 0)
                    keep(0, row);
                else
                    add(index, row);
                rows = index + 1;
            });
        } catch (Failure& f) {
            undo();
            f.setSource(provider_);
            throw;
        } catch (...) {
            undo();
            throw;
        }
        if (!inOrder) {
            // Only the sheet read whole places its rows: the rows given
            // go, and the table is filled from the model.
            exec(QStringLiteral("DELETE FROM main.") + quoted(found->name()));
            kept.clear();
            sources.clear();
            rows = 0;
            holdWholeModel();
            found = model_.findSheet(sheetName);
            if (!found)
                return;
        }
    }
    if (!partial || !inOrder) {
        const wb::Worksheet& sheet = *found;
        rows = sheet.rowCount();
        if (rows > 0)
            keep(0, sheet.rows()[0]);
        for (qsizetype r = 1; r < rows; ++r)
            add(r, sheet.rows()[size_t(r)]);
    }
    if (sources.size() < size_t(rows))
        sources.resize(size_t(rows), -1);
    if (!kept.isEmpty())
        typedCells_.insert(key, std::move(kept));
    sourceRows_.insert(key, std::move(sources));
    {
        TableColumns columns{names, {}, width};
        for (qsizetype c = 0; c < width; ++c)
            columns.sources.push_back(qint32(c));
        columns_.insert(key, std::move(columns));
    }
    rowCounts_.remove(key);
    holdsResults_.remove(key);
    // The file's results, which changes not yet written may leave stale.
    if (unsaved_)
        resultsStale_ = true;
    const int open = int(handle_->savepoints().size());
    if (open > 0)
        filledAt_.insert(key, open);
    // The table holds the rows now; a statement that may read the sheet's
    // view reads them where the view made over the sheet reads them.
    if (!mayReadViews(runningSql_))
        releaseFilledSheets();
}

wb::Worksheet& WorkbookSession::sheetFromTable(wb::Workbook& out, const QString& table, std::vector<qint64>* rowids)
{
    Flag internal(internal_);
    wb::Worksheet& sheet = out.addSheet(table);
    // The sheet rows its rows came from, where the table was filled from one.
    const auto sourcesAt = sourceRows_.constFind(table.toLower());
    const std::vector<qint32>* sources = sourcesAt != sourceRows_.cend() ? &*sourcesAt : nullptr;
    std::vector<qint32> rowSources;
    if (sources)
        rowSources.push_back(0);  // the header row
    const auto keptAt = typedCells_.constFind(table.toLower());
    const bool anyKept = keptAt != typedCells_.cend();
    const auto keptOf = [&](qint64 rowid, const QString& column) -> wb::CellValue {
        if (!anyKept)
            return {};
        const auto row = keptAt->constFind(rowid);
        return row == keptAt->cend() ? wb::CellValue() : row->value(column.toLower());
    };
    wb::Worksheet::Row header;
    const QStringList names = columnNamesOf(table);
    // A column whose name the table made up (for a header cell left empty
    // or repeated) keeps the header cell as the user left it.
    const auto madeAt = madeNames_.constFind(table.toLower());
    for (const QString& n : std::as_const(names)) {
        if (madeAt != madeNames_.cend()) {
            const auto user = madeAt->constFind(n.toLower());
            if (user != madeAt->cend()) {
                header.push_back(*user);
                continue;
            }
        }
        const wb::CellValue kept = keptOf(0, n);
        header.push_back(isTyped(kept) && cellText(kept) == n ? kept : wb::CellValue(n));
    }
    sheet.appendRow(std::move(header));
    // The rowid under a name no column has taken, to find the kept cells
    // and the rows of the sheet.
    QString rowidName;
    for (const QString& candidate : {QStringLiteral("rowid"), QStringLiteral("oid"), QStringLiteral("_rowid_")})
        if (rowidName.isEmpty() && !names.contains(candidate, Qt::CaseInsensitive))
            rowidName = candidate;
    const QString from = QStringLiteral(" FROM main.") + quoted(table);
    // A write reads the rows after the header from the table as it writes
    // them (TableRowsStream), never held here: only each row's rowid and
    // file row are, in order (12 bytes a row).
    bool streamed = false;
    if (!rowidName.isEmpty() && rowids) {
        const QString order = QStringLiteral(" ORDER BY ") + rowidName;
        Statement ids;
        const QByteArray sql = (QStringLiteral("SELECT ") + rowidName + from + order).toUtf8();
        if (sqlite3_prepare_v2(db(), sql.constData(), -1, &ids.st, nullptr) == SQLITE_OK) {
            streamed = true;
            int rc;
            while ((rc = sqlite3_step(ids.st)) == SQLITE_ROW) {
                const qint64 rowid = sqlite3_column_int64(ids.st, 0);
                if (sources)
                    rowSources.push_back(rowid >= 0 && rowid < qint64(sources->size()) ? (*sources)[size_t(rowid)] : -1);
                rowids->push_back(rowid);
            }
            if (rc != SQLITE_DONE)
                raise(QString::fromUtf8(sqlite3_errmsg(db())));
            if (!rowids->empty()) {
                auto source = std::make_shared<TableRowsStream>(
                    db(), internal_, (QStringLiteral("SELECT ") + rowidName + QStringLiteral(", *") + from + order).toUtf8(),
                    qsizetype(rowids->size()), names,
                    anyKept ? *keptAt : QHash<qint64, QHash<QString, wb::CellValue>>(), provider_);
                tails_.emplace_back(table.toLower(), source);
                sheet.setStreamedRows(std::move(source));
            }
        }
    }
    Statement q;
    const QByteArray select =
        ((rowidName.isEmpty() ? QStringLiteral("SELECT *") : QStringLiteral("SELECT ") + rowidName + QStringLiteral(", *"))
         + from + QStringLiteral(" ORDER BY rowid"))
            .toUtf8();
    int first = rowidName.isEmpty() ? 0 : 1;  // the first column of the table's own
    if (!streamed && sqlite3_prepare_v2(db(), select.constData(), -1, &q.st, nullptr) != SQLITE_OK) {
        // A table without rowid: its rows as they come, without kept cells.
        first = 0;
        const QByteArray plain = (QStringLiteral("SELECT *") + from).toUtf8();
        if (sqlite3_prepare_v2(db(), plain.constData(), -1, &q.st, nullptr) != SQLITE_OK)
            raise(QString::fromUtf8(sqlite3_errmsg(db())));
    }
    const int columns = streamed ? 0 : sqlite3_column_count(q.st) - first;
    int rc = SQLITE_DONE;
    while (!streamed && (rc = sqlite3_step(q.st)) == SQLITE_ROW) {
        wb::Worksheet::Row row(static_cast<size_t>(columns));
        const qint64 rowid = first ? sqlite3_column_int64(q.st, 0) : -1;
        for (int c = 0; c < columns; ++c) {
            const int at = c + first;
            wb::CellValue value = cellOf(q.st, at);
            row[size_t(c)] = rowid > 0 ? retyped(std::move(value), keptOf(rowid, names.value(c))) : std::move(value);
        }
        sheet.appendRow(std::move(row));
        if (sources)
            rowSources.push_back(first && rowid >= 0 && rowid < qint64(sources->size()) ? (*sources)[size_t(rowid)] : -1);
        if (rowids)
            rowids->push_back(first ? rowid : -1);
    }
    if (rc != SQLITE_DONE)
        raise(QString::fromUtf8(sqlite3_errmsg(db())));
    // The cells statements assigned since the last write hold their values.
    const auto marksAt = assignedCells_.constFind(table.toLower());
    if (marksAt != assignedCells_.cend() && rowids) {
        QHash<QString, qsizetype> columnOf;
        for (qsizetype c = 0; c < names.size(); ++c)
            columnOf.insert(names[c].toLower(), c);
        std::vector<std::pair<qsizetype, qsizetype>> assigned;
        for (size_t i = 0; i < rowids->size(); ++i) {
            const auto marks = marksAt->constFind((*rowids)[i]);
            if (marks == marksAt->cend())
                continue;
            for (const QString& column : *marks)
                if (const auto c = columnOf.constFind(column); c != columnOf.cend())
                    assigned.emplace_back(qsizetype(i) + 1, *c);  // row 0 is the header
        }
        sheet.setAssigned(std::move(assigned));
    }
    if (sources && first) {
        sheet.setSourceRows(std::move(rowSources));
        // Where the sheet's columns went, when an ALTER TABLE moved them.
        const auto columnsAt = columns_.constFind(table.toLower());
        if (columnsAt != columns_.cend()) {
            std::vector<qint32> map(size_t(columnsAt->fileWidth), -1);
            bool moved = false;
            for (size_t c = 0; c < columnsAt->sources.size(); ++c) {
                const qint32 from = columnsAt->sources[c];
                if (from >= 0 && size_t(from) < map.size())
                    map[size_t(from)] = qint32(c);
            }
            for (size_t k = 0; k < map.size(); ++k)
                moved = moved || map[k] != qint32(k);
            if (moved)
                sheet.setColumnMap(std::move(map));
        }
    }
    return sheet;
}

void WorkbookSession::assemble(wb::Workbook& out, QHash<QString, std::vector<qint64>>& rowidsOf, QSet<QString>& copiedSheets)
{
    out.keepSourceOf(model_);
    // A sheet as the file has it: written back carrying its part.
    const auto copied = [&](const wb::Worksheet& sheet, const QString& name) {
        copySheetAsRead(out, sheet, name);
        if (partialSheets_.contains(sheet.name().toLower()))
            copiedSheets.insert(name.toLower());
    };
    QSet<QString> written;
    // The sheets keep their order; tables made since come at the end.
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const wb::Worksheet& sheet = model_.sheet(i);
        const QString key = sheet.name().toLower();
        if (!mirrored_.contains(key)) {
            copied(sheet, sheet.name());
            continue;
        }
        const QString table = tableHolding(sheet.name());
        if (table.isEmpty())
            continue;  // dropped
        if (dirty_.contains(table.toLower()) || renamedFrom_.contains(table.toLower())) {
            wb::Worksheet& w = sheetFromTable(out, table, &rowidsOf[table.toLower()]);
            if (renamedFrom_.contains(table.toLower()))
                w.setSourceName(sheet.name());  // renamed in place
        } else {
            copied(sheet, table);
        }
        written.insert(table.toLower());
    }
    for (const QString& t : std::as_const(tables_))
        if (!written.contains(t.toLower()))
            sheetFromTable(out, t, &rowidsOf[t.toLower()]);
}

void WorkbookSession::save()
{
    // An existing file that holds no workbook is never overwritten.
    if (QFileInfo(path_).exists()) {
        QFile f(path_);
        QByteArray head;
        if (f.open(QIODevice::ReadOnly))
            head = f.read(4);
        if (!head.startsWith("PK\x03\x04") && !head.startsWith("PK\x05\x06"))
            raise(QStringLiteral("\"%1\" is not an .xlsx workbook; it is left in place and the changes are not "
                                 "written.")
                      .arg(path_));
    }
    // A path that cannot be reached (its folder gone or made a file) is no
    // sign of another writer: say why it cannot be written.
    {
        struct stat st {};
        const int failed = ::stat(QFile::encodeName(path_).constData(), &st) == 0 ? 0 : errno;
        if (failed != 0 && failed != ENOENT)
            raise(QStringLiteral("Cannot write the workbook \"%1\": %2")
                      .arg(path_, QString::fromLocal8Bit(std::strerror(failed))));
    }
    // Another program wrote the file since it was read: its content is not
    // in the working copy, and writing would lose it.
    if (stampOf(path_) != stamp_)
        raise(QStringLiteral("The workbook \"%1\" was changed by another program since it was read; it is left as it "
                             "is and these changes are not written.")
                  .arg(path_));
    wb::Workbook out;
    // The rowids of the rows of each sheet written from its table, in order.
    QHash<QString, std::vector<qint64>> rowidsOf;
    QSet<QString> partial;  // sheets written that the model will not hold whole
    bool plain = false;  // what is written reads back as it is given
    tails_.clear();
    try {
        assemble(out, rowidsOf, partial);
        plain = readsAsWritten(out, typedCells_);
        const qint64 started = nowMs();
        lockForWrite();  // held already on every road here; never written without it
        out.save(path_, *lock_);
        if (noteSink())
            for (const QString& line : out.writeNotes())
                noteSink()(line);
        addedAsText() += out.valuesKeptAsText();
        lastSaveEndMs_ = nowMs();
        lastSaveCostMs_ = lastSaveEndMs_ - started;
    } catch (Failure& f) {
        f.setSource(provider_);
        throw;
    }
    // The rows the write read from the tables as it wrote them were texts
    // or empty or not. (A write that held them first holds them in its
    // sheet too.) A sheet whose rows the write streamed from a table that
    // keeps no typed value is left to the file when the file is not read
    // back: the model holds none of its rows, and a statement that may read
    // them reads the file (numbers and dates as the file's styles give
    // them). What such rows held decides nothing then, and the file is not
    // read whole to learn what it holds.
    const auto tails = std::exchange(tails_, {});
    for (const auto& [key, source] : tails)
        plain = plain && (static_cast<const TableRowsStream*>(source.get())->plain() || !typedCells_.contains(key));
    mirrored_.clear();
    for (const QString& t : std::as_const(tables_))
        mirrored_.insert(t.toLower());
    renamedFrom_.clear();
    stamp_ = out.sourceStamp();
    // The sheets written are the file's now: row i of each under the i-th
    // rowid of its table.
    for (auto it = rowidsOf.cbegin(); it != rowidsOf.cend(); ++it) {
        std::vector<qint32> sources;
        for (size_t i = 0; i < it->size(); ++i) {
            const qint64 rowid = (*it)[i];
            if (rowid < 0 || rowid >= qint64(wb::Workbook::kMaxRows) * 2)
                continue;
            if (rowid >= qint64(sources.size()))
                sources.resize(size_t(rowid) + 1, -1);
            sources[size_t(rowid)] = qint32(i + 1);  // row 0 is the header
        }
        sourceRows_.insert(it.key(), std::move(sources));
        const QStringList names = columnNamesOf(it.key());
        TableColumns columns{names, {}, names.size()};
        for (qsizetype c = 0; c < names.size(); ++c)
            columns.sources.push_back(qint32(c));
        columns_.insert(it.key(), std::move(columns));
    }
    // The file as written: its formulas hold no results now, and their texts
    // are what the write made of them (rows moved). The kept formula cells
    // of the written tables follow, so that the next write knows each
    // formula whose value the table still holds as it was.
    const bool referencesMoved = out.referencesMoved();
    const bool laidOut = !out.writtenAsGiven();
    wb::Workbook asWritten;
    bool reread = false;
    // The written workbook reads back as it was given: it is the file's
    // content as it stands, and the file is not read again.
    const bool asGiven = plain && !out.wroteFormulas() && !referencesMoved && !laidOut;
    if (!asGiven) {
        try {
            asWritten.read(path_);
            reread = asWritten.sourceStamp() == out.sourceStamp();
        } catch (const Failure&) {
            reread = false;  // the file was written; only what the next write keeps of its formulas is less
        }
    }
    if (asGiven) {
        reread = false;
    } else if (reread) {
        // The file's formula cells are compared with the values the write
        // was given: a sheet the file holds formulas on takes in the rows it
        // streamed, read from its table again. One without formulas is not
        // held a second time beside the file's cells: only a cell the file
        // holds empty is compared there, with what its table holds.
        const auto holdsFormula = [](const wb::Worksheet& sheet) {
            for (const wb::Worksheet::Row& row : sheet.rows())
                for (const wb::CellValue& cell : row)
                    if (std::holds_alternative<wb::Formula>(cell))
                        return true;
            return false;
        };
        try {
            for (const auto& [key, source] : tails)
                if (wb::Worksheet* sheet = out.findSheet(key)) {
                    const wb::Worksheet* written = asWritten.findSheet(key);
                    if (!written || typedCells_.contains(key) || holdsFormula(*written))
                        sheet->holdStreamedRows();
                }
        } catch (const Failure&) {
            reread = false;
            stamp_ = kNoFile;  // the file was written; the next statement reads it
            for (const auto& [key, source] : tails)
                partial.insert(key);
        }
    }
    if (reread) {
        refreshKeptFormulas(out, asWritten, rowidsOf);
        try {
            takeStoredResults(out, asWritten);
        } catch (const Failure&) {
            stamp_ = kNoFile;  // the file was written; the next statement reads it
        }
    } else if (!asGiven) {
        // What the write kept of the results is not known here: the next
        // statement reads the file.
        stamp_ = kNoFile;
    }
    // A model written holds no row a sheet streamed: such a sheet's rows
    // are read from the file when a statement may read them.
    if (!reread)
        for (const auto& [key, source] : tails)
            if (wb::Worksheet* sheet = out.findSheet(key); sheet && sheet->streamedRows()) {
                partial.insert(key);
                sheet->setStreamedRows(nullptr);
            }
    detachViews(views_);
    if (asGiven) {
        for (int i = 0; i < out.sheetCount(); ++i)
            if (!partial.contains(out.sheet(i).name().toLower()))
                dropEmptyTail(out.sheet(i));
    }
    // A model read back holds every row; one written holds the rows held.
    partialSheets_ = reread ? QSet<QString>() : std::move(partial);
    model_ = reread ? std::move(asWritten) : std::move(out);
    undo_.clear();
    assignedCells_.clear();
    // Formulas that followed removed rows or columns, and added rows the
    // write laid out anew (into a Table, texts as numbers), read otherwise
    // in the file than in the tables: the next statement reads the file.
    if (referencesMoved || laidOut)
        stamp_ = kNoFile;
    ++modelGeneration_;
    dirty_.clear();
    unsaved_ = false;
    deferred_ = false;
    rowsWaiting_ = 0;
    resultsStale_ = false;
    holdsResults_.clear();
    // Every table holds its sheet's rows but those not yet filled.
    releaseFilledSheets();
}

qint64 WorkbookSession::setSheetRowLimit(qint64 rows)
{
    return std::exchange(sheetRowLimit(), rows);
}

std::function<void(const QString&)> WorkbookSession::setNoteSink(std::function<void(const QString&)> sink)
{
    return std::exchange(noteSink(), std::move(sink));
}

qint64 WorkbookSession::rowCount(const QString& table)
{
    const QString key = table.toLower();
    const auto it = rowCounts_.constFind(key);
    if (it != rowCounts_.cend())
        return *it;
    Flag internal(internal_);
    Statement q;
    const QByteArray sql = (QStringLiteral("SELECT COUNT(*) FROM main.") + quoted(table)).toUtf8();
    if (sqlite3_prepare_v2(db(), sql.constData(), -1, &q.st, nullptr) != SQLITE_OK || sqlite3_step(q.st) != SQLITE_ROW)
        return 0;
    const qint64 n = sqlite3_column_int64(q.st, 0);
    rowCounts_.insert(key, n);
    return n;
}

void WorkbookSession::checkTouchedCells()
{
    if (touched_.empty())
        return;
    Flag internal(internal_);
    // A sheet holds its header row and kMaxRows - 1 rows: a row past them is
    // refused, and so is every later one, so no row follows a hole.
    QSet<QString> counted;
    for (const auto& [table, rowid] : touched_) {
        if (counted.contains(table))
            continue;
        counted.insert(table);
        const qint64 rows = rowCount(table);
        if (rows + 1 > sheetRowLimit())
            raise(QStringLiteral("The sheet %1 is full: a worksheet holds at most %2 rows, its header row included.")
                      .arg(table, QLocale(QLocale::English).toString(sheetRowLimit())));
    }
    for (const auto& [table, rowid] : touched_) {
        const QByteArray sql =
            (QStringLiteral("SELECT * FROM main.") + quoted(table) + QStringLiteral(" WHERE rowid = ?")).toUtf8();
        const session::PreparedStatements::Use q = prepared_->use(db(), sql);
        if (!q.st)
            continue;  // no rowid: nothing to check by row
        sqlite3_bind_int64(q.st, 1, rowid);
        if (sqlite3_step(q.st) != SQLITE_ROW)
            continue;
        for (int c = 0; c < sqlite3_column_count(q.st); ++c) {
            const int type = sqlite3_column_type(q.st, c);
            if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                continue;
            const qsizetype units = type == SQLITE_TEXT
                                        ? qsizetype(sqlite3_column_bytes16(q.st, c) / 2)
                                        : QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(q.st, c)),
                                                            sqlite3_column_bytes(q.st, c))
                                              .size();
            if (units > wb::Workbook::kMaxCellText)
                raise(QStringLiteral("The value for the column %1 of %2 has %3 characters; a worksheet cell holds at "
                                     "most 32,767.")
                          .arg(QString::fromUtf8(sqlite3_column_name(q.st, c)), table)
                          .arg(units));
        }
    }
}

void WorkbookSession::assignOverFormulas()
{
    const std::vector<Updated> rows = std::exchange(updated_, {});
    if (assigned_.isEmpty() && assignedInside_.isEmpty())
        return;
    QSet<QPair<QString, qint64>> done[2];  // by the statement, by a trigger
    for (const Updated& u : rows) {
        QSet<QPair<QString, qint64>>& seen = done[u.byTrigger ? 1 : 0];
        if (seen.contains({u.table, u.rowid}))
            continue;
        seen.insert({u.table, u.rowid});
        // The statement's own rows take its own columns; a row a trigger
        // changed, the columns the triggers assign.
        QSet<QString> columns;
        for (const auto& [table, column] : std::as_const(u.byTrigger ? assignedInside_ : assigned_))
            if (table == u.table)
                columns.insert(column);
        if (columns.isEmpty())
            continue;
        const QString& key = u.table;
        const qint64 rowid = u.rowid;
        QSet<QString>& marks = assignedCells_[key][rowid];
        QHash<QString, wb::CellValue>* row = nullptr;
        if (const auto kept = typedCells_.find(key); kept != typedCells_.end())
            if (const auto at = kept->find(rowid); at != kept->end())
                row = &*at;
        // A rollback gives the row its marks and kept cells back.
        undo_.push_back(Undo{key, rowid, row != nullptr, row ? *row : QHash<QString, wb::CellValue>(), -1, true, marks});
        marks.unite(columns);
        if (!row)
            continue;
        for (const QString& column : std::as_const(columns))
            if (const auto cell = row->constFind(column);
                cell != row->cend() && std::holds_alternative<wb::Formula>(cell.value()))
                row->erase(cell);
    }
}

void WorkbookSession::holdWholeModel()
{
    if (partialSheets_.isEmpty())
        return;
    wb::Workbook book;
    try {
        book.read(path_);
    } catch (Failure& f) {
        f.setSource(provider_);
        throw;
    }
    if (book.sourceStamp() != stamp_)
        raiseChanged();
    detachViews(views_);
    model_ = std::move(book);
    partialSheets_.clear();
    ++modelGeneration_;
}

void WorkbookSession::raiseChanged() const
{
    raise(QStringLiteral("The workbook \"%1\" was changed by another program since it was written; its sheets "
                         "cannot be read as this session wrote them.")
              .arg(path_));
}

void WorkbookSession::releaseFilledSheets()
{
    bool released = false;
    for (int i = 0; i < model_.sheetCount(); ++i) {
        wb::Worksheet& sheet = model_.sheet(i);
        const QString key = sheet.name().toLower();
        // Only a sheet a write carries as the file has it while its table
        // is unchanged: one written from its cells needs them.
        if (sheet.rowCount() == 0 || !sheet.keptAsRead() || !mirrored_.contains(key) || unfilled_.contains(key))
            continue;
        std::vector<wb::Worksheet::Row>().swap(sheet.rows());
        sheet.setKeptAsRead(true);
        partialSheets_.insert(key);
        released = true;
    }
    if (released) {
        detachViews(views_);
        ++modelGeneration_;
    }
}

bool WorkbookSession::mayReadViews(const QString& sql)
{
    if (sql.contains(u'$'))
        return true;
    Flag internal(internal_);
    Statement q;
    return sqlite3_prepare_v2(db(), "SELECT 1 FROM temp.sqlite_master WHERE type IN ('view', 'trigger')", -1, &q.st,
                              nullptr)
               != SQLITE_OK
           || sqlite3_step(q.st) == SQLITE_ROW;
}

void WorkbookSession::refreshViews(bool headerRow, const QString& sql)
{
    // A statement that names a sheet view, or the views and triggers of the
    // temporary schema that may name one, read the sheets whole.
    if (!partialSheets_.isEmpty()) {
        bool whole = sql.contains(u'$');
        if (!whole && (viewsGeneration_ != modelGeneration_ || viewsHeaderRow_ != headerRow))
            whole = mayReadViews(sql);
        if (whole)
            holdWholeModel();
    }
    if (viewsGeneration_ == modelGeneration_ && viewsHeaderRow_ == headerRow)
        return;
    Flag internal(internal_);
    // A rollback gives back the views of the savepoint's start, made over
    // the model as it was then, which the names made since do not list.
    QStringList stale = viewNames_;
    {
        Statement q;
        if (sqlite3_prepare_v2(db(),
                               "SELECT name FROM temp.sqlite_master WHERE type = 'table' AND sql LIKE "
                               "'CREATE VIRTUAL TABLE % USING gm_sheet_view(%'",
                               -1, &q.st, nullptr)
            == SQLITE_OK)
            while (sqlite3_step(q.st) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
                if (!stale.contains(name))
                    stale << name;
            }
    }
    for (const QString& name : std::as_const(stale))
        sqlite3_exec(db(), (QStringLiteral("DROP TABLE IF EXISTS temp.") + quoted(name)).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
    viewNames_.clear();
    views_.clear();
    tooWide_.clear();
    const int maxColumns = sqlite3_limit(db(), SQLITE_LIMIT_COLUMN, -1);
    auto add = [&](const QString& name, const wb::Worksheet& sheet) {
        if (partialSheets_.contains(sheet.name().toLower()))
            return;  // made when a statement may read it, over its every row
        for (const QString& t : std::as_const(tables_))
            if (asciiFolded(t) == asciiFolded(name))
                return;  // a table of that name is the user's own
        QString whyNot;
        auto view = makeView(sheet, name, headerRow, maxColumns, &whyNot);
        if (!view) {
            tooWide_.insert(name.toLower(), whyNot);
            return;
        }
        views_.push_back(std::move(view));
        const QString sql = QStringLiteral("CREATE VIRTUAL TABLE temp.") + quoted(name)
                            + QStringLiteral(" USING gm_sheet_view(%1)").arg(views_.size() - 1);
        if (sqlite3_exec(db(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            viewNames_ << name;
            return;
        }
        views_.pop_back();  // no table uses it: views_ and viewNames_ stay side by side
        tooWide_.insert(name.toLower(), QStringLiteral("The sheet %1 cannot be read as the table %2: %3")
                                                .arg(sheet.name(), name, QString::fromUtf8(sqlite3_errmsg(db()))));
    };
    bool hasSheet1 = false;
    for (int i = 0; i < model_.sheetCount(); ++i) {
        const wb::Worksheet& sheet = model_.sheet(i);
        hasSheet1 = hasSheet1 || sheet.name().compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) == 0;
        add(sheet.name() + u'$', sheet);
    }
    if (!hasSheet1 && model_.sheetCount() > 0)
        add(QStringLiteral("Sheet1$"), model_.sheet(0));
    viewsGeneration_ = modelGeneration_;
    viewsHeaderRow_ = headerRow;
}

void WorkbookSession::checkTooWide(const QString& sql)
{
    const auto identifierUnit = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    for (auto it = tooWide_.cbegin(); it != tooWide_.cend(); ++it) {
        const QString& name = it.key();
        for (qsizetype at = sql.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = sql.indexOf(name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + name.size();
            if ((at == 0 || !identifierUnit(sql.at(at - 1))) && (after >= sql.size() || !identifierUnit(sql.at(after))))
                raise(it.value());
        }
    }
}

void WorkbookSession::fillNamedIn(const QString& sql)
{
    if (unfilled_.isEmpty())
        return;
    const auto identifierUnit = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    QStringList named;
    for (auto it = unfilled_.cbegin(); it != unfilled_.cend(); ++it) {
        const QString& name = it.value();
        // Each search starts past the last hit: the text is walked once per table.
        for (qsizetype at = sql.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
             at = sql.indexOf(name, at + 1, Qt::CaseInsensitive)) {
            const qsizetype after = at + name.size();
            if ((at == 0 || !identifierUnit(sql.at(at - 1))) && (after >= sql.size() || !identifierUnit(sql.at(after)))) {
                named << it.key();
                break;
            }
        }
    }
    for (const QString& key : std::as_const(named))
        fillTable(key);
}

void WorkbookSession::runStatement(bool headerRow, const QString& sql, const std::function<void()>& body)
{
    if (statementDepth_ > 0) {
        body();
        return;
    }
    Depth depth(statementDepth_);
    lastRead() = {};
    runningSql_ = sql;
    const bool autocommit = handle_->savepoints().empty();
    // A statement of its own holds the lock only for its write.
    struct Unlock {
        WorkbookSession* s;
        bool autocommit;
        ~Unlock()
        {
            if (autocommit)
                s->unlockIfIdle();
        }
    } unlock{this, autocommit};
    // Another writer changed the file between the read and the write: the
    // statement is undone and runs again on the file as it is now (the lock
    // is held from then on, so once is enough but for writers that take no
    // lock).
    for (int attempt = 0;; ++attempt) {
        if (autocommit)
            refreshIfChanged();
        refreshViews(headerRow, sql);
        checkTooWide(sql);
        fillNamedIn(sql);
        try {
            runFilling(autocommit, body);
            return;
        } catch (const ReadAgain&) {
            if (attempt >= 2)
                raise(QStringLiteral("The workbook \"%1\" keeps being changed by another program; these changes are "
                                     "not written.")
                          .arg(path_));
            load();
        }
    }
}

void WorkbookSession::runFilling(bool autocommit, const std::function<void()>& body)
{
    // A pass is run again only when it filled at least one more table, so
    // there are at most as many passes as tables without their rows, plus one.
    for (;;) {
        needFill_.clear();
        try {
            runStatementOnce(autocommit, body);
            return;
        } catch (const ReadAgain&) {
            throw;
        } catch (...) {
            bool filled = false;
            for (const QString& key : std::as_const(needFill_)) {
                filled = filled || unfilled_.contains(key);
                fillTable(key);
            }
            if (!filled)
                throw;
        }
    }
}

void WorkbookSession::runStatementOnce(bool autocommit, const std::function<void()>& body)
{
    touched_.clear();
    // The results were decided for what ran before this statement
    // (resultsStale_ says whether they still hold).
    changesDecided_ = sqlite3_total_changes64(db());
    schemaDecided_ = schemasVersion();
    refusedName_.clear();
    duplicateName_.clear();
    refusedTransaction_ = false;
    read_.clear();
    assigned_.clear();
    assignedInside_.clear();
    updated_.clear();
    updating_.clear();
    lateNull_ = {};
    // A failure gives back what the reads were decided for, stale marks
    // included: the rollback gives the cells their results back.
    const bool staleBefore = resultsStale_;
    const QHash<QString, bool> holdsBefore = holdsResults_;
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db());
    hookedChanges_ = 0;
    QHash<QString, qint64> countsBefore = rowCounts_;
    QSet<QString> dirtyBefore = dirty_;
    ColumnsKept columnsBefore = keptColumns();
    altered_.clear();
    const QStringList tablesBefore = tables_;
    const int schemaBefore = schemaVersion();
    // One statement's savepoint is open at a time (statements inside it run
    // directly), so its name is always the same and its statements are kept.
    const auto savepoint = [this](const char* sql) {
        Flag internal(internal_);
        const QString failed = stepKept(*prepared_, db(), QByteArray(sql));
        if (!failed.isEmpty())
            raise(failed);
    };
    const size_t undoMark = undo_.size();
    savepoint("SAVEPOINT gm_wb_stmt");
    try {
        body();
        // Rows changed past the update hook (a truncating DELETE, REPLACE)
        // leave the kept row counts unknown.
        if (sqlite3_total_changes64(db()) - changesBefore != hookedChanges_)
            rowCounts_.clear();
        checkTouchedCells();
        assignOverFormulas();
        const bool schemaChanged = schemaVersion() != schemaBefore;
        if (schemaChanged)
            followRenamedTable(tablesBefore);
        followAlteredColumns();
        if (schemaChanged)
            refreshTableNames();
        const bool modified = schemaChanged || sqlite3_total_changes64(db()) != changesBefore;
        if (modified && autocommit) {
            // A statement of its own: written at once, by the file's one
            // writer, over the file it read.
            lockForWrite();
            if (stampOf(path_) != stamp_)
                throw ReadAgain{};
            save();
        }
        savepoint("RELEASE gm_wb_stmt");
        if (modified && !autocommit) {
            unsaved_ = resultsStale_ = true;
            rowsWaiting_ += hookedChanges_;
        }
        if (autocommit)
            undo_.clear();  // nothing can roll the statement back now
        if (read_.isEmpty()) {
            read_ = readBy_.value(runningSql_);
        } else {
            if (readBy_.size() >= 256)
                readBy_.clear();
            readBy_.insert(runningSql_, read_);
        }
        lastRead() = {weak_from_this(), std::move(read_)};
    } catch (...) {
        lateNull_ = {};
        updated_.clear();
        updating_.clear();
        undoBookkeeping(undoMark);
        resultsStale_ = staleBefore;
        holdsResults_ = holdsBefore;
        // The statement's rows are undone, so the counts go back to what they
        // were; the sheet views were made before its savepoint and stay, unless
        // the rollback left another schema (rebuilding them walks every
        // sheet, which a run of refused rows must not pay per row).
        rowCounts_ = std::move(countsBefore);
        dirty_ = std::move(dirtyBefore);
        restoreColumns(std::move(columnsBefore));
        try {
            savepoint("ROLLBACK TO gm_wb_stmt");
            savepoint("RELEASE gm_wb_stmt");
            refreshTableNames();
            if (schemaVersion() != schemaBefore)
                viewsGeneration_ = ~quint64(0);
        } catch (...) {
        }
        touched_.clear();
        if (!needFill_.isEmpty())
            throw;  // filled and run again
        if (!refusedName_.isEmpty())
            throw Failure(WorkbookStore::kBadWorksheetName, provider_,
                          QStringLiteral("The table name %1 cannot be used as a worksheet name.").arg(refusedName_));
        if (!duplicateName_.isEmpty())
            raise(QStringLiteral("table %1 already exists").arg(duplicateName_));
        if (refusedTransaction_)
            raise(QStringLiteral("A statement cannot begin or end a transaction on a workbook (BEGIN, COMMIT, ROLLBACK, "
                                 "SAVEPOINT, RELEASE): each statement run alone is written to the workbook when it "
                                 "succeeds."));
        throw;
    }
    touched_.clear();
}

QStringList WorkbookSession::columnNamesOf(const QString& table)
{
    QStringList names;
    Flag internal(internal_);
    Statement q;
    sqlite3_prepare_v2(db(), "SELECT name FROM pragma_table_info(?, 'main')", -1, &q.st, nullptr);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(q.st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    while (q.st && sqlite3_step(q.st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
    return names;
}

void WorkbookSession::followAlteredColumns()
{
    if (altered_.isEmpty())
        return;
    Flag internal(internal_);
    for (const QString& key : std::as_const(altered_)) {
        const auto at = columns_.find(key);
        if (at == columns_.end())
            continue;
        const QStringList now = columnNamesOf(key);
        TableColumns& was = *at;
        if (now.isEmpty()) {
            columns_.erase(at);  // renamed: its sheet goes by another name now
            continue;
        }
        if (now.size() == was.names.size() - 1) {
            // One column dropped: the first whose name no longer matches.
            qsizetype gone = now.size();
            for (qsizetype c = 0; c < now.size(); ++c)
                if (now[c].compare(was.names[c], Qt::CaseInsensitive) != 0) {
                    gone = c;
                    break;
                }
            was.sources.erase(was.sources.begin() + gone);
            moveKeptColumn(key, was.names[gone].toLower(), QString());
        } else if (now.size() == was.names.size() + 1) {
            was.sources.push_back(-1);  // added at the end
            moveKeptColumn(key, now.back().toLower(), QString());  // holds nothing of the file
        } else if (now.size() != was.names.size()) {
            columns_.erase(at);
            continue;
        } else {
            // One column renamed.
            for (qsizetype c = 0; c < now.size(); ++c)
                if (now[c].compare(was.names[c], Qt::CaseInsensitive) != 0) {
                    moveKeptColumn(key, was.names[c].toLower(), now[c].toLower());
                    break;
                }
        }
        was.names = now;
    }
    altered_.clear();
}

void WorkbookSession::moveKeptColumn(const QString& table, const QString& from, const QString& to)
{
    QHash<qint64, QHash<QString, wb::CellValue>>* kept = nullptr;
    if (const auto at = typedCells_.find(table); at != typedCells_.end())
        kept = &*at;
    QHash<qint64, QSet<QString>>* marks = nullptr;
    if (const auto at = assignedCells_.find(table); at != assignedCells_.end())
        marks = &*at;
    QSet<qint64> rows;
    if (kept)
        for (auto row = kept->cbegin(); row != kept->cend(); ++row)
            if (row->contains(from))
                rows.insert(row.key());
    if (marks)
        for (auto row = marks->cbegin(); row != marks->cend(); ++row)
            if (row->contains(from))
                rows.insert(row.key());
    for (const qint64 rowid : std::as_const(rows)) {
        const bool hadKept = kept && kept->contains(rowid);
        undo_.push_back(Undo{table, rowid, hadKept, hadKept ? kept->value(rowid) : QHash<QString, wb::CellValue>(), -1,
                             true, marks ? marks->value(rowid) : QSet<QString>()});
        if (hadKept) {
            QHash<QString, wb::CellValue>& row = (*kept)[rowid];
            if (!to.isEmpty() && row.contains(from))
                row.insert(to, row.value(from));
            row.remove(from);
        }
        if (marks && marks->contains(rowid)) {
            QSet<QString>& row = (*marks)[rowid];
            if (!to.isEmpty() && row.contains(from))
                row.insert(to);
            row.remove(from);
        }
    }
}

}  // namespace db
