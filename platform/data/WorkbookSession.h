// The working copy of one workbook file, shared by every workbook store
// connection to that file on one thread: statements run on an in-memory SQLite
// table per sheet, and a commit writes the tables back into the file whole.
//
// The working copy holds the workbook model as last read or written and a
// private in-memory SQLite database with one table per sheet (row 1 gives the
// column names, every later row is a row); once a sheet's table holds its
// rows the model holds none of them, and what needs the sheet's cells (its
// sheet view) reads the file again while it is the one read or written.
// Committing writes the tables back
// into the file; sheets that no statement touched are written from the model
// as they were, and sheets that are no tables (a user's own) keep their place.
// A table holds Booleans as 0/1, dates as text and a formula as its stored
// result (or, without one, NULL: never its text, so no statement's WHERE
// matches a formula by its text), so the cells of those kinds read from the file
// are kept beside it and a rewritten sheet gives them back their types and
// formulas while the table holds what it was given for them; rows the
// statements write keep the types SQLite gives them. After each write the
// kept formulas take the texts the file now holds, and every formula cell
// of a table reads what the file now holds for it: its stored result, or
// NULL where the write left it none. A write that holds no formula and
// writes only texts, Booleans and empty cells is not read back: what it was
// given is what a reader of the file finds. While changes wait for their write (a
// transaction open, committed rows a deferral holds), a statement that reads
// a table first finds it as the write would leave it: every cell whose
// stored result the writer would not keep (Workbook::resultsKept) reads
// NULL. A value a statement assigns is written
// as that value, even over a formula whose result it equals. A rollback (to a
// savepoint, or of a failed statement) gives the rows it restores their kept
// cells and their places in the file back, so they are written as they were.
// The session's own writes to its tables (stored results, the NULLs of
// results gone, a table's fill) are no statement of the user's: no trigger
// of the user's fires for them, and changes(), total_changes() and
// last_insert_rowid() stay what the user's statements made them. Each
// statement assigns what it assigns itself (a script's statements one by
// one, a trigger's rows its own columns).
// Header cells the user left empty or repeated, for which a table makes up
// column names (F<n>), are written as the user left them. An
// idle session stays cached after its last connection closes and is re-read
// only when the file's identity, size or modification time changed. While a
// deferral lives on the thread (a run's HandleHold), a committed transaction
// is written at most every few seconds (and never more often than four times
// the last write took), and every session left unwritten is written when the
// thread's last deferral ends, so a run of many commits writes the file a
// bounded number of times; every write replaces the file atomically, so the
// file always holds the rows of some commit, whole. A write keeps what the
// user made in the file: sheets no statement changed are carried over as the
// file has them (Workbook::write).
//
// One writer at a time: a session writes only while it holds the file's lock
// (WorkbookFileLock, shared by processes and threads alike), taken before the
// file is read for a transaction and held until its rows are written, deferred
// rows included; a statement outside a transaction takes it only to write, and
// runs again on the file as it is then if another writer changed it since it
// was read. A session that cannot have the lock within the wait
// (setLockWaitMs) writes nothing and says so; a file changed behind the lock
// by another program is never overwritten. Opening a workbook no one writes
// removes the temporary files an interrupted write left beside it. The
// sheets' read-only views are WorkbookSheetView's.
//
// The class lives in files of one idea each, every one with its contract
// at its top: WorkbookSession.cpp (tables, fills, writes, statements),
// WorkbookSessionCache.cpp (the sessions of a thread), WorkbookSessionDeferral.cpp
// (delayed writes), WorkbookSessionLock.cpp (the file's one writer),
// WorkbookSessionAuthorizer.cpp (what a statement may do and did),
// WorkbookSessionUndo.cpp (the undo journal and savepoints) and
// WorkbookSessionReads.cpp (the read decision: what a formula cell reads).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"
#include "platform/workbook/Workbook.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace db {

