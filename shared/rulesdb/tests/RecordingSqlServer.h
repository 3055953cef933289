// A stand-in for SQL Server connections: while it is installed, every
// connection of kind SqlServer records its statements (with the catalog it
// was opened on) instead of reaching a server, and statements that start
// with a programmed text fail with a programmed native error number.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/data/ConnectionBackend.h"

namespace rulesdb_test {

struct SqlServerLog {
    struct Statement {
        QString catalog;
        QString sql;
    };
    std::vector<Statement> statements;
    QString odbcText;                         // of the last connection opened
    std::map<QString, qint32> failures;       // statement prefix -> native error
};

class RecordingSqlServerBackend : public db::ConnectionBackend {
public:
    RecordingSqlServerBackend(db::StoreInfo info, std::shared_ptr<SqlServerLog> log)
        : ConnectionBackend(std::move(info)), log_(std::move(log))
    {
        log_->odbcText = storeInfo().odbcText;
    }
    db::Dialect dialect() const override { return db::Dialect::SqlServer; }
    db::Recordset execute(const QString& sql, const std::vector<Variant>&, db::CursorMode) override
    {
        record(sql);
        return db::Recordset::fromRows({db::FieldInfo::make(QStringLiteral("x"), db::FieldType::Integer)},
                                       {{Variant(qint32(1))}});
    }
    db::WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>&) override
    {
        record(sql);
        return {};
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    void record(const QString& sql)
    {
        log_->statements.push_back({storeInfo().catalog, sql});
        for (const auto& [prefix, native] : log_->failures) {
            if (sql.startsWith(prefix))
                raiseDriverError(QStringLiteral("refused by the recording server"), native);
        }
        setNativeError(0);
    }

    std::shared_ptr<SqlServerLog> log_;
    bool open_ = true;
};

// Installs the recording backend for its lifetime.
class RecordingSqlServer {
public:
    RecordingSqlServer() : log(std::make_shared<SqlServerLog>())
    {
        auto shared = log;
        previous_ = db::Connection::registerBackend(db::StoreKind::SqlServer, [shared](const db::StoreInfo& info) {
            return std::make_shared<RecordingSqlServerBackend>(info, shared);
        });
    }
    ~RecordingSqlServer() { db::Connection::registerBackend(db::StoreKind::SqlServer, previous_); }
    RecordingSqlServer(const RecordingSqlServer&) = delete;
    RecordingSqlServer& operator=(const RecordingSqlServer&) = delete;

    std::shared_ptr<SqlServerLog> log;

private:
    db::Connection::BackendFactory previous_;
};

}  // namespace rulesdb_test
