// The backend of the system's own server and of SQLite files: the sqlite3 C
// API on the thread's shared handle of the file. Every statement is stepped
// to completion and finalized (a row insert's kept statement: reset) before a
// call returns (an open statement would make later writes meet SQLITE_LOCKED). Results are typed by the columns'
// declared types; editable results are bound through the column metadata.
#pragma once

#include <QByteArray>
#include <memory>
#include <vector>

#include "platform/data/ConnectionBackend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class SqliteHandle;

class SqliteBackend : public ConnectionBackend {
public:
    // Opens (or shares) the handle of info.filePath, which must exist.
    explicit SqliteBackend(StoreInfo info);
    ~SqliteBackend() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    Recordset execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode) override;
    WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>& params) override;
    void executeScript(const QString& sql) override;
    void close() override;
    bool isOpen() const override;
    std::vector<ColumnInfo> columns(const QString& table) override;
    std::vector<QString>& sessionSavepoints() override;
    // The outermost savepoint of a handle that is not already in a
    // transaction begins the transaction IMMEDIATE (the write lock at once),
    // so a second writer on the file waits on the busy time-out instead of
    // failing when it upgrades a read; it ends with COMMIT or ROLLBACK.
    // Inside a transaction (a WriteTransaction's) savepoints stay plain.
    void beginSavepoint(const QString& name, int depth) override;
    void releaseSavepoint(const QString& name, int depth) override;
    void rollbackToSavepoint(const QString& name, int depth) override;
    // Between the two (ReadOnlyScope), every statement that SQLite does not
    // call read-only or that gives no result columns is refused before it
    // runs, and so is one that would change the handle's settings or reach
    // another file (a PRAGMA setting a value, ATTACH: the handle's
    // read-only check, which denies it while it is prepared): BEGIN,
    // COMMIT, ATTACH and setting PRAGMAs leave the file as it is but change
    // the handle, which other connections to the file share.
    void beginReadOnly() { ++readOnly_; }
    void endReadOnly() noexcept { --readOnly_; }

protected:
    // A backend over a handle its owner made (the workbook store's working copy).
    SqliteBackend(StoreInfo info, std::shared_ptr<SqliteHandle> handle);
    sqlite3* db();  // 3704 when closed (also when the file was dropped)
    // Called for every statement this backend runs, each of a text's in
    // turn, once it is prepared and bound and before its first step: a
    // store whose rows depend on what ran before (a workbook's stored
    // results) makes them so here, on every road a statement takes.
    virtual void beforeStep(sqlite3_stmt*) {}
    // After the last step of a statement that ran to its end.
    virtual void afterStep(sqlite3_stmt*) {}
    // Whether a statement's text is a row change (INSERT, UPDATE, DELETE,
    // REPLACE, or one beginning WITH), by its first word.
    static bool isRowChange(sqlite3_stmt* st);
    // The result columns of a statement, after its first step, that read
    // NULL whatever SQLite gives; empty: none.
    virtual std::vector<bool> columnsReadNull(sqlite3_stmt*) { return {}; }

private:
    // texts, when given, keeps the UTF-8 of text values, which are then
    // bound without a copy: it must outlive the statement's bindings.
    void bindAll(sqlite3_stmt* st, const std::vector<Variant>& params, size_t& next,
                 std::vector<QByteArray>* texts = nullptr);
    [[noreturn]] void raiseFrom(int rc);
    TableBinding bindingFor(const std::vector<FieldInfo>& fields);

    // Raises err::kReadOnly for st inside a read-only scope when it may change the file or the handle.
    void refuseChangeInReadOnly(sqlite3_stmt* st);

    std::shared_ptr<SqliteHandle> handle_;
    int readOnly_ = 0;  // nesting depth of read-only scopes; 0 = statements may change the store
};

}  // namespace db
