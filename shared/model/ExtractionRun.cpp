#include "shared/model/ExtractionRun.h"

#include <QStringList>

#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/Tbl.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

const QString kTraceCategory = QStringLiteral("Extract");

}  // namespace

ExtractionRun::ExtractionRun() = default;

ExtractionRun::~ExtractionRun()
{
    keep_ = false;
    try {
        commit();
    } catch (...) {
        // Already counted; nobody is left to tell.
    }
}

void ExtractionRun::startDocument()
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
}

ExtractionRun::OutputStore ExtractionRun::outputStore(const QString& cnStr)
{
    if (!lastStoreKey_.isNull() && cnStr.isSharedWith(lastStoreKey_) && cnStr.constData() == lastStoreKey_.constData()
        && cnStr.size() == lastStoreKey_.size())
        return lastStore_;
    auto it = stores_.constFind(cnStr);
    if (it != stores_.constEnd()) {
        lastStoreKey_ = cnStr;
        lastStore_ = it.value();
        return it.value();
    }
    Tbl::refuseRulesCatalog(cnStr, QStringLiteral("Entity.Extract"));
    OutputStore store{db::StoreResolver::resolve(cnStr).kind, cnStr};
    if (store.kind == db::StoreKind::MySql) {
        QString text = cnStr;
        store.cnStr = modConnectionString::ReformatMySQLCnStr(text, false);
    }
    stores_.insert(cnStr, store);
    lastStoreKey_ = cnStr;
    lastStore_ = store;
    return store;
}

db::Connection& ExtractionRun::connection(const QString& cnStr)
{
    auto it = connections_.find(cnStr);
    if (it == connections_.end()) {
        auto conn = std::make_unique<db::Connection>(cnStr);
        conn->savepoint();
        it = connections_.emplace(cnStr, std::move(conn)).first;
    } else if (it->second->savepointDepth() == 0) {
        // Kept from an earlier document: this one's own transaction.
        it->second->savepoint();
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
    if (it == columns_.end())
        it = columns_.insert(key, conn.columns(table));  // may move the others: the last answer is replaced
    lastColumnsCnStr_ = cnStr;
    lastColumnsTable_ = table;
    lastColumns_ = &*it;
    return *it;
}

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
            takeBackUncommitted(it->first);
            // A failed commit leaves its transaction open: the connection
            // goes (closing undoes it), and a later document opens anew.
            it = connections_.erase(it);
        }
    }
    if (!keep_) {
        connections_.clear();
        columns_.clear();
        lastColumns_ = nullptr;
    }
    uncommitted_.clear();
    if (failed)
        throw first;
}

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

void ExtractionRun::takeBackUncommitted(const QString& cnStr)
{
    const auto it = uncommitted_.find(cnStr);
    if (it == uncommitted_.end())
        return;
    for (const auto& [stats, n] : it->second) {
        if (stats)
            stats->TakeBackRows(n);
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
    if (errorCount_ == 0)
        firstError_ = Failure(number, source, description);
    if (number == model::err::kRowWriteFailed)
        ++rowsRefused_;
    if (errorCount_ < std::numeric_limits<qint32>::max())
        ++errorCount_;
    if (errorCount_ <= kMaxTraceLines)
        DictionaryUtils::Trace(QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" (") + source +
                                   QStringLiteral("): ") + description,
                               kTraceCategory);
}

bool ExtractionRun::noteCut()
{
    if (cutCount_ < std::numeric_limits<qint32>::max())
        ++cutCount_;
    return cutCount_ <= kMaxTraceLines;
}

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

ExtractionRun::FieldNote& ExtractionRun::fieldNote(const QString& dataset, const QString& column)
{
    const QString key = dataset + u'\n' + column;
    const auto it = fieldNoteAt_.constFind(key);
    if (it != fieldNoteAt_.constEnd())
        return fieldNotes_[it.value()];
    fieldNoteAt_.insert(key, fieldNotes_.size());
    fieldNotes_.push_back(FieldNote{dataset, column, QString(), false, 0, {}});
    return fieldNotes_.back();
}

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
        if (note.endTagMissing > qint64(note.rowsNamed.size()))
            which += QStringLiteral(" and %1 more").arg(note.endTagMissing - qint64(note.rowsNamed.size()));
        said << QStringLiteral("Column %1 of %2 is empty in %3: its end tag %4 was not found (%5 %6).")
                    .arg(note.column, note.dataset, rows(note.endTagMissing), note.endTag,
                         note.endTagMissing == 1 ? QStringLiteral("row") : QStringLiteral("rows"), which);
    }
    for (const auto& [dataset, n] : rowsSkipped_)
        said << (n == 1 ? QStringLiteral("1 row of %2 was not written: none of its fields was found.").arg(dataset)
                        : QStringLiteral("%1 rows of %2 were not written: none of their fields was found.")
                              .arg(n)
                              .arg(dataset));
    return said.join(u' ');
}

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
