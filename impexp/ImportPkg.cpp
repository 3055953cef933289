/*
 * Builds and runs a package that copies three worksheets into the rules tables of the same names.
 * The two properties steps come first, then the jobs, tasks and task_doc_locations pumps, each
 * waiting for the success of the step before. That order puts a job in place before the tasks that
 * carry its job_id, and a task before the locations that carry its task_id. ImportPkg_ runs it and
 * then shows what failed.
 */
#include "impexp/ImportPkg.h"

#include "impexp/JobWorkbook.h"

using namespace transform;

std::unique_ptr<Package> ImportPkg::build(const QString& sFilename, const PackageConnections::Login& login)
{
    // No query here takes a parameter, so sPkgID is left empty.
    auto pkg = JobPackages::start(QStringLiteral("ImportPkg"), sFilename, QString(), login);
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_1", "Package Properties", "DTSTask_DTSDynamicPropertiesTask_1", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_1", "jobs Table", "DTSTask_DTSDataPumpTask_1", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_2", "task Table", "DTSTask_DTSDataPumpTask_2", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_3", "task_doc_locations table", "DTSTask_DTSDataPumpTask_3", {}});
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_2", "Debugging Constants", "DTSTask_DTSDynamicPropertiesTask_2", {}});
    pkg->step("DTSStep_DTSDynamicPropertiesTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_2", Basis::OnSuccess});
    pkg->step("DTSStep_DTSDataPumpTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_1", Basis::OnSuccess});
    pkg->step("DTSStep_DTSDataPumpTask_2").constraints.push_back({"DTSStep_DTSDataPumpTask_1", Basis::OnSuccess});
    pkg->step("DTSStep_DTSDataPumpTask_3").constraints.push_back({"DTSStep_DTSDataPumpTask_2", Basis::OnSuccess});
    // The path ends at the connection's DataSource property, whereas ExportPkg goes through
    // 'OLEDBProperties'.
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_1", "Package Properties",
                                         "'Connections';'Excel PkgOut';'Properties';'DataSource'"));
    // The reverse of the export pump: connection 1, the workbook, is the source and connection 2
    // the destination.
    auto pump = [&](int n, const QString& description, const QString& sheet) {
        DataPumpTask t;
        t.name = QStringLiteral("DTSTask_DTSDataPumpTask_%1").arg(n);
        t.description = description;
        t.sourceConnectionId = 1;
        // The sheet is named as a whole object, not through a query, so its rows are read without
        // a filter on the job.
        t.sourceObject = sheet;
        t.destinationConnectionId = 2;
        t.destinationObject = QStringLiteral("[TallowindDB].[dbo].[%1]").arg(sheet);
        t.transformations = JobWorkbook::importTransformations(sheet);
        return t;
    };
    pkg->addTask(pump(1, "jobs Table", "jobs"));
    pkg->addTask(pump(2, "task Table", "tasks"));
    pkg->addTask(pump(3, "task_doc_locations table", "task_doc_locations"));
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_2", "Debugging Constants", QString()));
    return pkg;
}

JobPackages::Failures ImportPkg::run(const QString& sFilename, const PackageConnections::Login& login)
{
    std::unique_ptr<Package> pkg = build(sFilename, login);
    return JobPackages::run(*pkg);
}

bool ImportPkg::ImportPkg_(const QString& sFilename, const QString& sUser, const QString& sPassword,
                           const QString& sInitialCatalog, const QString& sDataSource)
{
    // The braces fill Login by position: user, password, catalog, data source.
    const JobPackages::Failures failures = run(sFilename, {sUser, sPassword, sInitialCatalog, sDataSource});
    if (!failures.empty())
        tracePackageFailures(failures, prompt::Prompter::required(QStringLiteral("ImportPkg")));
    // True says only that the run ended; use run() to learn which steps failed.
    return true;
}