namespace session {
class PreparedStatements;
}
class SqliteHandle;
struct WorkbookSheetView;

class WorkbookSession : public std::enable_shared_from_this<WorkbookSession> {
public:
    // Deferred writing on the calling thread; deferrals nest. When the last
    // one ends, every session with committed rows not yet written is
    // written; every one is tried, and the first failure is raised. A
    // session whose write fails there drops those rows (its working copy is
    // the file's content again), so no later write carries them in.
    static void beginDeferral();
    static void endDeferral();
    // The least time between two writes of a session while deferring
    // (tests shorten it); returns the previous one.
    static qint64 setDeferralIntervalMs(qint64 ms);
    // Writes now every session of the calling thread whose committed rows
    // wait for a deferred write, without ending the deferrals; every one is
    // tried, and the first failure is raised (the rows stay waiting, so a
    // later write or the deferral's end tries them again).
    static void flushDeferred();
    // True while committed rows of the calling thread wait for a deferred
    // write: false means every row committed so far on this thread is in its
    // file. A run marks its documents done only then.
    static bool deferredWritesPending();
    // How long a session waits for the lock another writer holds before
    // it gives up with a clear failure (default 60 s); returns the previous.
    static qint64 setLockWaitMs(qint64 ms);
    // The rows a sheet holds, its header row included: a worksheet's
    // 1,048,576 (tests lower it); returns the previous one.
    static qint64 setSheetRowLimit(qint64 rows);
    // Where the lines go that say what a write could not keep of a sheet the
    // user made (Workbook::writeNotes): the run's log. None: nowhere.
    // Returns the previous one.
    static std::function<void(const QString&)> setNoteSink(std::function<void(const QString&)> sink);

    // The session of info.filePath: the live or cached one (re-read when the
    // file changed and no transaction is open), else a new one read from
    // the file; a missing file gives an empty workbook that the first commit
    // creates. Raises -2147467259 (source the reported provider) for a
    // missing Data Source or folder, a directory, or a file that is no
    // readable .xlsx workbook.
    static std::shared_ptr<WorkbookSession> acquire(const StoreInfo& info);
    // Sessions alive for the file (tests).
    static int liveCount(const QString& path);
    // The formula cells without a stored result in the columns the calling
    // thread's last statement on a workbook read (each column once, however
    // often read), counted in the session's tables as they are when asked:
    // such a cell reads as NULL until a spreadsheet program recalculates and
    // saves the workbook. 0 after a statement that failed, read no column,
    // or whose session is gone.
    GM_EXPORT static qint64 formulasWithoutResultLastRead();
    // The values the calling thread's workbook writes so far added as text
    // under a user's column of numbers or of dates (each write says them in
    // its notes): a run reads it before and after to say how many of its
    // own did.
    GM_EXPORT static qint64 valuesAddedAsText();

    ~WorkbookSession();
    WorkbookSession(const WorkbookSession&) = delete;
    WorkbookSession& operator=(const WorkbookSession&) = delete;

    const std::shared_ptr<SqliteHandle>& handle() const { return handle_; }

    // Runs one statement of a connection (body runs it on the handle) as a
    // unit: the file is re-read first when it changed and no transaction is
    // open; the statement is undone when it fails, when it leaves text
    // longer than a cell holds (32,767 UTF-16 units), when it writes a row
    // past what a sheet holds (1,048,576 rows, the header row included), or
    // when, outside a transaction, the file it changed cannot be written.
    // Releasing the outermost savepoint while a deferral lives writes the
    // file later (beginDeferral). A CREATE TABLE
    // whose name breaks the worksheet-name rules raises 0x8524E4FD. Calls
    // made while a statement runs (binding look-ups) run directly.
    // headerRow is the connection's header mode (HDR=Yes: true), which the
    // sheet views the statement reads are built in; sql is the statement's
    // text, which names the tables it reaches.
    void runStatement(bool headerRow, const QString& sql, const std::function<void()>& body);

