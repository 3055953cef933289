/*
 * Keeps a table of rows in memory with a cursor, an edit state and, for a bound result, a
 * connection that writes go through. Copies of a recordset share one Data, so a move, an edit or a
 * close through one copy is seen by the others. An edit starts with addNew() or the first
 * setValue(), changes memory only, and ends in update() or cancelUpdate(). The cursor moves and
 * addNew() call update() first, so leaving a row writes it. For a bound result the store is
 * written before memory is marked as saved, so a failed write leaves the edit pending.
 */
#include "platform/data/Recordset.h"

#include <map>

#include "platform/data/Connection.h"
#include "platform/data/ConnectionBackend.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

const QString kSource = QStringLiteral("Recordset");

// values and original both hold one entry per field, in field order, since readers index them by
// field number without a further check. Copying a Row copies its Recordset handles, so both copies
// refer to the same child recordsets.
struct Row {
    std::vector<Variant> values;
    // locator() searches by these values and cancelUpdate() restores them, so they may change only
    // once the store has accepted a write.
    std::vector<Variant> original;     // as last read from or written to the store
    std::map<qint32, Recordset> chapters;  // by field index
    bool deleted = false;
};

}  // namespace

// The state behind each copy of a recordset. Deleted rows stay in rows, flagged, so the indexes of
// the other rows and the cursor do not shift; deletedRows must be raised with each flag and reset
// whenever rows is cleared.
struct Recordset::Data {
    // Decides what a write does: ReadOnlyResult refuses it, BoundResult sends it to the store and
    // then to memory, Unbound changes memory alone. bind() and open() switch it.
    enum class Origin { Unbound, ReadOnlyResult, BoundResult };
    // Adding means the current row is pending, which is not in rows yet. Editing means it is
    // rows[pos], changed in place, so pos must not move until the edit has ended.
    enum class Edit { None, Adding, Editing };

    Origin origin = Origin::Unbound;
    bool open = false;
    qint64 rowsAffected = 0;
    std::vector<FieldInfo> fields;
    std::vector<Row> rows;
    // Rows of rows marked deleted; while it is 0 a row's position is its
    // index + 1, so positions, counts and the cursor's ends cost O(1).
    qsizetype deletedRows = 0;
    // Index into rows: -1 before the first row (BOF), rows.size() after the
    // last (EOF). May point at a deleted row until the cursor moves.
    qsizetype pos = 0;
    CursorType cursor = CursorType::Static;
    std::shared_ptr<ConnectionBackend> backend;  // BoundResult only
    TableBinding binding;
    Edit edit = Edit::None;
    Row pending;                // Adding: the new row
    // Indexed like fields. It selects the columns named in INSERT and UPDATE, and tells whether
    // the caller supplied the key of a new row.
    std::vector<bool> changed;  // fields assigned since the edit began
    // Taken after addNew() has written any earlier edit. When a second addNew() follows a first
    // one and is then cancelled, the cursor is on the first new row.
    qsizetype posBeforeAdd = 0;

