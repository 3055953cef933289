/*
 * Holds what a document's extraction shares across its rows: one connection per output store with
 * an open transaction, the table columns already read, and the tallies of errors, cuts and missing
 * fields. startDocument() opens a document; connection() and columns() then serve the rows, while
 * the note methods record what went wrong. At the end of a pass retryDocument() decides whether to
 * undo the rows and go through the document again, after reopening a lost connection or growing a
 * column. commit() stores what is left and discard() throws it away. Connections, column lists and
 * growth limits can outlive a document, whereas the tallies last one pass.
 */
#include "shared/model/ExtractionRun.h"

#include <QStringList>
#include <algorithm>

#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/Tbl.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

const QString kTraceCategory = QStringLiteral("Extract");
constexpr qint32 kPacketTooLarge = 1153;  // ER_NET_PACKET_TOO_LARGE: the statement's own size

}  // namespace

ExtractionRun::ExtractionRun() = default;

// Destroying a run commits what is still pending; only an earlier discard() prevents that. With
// keep_ off, commit() also lets go of the connections.
ExtractionRun::~ExtractionRun()
{
    keep_ = false;
    try {
        commit();
    } catch (...) {
        // Already counted; nobody is left to tell.
    }
}

// Clears what must survive the passes of one document, such as the refused rows and the one growth
// allowed, besides the tallies of a pass. The stores lost earlier and the growth limits stay,
// since they describe the stores and not the document.
void ExtractionRun::startDocument()
{
    resetTallies();
    grownThisDocument_ = false;
    reopenedThisDocument_ = false;
    storeLost_ = false;
    endedBefore_.clear();
    refusedRows_.clear();
}

// Runs at the start of a document and again before each repeated pass, so the tallies describe
// only the last pass. Whatever has to be remembered from one pass to the next must not be cleared
// here.
void ExtractionRun::resetTallies()
{
    errorCount_ = 0;
    cutCount_ = 0;
    firstError_ = Failure();
    uncommitted_.clear();
    rowsRefused_ = 0;
    rowsUndone_ = 0;
    // What rows lacked is said of each document: a kept run starts afresh.
    fieldNotes_.clear();
    fieldNoteAt_.clear();
    rowsBegun_.clear();
    rowsSkipped_.clear();
    cutNotes_.clear();
    cutNoteAt_.clear();
    growthsWanted_.clear();
    endedThisPass_.reset();
    lostThisPass_ = false;
    passKeepsRows_ = false;
    lastColumns_ = nullptr;
}

ExtractionRun::OutputStore ExtractionRun::outputStore(const QString& cnStr)
{
    // Compares the buffer and its length, not the characters, as this is asked again and again
    // with the same string. The copy in lastStoreKey_ keeps that buffer alive, so its address
    // cannot come to belong to another text. An equal text in another buffer is found in stores_
    // below.
    if (!lastStoreKey_.isNull() && cnStr.isSharedWith(lastStoreKey_) && cnStr.constData() == lastStoreKey_.constData()
        && cnStr.size() == lastStoreKey_.size())
        return lastStore_;
    auto it = stores_.constFind(cnStr);
    if (it != stores_.constEnd()) {
        lastStoreKey_ = cnStr;
        lastStore_ = it.value();
        return it.value();
    }
    // Comes before the string is cached: if this raises, nothing is stored and the next call
    // checks again.
    Tbl::refuseRulesCatalog(cnStr, QStringLiteral("Entity.Extract"));
    OutputStore store{db::StoreResolver::resolve(cnStr).kind, cnStr};
    if (store.kind == db::StoreKind::MySql) {
        QString text = cnStr;
        store.cnStr = modConnectionString::ReformatMySQLCnStr(text, false);
    }
    // The key stays the string as given, while the answer for MySQL carries the reformatted one,
    // so the two texts may differ.
    stores_.insert(cnStr, store);
    lastStoreKey_ = cnStr;
    lastStore_ = store;
    return store;
}

