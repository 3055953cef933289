// A recordset: fully materialised rows with a current-row cursor. Three
// kinds: read-only results (static cursor, no connection held), editable
// results bound to one base table and its key (keyset cursor; every
// AddNew/Update/Delete goes straight to the database through the connection
// the recordset holds until it is released), and unbound recordsets built in
// memory with appendField. Reference semantics: copies share one recordset,
// as callers that pass recordsets "by reference" expect. One thread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/data/Field.h"
#include "platform/data/FieldInfo.h"
#include "platform/data/TableBinding.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {

class ConnectionBackend;

enum class CursorType : qint32 { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };

class GM_EXPORT Recordset {
public:
    // A new closed recordset: appendField() its columns, then open().
    Recordset();
    ~Recordset();
    Recordset(const Recordset&);
    Recordset& operator=(const Recordset&);
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;

    // An open read-only recordset over the given rows (each row holds one
    // value per field), positioned on its first row.
    static Recordset fromRows(std::vector<FieldInfo> fields, std::vector<std::vector<Variant>> rows,
                              CursorType cursorType = CursorType::Static);
    // Makes an open recordset editable through backend: writes go to
    // binding.table, fields map by FieldInfo::baseColumn (fields without one
    // are not written). The recordset holds backend until it is closed or released.
    void bind(std::shared_ptr<ConnectionBackend> backend, TableBinding binding);

    // Same underlying recordset.
    bool sameAs(const Recordset& other) const { return d_ == other.d_; }

    bool isOpen() const;
    // The rows the statement changed, for the closed result of a statement
    // without result columns; 0 otherwise.
    qint64 rowsAffected() const;
    void setRowsAffected(qint64 count);
    // Opens an unbound recordset (empty, cursor static). 3705 when already open.
    void open();
    // Drops rows and connection; the fields stay (an unbound recordset may be opened again).
    void close();

    // All raise 3704 when closed.
    bool bof() const;
    bool eof() const;
    qint32 recordCount() const;  // rows not deleted
    void moveFirst();
    void moveNext();             // 3021 at EOF
    void movePrevious();         // 3021 at BOF
    void moveLast();
    // 1-based position of the current row among the rows not deleted; 0 at BOF/EOF.
    qint32 absolutePosition() const;
    CursorType cursorType() const;
    void setCursorType(CursorType t);  // before open (unbound recordsets)
    bool isBound() const;
    // Bound, or unbound and open: AddNew/Update/Delete are allowed.
    bool isUpdatable() const;
    const TableBinding& binding() const;  // table "" when unbound

    qint32 fieldCount() const;
    const std::vector<FieldInfo>& fields() const;
    // Index of the field named name (no case), -1 when there is none.
    qint32 fieldIndex(const QString& name) const;
    // 3265 for an unknown name or index; 3021 without a current row; 3167 on a deleted row.
    Field field(const QString& name) const;
    Field field(qint32 index) const;
    Variant value(const QString& name) const;
    Variant value(qint32 index) const;
    // The child rows of a chapter field of the current row (a read-only
    // recordset; empty when no child row matched). 3265 when name is not a
    // chapter field.
    Recordset chapter(const QString& name) const;

    // Unbound recordsets, before open(): 3367 for a duplicate name (no case),
    // 3219 when open.
    void appendField(const QString& name, FieldType type, qint32 definedSize = 0);
    void appendField(const QString& name, qint32 type, qint32 definedSize = 0);

    // Starts a new row (the current row until update() or cancelUpdate()).
    void addNew();
    // A new row with the named values, written at once.
    void addNew(const std::vector<QString>& names, const std::vector<Variant>& values);
    // Assigns a field of the current row (new or existing); written by update().
    void setValue(const QString& name, const Variant& value);
    void setValue(qint32 index, const Variant& value);
    // Writes the pending new row (INSERT of the assigned columns) or the
    // pending changes of the current row (UPDATE of the changed columns,
    // located by the key's read values). Nothing pending: nothing happens.
    // An UPDATE that finds no row raises -2147217864.
    void update();
    // Assigns the named values to the current row and writes them at once.
    void update(const std::vector<QString>& names, const std::vector<Variant>& values);
    // Assigns and writes the named values in the row at position (1-based,
    // counted as absolutePosition() counts) and leaves the cursor where it
    // was. 3021 for a position outside 1..recordCount(); 3219 while an edit is pending.
    // Finding the row, like absolutePosition(), costs O(1) until a row is deleted.
    void update(qint32 position, const std::vector<QString>& names, const std::vector<Variant>& values);
    void cancelUpdate();
    bool editPending() const;
    // Deletes the current row in the database and marks it deleted; it stays
    // current until the cursor moves. A DELETE that finds no row raises -2147217864.
    void deleteRow();

    // Hierarchies (Shape): appends a chapter field whose value in row i is
    // children[i]. Needs one entry per row; the recordset must be open.
    void appendChapter(const QString& name, std::vector<Recordset> children);
    // Raw rows in order, deleted rows excluded (for building derived recordsets).
    std::vector<std::vector<Variant>> rows() const;
    // A new read-only recordset with the same fields and the given rows
    // (0-based indexes into rows(), chapters carried along), on its first row.
    Recordset subset(const std::vector<qint32>& rowIndexes) const;

private:
    struct Data;
    std::shared_ptr<Data> d_;
};

}  // namespace db