    void requireOpen() const
    {
        if (!open)
            raiseDataError(err::kObjectClosed, kSource);
    }
    void requireUpdatable() const
    {
        requireOpen();
        if (origin == Origin::ReadOnlyResult)
            raiseDataError(err::kNotUpdatable, kSource);
    }
    qint32 liveCount() const { return qint32(qsizetype(rows.size()) - deletedRows); }
    // Gives the first undeleted index at or after from, or rows.size(), which is the EOF position.
    // With rows 0 to 3 and row 1 deleted, firstLive(1) is 2 and firstLive(4) is 4.
    qsizetype firstLive(qsizetype from) const
    {
        for (qsizetype i = std::max<qsizetype>(from, 0); i < qsizetype(rows.size()); ++i)
            if (!rows[size_t(i)].deleted)
                return i;
        return qsizetype(rows.size());
    }
    // The mirror of firstLive(): -1, the BOF position, when no undeleted row is left. The start is
    // clamped to the last row, so stepping back from EOF lands on it.
    qsizetype lastLive(qsizetype from) const
    {
        for (qsizetype i = std::min<qsizetype>(from, qsizetype(rows.size()) - 1); i >= 0; --i)
            if (!rows[size_t(i)].deleted)
                return i;
        return -1;
    }
    bool bof() const
    {
        requireOpen();
        // An empty recordset is at BOF and EOF together, whatever pos holds; that also covers one
        // whose rows have all been deleted. While a row is being added neither is true, because
        // the pending row is current.
        return edit != Edit::Adding && (liveCount() == 0 || pos < 0);
    }
    bool eof() const
    {
        requireOpen();
        return edit != Edit::Adding && (liveCount() == 0 || pos >= qsizetype(rows.size()));
    }
    // The current row for reading (deleted rows refused) or writing.
    const Row& currentRow() const
    {
        requireOpen();
        if (edit == Edit::Adding)
            return pending;
        if (pos < 0 || pos >= qsizetype(rows.size()))
            raiseDataError(err::kNoCurrentRecord, kSource);
        const Row& r = rows[size_t(pos)];
        if (r.deleted)
            raiseDataError(err::kRowDeleted, kSource);
        return r;
    }
    // The cast drops only the const added on this line: the object is not const here, and both
    // overloads keep one set of checks.
    Row& currentRow() { return const_cast<Row&>(static_cast<const Data*>(this)->currentRow()); }
    qint32 index(const QString& name) const
    {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return qint32(i);
        return -1;
    }
    qint32 requireIndex(const QString& name) const
    {
        const qint32 i = index(name);
        if (i < 0)
            throw Failure(err::kItemNotFound, kSource,
                          dataErrorText(err::kItemNotFound) + QStringLiteral(" (") + name + u')');
        return i;
    }
    void requireIndex(qint32 i) const
    {
        if (i < 0 || i >= qint32(fields.size()))
            raiseDataError(err::kItemNotFound, kSource);
    }
    Row emptyRow() const
    {
        Row r;
        r.values.assign(fields.size(), Variant::null());
        // Starting original as nulls too keeps both vectors at field length before the row has
        // ever been stored.
        r.original = r.values;
        return r;
    }

