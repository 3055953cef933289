// The shared state of one extraction: one connection per output store with
// one open transaction (so every row of a document is written together and
// nothing of this process waits on its own lock), the column lists of the
// tables written, and the tallies of errors the row loop swallows and of
// values it cuts. A datapage run owns one for the whole document; a dataset
// extracting on its own makes one for its row. One thread.
//
// A package run keeps one over all its documents (keepBetweenDocuments): the
// stores' classification and the rules-catalog test, the connections and
// the tables' column lists are then made once per run, and each document
// (startDocument) has only its own transactions and tallies. No transaction
// stays open between documents. The column lists are the run's: the run
// makes its tables before its first document, and a column another writer
// drops meanwhile costs only the rows the store refuses. A kept connection
// the server dropped between documents (a restart, an idle time-out) is
// opened again when the next document starts its transaction.
//
// A document may be run again, once for each of two reasons, before its
// rows are committed (retryDocument): its statements failed on a connection
// the server dropped (the document's rows went with it), or values did not
// fit a user's MySQL/MariaDB text column the run may grow (wantsGrowth).
// The pass's transactions are then undone, the connection opened again or
// the columns grown to what the pass's values need (Tbl::growMySqlColumn),
// and the document's tallies start afresh. A row whose own statement ended
// the connection (the server refuses a row past its max_allowed_packet with
// error 1153 and closes the connection, and the transaction with the
// document's rows goes with it) is that row's failure: refused at once for
// 1153, or when the same row ends the connection again in the next pass,
// it is refused without being sent in every later pass of the document
// (knownRowRefusal), and the document is run again for each such row it
// finds, so its other rows are stored; each such pass refuses one more row,
// so a document runs at most once more than it has rows. Every value still cut is counted
// per dataset and column with the size kept and why (cutFindings), and said
// where the run's outcome is said.
#pragma once

#include <QHash>
#include <QSet>
#include <limits>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/data/ColumnInfo.h"
#include "platform/data/StoreKind.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

namespace db {
class Connection;
}
class MetaEntity;

class GM_EXPORT ExtractionRun {
public:
    // Trace lines of swallowed errors per run; the total follows them.
    static constexpr qint32 kMaxTraceLines = 100;

    ExtractionRun();
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun&) = delete;
    ExtractionRun& operator=(const ExtractionRun&) = delete;

    // What an output connection string names, and the string to open it with
    // (MySQL strings reformatted). Classified once per run and string:
    // classification reads only the string, and rows ask for it every time.
    // A string that reaches the rules database is refused (Tbl), every time.
    struct OutputStore {
        db::StoreKind kind;
        QString cnStr;
    };
    OutputStore outputStore(const QString& cnStr);
    // The run's connection to cnStr, opened with a transaction on first use.
    // A kept connection the server dropped is opened again here.
    db::Connection& connection(const QString& cnStr);
    // The columns of table, read once per run.
    const std::vector<db::ColumnInfo>& columns(db::Connection& conn, const QString& cnStr, const QString& table);
    // Keeps the connections and column lists through commit() for the
    // documents that follow (see above); the destructor lets them go.
    void keepBetweenDocuments() { keep_ = true; }
    // Starts a document's tallies; what the run opened stays.
    void startDocument();
    // Commits every open transaction (a workbook writes its file). Failures
    // are counted, and the first is raised after all were tried; the rows
    // of a transaction that fails were never stored, and are taken back from
    // the statistics that counted them (noteRowWritten).
    void commit();
    // Rolls back every open transaction: nothing of the run is written.
    // Failures are ignored (the store drops an unfinished transaction anyway).
    void discard();
    // A row the store took into cnStr's open transaction (the run's
    // connection string, as connection() was given it), counted as written
    // in stats.
    void noteRowWritten(const QString& cnStr, const std::shared_ptr<MetaEntity>& stats);
    // Rows that are not in their store: refused by it, or undone with a
    // transaction that could not commit.
    qint64 rowsNotStored() const { return rowsRefused_ + rowsUndone_; }

    // Counts a swallowed error and traces it (up to kMaxTraceLines lines).
    void noteError(const Failure& failure);
    void noteError(qint32 number, const QString& source, const QString& description);
    // Counts a value of dataset cut to fit column: kept is the size kept,
    // in unit ("characters", "bytes"), and why the column holds no more.
    // True while the cut's trace line is within kMaxTraceLines.
    bool noteCut(const QString& dataset, const QString& column, qint64 kept, const QString& unit,
                 const QString& why);
    qint32 cutCount() const { return cutCount_; }
    // A value of `needs` characters does not fit column of table in cnStr's
    // MySQL/MariaDB store; cap is the field's size (0 or less: none). True
    // when the column is to be grown after this pass and the document run
    // again (the value is then no cut); false when it was tried already for
    // this document, or the column is known to hold no more (growthLimit).
    bool wantsGrowth(const QString& cnStr, const QString& table, const QString& column, qint64 needs, qint32 cap);
    // Why column of table holds no more, as the last growth this run tried
    // found it ("" when none was tried or it holds what was asked).
    QString growthLimit(const QString& cnStr, const QString& table, const QString& column) const;
    // What the caller does after a document's pass, before commit().
    enum class Retry { None, AfterGrowth, AfterLostConnection };
    // Decides whether the document runs again (see above): when it does,
    // the pass's rows are undone (its statistics are the caller's to put
    // back), the connection reopened or the columns grown, and the
    // document's tallies reset. At most one retry of each kind per document.
    Retry retryDocument();
    // The row of dataset numbered row (beginRow) ended the connection with
    // its statement, refused with failure (the server's error number code).
    void noteRowEndedConnection(const QString& dataset, qint64 row, const Failure& failure, qint32 code);
    // The refusal of the row of dataset numbered row when an earlier pass
    // of this document found that its statement ends the connection; null
    // otherwise.
    const Failure* knownRowRefusal(const QString& dataset, qint64 row) const;
    // The run lost its connection to a store and could not open it again:
    // the document's failure is the store's absence, not the datapage's.
    bool storeLost() const { return storeLost_; }
    // What the rows of a run lacked, told per dataset (by its name) and
    // field (by its column). The next row of dataset: its number in this
    // run, from 1.
    qint64 beginRow(const QString& dataset);
    // A row in which none of the fields was found: it is not written.
    void noteRowSkipped(const QString& dataset);
    // Row `row` of dataset lacked the end tag of column's field: its value
    // is empty. The first kRowsNamed rows are kept by number.
    void noteEndTagMissing(const QString& dataset, const QString& column, const QString& endTag, qint64 row);
    // A field without a start tag, whose column stays empty; kept once.
    void noteUntagged(const QString& dataset, const QString& column);
    // The sentences that say all of the above, and the values cut per
    // column (cutFindings); "" when nothing was noted.
    QString findings() const;
    // "<n> values of column <c> of <dataset> were cut to <size> <unit>: <why>."
    // per column, in the order first cut; "" when none was.
    QString cutFindings() const;
    static constexpr int kRowsNamed = 10;

    // The closing trace lines with the totals, when anything was counted.
    void traceTotal() const;
    qint32 errorCount() const { return errorCount_; }
    const Failure& firstError() const { return firstError_; }

