// Helpers of the run-statistics tests: statistics objects with given counts,
// the run rows a package run has written before its statistics are saved,
// faults injected as triggers, and a recorder of procedure calls.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/data/ProcedureRegistry.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ValueText.h"

// Reaches the counters a test cannot raise to their limit one by one.
struct MetaEntityCounterAccess {
    static void setExtractCount(MetaEntity& e, qint32 n) { e.extractCount_ = n; }
    static void setTotalErrorCount(MetaEntity& e, qint32 n) { e.totalErrorCount_ = n; }
};

namespace metabase_test {

using testsupport::rowText;
using testsupport::text;

inline const Date kJobStart = Date::fromParts(2024, 5, 6, 7, 8, 9);

// Dataset statistics with the given counts.
inline std::shared_ptr<MetaEntity> entity(const QString& id, qint32 occur, qint32 extract, qint32 errors = 0)
{
    auto e = std::make_shared<MetaEntity>();
    e->setEntityId(id);
    e->setOccurCount(occur);
    for (qint32 i = 0; i < extract; ++i)
        e->IncrementExtractCount();
    for (qint32 i = 0; i < errors; ++i)
        e->IncrementErrorCount();
    return e;
}

// Document statistics whose datasets have the given ExtractionPct values
// (each 0, 50, 75 or 100).
inline std::shared_ptr<MetaDoc> docAt(const QString& docId, std::initializer_list<int> percents)
{
    auto d = std::make_shared<MetaDoc>();
    d->setDocId(docId);
    int n = 0;
    for (int pct : percents)
        d->MetaEntities()->Add(entity(QStringLiteral("e%1").arg(++n), 4, pct * 4 / 100), d);
    return d;
}

// The task-run row and the queued document rows a package run writes before
// its statistics are saved.
inline void insertTaskRun(const RulesDbFixture& db, const QString& taskId, const QString& jobId,
                          const QStringList& docIds)
{
    db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES (?, ?, ?)"),
            {Variant(taskId), Variant(jobId), Variant(kJobStart)});
    for (const QString& docId : docIds)
        db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, "
                               "copy_completion_code, copy_try_count) VALUES (?, ?, ?, ?, ?, 'Queued', 1)"),
                {Variant(docId), Variant(taskId), Variant(jobId), Variant(kJobStart),
                 Variant(QStringLiteral("http://example.test/") + docId)});
}

// A trigger that refuses, with message, every statement of kind ("INSERT" or
// "UPDATE") on table whose new row satisfies condition.
inline void refuse(const RulesDbFixture& db, const QString& kind, const QString& table, const QString& condition,
                   const QString& message)
{
    db.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 WHEN %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                .arg(kind.toLower(), table, condition, message));
}

// Records every call of the named procedures ("name(arg,arg)") and lets it
// run; the original procedures are put back on destruction.
class ProcedureRecorder {
public:
    explicit ProcedureRecorder(const QStringList& names)
    {
        auto& registry = db::ProcedureRegistry::instance();
        for (const QString& name : names) {
            std::optional<db::Procedure> original = registry.find(name);
            if (!original)
                throw std::runtime_error("unknown procedure");
            db::Procedure wrapped = *original;
            wrapped.body = [this, name, body = original->body](db::Connection& conn, const std::vector<Variant>& args,
                                                                db::CursorMode mode) {
                QStringList values;
                for (const Variant& a : args)
                    values << text(a) + QLatin1Char(':') + a.typeName();
                calls << name + QLatin1Char('(') + values.join(QLatin1Char(',')) + QLatin1Char(')');
                return body(conn, args, mode);
            };
            registry.add(std::move(wrapped));
            originals_.push_back(std::move(*original));
        }
    }
    ~ProcedureRecorder()
    {
        for (db::Procedure& p : originals_)
            db::ProcedureRegistry::instance().add(std::move(p));
    }
    ProcedureRecorder(const ProcedureRecorder&) = delete;
    ProcedureRecorder& operator=(const ProcedureRecorder&) = delete;

    QStringList calls;

private:
    std::vector<db::Procedure> originals_;
};

}  // namespace metabase_test