    // Bound writes.
    QString quote(const QString& name) const { return Connection::quoteIdentifier(name, backend->dialect()); }
    // Maps a table column to a field by its base column, which may differ from the field's own
    // name, for example under an alias.
    qint32 fieldOfColumn(const QString& column) const
    {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].baseColumn.compare(column, Qt::CaseInsensitive) == 0)
                return qint32(i);
        return -1;
    }
    // WHERE clause locating row by its read values: the key columns, or every
    // bound column when the table has no usable key (limited to one row where
    // the store can say so).
    QString locator(const Row& row, std::vector<Variant>& params) const
    {
        std::vector<qint32> cols;
        for (const QString& k : binding.keyColumns) {
            const qint32 f = fieldOfColumn(k);
            // A key column the result did not select makes the whole key useless: searching by the
            // remaining part of a composite key could match several rows.
            if (f < 0) {
                cols.clear();
                break;
            }
            cols.push_back(f);
        }
        const bool byKey = !cols.empty();
        if (!byKey)
            for (size_t i = 0; i < fields.size(); ++i)
                if (!fields[i].baseColumn.isEmpty() && fields[i].type != qint32(FieldType::Chapter))
                    cols.push_back(qint32(i));
        QString where;
        for (qint32 f : cols) {
            if (!where.isEmpty())
                where += QStringLiteral(" AND ");
            const Variant& v = row.original[size_t(f)];
            // In SQL "column = NULL" is never true, so a null value needs IS NULL, which takes no
            // placeholder and therefore adds no parameter.
            if (v.isNull() || v.isEmpty()) {
                where += quote(fields[size_t(f)].baseColumn) + QStringLiteral(" IS NULL");
            } else {
                where += quote(fields[size_t(f)].baseColumn) + QStringLiteral(" = ?");
                params.push_back(v);
            }
        }
        // Without a key, several rows may hold the same values. The subquery picks one rowid, so
        // the statement touches a single row even when duplicates match.
        if (!byKey && backend->dialect() == Dialect::Sqlite)
            where = QStringLiteral("rowid = (SELECT rowid FROM ") + quote(binding.table) + QStringLiteral(" WHERE ")
                    + where + QStringLiteral(" LIMIT 1)");
        return where;
    }
    void insertInStore(Row& row)
    {
        std::vector<QString> columns;
        std::vector<Variant> params;
        for (size_t i = 0; i < fields.size(); ++i) {
            // Columns the caller did not assign are left out of the INSERT, so the store applies
            // its own defaults to them instead of receiving nulls.
            if (!changed[i] || fields[i].baseColumn.isEmpty())
                continue;
            columns.push_back(fields[i].baseColumn);
            params.push_back(row.values[i]);
        }
        const WriteResult written =
            backend->executeNonQuery(Connection::insertStatement(binding.table, columns, backend->dialect()), params);
        refreshAfterInsert(row, written.lastInsertId);
    }
    // Reads back what the store made of the new row (defaults, generated keys).
    void refreshAfterInsert(Row& row, const Variant& lastId)
    {
        // Without a generated id there is nothing to find the new row by, so it keeps the values
        // it was given.
        if (lastId.isEmpty() || lastId.isNull())
            return;
        if (backend->dialect() == Dialect::Sqlite) {
            QString cols;
            // Pairs each selected column with its field. If fields 0 and 2 have columns and field
            // 1 has none, targets is {0, 2}, and result column 1 is copied to values[2].
            std::vector<size_t> targets;
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].baseColumn.isEmpty() || fields[i].type == qint32(FieldType::Chapter))
                    continue;
                if (!cols.isEmpty())
                    cols += QStringLiteral(", ");
                cols += quote(fields[i].baseColumn);
                targets.push_back(i);
            }
            if (targets.empty())
                return;
            Recordset back = backend->execute(QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM ")
                                                  + quote(binding.table) + QStringLiteral(" WHERE rowid = ?"),
                                              {lastId}, CursorMode::ReadOnly);
            if (!back.isOpen() || back.eof())
                return;
            for (size_t t = 0; t < targets.size(); ++t)
                row.values[targets[t]] = back.value(qint32(t));
            return;
        }
        // A generated id can be assigned only when the key is a single column; with a composite
        // key it would be unclear which column it belongs to. A key value the caller assigned is
        // kept.
        if (binding.keyColumns.size() == 1) {
            const qint32 f = fieldOfColumn(binding.keyColumns.front());
            if (f >= 0 && !changed[size_t(f)])
                row.values[size_t(f)] = lastId;
        }
    }
    void updateInStore(Row& row)
    {
        QString sets;
        std::vector<Variant> params;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!changed[i] || fields[i].baseColumn.isEmpty())
                continue;
            if (!sets.isEmpty())
                sets += QStringLiteral(", ");
            sets += quote(fields[i].baseColumn) + QStringLiteral(" = ?");
            params.push_back(row.values[i]);
        }
        if (sets.isEmpty())
            return;
        // The SET parameters are already in params, and the locator appends its own after them,
        // matching the order of the placeholders. Changing a key from 7 to 9 gives "SET id = ?
        // WHERE id = ?" with 9, 7: the row is found by the value read, not the new one.
        const QString where = locator(row, params);
        const WriteResult written = backend->executeNonQuery(
            QStringLiteral("UPDATE ") + quote(binding.table) + QStringLiteral(" SET ") + sets + QStringLiteral(" WHERE ") + where,
            params);
        if (written.rowsAffected == 0)
            raiseDataError(err::kRowNotLocated, kSource);
    }
    void deleteInStore(const Row& row)
    {
        std::vector<Variant> params;
        const QString where = locator(row, params);
        const WriteResult written = backend->executeNonQuery(
            QStringLiteral("DELETE FROM ") + quote(binding.table) + QStringLiteral(" WHERE ") + where, params);
        // No match means the row is no longer there with the values read. Raising here keeps
        // deleteRow() from flagging it as deleted in memory.
        if (written.rowsAffected == 0)
            raiseDataError(err::kRowNotLocated, kSource);
    }
};

