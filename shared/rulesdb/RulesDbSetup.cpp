/*
 * Builds the rules database in one call. createRulesDatabase() stores the connection string in the
 * registry, creates the catalog, connects to it and runs two scripts read whole from the resource
 * folder. A throw skips the remaining steps and nothing here undoes the finished ones.
 */
#include "shared/rulesdb/RulesDbSetup.h"

#include <QFile>

#include "platform/data/Connection.h"
#include "platform/data/OwnServer.h"
#include "platform/data/ScriptRunner.h"
#include "platform/paths/Paths.h"
#include "platform/registry/IniRegistry.h"
#include "platform/runtime/Failure.h"
#include "shared/rulesdb/modConnectionString.h"

namespace RulesDbSetup {

namespace {

QString readScript(const QString& name)
{
    QFile f(paths::resourceRoot() + QStringLiteral("/data/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(53, QStringLiteral("RulesDbSetup"), QStringLiteral("File not found: ") + f.fileName());
    // The bytes are decoded as UTF-8, so the scripts must be saved in that encoding.
    return QString::fromUtf8(f.readAll());
}

}  // namespace

QString rulesCnStr()
{
    return QStringLiteral("Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Data Source=(local)\\TallowindStd");
}

QString shapeCnStr()
{
    return QStringLiteral("Provider=MSDataShape;Data Provider=SQLOLEDB;Password=tundrawhisk;User ID=tallowind_sys;"
                          "Initial Catalog=TallowindDB;Persist Security Info=True;Data Source=(local)\\TallowindStd");
}

void createRulesDatabase()
{
    IniRegistry reg;
    reg.createKey(RegistryRoot::LocalMachine, modConnectionString::productKey());
    reg.setValue(RegistryRoot::LocalMachine, modConnectionString::productKey(), modConnectionString::cnStrValueName(),
                 RegistryValue::sz(rulesCnStr()));
    // This name must match the Initial Catalog in rulesCnStr(), because the connection below goes
    // by that string.
    db::OwnServer::create(QStringLiteral("TallowindDB"));
    db::Connection conn(rulesCnStr());
    // The schema goes first, as the inserts need its tables.
    db::ScriptRunner::run(conn, readScript(QStringLiteral("DBSchema.sql")));
    db::ScriptRunner::run(conn, readScript(QStringLiteral("DBInsert.sql")));
    conn.close();
    modConnectionString::resetCacheForTests();
}

}  // namespace RulesDbSetup