// Gives a connection with at least one savepoint open, so its rows can be undone until commit().
// One already in a transaction is returned as it is, one kept at depth 0 starts a new transaction,
// and a missing one is opened. The reference lasts until commit(), discard() or a retry drops the
// connection.
db::Connection& ExtractionRun::connection(const QString& cnStr)
{
    auto it = connections_.find(cnStr);
    if (it != connections_.end() && it->second->savepointDepth() == 0) {
        // Kept from an earlier document: this one's own transaction. Its
        // start is the connection's first statement since then, so a
        // connection the server dropped meanwhile fails it and is opened
        // again before the document writes anything.
        try {
            it->second->savepoint();
            return *it->second;
        } catch (const Failure&) {
            // A failure on a connection that is still open is not a lost server, so it goes to the
            // caller. Only a closed one is replaced.
            if (it->second->isOpen())
                throw;
            lostStores_.insert(cnStr);
            connections_.erase(it);
            it = connections_.end();
        }
    }
    if (it == connections_.end()) {
        // Enters connections_ only once its savepoint stands; a failure before that closes it and
        // leaves no entry without a transaction.
        std::unique_ptr<db::Connection> conn;
        try {
            conn = std::make_unique<db::Connection>(cnStr);
            conn->savepoint();
        } catch (const Failure&) {
            // A store this run reached before and lost: the document fails
            // for the store's absence.
            if (lostStores_.contains(cnStr)) {
                // No closed connection remains in connections_ for retryDocument() to find, so
                // lostThisPass_ tells it of the loss. That flag is reset with each pass, while
                // storeLost_ stands until the next document.
                storeLost_ = true;
                lostThisPass_ = true;
            }
            throw;
        }
        it = connections_.emplace(cnStr, std::move(conn)).first;
    }
    return *it->second;
}

const std::vector<db::ColumnInfo>& ExtractionRun::columns(db::Connection& conn, const QString& cnStr,
                                                          const QString& table)
{
    if (lastColumns_ && cnStr == lastColumnsCnStr_ && table == lastColumnsTable_)
        return *lastColumns_;
    const QString key = cnStr + u'\n' + table;
    auto it = columns_.find(key);
    if (it == columns_.end()) {
        it = columns_.insert(key, conn.columns(table));  // may move the others: the last answer is replaced
        // A table whose rows are kept outside transactions (MyISAM, Aria,
        // MEMORY...) cannot have a document's rows undone for a retry.
        if (conn.dialect() == db::Dialect::MySql) {
            db::Recordset engine = conn.execute(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE "
                                                               "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
                                                {Variant(table)});
            // Stays empty when the query finds no such table, which then counts as one that keeps
            // its rows: no second pass is made, rather than risking rows written twice.
            QString name;
            if (engine.recordCount() > 0) {
                engine.moveFirst();
                name = engine.value(qint32(0)).toString();
            }
            if (name.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("RocksDB"), Qt::CaseInsensitive) != 0)
                nonTransactional_.insert(key);
            else
                nonTransactional_.remove(key);
        }
    }
    // The first row of each pass reads here (resetTallies forgets the last
    // answer), so the tables a pass writes are known.
    if (nonTransactional_.contains(key))
        passKeepsRows_ = true;
    lastColumnsCnStr_ = cnStr;
    lastColumnsTable_ = table;
    lastColumns_ = &*it;
    return *it;
}

// Commits each store on its own: a failure in one does not keep the others from being stored. The
// first failure is raised only at the end, when the growths and the cleaning up are done.
void ExtractionRun::commit()
{
    Failure first;
    bool failed = false;
    for (auto it = connections_.begin(); it != connections_.end();) {
        try {
            while (it->second->savepointDepth() > 0)
                it->second->release();
            ++it;
        } catch (const Failure& f) {
            noteError(f);
            if (!failed)
                first = f;
            failed = true;
            // Must come before the erase, which destroys the key passed here.
            takeBackUncommitted(it->first);
            // A failed commit leaves its transaction open: the connection
            // goes (closing undoes it), and a later document opens anew.
            it = connections_.erase(it);
        }
    }
    // Growths this document's rows could not wait for (a table that keeps
    // its rows outside transactions): made now, for the documents after it.
    if (!growthsWanted_.empty() && !grownThisDocument_) {
        // The savepoints are released by now, so a change of a table's definition cannot commit
        // half a document.
        grownThisDocument_ = true;
        growWanted();
    }
    if (!keep_) {
        connections_.clear();
        columns_.clear();
        lastColumns_ = nullptr;
    }
    // The rows of the remaining stores are final now; left here, their counts could be taken back
    // by a later failure.
    uncommitted_.clear();
    if (failed)
        throw first;
}