// Every constructor leaves d_ pointing at a Data, and the methods dereference it unchecked, so a
// null d_ must never arise.
Recordset::Recordset() : d_(std::make_shared<Data>()) {}
Recordset::~Recordset() = default;
Recordset::Recordset(const Recordset&) = default;
Recordset& Recordset::operator=(const Recordset&) = default;
// A moved-from recordset keeps referring to the same data, so it stays usable.
Recordset::Recordset(Recordset&& other) noexcept : d_(other.d_) {}
Recordset& Recordset::operator=(Recordset&& other) noexcept
{
    // Copies the pointer instead of moving it, so the source's d_ does not become null.
    d_ = other.d_;
    return *this;
}

Recordset Recordset::fromRows(std::vector<FieldInfo> fields, std::vector<std::vector<Variant>> rows,
                              CursorType cursorType)
{
    Recordset rs;
    Data& d = *rs.d_;
    d.origin = Data::Origin::ReadOnlyResult;
    d.fields = std::move(fields);
    d.rows.reserve(rows.size());
    for (auto& values : rows) {
        // Rejects rows of the wrong width here, because later reads index values by field number.
        if (values.size() != d.fields.size())
            raiseDataError(err::kWrongArguments, kSource);
        Row r;
        r.original = values;
        r.values = std::move(values);
        d.rows.push_back(std::move(r));
    }
    d.cursor = cursorType;
    d.open = true;
    // Also right for no rows: 0 is then equal to rows.size(), which reads as EOF.
    d.pos = 0;
    return rs;
}

void Recordset::bind(std::shared_ptr<ConnectionBackend> backend, TableBinding binding)
{
    // Turns an open result, such as one from fromRows(), into an editable one. The rows are kept
    // as they are, and their original values become what later writes search by.
    d_->requireOpen();
    d_->backend = std::move(backend);
    d_->binding = std::move(binding);
    d_->origin = Data::Origin::BoundResult;
    d_->cursor = CursorType::Keyset;
}

qint64 Recordset::rowsAffected() const
{
    return d_->rowsAffected;
}

void Recordset::setRowsAffected(qint64 count)
{
    d_->rowsAffected = count;
}

bool Recordset::isOpen() const
{
    return d_->open;
}

void Recordset::open()
{
    if (d_->open)
        raiseDataError(err::kNotAllowedWhenOpen, kSource);
    // A closed result can be reopened as an empty in-memory recordset with its old fields;
    // resetting the origin keeps its writes from going to a store.
    d_->origin = Data::Origin::Unbound;
    d_->rows.clear();
    d_->deletedRows = 0;
    d_->pos = 0;
    d_->edit = Data::Edit::None;
    d_->open = true;
}

void Recordset::close()
{
    Data& d = *d_;
    d.open = false;
    d.rows.clear();
    d.deletedRows = 0;
    // A pending edit is dropped here, not written. Call update() before close() to keep it.
    d.pending = Row();
    d.edit = Data::Edit::None;
    d.backend.reset();
    d.pos = 0;
}

bool Recordset::bof() const
{
    return d_->bof();
}

bool Recordset::eof() const
{
    return d_->eof();
}

qint32 Recordset::recordCount() const
{
    d_->requireOpen();
    return d_->liveCount();
}

void Recordset::moveFirst()
{
    d_->requireOpen();
    // Writes the pending edit while pos still points at its row. If the write raises, the cursor
    // stays and the edit remains pending.
    update();
    d_->pos = d_->firstLive(0);
}

void Recordset::moveNext()
{
    if (eof())
        raiseDataError(err::kNoCurrentRecord, kSource);
    update();
    // pos is read after update(), which may have changed it. Moving on from a new row added to 3
    // rows stores it at index 3, then looks from index 4 and ends at EOF.
    d_->pos = d_->firstLive(d_->pos + 1);
}

void Recordset::movePrevious()
{
    if (bof())
        raiseDataError(err::kNoCurrentRecord, kSource);
    update();
    d_->pos = d_->lastLive(d_->pos - 1);
}

