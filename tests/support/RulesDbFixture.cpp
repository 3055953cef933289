/*
 * Creates the rules database when a test begins and offers short-lived connections to it, one per
 * call, so nothing held by a connection carries over to the next.
 */
#include "tests/support/RulesDbFixture.h"

#include "platform/data/OwnServer.h"
#include "platform/data/SqliteFile.h"
#include "shared/rulesdb/RulesDbSetup.h"
#include "shared/rulesdb/modConnectionString.h"

RulesDbFixture::RulesDbFixture() { RulesDbSetup::createRulesDatabase(); }

RulesDbFixture::~RulesDbFixture()
{
    // This body runs before root_ is destroyed, so the catalog's cached handles are closed while
    // the temporary root still exists.
    modConnectionString::resetCacheForTests();
    db::SqliteFile::closeCachedHandles(catalogPath());
}

QString RulesDbFixture::rulesCnStr() { return RulesDbSetup::rulesCnStr(); }

QString RulesDbFixture::catalogPath() const { return db::OwnServer::catalogPath(QStringLiteral("TallowindDB")); }

db::Connection RulesDbFixture::connect() const { return db::Connection(rulesCnStr()); }

void RulesDbFixture::exec(const QString& sql, const std::vector<Variant>& params) const
{
    db::Connection conn = connect();
    conn.executeNonQuery(sql, params);
}

Variant RulesDbFixture::scalar(const QString& sql, const std::vector<Variant>& params) const
{
    db::Connection conn = connect();
    db::Recordset rs = conn.execute(sql, params);
    // Both are true only for a recordset without rows.
    if (rs.bof() && rs.eof())
        return Variant();
    return rs.value(0);
}
