/*
 * Builds and runs the package that replaces a datapage's rows with those of a workbook. The
 * staging script comes first, then one copy per worksheet, the delete, seven pumps in a chain and
 * last the drop of the staging tables. The staging tasks come from ImportStage::addStagingTasks,
 * but their steps are added here, so both sides must form the same names. The constraints are all
 * OnSuccess, so a step runs only if what it depends on went through.
 */
#include "impexp/Import.h"

#include "impexp/ImportStage.h"
#include "impexp/SqlTexts.h"

using namespace transform;

std::unique_ptr<Package> Import::build(const QString& sFilename, const PackageConnections::Login& login)
{
    auto pkg = std::make_unique<Package>();
    pkg->name = QStringLiteral("Import_1");
    pkg->description = QStringLiteral("Import Datapage from file to RulesDB");
    pkg->addConnection(PackageConnections::workbook(1, sFilename));
    pkg->addConnection(PackageConnections::rules(2, login, QStringLiteral("DTS Designer")));
    // The pumps read the staging tables through connection 2 and write through this one, so each
    // side has a connection of its own.
    pkg->addConnection(PackageConnections::rules(3, login, QStringLiteral("DTS Designer")));

    QStringList copies;
    for (const auto& s : SqlTexts::sheets()) {
        const QString step = ImportStage::copyStepName(s.name);
        // For a sheet x, "Copy Data from x$ to [dbo].[import_x] Step" ends in " Task" instead,
        // which must equal the name addStagingTasks gives the task.
        const QString task = QString(step).replace(QLatin1String(" Step"), QLatin1String(" Task"));
        pkg->addStep({step, task, task, {}});
        copies << step;
    }
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_1", "Create staging import tables", "DTSTask_DTSExecuteSQLTask_1", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_3", "Delete existing information ", "DTSTask_DTSExecuteSQLTask_3", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_2", "Remove staging tables", "DTSTask_DTSExecuteSQLTask_2", {}});
    // Entry n - 1 describes pump n, so this order has to agree with SqlTexts::importOrder().
    static const QStringList descriptions{"Import Datapages", "Import Entities", "Import Attributes", "Import Ent_Custom_Cols",
                                          "Import UI_Datapages", "Import UI_Attributes", "Import UI_Entities"};
    for (int n = 1; n <= 7; ++n)
        pkg->addStep({QStringLiteral("DTSStep_DTSDataPumpTask_%1").arg(n), descriptions[n - 1],
                      QStringLiteral("DTSTask_DTSDataPumpTask_%1").arg(n), {}});

    for (const QString& c : copies)
        pkg->step(c).constraints.push_back({"DTSStep_DTSExecuteSQLTask_1", Basis::OnSuccess});
    // The delete waits for every worksheet copy, so existing rows are untouched while any sheet
    // has yet to be staged.
    for (qsizetype i = copies.size() - 1; i >= 0; --i)
        pkg->step("DTSStep_DTSExecuteSQLTask_3").constraints.push_back({copies[i], Basis::OnSuccess});
    pkg->step("DTSStep_DTSExecuteSQLTask_2").constraints.push_back({"DTSStep_DTSDataPumpTask_7", Basis::OnSuccess});
    pkg->step("DTSStep_DTSDataPumpTask_1").constraints.push_back({"DTSStep_DTSExecuteSQLTask_3", Basis::OnSuccess});
    for (int n = 2; n <= 7; ++n)
        pkg->step(QStringLiteral("DTSStep_DTSDataPumpTask_%1").arg(n))
            .constraints.push_back({QStringLiteral("DTSStep_DTSDataPumpTask_%1").arg(n - 1), Basis::OnSuccess});

    // True selects the import variant of both the staging script and the worksheet queries.
    ImportStage::addStagingTasks(*pkg, true);
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_3", "Delete existing information ", SqlTexts::deleteScript(), 2});
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_2", "Remove staging tables", SqlTexts::dropScript(), 2});
    for (int n = 1; n <= 7; ++n) {
        const QString t = SqlTexts::importOrder()[n - 1];
        DataPumpTask pump;
        pump.name = QStringLiteral("DTSTask_DTSDataPumpTask_%1").arg(n);
        pump.description = descriptions[n - 1];
        pump.sourceConnectionId = 2;
        pump.sourceObject = QStringLiteral("[dbo].[import_%1]").arg(t);
        pump.destinationConnectionId = 3;
        pump.destinationObject = QStringLiteral("[dbo].[%1]").arg(t);
        const std::vector<ColumnDef> cols = SqlTexts::importColumns(t);
        // The same list serves as source and destination, so each staged column goes to the rules
        // column of the same name.
        pump.transformations.push_back({QStringLiteral("DTSTransformation__1"), QStringLiteral("DTSPump.DataPumpTransformCopy"), cols, cols});
        pkg->addTask(std::move(pump));
    }
    return pkg;
}

bool Import::run(const QString& sFilename, const PackageConnections::Login& login)
{
    std::unique_ptr<Package> pkg = build(sFilename, login);
    // Must be set before execute(); it turns the first failed step into a raised error, where
    // ImportStage::Import only lets it be recorded.
    pkg->failOnError = true;
    pkg->execute();
    pkg->uninitialize();
    return false;
}