void Recordset::moveLast()
{
    d_->requireOpen();
    update();
    const qsizetype last = d_->lastLive(qsizetype(d_->rows.size()) - 1);
    // With no undeleted row the cursor goes to the EOF position, as moveFirst() does.
    d_->pos = last < 0 ? qsizetype(d_->rows.size()) : last;
}

qint32 Recordset::absolutePosition() const
{
    d_->requireOpen();
    if (d_->pos < 0 || d_->pos >= qsizetype(d_->rows.size()))
        return 0;
    if (d_->deletedRows == 0)
        return qint32(d_->pos + 1);
    // Counts the undeleted rows up to the cursor. On a deleted row that is the number before it:
    // with the second of three rows just deleted, the result is 1.
    qint32 n = 0;
    for (qsizetype i = 0; i <= d_->pos; ++i)
        n += d_->rows[size_t(i)].deleted ? 0 : 1;
    return n;
}

CursorType Recordset::cursorType() const
{
    return d_->cursor;
}

void Recordset::setCursorType(CursorType t)
{
    if (d_->open)
        raiseDataError(err::kNotAllowedWhenOpen, kSource);
    d_->cursor = t;
}

bool Recordset::isBound() const
{
    return d_->origin == Data::Origin::BoundResult;
}

bool Recordset::isUpdatable() const
{
    return d_->open && d_->origin != Data::Origin::ReadOnlyResult;
}

const TableBinding& Recordset::binding() const
{
    return d_->binding;
}

qint32 Recordset::fieldCount() const
{
    return qint32(d_->fields.size());
}

const std::vector<FieldInfo>& Recordset::fields() const
{
    return d_->fields;
}

qint32 Recordset::fieldIndex(const QString& name) const
{
    return d_->index(name);
}

Field Recordset::field(const QString& name) const
{
    return field(d_->requireIndex(name));
}

Field Recordset::field(qint32 index) const
{
    d_->requireOpen();
    d_->requireIndex(index);
    const Data& d = *d_;
    // Without a readable row the field is still returned, with its description but no value, where
    // value() would raise.
    const bool current = d.edit == Data::Edit::Adding
                         || (d.pos >= 0 && d.pos < qsizetype(d.rows.size()) && !d.rows[size_t(d.pos)].deleted);
    if (!current)
        return Field(d.fields[size_t(index)]);
    return Field(d.fields[size_t(index)], value(index));
}

Variant Recordset::value(const QString& name) const
{
    return value(d_->requireIndex(name));
}

Variant Recordset::value(qint32 index) const
{
    d_->requireOpen();
    d_->requireIndex(index);
    const Row& r = d_->currentRow();
    // A chapter has only a placeholder in values; its child rows are reached through chapter().
    if (d_->fields[size_t(index)].type == qint32(FieldType::Chapter))
        return Variant();
    return r.values[size_t(index)];
}

Recordset Recordset::chapter(const QString& name) const
{
    d_->requireOpen();
    const qint32 i = d_->requireIndex(name);
    if (d_->fields[size_t(i)].type != qint32(FieldType::Chapter))
        raiseDataError(err::kItemNotFound, kSource);
    const Row& r = d_->currentRow();
    if (auto it = r.chapters.find(i); it != r.chapters.end())
        return it->second;
    // A row without a child entry, such as one being added, gives an open recordset with no fields
    // and no rows, so callers can loop over it without a special case.
    return fromRows({}, {});
}

void Recordset::appendField(const QString& name, FieldType type, qint32 definedSize)
{
    appendField(name, qint32(type), definedSize);
}

void Recordset::appendField(const QString& name, qint32 type, qint32 definedSize)
{
    // Fields are added only while closed, when there are no rows whose values would need another
    // entry.
    if (d_->open)
        raiseDataError(err::kNotAllowedInContext, kSource);
    if (d_->index(name) >= 0)
        raiseDataError(err::kDuplicateName, kSource);
    FieldInfo f;
    f.name = name;
    f.type = type;
    f.definedSize = definedSize;
    d_->fields.push_back(f);
}

void Recordset::addNew()
{
    d_->requireUpdatable();
    // An earlier edit is written first, since pending and changed can describe only one edit at a
    // time.
    update();
    Data& d = *d_;
    d.posBeforeAdd = d.pos;
    d.pending = d.emptyRow();
    d.changed.assign(d.fields.size(), false);
    d.edit = Data::Edit::Adding;
}