// Rolls back and drops the connections whatever keep_ says, and takes the rows back from the
// statistics. After it, a commit() finds nothing to store.
void ExtractionRun::discard()
{
    for (auto& [cnStr, conn] : connections_) {
        // One attempt per savepoint: a failed rollback may leave it open.
        for (int left = conn->savepointDepth(); left > 0 && conn->savepointDepth() > 0; --left) {
            try {
                conn->rollbackTo();
            } catch (...) {
                break;
            }
        }
    }
    // The rows of the dropped transactions were never stored.
    while (!uncommitted_.empty())
        takeBackUncommitted(uncommitted_.begin()->first);
    connections_.clear();
    columns_.clear();
    lastColumns_ = nullptr;
}

// Rolls back for another pass. Unlike discard(), it keeps each connection that came back to depth
// 0, on which connection() then starts a new transaction.
void ExtractionRun::undoPass()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        db::Connection& conn = *it->second;
        // A dropped connection's transaction went with it.
        for (int left = conn.isOpen() ? conn.savepointDepth() : 0; left > 0 && conn.savepointDepth() > 0; --left) {
            try {
                conn.rollbackTo();
            } catch (...) {
                break;
            }
        }
        // A connection that is closed or still holds a savepoint cannot start clean, so it goes
        // and the next pass opens another.
        if (!conn.isOpen() || conn.savepointDepth() > 0)
            it = connections_.erase(it);
        else
            ++it;
    }
    uncommitted_.clear();
}

// None leaves the pass as it is, for the caller to commit or discard. The other answers mean that
// the rows are undone, the tallies reset and the document is to be run again. A lost connection is
// dealt with before wanted growths.
ExtractionRun::Retry ExtractionRun::retryDocument()
{
    bool lost = lostThisPass_;
    for (const auto& [cnStr, conn] : connections_) {
        if (!conn->isOpen()) {
            lost = true;
            lostStores_.insert(cnStr);
        }
    }
    // Rows a table kept outside a transaction would be written twice.
    if (passKeepsRows_)
        return Retry::None;
    if (lost) {
        // The row that ended the connection is refused from now on when the
        // server said it was its size, or when it ended it in the last pass
        // too; each such row earns the document one more pass.
        bool learnt = false;
        // Example: row 7 ends the connection with a code other than 1153. After pass 1 its key
        // goes to endedBefore_ and the document is retried; if row 7 does it again in pass 2, it
        // joins refusedRows_ and earns a third pass. With code 1153 it is refused after pass 1
        // already.
        if (endedThisPass_) {
            const EndedRow& ended = *endedThisPass_;
            if ((ended.code == kPacketTooLarge || endedBefore_.contains(ended.key)) &&
                !refusedRows_.contains(ended.key)) {
                refusedRows_.insert(ended.key, ended.failure);
                learnt = true;
            }
            // Inserted after the test above; put before it, every row would seem to have ended an
            // earlier pass too.
            endedBefore_.insert(ended.key);
        }
        // One loss earns one retry by itself, and further ones need a newly refused row. This is
        // what ends the retries when the server keeps going away.
        if (reopenedThisDocument_ && !learnt)
            return Retry::None;
        reopenedThisDocument_ = true;
        undoPass();
        // Also forgets the growths wanted so far; grownThisDocument_ is untouched, so the next
        // pass can ask for them again.
        resetTallies();
        return Retry::AfterLostConnection;
    }
    if (growthsWanted_.empty() || grownThisDocument_)
        return Retry::None;
    grownThisDocument_ = true;
    // The order matters: the rows are undone first, since changing a table would commit them, and
    // the tallies are reset last, since that empties growthsWanted_.
    undoPass();
    growWanted();
    resetTallies();
    return Retry::AfterGrowth;
}

