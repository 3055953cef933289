/*
 * Builds the package that stages a datapage workbook, and supplies the staging tasks that Import
 * reuses. One script creates the import_ tables, then one pump per worksheet fills its table.
 * Steps and tasks are matched by text derived from the sheet name, so the wording in copyStepName,
 * build and addStagingTasks must change together.
 */
#include "impexp/ImportStage.h"

#include "impexp/SqlTexts.h"

using namespace transform;

QString ImportStage::copyStepName(const QString& sheet)
{
    // A single arg() fills both places: sheet x gives "Copy Data from x$ to [dbo].[import_x]
    // Step".
    return QStringLiteral("Copy Data from %1$ to [dbo].[import_%1] Step").arg(sheet);
}

// Adds tasks only; the caller has to add the matching steps, and to register the workbook as
// connection 1 and the rules database as 2.
void ImportStage::addStagingTasks(Package& pkg, bool importPackage)
{
    const int rulesId = 2;
    for (const auto& s : SqlTexts::sheets()) {
        DataPumpTask pump;
        pump.name = pump.description = QStringLiteral("Copy Data from %1$ to [dbo].[import_%1] Task").arg(s.name);
        pump.sourceConnectionId = 1;
        // The same flag goes to the query and to the staging script below, which keeps the
        // selected columns and the created tables in the same variant.
        pump.sourceSql = SqlTexts::stagingQuery(s.name, importPackage);
        pump.destinationConnectionId = rulesId;
        pump.destinationObject = QStringLiteral("[dbo].[import_%1]").arg(s.name);
        Transformation x{QStringLiteral("DirectCopyXform"), QStringLiteral("DTS.DataPumpTransformCopy"), {}, {}};
        // Ordinals start at 1 and advance for both lists together, so the nth worksheet column
        // lands in the nth staging column.
        int ordinal = 1;
        for (const auto& c : s.columns) {
            x.source.push_back(SqlTexts::worksheetSource(c, ordinal));
            x.destination.push_back(SqlTexts::rulesColumn(c, ordinal));
            ++ordinal;
        }
        pump.transformations.push_back(std::move(x));
        pkg.addTask(std::move(pump));
    }
    pkg.addTask(ExecSqlTask{QStringLiteral("DTSTask_DTSExecuteSQLTask_1"), QStringLiteral("Create staging import tables"),
                            SqlTexts::stagingScript(importPackage), rulesId});
}

std::unique_ptr<Package> ImportStage::build(const QString& sFilename, const PackageConnections::Login& login)
{
    auto pkg = std::make_unique<Package>();
    pkg->name = QStringLiteral("ImportStage");
    pkg->description = QStringLiteral("Import Datapage from file to RulesDB");
    pkg->addConnection(PackageConnections::workbook(1, sFilename));
    pkg->addConnection(PackageConnections::rules(2, login, QStringLiteral("DTS Designer")));
    for (const auto& s : SqlTexts::sheets()) {
        const QString step = copyStepName(s.name);
        pkg->addStep({step, QString(step).replace(QLatin1String(" Step"), QLatin1String(" Task")),
                      QString(step).replace(QLatin1String(" Step"), QLatin1String(" Task")), {}});
    }
    pkg->addStep({QStringLiteral("DTSStep_DTSExecuteSQLTask_1"), QStringLiteral("Create staging import tables"),
                  QStringLiteral("DTSTask_DTSExecuteSQLTask_1"), {}});
    // The copies depend on the script alone and not on one another, so one failed sheet does not
    // hold back the rest.
    for (const auto& s : SqlTexts::sheets())
        pkg->step(copyStepName(s.name)).constraints.push_back({QStringLiteral("DTSStep_DTSExecuteSQLTask_1"), Basis::OnSuccess});
    addStagingTasks(*pkg, false);
    return pkg;
}

bool ImportStage::Import(const QString& sFilename, const QString& sUser, const QString& sPassword,
                         const QString& sInitialCatalog, const QString& sDataSource)
{
    std::unique_ptr<Package> pkg = build(sFilename, {sUser, sPassword, sInitialCatalog, sDataSource});
    // failOnError is not set here, so a failed step does not raise as it does in Import::run.
    pkg->execute();
    pkg->uninitialize();
    return false;
}