void Recordset::addNew(const std::vector<QString>& names, const std::vector<Variant>& values)
{
    if (names.size() != values.size())
        raiseDataError(err::kWrongArguments, kSource);
    // Stays outside the try block: if writing the earlier edit fails, that edit remains pending
    // and is not cancelled along with the new row.
    addNew();
    try {
        for (size_t i = 0; i < names.size(); ++i)
            setValue(names[i], values[i]);
        update();
    } catch (...) {
        cancelUpdate();
        throw;
    }
}

void Recordset::setValue(const QString& name, const Variant& value)
{
    setValue(d_->requireIndex(name), value);
}

void Recordset::setValue(qint32 index, const Variant& value)
{
    Data& d = *d_;
    d.requireUpdatable();
    d.requireIndex(index);
    const FieldInfo& f = d.fields[size_t(index)];
    if (f.type == qint32(FieldType::Chapter) || (d.origin == Data::Origin::BoundResult && f.baseColumn.isEmpty()))
        throw Failure(err::kNotUpdatable, kSource,
                      QStringLiteral("The field %1 cannot be updated: it is not a column of %2.")
                          .arg(f.name, d.binding.table.isEmpty() ? QStringLiteral("a table") : d.binding.table));
    // Fetched before the edit state changes, so a missing or deleted row raises without starting
    // an edit.
    Row& r = d.currentRow();
    // Only the first assignment of an edit clears the flags; later ones add to them. After
    // addNew() the state is already Adding and the flags are fresh.
    if (d.edit == Data::Edit::None) {
        d.edit = Data::Edit::Editing;
        d.changed.assign(d.fields.size(), false);
    }
    r.values[size_t(index)] = value;
    d.changed[size_t(index)] = true;
}

void Recordset::update()
{
    Data& d = *d_;
    d.requireOpen();
    if (d.edit == Data::Edit::None)
        return;
    if (d.edit == Data::Edit::Adding) {
        // The insert may replace pending values with what the store holds, so original is copied
        // after it. Later updates then search for the new row by its stored values.
        if (d.origin == Data::Origin::BoundResult)
            d.insertInStore(d.pending);
        d.pending.original = d.pending.values;
        d.rows.push_back(std::move(d.pending));
        d.pending = Row();
        d.pos = qsizetype(d.rows.size()) - 1;
    } else {
        Row& r = d.rows[size_t(d.pos)];
        if (d.origin == Data::Origin::BoundResult)
            d.updateInStore(r);
        r.original = r.values;
    }
    // Reached only when the write succeeded; after an exception the caller can correct the values
    // and call update() again, or cancel.
    d.edit = Data::Edit::None;
}

void Recordset::update(const std::vector<QString>& names, const std::vector<Variant>& values)
{
    if (names.size() != values.size())
        raiseDataError(err::kWrongArguments, kSource);
    try {
        for (size_t i = 0; i < names.size(); ++i)
            setValue(names[i], values[i]);
        update();
    } catch (...) {
        // cancelUpdate() raises on a closed recordset, which would replace the error being passed
        // on. Cancelling drops the whole edit, including fields assigned before this call.
        if (d_->open)
            cancelUpdate();
        throw;
    }
}