// Tries each wanted growth once and records how far the column got. A failure is kept as a limit
// and traced, not raised, so the other columns still get their turn.
void ExtractionRun::growWanted()
{
    std::vector<Growth> wanted = std::move(growthsWanted_);
    growthsWanted_.clear();
    // The smallest needs first: a column grown as far as the row allows
    // leaves no room for the others of the table.
    std::stable_sort(wanted.begin(), wanted.end(), [](const Growth& a, const Growth& b) { return a.needs < b.needs; });
    for (const Growth& g : wanted) {
        const QString key = g.cnStr + u'\n' + g.table + u'\n' + g.column;
        try {
            // Outside any transaction: the server commits around a change
            // of a table's definition.
            auto it = connections_.find(g.cnStr);
            // Used when the run holds no connection to the store, for instance after undoPass()
            // dropped it. It closes after this growth and never enters connections_.
            std::unique_ptr<db::Connection> own;
            db::Connection& conn = it != connections_.end() ? *it->second : *(own = std::make_unique<db::Connection>(g.cnStr));
            const Tbl::Growth grown = Tbl::growMySqlColumn(conn, g.cnStr, g.table, g.column, g.needs, g.cap);
            if (grown.limit.isEmpty())
                growthLimits_.remove(key);
            else
                growthLimits_.insert(key, {grown.holds, grown.limit});
        } catch (const Failure& f) {
            const QString why = f.description().section(u'\n', 0, 0).trimmed();
            // A limit of 0 makes wantsGrowth() turn down any positive need from now on, in later
            // documents too, so a failing change is not tried again for each one.
            growthLimits_.insert(key, {0, QStringLiteral("the column could not be grown (%1)").arg(why)});
            DictionaryUtils::Trace(QStringLiteral("The column %1 of the table %2 could not be grown: %3")
                                       .arg(g.column, g.table, why),
                                   kTraceCategory);
        }
        // Done after a failure as well, so the next columns() call reads the table afresh.
        columns_.remove(g.cnStr + u'\n' + g.table);
    }
    // It may point at an entry just removed.
    lastColumns_ = nullptr;
}

// Keeps only the first such row of a pass. The key is the dataset and the row number, which
// knownRowRefusal() builds in the same way.
void ExtractionRun::noteRowEndedConnection(const QString& dataset, qint64 row, const Failure& failure, qint32 code)
{
    if (!endedThisPass_)
        endedThisPass_ = EndedRow{dataset + u'\n' + QString::number(row), failure, code};
}

// The pointer leads into refusedRows_, so it holds only until retryDocument() adds a row or
// startDocument() clears them. Null means the row has not been refused.
const Failure* ExtractionRun::knownRowRefusal(const QString& dataset, qint64 row) const
{
    if (refusedRows_.isEmpty())
        return nullptr;
    const auto it = refusedRows_.constFind(dataset + u'\n' + QString::number(row));
    return it == refusedRows_.constEnd() ? nullptr : &it.value();
}

// True means that the column can be grown and the document run again, so the value need not be
// cut. False means there is no such second pass for this value, though the growth may still be
// noted for commit().
bool ExtractionRun::wantsGrowth(const QString& cnStr, const QString& table, const QString& column, qint64 needs,
                                qint32 cap)
{
    if (grownThisDocument_)
        return false;
    const QString key = cnStr + u'\n' + table + u'\n' + column;
    // The limit itself still passes: with a limit of 4000, a need of 4000 goes on and 4001 is
    // turned down.
    if (const auto limit = growthLimits_.constFind(key); limit != growthLimits_.constEnd() && needs > limit->first)
        return false;  // tried already: the column holds no more
    // A table that keeps its rows outside transactions has the column grown
    // after this document's rows are in (commit): this document's value is cut.
    const bool later = nonTransactional_.contains(cnStr + u'\n' + table);
    for (Growth& g : growthsWanted_) {
        if (g.cnStr == cnStr && g.table == table && g.column == column) {
            // One request per column, with the largest need: 300 and then 500 ask once for 500.
            // The cap stays that of the first request.
            g.needs = std::max(g.needs, needs);
            return !later;
        }
    }
    growthsWanted_.push_back({cnStr, table, column, needs, cap});
    return !later;
}

// Says why a column stays as it is, or gives an empty string when no reason is known. A limit met
// by an actual attempt goes before the general one of the table.
QString ExtractionRun::growthLimit(const QString& cnStr, const QString& table, const QString& column) const
{
    const auto it = growthLimits_.constFind(cnStr + u'\n' + table + u'\n' + column);
    if (it != growthLimits_.constEnd())
        return it->second;
    if (nonTransactional_.contains(cnStr + u'\n' + table))
        return QStringLiteral("the table keeps rows outside transactions, so the column grows only after the "
                              "document");
    return QString();
}

