/*
 * Prepares the rules database and the options and folders that depend on it. isFirstRun picks the
 * path: doFirstRunConfigTasks builds everything, while startSql only checks that an existing
 * database can be read and has settings. Failures are thrown as exceptions, not returned.
 */
#include "editor/shell/interim/InterimEnvConfig.h"

#include <QDir>
#include <QUrl>

#include "platform/data/Connection.h"
#include "platform/data/OwnServer.h"
#include "platform/paths/Paths.h"
#include "platform/registry/IniRegistry.h"
#include "platform/runtime/Failure.h"
#include "shared/rulesdb/RulesDbSetup.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"

// Both the stored connection string and the database must be present; if either is missing, the
// full set-up runs again.
bool InterimEnvConfig::isFirstRun()
{
    IniRegistry reg;
    const auto stored =
        reg.value(RegistryRoot::LocalMachine, modConnectionString::productKey(), modConnectionString::cnStrValueName());
    return !stored || !db::OwnServer::exists(QStringLiteral("TallowindDB"));
}

bool InterimEnvConfig::doFirstRunConfigTasks()
{
    // Must come first, because the options below are written to this database.
    RulesDbSetup::createRulesDatabase();
    const QString data = paths::dataRoot();
    const QString resources = paths::resourceRoot();
    const QStringList folders = {QStringLiteral("Templates"), QStringLiteral("Temp"), QStringLiteral("Download")};
    for (const QString& f : folders) {
        // mkpath also succeeds for a folder that already exists, so a repeated set-up passes here.
        if (!QDir().mkpath(data + QLatin1Char('/') + f))
            throw Failure(75, QStringLiteral("InterimEnvConfig"), QStringLiteral("Cannot create the folder ") + data + QLatin1Char('/') + f);
    }
    Settings settings;
    const auto str = Settings::DataType::Str;
    settings.PutOption(QStringLiteral("TemplatePath"), Variant(data + QStringLiteral("/Templates/")), str);
    settings.PutOption(QStringLiteral("StringFileCreatePath"), Variant(data + QStringLiteral("/Temp/")), str);
    settings.PutOption(QStringLiteral("DefaultDownloadPath"), Variant(data + QStringLiteral("/Download/")), str);
    settings.PutOption(QStringLiteral("HelpFilePath"), Variant(resources + QStringLiteral("/help/index.html")), str);
    settings.PutOption(QStringLiteral("ShapeCnStr"), Variant(RulesDbSetup::shapeCnStr()), str);
    // A fresh editor opens on the page that explains the first steps.
    const Variant home = settings.GetOption(QStringLiteral("InternetDefaultHomePage"));
    // Only an empty or blank home page is replaced; one already chosen survives a repeated set-up.
    if (home.isEmpty() || home.toString() == QLatin1String("about:blank"))
        settings.PutOption(QStringLiteral("InternetDefaultHomePage"),
                           Variant(QUrl::fromLocalFile(resources + QStringLiteral("/help/start.html")).toString()), str);
    return true;
}

// An empty cnStr means the stored connection string.
void InterimEnvConfig::startSql(const QString& cnStr)
{
    const QString use = cnStr.isEmpty() ? modConnectionString::GetCnStr() : cnStr;
    db::Connection conn(use);
    db::Recordset rs = conn.execute(QStringLiteral("SELECT COUNT(*) FROM settings"), {});
    // COUNT gives a row even for an empty table, so the value 0 has to be tested as well as eof.
    if (rs.eof() || rs.value(0).toInt32() == 0)
        throw Failure(3704, QStringLiteral("InterimEnvConfig.startSql"),
                      QStringLiteral("The rules database holds no settings."));
}