    // The session's transaction: depth 0 is the outermost savepoint.
    // Releasing it writes the file first (unless a deferral lives, see
    // saveCommitted); when that fails, the savepoint stays open and the
    // failure is raised.
    void beginSavepoint(const QString& name, int depth);
    void releaseSavepoint(const QString& name, int depth);
    void rollbackToSavepoint(const QString& name, int depth);

    // Every statement a connection runs on the session, each statement of
    // a script in turn, comes here once prepared and bound, before its
    // first step (WorkbookStore::beforeStep): what it may read of a
    // formula cell is decided then (see decideReads in the read decision).
    void decideReads(sqlite3_stmt* st);
    // Every such statement that ran to its end comes here after its last
    // step (WorkbookStore::afterStep); rowChange: it is an INSERT, UPDATE or
    // DELETE, which sets SQLite's count of changes.
    void afterStatement(sqlite3_stmt* st, bool rowChange);
    // The result columns of st, as decided for it, that read NULL: a
    // RETURNING item that reads what the statement's own change may make
    // stale. Empty: none.
    std::vector<bool> resultColumnsReadNull(sqlite3_stmt* st) const;

private:
    // Cells read from the file whose type a table cannot hold: lower-cased
    // table name -> rowid (0 for the header row) -> lower-cased column name
    // -> the cell (a Boolean, a date, or a formula: its text as the file
    // holds it and the value the table holds for it). A row inserted under a
    // rowid drops what was kept for that rowid.
    using TypedCells = QHash<QString, QHash<qint64, QHash<QString, wb::CellValue>>>;