// Counts rows by store and by statistics object, so that a failed commit takes back just the rows
// that store lost.
void ExtractionRun::noteRowWritten(const QString& cnStr, const std::shared_ptr<MetaEntity>& stats)
{
    auto& rows = uncommitted_[cnStr];
    for (auto& [counted, n] : rows) {
        if (counted == stats) {
            ++n;
            return;
        }
    }
    rows.emplace_back(stats, 1);
}

// Does nothing for a store without pending rows. discard() and commit() may pass a key by
// reference, in discard()'s case that of the very entry erased, so the erase comes last and cnStr
// is not read after it.
void ExtractionRun::takeBackUncommitted(const QString& cnStr)
{
    const auto it = uncommitted_.find(cnStr);
    if (it == uncommitted_.end())
        return;
    for (const auto& [stats, n] : it->second) {
        if (stats)
            stats->TakeBackRows(n);
        // Rows without a statistics object count here too.
        rowsUndone_ += n;
    }
    uncommitted_.erase(it);
}

void ExtractionRun::noteError(const Failure& failure)
{
    noteError(failure.number(), failure.source(), failure.description());
}

void ExtractionRun::noteError(qint32 number, const QString& source, const QString& description)
{
    // Tested before the count goes up, so that the first error is the one kept.
    if (errorCount_ == 0)
        firstError_ = Failure(number, source, description);
    if (number == model::err::kRowWriteFailed)
        ++rowsRefused_;
    if (errorCount_ < std::numeric_limits<qint32>::max())
        ++errorCount_;
    // The count already includes this error, so exactly the first kMaxTraceLines errors get a
    // line; traceTotal() gives the total.
    if (errorCount_ <= kMaxTraceLines)
        DictionaryUtils::Trace(QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" (") + source +
                                   QStringLiteral("): ") + description,
                               kTraceCategory);
}

// Gathers cuts by dataset and column; the unit and the reason are those of the column's first cut.
// The answer is true for the first kMaxTraceLines cuts of the pass, over all columns together, and
// false after that.
bool ExtractionRun::noteCut(const QString& dataset, const QString& column, qint64 kept, const QString& unit,
                            const QString& why)
{
    if (cutCount_ < std::numeric_limits<qint32>::max())
        ++cutCount_;
    const QString key = dataset + u'\n' + column;
    auto it = cutNoteAt_.constFind(key);
    if (it == cutNoteAt_.constEnd()) {
        // Holds a position and not a pointer, because cutNotes_ may move its elements as it grows.
        // The new note starts at 0 and is counted below like the later ones.
        it = cutNoteAt_.insert(key, cutNotes_.size());
        cutNotes_.push_back(CutNote{dataset, column, unit, why, kept, 0});
    }
    CutNote& note = cutNotes_[it.value()];
    ++note.count;
    // The size kept is the column's: the longest any cut kept.
    note.kept = std::max(note.kept, kept);
    return cutCount_ <= kMaxTraceLines;
}

QString ExtractionRun::cutFindings() const
{
    QStringList said;
    // Each arg() call fills the lowest numbers still open, so the calls must keep the order of the
    // placeholders.
    for (const CutNote& note : cutNotes_)
        said << (note.count == 1 ? QStringLiteral("1 value of column %1 of %2 was cut to %3 %4: %5.")
                                       .arg(note.column, note.dataset)
                                       .arg(note.kept)
                                       .arg(note.unit, note.why)
                                 : QStringLiteral("%1 values of column %2 of %3 were cut to %4 %5: %6.")
                                       .arg(note.count)
                                       .arg(note.column, note.dataset)
                                       .arg(note.kept)
                                       .arg(note.unit, note.why));
    return said.join(u' ');
}

// Numbers the rows of a dataset from 1 in each pass, skipped ones included if they were begun. The
// refusal of a row relies on this: the same row must get the same number in the next pass.
qint64 ExtractionRun::beginRow(const QString& dataset)
{
    return ++rowsBegun_[dataset];
}

