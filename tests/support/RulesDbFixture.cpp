#include "tests/support/RulesDbFixture.h"

#include <QFile>
#include <stdexcept>

#include "platform/data/OwnServer.h"
#include "platform/data/ScriptRunner.h"
#include "platform/data/SqliteFile.h"
#include "platform/paths/Paths.h"
#include "platform/registry/IniRegistry.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

QString readScript(const QString& name)
{
    QFile f(paths::resourceRoot() + QStringLiteral("/data/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the script " + name.toStdString());
    return QString::fromUtf8(f.readAll());
}

}  // namespace

RulesDbFixture::RulesDbFixture()
{
    IniRegistry reg;
    reg.createKey(RegistryRoot::LocalMachine, modConnectionString::productKey());
    reg.setValue(RegistryRoot::LocalMachine, modConnectionString::productKey(), modConnectionString::cnStrValueName(),
                 RegistryValue::sz(rulesCnStr()));
    db::OwnServer::create(QStringLiteral("TallowindDB"));
    db::Connection conn(rulesCnStr());
    db::ScriptRunner::run(conn, readScript(QStringLiteral("DBSchema.sql")));
    db::ScriptRunner::run(conn, readScript(QStringLiteral("DBInsert.sql")));
    conn.close();
    modConnectionString::resetCacheForTests();
}

RulesDbFixture::~RulesDbFixture()
{
    modConnectionString::resetCacheForTests();
    db::SqliteFile::closeCachedHandles(catalogPath());
}

QString RulesDbFixture::rulesCnStr()
{
    return QStringLiteral("Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Data Source=(local)\\TallowindStd");
}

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
    if (rs.bof() && rs.eof())
        return Variant();
    return rs.value(0);
}