void Recordset::update(qint32 position, const std::vector<QString>& names, const std::vector<Variant>& values)
{
    Data& d = *d_;
    d.requireOpen();
    // The cursor is about to be moved for a moment, and a pending edit belongs to the row it is on
    // now.
    if (d.edit != Data::Edit::None)
        raiseDataError(err::kNotAllowedInContext, kSource);
    qsizetype index = -1;
    qint32 n = 0;
    if (d.deletedRows == 0) {
        if (position >= 1 && position <= qsizetype(d.rows.size()))
            index = position - 1;
    } else {
        // Deleted rows are skipped in the count: with row 0 deleted, position 1 is index 1. A
        // position of 0 or less never matches, so index stays -1.
        for (qsizetype i = 0; i < qsizetype(d.rows.size()); ++i) {
            if (d.rows[size_t(i)].deleted)
                continue;
            if (++n == position) {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        raiseDataError(err::kNoCurrentRecord, kSource);
    const qsizetype saved = d.pos;
    d.pos = index;
    try {
        update(names, values);
    } catch (...) {
        d.pos = saved;
        throw;
    }
    // The inner update() has ended the edit by now, whether written or cancelled, so the cursor
    // can return without leaving an edit on another row.
    d.pos = saved;
}

void Recordset::cancelUpdate()
{
    Data& d = *d_;
    d.requireOpen();
    if (d.edit == Data::Edit::Adding) {
        d.pending = Row();
        d.pos = d.posBeforeAdd;
    } else if (d.edit == Data::Edit::Editing) {
        Row& r = d.rows[size_t(d.pos)];
        r.values = r.original;
    }
    d.edit = Data::Edit::None;
}

bool Recordset::editPending() const
{
    return d_->edit != Data::Edit::None;
}

void Recordset::deleteRow()
{
    Data& d = *d_;
    d.requireUpdatable();
    // A row still being added is not in the store, so deleting it means only cancelling it.
    if (d.edit == Data::Edit::Adding) {
        cancelUpdate();
        return;
    }
    if (d.edit == Data::Edit::Editing)
        cancelUpdate();
    Row& r = d.currentRow();
    // The store goes first: if the DELETE raises, the row stays undeleted in memory as well.
    if (d.origin == Data::Origin::BoundResult)
        d.deleteInStore(r);
    r.deleted = true;
    ++d.deletedRows;
}

void Recordset::appendChapter(const QString& name, std::vector<Recordset> children)
{
    Data& d = *d_;
    d.requireOpen();
    if (d.index(name) >= 0)
        raiseDataError(err::kDuplicateName, kSource);
    // Children are matched to undeleted rows in order, so three rows with one deleted need two
    // children. Both checks come before the first change, so a refused call leaves the recordset
    // as it was.
    if (qint32(children.size()) != d.liveCount())
        raiseDataError(err::kWrongArguments, kSource);
    FieldInfo f;
    f.name = name;
    f.type = qint32(FieldType::Chapter);
    d.fields.push_back(f);
    const qint32 idx = qint32(d.fields.size()) - 1;
    size_t next = 0;
    for (Row& r : d.rows) {
        // Deleted rows get the placeholder as well but no child, which keeps every row as wide as
        // fields. The pending row and the changed flags are widened below for the same reason.
        r.values.push_back(Variant());
        r.original.push_back(Variant());
        if (!r.deleted)
            r.chapters[idx] = std::move(children[next++]);
    }
    if (d.edit == Data::Edit::Adding) {
        d.pending.values.push_back(Variant());
        d.pending.original.push_back(Variant());
    }
    d.changed.resize(d.fields.size(), false);
}

std::vector<std::vector<Variant>> Recordset::rows() const
{
    d_->requireOpen();
    std::vector<std::vector<Variant>> out;
    for (const Row& r : d_->rows)
        if (!r.deleted)
            out.push_back(r.values);
    // Values of a row being edited appear as assigned, even before update(); a new row appears
    // only once update() has stored it.
    return out;
}

Recordset Recordset::subset(const std::vector<qint32>& rowIndexes) const
{
    d_->requireOpen();
    // The indexes count undeleted rows: with the second of three rows deleted, index 1 is the
    // third row. The pointers stay valid because this recordset's rows are not changed here.
    std::vector<const Row*> live;
    for (const Row& r : d_->rows)
        if (!r.deleted)
            live.push_back(&r);
    Recordset out = fromRows(d_->fields, {});
    for (qint32 i : rowIndexes) {
        if (i < 0 || i >= qint32(live.size()))
            raiseDataError(err::kWrongArguments, kSource);
        // Rows follow the order of rowIndexes, and a repeated index gives a repeated row. The
        // values are separate copies, but child recordsets are shared with the source.
        Row copy = *live[size_t(i)];
        copy.original = copy.values;
        out.d_->rows.push_back(std::move(copy));
    }
    return out;
}

}  // namespace db
