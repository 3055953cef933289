/*
 * Builds and runs a package that loads a workbook's jobs sheet into the temp_jobs table. The chain
 * is the two properties steps, the script that recreates the table and then one pump, each on the
 * success of the step before. The rules tables jobs, tasks and task_doc_locations are not written.
 * ImportPkgStage_ runs the package and afterwards reports the failed steps.
 */
#include "impexp/ImportPkgStage.h"

#include "impexp/JobWorkbook.h"

using namespace transform;

std::unique_ptr<Package> ImportPkgStage::build(const QString& sFilename, const PackageConnections::Login& login)
{
    auto pkg = JobPackages::start(QStringLiteral("ImportPkgStage"), sFilename, QString(), login);
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_1", "Package Properties", "DTSTask_DTSDynamicPropertiesTask_1", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_1", "Create temp_jobs table", "DTSTask_DTSExecuteSQLTask_1", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_1", "temp jobs table", "DTSTask_DTSDataPumpTask_1", {}});
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_2", "Debugging Constants", "DTSTask_DTSDynamicPropertiesTask_2", {}});
    pkg->step("DTSStep_DTSDynamicPropertiesTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_2", Basis::OnSuccess});
    pkg->step("DTSStep_DTSExecuteSQLTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_1", Basis::OnSuccess});
    // Without OnSuccess a failed script could leave the previous temp_jobs in place, and the copy
    // would add to its old rows.
    pkg->step("DTSStep_DTSDataPumpTask_1").constraints.push_back({"DTSStep_DTSExecuteSQLTask_1", Basis::OnSuccess});
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_1", "Package Properties",
                                         "'Connections';'Excel PkgOut';'Properties';'DataSource'"));
    // Runs on connection 2, the rules database, since temp_jobs lives there and not in the
    // workbook.
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_1", "Create temp_jobs table", JobWorkbook::tempJobsScript(), 2});
    DataPumpTask t;
    t.name = "DTSTask_DTSDataPumpTask_1";
    t.description = "temp jobs table";
    t.sourceConnectionId = 1;
    t.sourceObject = "jobs";
    t.destinationConnectionId = 2;
    t.destinationObject = "[TallowindDB].[dbo].[temp_jobs]";
    // These are the transformations of ImportPkg's jobs pump, so temp_jobs must have the columns
    // that JobWorkbook::columns("jobs") lists; change tempJobsScript() along with them.
    t.transformations = JobWorkbook::importTransformations("jobs");
    pkg->addTask(std::move(t));
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_2", "Debugging Constants", QString()));
    return pkg;
}

JobPackages::Failures ImportPkgStage::run(const QString& sFilename, const PackageConnections::Login& login)
{
    std::unique_ptr<Package> pkg = build(sFilename, login);
    // The failures are returned by value, so they outlive the package, which is destroyed here.
    return JobPackages::run(*pkg);
}

bool ImportPkgStage::ImportPkgStage_(const QString& sFilename, const QString& sUser, const QString& sPassword,
                                     const QString& sInitialCatalog, const QString& sDataSource)
{
    const JobPackages::Failures failures = run(sFilename, {sUser, sPassword, sInitialCatalog, sDataSource});
    if (!failures.empty())
        tracePackageFailures(failures, prompt::Prompter::required(QStringLiteral("ImportPkgStage")));
    return true;
}
