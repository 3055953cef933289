// The working copy of one workbook file, shared by every connection to that
// file (one per file and thread): the workbook model as last read or written,
// and a private in-memory SQLite database with one table per sheet (row 1
// gives the column names, every later row is a row) on which the statements
// of workbook stores run. Committing writes the tables back into the file;
// sheets that no statement touched are written from the model as they were,
// and sheets that are no tables (a user's own) keep their place. A table
// holds Booleans as 0/1 and dates as text, so the cells of those types read
// from the file are kept beside it and a rewritten sheet gives them back
// their types; rows the statements write keep the types SQLite gives them. An idle
// session stays cached after its last connection closes and is re-read only
// when the file's identity, size or modification time changed. One thread.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/StoreInfo.h"
#include "platform/workbook/Workbook.h"

struct sqlite3;

namespace db {

class SqliteHandle;
struct WorkbookSheetView;

class WorkbookSession {
public:
    // The session of info.filePath: the live or cached one (re-read when the
    // file changed and no transaction is open), else a new one read from
    // the file; a missing file gives an empty workbook that the first commit
    // creates. Raises -2147467259 (source the reported provider) for a
    // missing Data Source or folder, a directory, or a file that is no
    // readable .xlsx workbook.
    static std::shared_ptr<WorkbookSession> acquire(const StoreInfo& info);
    // Sessions alive for the file (tests).
    static int liveCount(const QString& path);

    ~WorkbookSession();
    WorkbookSession(const WorkbookSession&) = delete;
    WorkbookSession& operator=(const WorkbookSession&) = delete;

    const std::shared_ptr<SqliteHandle>& handle() const { return handle_; }

    // Runs one statement of a connection (body runs it on the handle) as a
    // unit: the file is re-read first when it changed and no transaction is
    // open; the statement is undone when it fails, when it leaves text
    // longer than a cell holds (32,767 UTF-16 units), or when, outside a
    // transaction, the file it changed cannot be written. A CREATE TABLE
    // whose name breaks the worksheet-name rules raises 0x8524E4FD. Calls
    // made while a statement runs (binding look-ups) run directly.
    // headerRow is the connection's header mode (HDR=Yes: true), which the
    // sheet views the statement reads are built in.
    void runStatement(bool headerRow, const std::function<void()>& body);

    // The session's transaction: depth 0 is the outermost savepoint.
    // Releasing it writes the file first; when that fails, the savepoint
    // stays open and the failure is raised.
    void beginSavepoint(const QString& name, int depth);
    void releaseSavepoint(const QString& name, int depth);
    void rollbackToSavepoint(const QString& name, int depth);

private:
    // Cells read from the file whose type a table cannot hold: lower-cased
    // table name -> rowid (0 for the header row) -> lower-cased column name
    // -> the cell (a Boolean or a date). A row inserted under a rowid drops
    // what was kept for that rowid.
    using TypedCells = QHash<QString, QHash<qint64, QHash<QString, wb::CellValue>>>;

    struct FileStamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

    WorkbookSession(QString path, QString provider);
    static FileStamp stampOf(const QString& path);
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
    static void rowWritten(void* self, int operation, const char* database, const char* table, long long rowid);

    sqlite3* db() const;
    [[noreturn]] void raise(const QString& text) const;
    // Statements of the session itself, past the authorizer's checks.
    void exec(const QString& sql);
    int schemaVersion();
    void refreshTableNames();
    void refreshIfChanged();
    // Replaces the tables with the sheets of the file (read before anything is dropped).
    void load();
    // One table per sheet of book; mirrored gets the lower-cased names of those that became tables.
    void fillTables(const wb::Workbook& book, QSet<QString>& mirrored, TypedCells& typed);
    void save();
    void checkTouchedCells();
    wb::Worksheet& sheetFromTable(wb::Workbook& out, const QString& table);
    // Rebuilds the sheet views when the model or the header mode changed.
    void refreshViews(bool headerRow);

    QString path_;      // the Data Source as given
    QString provider_;  // source of the failures raised
    std::shared_ptr<SqliteHandle> handle_;
    wb::Workbook model_;    // the file's content as last read or written
    QSet<QString> mirrored_;  // lower-cased names of model sheets that are tables
    TypedCells typedCells_;
    FileStamp stamp_;       // of the file when model_ was read or written
    QStringList tables_;    // the tables of the working copy, in creation order
    QSet<QString> dirty_;   // lower-cased names of tables changed since the last write
    bool unsaved_ = false;          // the working copy differs from the file
    bool unsavedAtBegin_ = false;   // unsaved_ when the transaction began
    bool internal_ = false;         // the session's own statements are running
    int statementDepth_ = 0;
    quint64 statementCounter_ = 0;
    // Of the statement running: rows written (table, rowid), and a name
    // the authorizer refused.
    std::vector<std::pair<QString, long long>> touched_;
    QString refusedName_;
    QString duplicateName_;
    // The sheet views (temp virtual tables) and what they were built from.
    std::vector<std::shared_ptr<const WorkbookSheetView>> views_;
    QStringList viewNames_;          // their table names in the temp schema
    quint64 modelGeneration_ = 0;    // counts every change of model_
    quint64 viewsGeneration_ = ~quint64(0);
    bool viewsHeaderRow_ = true;
};

}  // namespace db
