#include "shared/model/ExtractionRun.h"

#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "shared/model/Tbl.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {

const QString kTraceCategory = QStringLiteral("Extract");

}  // namespace

ExtractionRun::ExtractionRun() = default;

ExtractionRun::~ExtractionRun()
{
    try {
        commit();
    } catch (...) {
        // Already counted; nobody is left to tell.
    }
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
    for (auto& [cnStr, conn] : connections_) {
        try {
            while (conn->savepointDepth() > 0)
                conn->release();
        } catch (const Failure& f) {
            noteError(f);
            if (!failed)
                first = f;
            failed = true;
        }
    }
    connections_.clear();
    columns_.clear();
    if (failed)
        throw first;
}

void ExtractionRun::noteError(const Failure& failure)
{
    noteError(failure.number(), failure.source(), failure.description());
}

void ExtractionRun::noteError(qint32 number, const QString& source, const QString& description)
{
    if (errorCount_ == 0)
        firstError_ = Failure(number, source, description);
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

void ExtractionRun::traceTotal() const
{
    if (cutCount_ > kMaxTraceLines)
        DictionaryUtils::Trace(QStringLiteral("Values cut to fit their columns during the extraction: ") +
                                   QString::number(cutCount_),
                               kTraceCategory);
    if (errorCount_ > 0)
        DictionaryUtils::Trace(QStringLiteral("Errors ignored during the extraction: ") + QString::number(errorCount_),
                               kTraceCategory);
}