void ExtractionRun::noteRowSkipped(const QString& dataset)
{
    for (auto& [name, n] : rowsSkipped_) {
        if (name == dataset) {
            ++n;
            return;
        }
    }
    rowsSkipped_.emplace_back(dataset, 1);
}

// Finds or makes the note of a column. The reference is good only until another note is added,
// which may move them all.
ExtractionRun::FieldNote& ExtractionRun::fieldNote(const QString& dataset, const QString& column)
{
    const QString key = dataset + u'\n' + column;
    const auto it = fieldNoteAt_.constFind(key);
    if (it != fieldNoteAt_.constEnd())
        return fieldNotes_[it.value()];
    // The size before the push is the position the new note will have.
    fieldNoteAt_.insert(key, fieldNotes_.size());
    fieldNotes_.push_back(FieldNote{dataset, column, QString(), false, 0, {}});
    return fieldNotes_.back();
}

// Counts every such row but keeps the numbers of only the first kRowsNamed. The end tag shown is
// the one last reported.
void ExtractionRun::noteEndTagMissing(const QString& dataset, const QString& column, const QString& endTag, qint64 row)
{
    FieldNote& note = fieldNote(dataset, column);
    note.endTag = endTag;
    ++note.endTagMissing;
    if (note.rowsNamed.size() < size_t(kRowsNamed))
        note.rowsNamed.push_back(row);
}

void ExtractionRun::noteUntagged(const QString& dataset, const QString& column)
{
    fieldNote(dataset, column).untagged = true;
}

// Puts the pass into sentences: columns without a start tag, missing end tags, rows skipped, then
// cuts. Empty when there is nothing to say.
QString ExtractionRun::findings() const
{
    const auto rows = [](qint64 n) {
        return n == 1 ? QStringLiteral("1 row") : QString::number(n) + QStringLiteral(" rows");
    };
    QStringList said;
    for (const FieldNote& note : fieldNotes_)
        if (note.untagged)
            said << QStringLiteral("Column %1 of %2 is empty: no start tag was found; set one on Tags (Manual).")
                        .arg(note.column, note.dataset);
    for (const FieldNote& note : fieldNotes_) {
        if (note.endTagMissing == 0)
            continue;
        QStringList numbers;
        for (const qint64 row : note.rowsNamed)
            numbers << QString::number(row);
        QString which = numbers.join(QStringLiteral(", "));
        // With five rows counted and three named, the list reads like "1, 2, 3 and 2 more".
        if (note.endTagMissing > qint64(note.rowsNamed.size()))
            which += QStringLiteral(" and %1 more").arg(note.endTagMissing - qint64(note.rowsNamed.size()));
        // All five texts go in with one call, so a percent sign and digit inside an end tag is not
        // taken for a placeholder.
        said << QStringLiteral("Column %1 of %2 is empty in %3: its end tag %4 was not found (%5 %6).")
                    .arg(note.column, note.dataset, rows(note.endTagMissing), note.endTag,
                         note.endTagMissing == 1 ? QStringLiteral("row") : QStringLiteral("rows"), which);
    }
    for (const auto& [dataset, n] : rowsSkipped_)
        said << (n == 1 ? QStringLiteral("1 row of %2 was not written: none of its fields was found.").arg(dataset)
                        : QStringLiteral("%1 rows of %2 were not written: none of their fields was found.")
                              .arg(n)
                              .arg(dataset));
    if (const QString cuts = cutFindings(); !cuts.isEmpty())
        said << cuts;
    return said.join(u' ');
}

// Reads the tallies, so it has to run before they are reset. The total of cuts is given only when
// there were more than noteCut() allowed lines for, the total of errors whenever there was one.
void ExtractionRun::traceTotal() const
{
    if (const QString said = findings(); !said.isEmpty())
        DictionaryUtils::Trace(said, kTraceCategory);
    if (cutCount_ > kMaxTraceLines)
        DictionaryUtils::Trace(QStringLiteral("Values cut to fit their columns during the extraction: ") +
                                   QString::number(cutCount_),
                               kTraceCategory);
    if (errorCount_ > 0)
        DictionaryUtils::Trace(QStringLiteral("Errors ignored during the extraction: ") + QString::number(errorCount_),
                               kTraceCategory);
}