    using FileStamp = wb::Workbook::FileStamp;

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
    // One table per sheet of book, made empty; mirrored gets the lower-cased
    // names of those that became tables. Their rows come from the model or,
    // for a sheet it holds the first row of (partialSheets_), from the file,
    // one at a time, when a statement first reaches the table (fillTable),
    // so a workbook only read through its sheet views ($ names) is never
    // copied cell by cell.
    // made gets, per lower-cased table name, the columns whose names the
    // table made up for a header cell left empty or repeated (lower-cased
    // name -> the user's cell), which a write gives back.
    using MadeNames = QHash<QString, QHash<QString, wb::CellValue>>;
    void makeTables(const wb::Workbook& book, QSet<QString>& mirrored, QHash<QString, QString>& unfilled,
                    MadeNames& made);
    void fillTable(const QString& key);
    void save();
    // The workbook a write of the working copy now gives the writer:
    // sheets no table changed as the file has them, the others from their
    // tables (rowidsOf: the rowid of each row after the header).
    // copied gets the lower-cased names of the sheets copied as the model
    // holds them.
    void assemble(wb::Workbook& out, QHash<QString, std::vector<qint64>>& rowidsOf, QSet<QString>& copied);
    // While changes wait for their write (a transaction open, or committed
    // rows deferred), the tables would still hold stored results the write
    // will not keep. Before a statement that reads a table holding a
    // formula's result (staleResultsRead), every cell of a filled table
    // whose stored value the write would not keep, as the writer decides it
    // (Workbook::resultsKept), reads NULL, as the file will hold it; a
    // rollback gives the cells back with the rows. resultsStale_: changes
    // were made since the tables last took the file's or that decision's
    // results.
    void dropStaleResults();
    bool resultsStale_ = false;
    // What a statement's text reaches, as SQLite prepares it under the
    // authorizer (views, CTEs, triggers and RETURNING included): the
    // lower-cased tables it reads, and whether it changes rows or the
    // schema. unknown: the text could not be prepared (it may read any).
    struct Reach {
        QSet<QString> reads;
        QSet<QString> readsInside;  // by a trigger (or a view)
        // The columns it reads after its own change: in its RETURNING
        // clause or in a trigger's body: (lower-cased table, lower-cased
        // column).
        QSet<QPair<QString, QString>> lateReads;
        // The reads of the statement itself (outside triggers and views)
        // that come before its RETURNING clause; -1: it has none.
        int returningAfter = -1;
        // The lower-cased table the statement itself writes, and what each
        // item of its RETURNING clause reads ("*": every column of that
        // table, one result column each; unknown: any).
        QString target;
        struct Item {
            bool star = false;
            bool unknown = false;
            QSet<QPair<QString, QString>> reads;
        };
        std::vector<Item> returning;
        // The columns it assigns: (lower-cased table, lower-cased column),
        // by the statement itself and by the triggers it fires.
        QSet<QPair<QString, QString>> assigns;
        QSet<QPair<QString, QString>> assignsInside;
        bool writesRows = false;
        bool changesSchema = false;
        bool unknown = false;
    };
    Reach reachOf(const QByteArray& sql);
    // Prepares text under the probe; returns the reads of the statement
    // itself (outside triggers and views) that it made.
    int probe(const QByteArray& text);
    QHash<QByteArray, Reach> reachBy_;  // of each text, for the schemas reachSchema_
    qint64 reachSchema_ = -1;
    // The main and temp schemas' versions together: a temp trigger or view
    // changes what a text reaches as a table's does.
    qint64 schemasVersion();
    // The names (lower-cased) of the triggers of both schemas, as of
    // triggersSchema_; a probe tells a trigger's reads from a view's by them.
    QSet<QString> triggers_;
    qint64 triggersSchema_ = -1;
    bool readsResults(const Reach& reach);
    // A statement that changes rows and reads after its change (RETURNING,
    // a trigger's body) a column that may hold a formula's stored result
    // reads NULL there, for that statement only: the statement is prepared
    // again (SqliteHandle::expireStatements) with the authorizer ignoring
    // those reads, while its WHERE and SET read what the tables hold, so no
    // row it would change is missed. lateNull_: the decision the
    // statement about to step is prepared under (active while set).
    struct LateNull {
        bool active = false;
        int returningAfter = -1;
        QSet<QPair<QString, QString>> columns;
        int reads = 0;  // reads of the statement itself seen so far by its prepare
    };
    LateNull lateNull_;
    // SQLite gives a RETURNING clause the values its rows were written with,
    // whatever the authorizer says of its reads: the result columns of the
    // statement about to step (returningNullFor_) that read such a column
    // are NULL as the backend reads them (resultColumnsReadNull).
    std::vector<bool> returningNull_;
    sqlite3_stmt* returningNullFor_ = nullptr;
    // The result columns of st's RETURNING clause that read a column of
    // formulas (returningNull_).
    void decideReturning(sqlite3_stmt* st, const Reach& reach, const QSet<QPair<QString, QString>>& formulas);
    // Whether a read is late: made in the context (a trigger's or a
    // view's name, or none) after readsBefore reads of the statement itself.
    bool lateRead(const char* context, int readsBefore, int returningAfter) const;
    // Statements prepared under a LateNull decision, prepared again before
    // they run without one.
    QSet<sqlite3_stmt*> nulledStatements_;
    // The columns of the tables that may hold a formula's stored result:
    // (lower-cased table, lower-cased column), as of formulaColumnsAt_
    // (the model's generation and the schemas' version).
    const QSet<QPair<QString, QString>>& formulaColumns(qint64 schemas);
    QSet<QPair<QString, QString>> formulaColumns_;
    std::pair<quint64, qint64> formulaColumnsAt_{~quint64(0), -1};
    // The changes and the schemas the reads were last decided for.
    qint64 changesDecided_ = 0;
    qint64 schemaDecided_ = 0;
    // Whether a table may hold a formula's stored result: lower-cased table
    // -> what the last decision found. A table filled from the file may
    // until a decision says otherwise; cleared wherever results come in.
    QHash<QString, bool> holdsResults_;
    bool holdsResults(const QString& key);
    // The statement a probe prepares reports what it reaches here, and
    // nothing else happens in the authorizer.
    bool probing_ = false;
    Reach probed_;
    int probeReads_ = 0;  // reads of the probed statement itself so far
    QSet<QPair<QString, QString>> probedColumns_;  // every column of main a probe read
    // The session's own writes to its tables (stored results, the NULLs of
    // results gone, a table's fill) for the scope: no trigger or foreign-key
    // action of the user's runs for them (both are off while they run), and
    // last_insert_rowid() is given back after them. changes() and
    // total_changes() are the session's own functions on the handle, which
    // leave these writes out (ownChanges_, heldChanges_).
    class OwnWrites {
    public:
        explicit OwnWrites(WorkbookSession& s);
        ~OwnWrites();
        OwnWrites(const OwnWrites&) = delete;
        OwnWrites& operator=(const OwnWrites&) = delete;

