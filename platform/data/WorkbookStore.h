// The backend of workbook stores (connection strings the resolver classifies
// as ExcelWorkbook): each sheet is a table whose row 1 holds the column names.
// The file holds .xlsx content whatever its name says. Statements run in
// SQLite's dialect on the file's shared working copy (WorkbookSession);
// outside a transaction every change is written to the file at once, inside
// one the session's outermost release writes it. Every column reports the
// defined size 32,767, the most a cell holds, and a longer text is refused,
// never cut. Registered for StoreKind::ExcelWorkbook at start-up.
#pragma once

#include <memory>

#include "platform/data/SqliteBackend.h"

namespace db {

class WorkbookSession;

class WorkbookStore : public SqliteBackend {
public:
    // CREATE TABLE with a name a worksheet cannot have.
    static constexpr qint32 kBadWorksheetName = qint32(0x8524E4FDu);
    static constexpr qint32 kDefinedSize = 32767;

    // The factory for Connection::registerBackend.
    static std::shared_ptr<ConnectionBackend> open(const StoreInfo& info);

    WorkbookStore(StoreInfo info, std::shared_ptr<WorkbookSession> session);
    ~WorkbookStore() override;

    Recordset execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode) override;
    WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>& params) override;
    void executeScript(const QString& sql) override;
    std::vector<ColumnInfo> columns(const QString& table) override;
    void beginSavepoint(const QString& name, int depth) override;
    void releaseSavepoint(const QString& name, int depth) override;
    void rollbackToSavepoint(const QString& name, int depth) override;
    void close() override;
    bool isOpen() const override;

protected:
    void beforeStep(sqlite3_stmt* st) override;
    void afterStep(sqlite3_stmt* st) override;
    std::vector<bool> columnsReadNull(sqlite3_stmt* st) override;

private:
    WorkbookSession& session();  // 3704 when closed

    std::shared_ptr<WorkbookSession> session_;  // null once closed
};

}  // namespace db