private:
    void takeBackUncommitted(const QString& cnStr);
    void resetTallies();
    // Undoes every open transaction of the pass and forgets its rows, keeping
    // the connections that are still open.
    void undoPass();
    // Grows the columns this pass asked for (outside any transaction) and
    // forgets their tables' column lists.
    void growWanted();

    std::map<QString, std::unique_ptr<db::Connection>> connections_;  // by connection string
    QHash<QString, OutputStore> stores_;                              // by the string as the row gave it
    QString lastStoreKey_;  // the last answer of outputStore(), found without hashing
    OutputStore lastStore_{};
    QHash<QString, std::vector<db::ColumnInfo>> columns_;             // by cnStr + '\n' + table
    // The last answer of columns(): rows of one table ask for it every time.
    QString lastColumnsCnStr_;
    QString lastColumnsTable_;
    const std::vector<db::ColumnInfo>* lastColumns_ = nullptr;
    qint32 errorCount_ = 0;
    qint32 cutCount_ = 0;
    Failure firstError_;  // number 0 while nothing was counted
    // Rows in each open transaction, by connection string and the
    // statistics that counted them (a run writes a handful of datasets).
    std::map<QString, std::vector<std::pair<std::shared_ptr<MetaEntity>, qint32>>> uncommitted_;
    struct FieldNote {
        QString dataset, column, endTag;
        bool untagged = false;
        qint64 endTagMissing = 0;     // rows
        std::vector<qint64> rowsNamed;  // the first kRowsNamed of them
    };
    FieldNote& fieldNote(const QString& dataset, const QString& column);
    std::vector<FieldNote> fieldNotes_;           // in the order first noted
    QHash<QString, size_t> fieldNoteAt_;          // by dataset + '\n' + column
    QHash<QString, qint64> rowsBegun_;            // by dataset
    std::vector<std::pair<QString, qint64>> rowsSkipped_;  // by dataset, in the order first noted
    struct CutNote {
        QString dataset, column, unit, why;
        qint64 kept = 0;
        qint64 count = 0;
    };
    std::vector<CutNote> cutNotes_;      // in the order first cut
    QHash<QString, size_t> cutNoteAt_;   // by dataset + '\n' + column
    struct Growth {
        QString cnStr, table, column;
        qint64 needs = 0;
        qint32 cap = 0;
    };
    std::vector<Growth> growthsWanted_;  // by this pass, in the order asked
    // What the run's growths found a column cannot hold past (by cnStr +
    // '\n' + table + '\n' + column): the size held and why.
    QHash<QString, std::pair<qint64, QString>> growthLimits_;
    // The first row of this pass whose statement ended the connection.
    struct EndedRow {
        QString key;  // dataset + '\n' + row number
        Failure failure;
        qint32 code = 0;
    };
    std::optional<EndedRow> endedThisPass_;
    QSet<QString> endedBefore_;              // such rows of earlier passes of this document
    QHash<QString, Failure> refusedRows_;    // rows of this document refused unsent, by key
    bool grownThisDocument_ = false;   // retryDocument() grew columns for this document
    bool reopenedThisDocument_ = false;  // retryDocument() reopened after a lost connection
    bool lostThisPass_ = false;         // a connection of this pass was found dropped
    bool storeLost_ = false;            // a dropped connection could not be opened again
    QSet<QString> lostStores_;
    QSet<QString> nonTransactional_;    // cnStr + '\n' + table of MySQL tables that keep rows outside transactions
    bool passKeepsRows_ = false;        // this pass wrote such a table          // connection strings whose connection the server dropped
    bool keep_ = false;       // keepBetweenDocuments()
    qint64 rowsRefused_ = 0;  // errors noted as a row the store refused
    qint64 rowsUndone_ = 0;   // rows of transactions that failed to commit
};