    private:
        WorkbookSession& s_;
    };
    int ownWrites_ = 0;              // OwnWrites scopes open
    qint64 ownChanges_ = 0;          // rows the session's own writes changed since the handle opened
    qint64 totalAtOwn_ = 0;          // the handle's total changes when the outermost scope began
    long long rowidAtOwn_ = 0;       // last_insert_rowid() then
    int triggersWere_ = 1;
    int keysWere_ = 0;
    // What changes() gives while set: the count of the user's last
    // finished INSERT, UPDATE or DELETE, which SQLite's own count no longer
    // says after a write of the session's (cleared when the user's next one
    // ends, afterStatement).
    bool changesHeld_ = false;
    qint64 heldChanges_ = 0;
    static void changesFunction(sqlite3_context* context, int, sqlite3_value**);
    static void totalChangesFunction(sqlite3_context* context, int, sqlite3_value**);
    // Takes the file's lock unless held (waiting for it up to the limit;
    // raises when it stays taken); and lets it go once nothing waits.
    void lockForWrite();
    void unlockIfIdle();
    // Removes what an interrupted write left beside the file, when no writer holds it.
    void removeLeftovers();
    // Writes now when no deferral lives or the interval since the last
    // write passed; otherwise leaves the session listed for a later write.
    void saveCommitted();
    // Discards the committed rows no write took: the working copy becomes
    // the file's content again, at once or before its next use.
    void dropUnwritten() noexcept;
    // What becomes of a waiting session whose write failed: its rows are
    // dropped (the deferral ends without them), or it stays waiting.
    enum class FailedWrite { Drop, StayWaiting };
    // Writes each session of waiting that still waits, every one tried
    // whatever the others do; raises the first failure after the last.
    static void saveWaiting(const std::vector<std::shared_ptr<WorkbookSession>>& waiting, FailedWrite failed);
    void checkTouchedCells();
    // The rows of table, counted once and then kept up by the update hook.
    qint64 rowCount(const QString& table);
    // The sheet of a table, each row naming the sheet row it was filled from
    // (Worksheet::setSourceRows) where the table was filled from a sheet;
    // rowids, when given, gets the rowid of each row after the header.
    wb::Worksheet& sheetFromTable(wb::Workbook& out, const QString& table, std::vector<qint64>* rowids = nullptr);
    // After a write: the kept formula cells of each table written (rowidsOf:
    // the rowid of each row after the header) take the formula texts the
    // file written holds (written, read back) and, as their results, the
    // values the table holds (out: what the write was given).
    void refreshKeptFormulas(const wb::Workbook& out, const wb::Workbook& written,
                             const QHash<QString, std::vector<qint64>>& rowidsOf);
    // After a write: each formula cell of a filled table reads what the
    // file written (read back) holds for it, its result or NULL, as a
    // reader of the file does; a value the write was given (out) that the
    // file no longer holds (a result that went) reads NULL.
    void takeStoredResults(const wb::Workbook& out, const wb::Workbook& written);
    // runStatement's passes: again while a pass fills another table.
    void runFilling(bool autocommit, const std::function<void()>& body);
    // Raises the reason a sheet view the statement names could not be made.
    void checkTooWide(const QString& sql);
    // One pass of runStatement's statement, undone when it fails.
    void runStatementOnce(bool autocommit, const std::function<void()>& body);
    // Rebuilds the sheet views when the model or the header mode changed.
    // sql: the statement's text; a sheet view it may reach is made over
    // the sheet's every row (holdWholeModel).
    void refreshViews(bool headerRow, const QString& sql);
    // Sheets of model_ that do not hold their every row: rows a write gave
    // the file from their tables as it wrote them (Worksheet::RowSource),
    // every row of a sheet whose table holds them (releaseFilledSheets),
    // and every row but the first of a sheet as the session read the file
    // (load: its table is filled from the file), which the model does not
    // hold (lower-cased names). Their tables hold the rows, or are filled
    // from the file; their sheet views are made, and their rows read from
    // the file, only when a statement may read them (holdWholeModel).
    QSet<QString> partialSheets_;
    // The rows of tables a write reads as it writes them (sheetFromTable),
    // by lower-cased table name: afterwards they say whether the write gave
    // the file values that read back as they were given.
    std::vector<std::pair<QString, std::shared_ptr<const wb::Worksheet::RowSource>>> tails_;
    // model_ read again from the file, which holds what the session wrote,
    // so that every sheet holds its rows.
    void holdWholeModel();
    // Raises that the file changed since the session read or wrote it, so
    // that its sheets cannot be read as the session has them.
    [[noreturn]] void raiseChanged() const;
    // Frees the rows of every sheet of model_ whose table holds them (filled,
    // or written from it), shared-string texts no other cell holds with them:
    // each stays kept as read, so a write that leaves its table unchanged
    // carries it as the file has it, and becomes partial. Whatever needs
    // its cells again reads the file (holdWholeModel).
    void releaseFilledSheets();
    // Whether the statement sql may read a sheet view: its text names one,
    // or a view or trigger of the temporary schema may.
    bool mayReadViews(const QString& sql);

    QString path_;      // the Data Source as given
    QString provider_;  // source of the failures raised
    std::shared_ptr<SqliteHandle> handle_;
    wb::Workbook model_;    // the file's content as last read or written
    QSet<QString> mirrored_;  // lower-cased names of model sheets that are tables
    TypedCells typedCells_;
    MadeNames madeNames_;
    // What a row's insert took from the bookkeeping of its rowid (its kept
    // cells, its sheet row), newest last, so that a rollback gives it back:
    // a restored row is written as it was. Marks: undoAt_ per savepoint
    // depth; emptied once nothing can roll back.
    struct Undo {
        QString table;  // lower-cased
        qint64 rowid;
        bool hadKept;
        QHash<QString, wb::CellValue> kept;
        qint32 source;  // -1: none
        // The row's columns assigned before (assigned_), when journalled.
        bool hadAssigned;
        QSet<QString> assigned;
        // A rename of table to renamedTo (lower-cased), and the sheet the
        // table held as renamed before it (empty: none).
        QString renamedTo = {};
        QString sheetBefore = {};
    };
    std::vector<Undo> undo_;
    QHash<int, size_t> undoAt_;
    void undoBookkeeping(size_t mark);
    // The row of model_'s sheet each row of a table holds: lower-cased
    // table name -> [rowid] -> 0-based sheet row, -1 for none. Made when a
    // table is filled and after each write; a row inserted under a rowid
    // holds no sheet row. A changed sheet is written keeping what those
    // rows held in the file (formats, styles, formulas).
    QHash<QString, std::vector<qint32>> sourceRows_;
    // The columns of each table filled from a sheet: their names now, the
    // sheet column each holds (-1 for one added since), and how many
    // columns the sheet had. Kept up by every ALTER TABLE (a statement
    // changes one column), restored by a rollback, made anew by a write; a
    // changed sheet is written with each file column where its table
    // column went (Worksheet::setColumnMap).
    struct TableColumns {
        QStringList names;
        std::vector<qint32> sources;
        qsizetype fileWidth = 0;
    };
    QHash<QString, TableColumns> columns_;
    // What a rollback gives back of the tables' columns: columns_, and the
    // header cells behind made-up names (madeNames_), which a DROP TABLE
    // forgets.
    struct ColumnsKept {
        QHash<QString, TableColumns> columns;
        MadeNames made;
    };
    ColumnsKept keptColumns() const { return {columns_, madeNames_}; }
    void restoreColumns(ColumnsKept kept);
    QHash<int, ColumnsKept> columnsAt_;  // when each open savepoint began
    QSet<QString> altered_;  // lower-cased tables an ALTER TABLE of the statement running reaches
    // Tables renamed since the last write: lower-cased table name -> the
    // sheet of model_ it holds, which the write renames in place (its part,
    // its position and every reference to it kept). Journalled in undo_.
    QHash<QString, QString> renamedFrom_;
    // Follows a RENAME of the statement (tables before it: before) in the
    // bookkeeping; refuses a new name no worksheet can have.
    void followRenamedTable(const QStringList& before);
    // The table holding sheet, a sheet of model_ that is a table; empty
    // when it was dropped.
    QString tableHolding(const QString& sheet) const;
    QStringList columnNamesOf(const QString& table);
    // Follows the statement's ALTER TABLEs in columns_, and the kept cells
    // and assigned marks with them (moveKeptColumn).
    void followAlteredColumns();
    // The kept cells and assigned marks of table's column from (lower-cased)
    // go to the column to, or away when to is empty (a column dropped, or
    // one added, which holds nothing of the file), journalled so a rollback
    // gives them back: a column never takes another's formulas.
    void moveKeptColumn(const QString& table, const QString& from, const QString& to);
    // Tables still without their sheet's rows: lower-cased name -> sheet name
    // in model_. A statement whose text names one fills it first; one that
    // reaches another through a view or trigger is refused by the authorizer
    // (needFill_ names it), the table is filled, and the statement runs again.
    QHash<QString, QString> unfilled_;
    // Fills the tables still without rows whose names the text holds as a
    // whole identifier: a statement that reads no column of a table (COUNT(*))
    // passes no read of it to the authorizer.
    void fillNamedIn(const QString& sql);
    QSet<QString> needFill_;
    // Tables filled inside open savepoints: lower-cased name -> how many were
    // open; a rollback of one of them empties the table again.
    QHash<QString, int> filledAt_;
    FileStamp stamp_;       // of the file when model_ was read or written; kNoFile: to be re-read
    static constexpr FileStamp kNoFile{false, 0, 0, -1, 0};  // equals no stampOf()
    QStringList tables_;    // the tables of the working copy, in creation order
    QSet<QString> dirty_;   // lower-cased names of tables changed since the last write
    QByteArray dropping_;  // what the DROP just authorized drops: its DELETE is no row DELETE
    QHash<int, QSet<QString>> dirtyAt_;  // dirty_ when the open savepoint of each depth began
    bool unsaved_ = false;          // the working copy differs from the file
    // Rows the user's statements changed since the last write (those a
    // rollback undid left out): what a failed write loses.
    qint64 rowsWaiting_ = 0;
    QHash<int, qint64> rowsWaitingAt_;  // rowsWaiting_ when the open savepoint of each depth began
    bool deferred_ = false;         // committed rows wait for a deferred write; the file is not re-read
    qint64 lastSaveEndMs_ = -1;     // monotonic clock at the end of the last write; -1 before any
    qint64 lastSaveCostMs_ = 0;     // what the last write took
    // Rows per lower-cased table name; a table absent is counted on demand.
    // Dropped wherever a change passes the update hook by (DELETE without
    // WHERE, DROP, a rollback, a load).
    QHash<QString, qint64> rowCounts_;
    qint64 hookedChanges_ = 0;      // rows the update hook saw during the statement running
    bool unsavedAtBegin_ = false;   // unsaved_ when the transaction began
    bool internal_ = false;         // the session's own statements are running
    int statementDepth_ = 0;
    // Of the statement running: rows written (table, rowid), and a name
    // the authorizer refused.
    std::vector<std::pair<QString, long long>> touched_;
    QString refusedName_;
    QString duplicateName_;
    bool refusedTransaction_ = false;  // the statement would begin or end a transaction itself
    // The columns the statement running reads: (schema.lower-cased table,
    // lower-cased column), as the authorizer is told of them.
    QSet<QPair<QString, QString>> read_;
    // The columns each statement text read when it was prepared: a statement
    // the handle keeps prepared runs again without telling the authorizer.
    // Emptied when it holds many texts.
    QHash<QString, QSet<QPair<QString, QString>>> readBy_;
    // The columns the statement stepping now assigns (UPDATE ... SET, an
    // upsert's DO UPDATE), and those its triggers assign: (lower-cased
    // table, lower-cased column), from the reach decideReads finds for it.
    // Each statement of a script has its own, and so do its triggers.
    QSet<QPair<QString, QString>> assigned_;
    QSet<QPair<QString, QString>> assignedInside_;
    // The rows the statement stepping now updated: (lower-cased table,
    // rowid, by a trigger), as the pre-update hook sees them.
    struct Updated {
        QString table;
        qint64 rowid;
        bool byTrigger;
    };
    std::vector<Updated> updated_;
    // Changes the pre-update hook announced that the update hook has not
    // yet seen: the row, and whether a trigger makes the change.
    struct Updating {
        long long rowid;
        bool byTrigger;
    };
    std::vector<Updating> updating_;
    static void rowUpdating(void* self, sqlite3* db, int operation, const char* database, const char* table,
                            long long rowidBefore, long long rowid);
    // The cells of the rows the statement updated in the columns it
    // assigns (the statement's own rows its own columns, a trigger's rows
    // its triggers' columns) hold the values assigned, even one equal to
    // the result of a formula there: each is marked (assignedCells_) for
    // the next write, which writes it as a value, and a formula kept for it
    // goes. Done for each statement when the next one is about to step and
    // when the last one ended.
    void assignOverFormulas();
    // The cells assigned since the last write: lower-cased table -> rowid
    // -> lower-cased columns. A rollback gives a row its marks back (undo_).
    QHash<QString, QHash<qint64, QSet<QString>>> assignedCells_;
    QString runningSql_;  // the text of the statement running
    // The formula cells without a stored result that the tables and views
    // now hold in those columns.
    qint64 withoutResultIn(const QSet<QPair<QString, QString>>& columns);
    // The sheet views (temp virtual tables) and what they were built from.
    std::vector<std::shared_ptr<const WorkbookSheetView>> views_;
    QStringList viewNames_;          // their table names in the temp schema, side by side with views_
    quint64 modelGeneration_ = 0;    // counts every change of model_
    quint64 viewsGeneration_ = ~quint64(0);
    bool viewsHeaderRow_ = true;
    std::unique_ptr<wb::WorkbookFileLock> lock_;  // held while this session is the file's writer
    qint64 lockMissedAtMs_ = -1;              // when a wait for the lock was last in vain; -1: not lately
    // Sheet views too wide for a table: view name (lower-cased) -> why.
    QHash<QString, QString> tooWide_;
    // Last, so that they are finalized before anything else goes.
    std::unique_ptr<session::PreparedStatements> prepared_;
};

}  // namespace db
