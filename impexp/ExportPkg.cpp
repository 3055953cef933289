/*
 * Builds and runs a package that creates three worksheets in a workbook and fills them with one
 * job's rows. Steps and tasks are added separately and tied together by task name, and the
 * constraints set the order, not the sequence of the addStep calls. The chain is
 * DynamicPropertiesTask_2, DynamicPropertiesTask_1, the three CREATE TABLE steps, then the jobs,
 * tasks and task_doc_locations copies. ExportPkg_ calls run, which calls build, and nothing is
 * kept between calls.
 */
#include "impexp/ExportPkg.h"

#include "impexp/JobWorkbook.h"

using namespace transform;

std::unique_ptr<Package> ExportPkg::build(const QString& sJobId, const QString& sFilename, const PackageConnections::Login& login)
{
    // The job id travels as the global sPkgID, which the pumps' queries read.
    auto pkg = JobPackages::start(QStringLiteral("Kestrova_ExportPkg"), sFilename, sJobId, login);
    // The third string has to repeat the name of a task added further down; that name is the
    // step's only tie to its work.
    pkg->addStep({"DTSStep_DTSDataPumpTask_1", "Job Table", "DTSTask_DTSDataPumpTask_1", {}});
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_1", "Package Properties", "DTSTask_DTSDynamicPropertiesTask_1", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_2", "Tasks Table", "DTSTask_DTSDataPumpTask_2", {}});
    pkg->addStep({"DTSStep_DTSDataPumpTask_3", "Transform Data Task: undefined", "DTSTask_DTSDataPumpTask_3", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_1", "Create Jobs Table", "DTSTask_DTSExecuteSQLTask_1", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_2", "Create Tasks Table", "DTSTask_DTSExecuteSQLTask_2", {}});
    pkg->addStep({"DTSStep_DTSExecuteSQLTask_3", "Create task_doc_locations table", "DTSTask_DTSExecuteSQLTask_3", {}});
    pkg->addStep({"DTSStep_DTSDynamicPropertiesTask_2", "Debugging Contants", "DTSTask_DTSDynamicPropertiesTask_2", {}});
    // OnCompletion lets the copy be tried even if the last CREATE TABLE failed, while the later
    // two copies need the success of the one before.
    pkg->step("DTSStep_DTSDataPumpTask_1").constraints.push_back({"DTSStep_DTSExecuteSQLTask_3", Basis::OnCompletion});
    pkg->step("DTSStep_DTSDynamicPropertiesTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_2", Basis::OnCompletion});
    pkg->step("DTSStep_DTSDataPumpTask_2").constraints.push_back({"DTSStep_DTSDataPumpTask_1", Basis::OnSuccess});
    pkg->step("DTSStep_DTSDataPumpTask_3").constraints.push_back({"DTSStep_DTSDataPumpTask_2", Basis::OnSuccess});
    // OnSuccess here keeps any worksheet from being created unless the workbook path was assigned
    // first.
    pkg->step("DTSStep_DTSExecuteSQLTask_1").constraints.push_back({"DTSStep_DTSDynamicPropertiesTask_1", Basis::OnSuccess});
    pkg->step("DTSStep_DTSExecuteSQLTask_2").constraints.push_back({"DTSStep_DTSExecuteSQLTask_1", Basis::OnCompletion});
    pkg->step("DTSStep_DTSExecuteSQLTask_3").constraints.push_back({"DTSStep_DTSExecuteSQLTask_2", Basis::OnCompletion});

    // Data flows from the rules database (connection 2) to the workbook (connection 1).
    auto pump = [&](int n, const QString& description, const QString& sheet) {
        DataPumpTask t;
        t.name = QStringLiteral("DTSTask_DTSDataPumpTask_%1").arg(n);
        t.description = description;
        t.sourceConnectionId = 2;
        t.sourceSql = JobWorkbook::exportQuery(sheet);
        t.destinationConnectionId = 1;
        t.destinationObject = sheet;
        // Binds the global to the query's single question mark; the inner quotes are part of the
        // value.
        t.inputGlobalVariableNames = QStringLiteral("\"sPkgID\"");
        t.transformations = JobWorkbook::exportTransformations(sheet);
        return t;
    };
    pkg->addTask(pump(1, "Job Table", "jobs"));
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_1", "Package Properties",
                                         "'Connections';'Excel PkgOut';'OLEDBProperties';'Data Source';'Properties';'Value'"));
    pkg->addTask(pump(2, "Tasks Table", "tasks"));
    pkg->addTask(pump(3, "Transform Data Task: undefined", "task_doc_locations"));
    // These run on connection 1, so the statements create worksheets and not database tables.
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_1", "Create Jobs Table", JobWorkbook::createStatement("jobs"), 1});
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_2", "Create Tasks Table", JobWorkbook::createStatement("tasks"), 1});
    pkg->addTask(ExecSqlTask{"DTSTask_DTSExecuteSQLTask_3", "Create task_doc_locations table",
                             JobWorkbook::createStatement("task_doc_locations"), 1});
    // With an empty path the task assigns nothing and only heads the chain.
    pkg->addTask(JobPackages::properties("DTSTask_DTSDynamicPropertiesTask_2", "Debugging Contants", QString()));
    return pkg;
}

JobPackages::Failures ExportPkg::run(const QString& sJobId, const QString& sFilename, const PackageConnections::Login& login)
{
    std::unique_ptr<Package> pkg = build(sJobId, sFilename, login);
    return JobPackages::run(*pkg);
}

bool ExportPkg::ExportPkg_(const QString& sJobId, const QString& sFilename, const QString& sUser, const QString& sPassword,
                           const QString& sInitialCatalog, const QString& sDataSource)
{
    const JobPackages::Failures failures = run(sJobId, sFilename, {sUser, sPassword, sInitialCatalog, sDataSource});
    // The prompter is asked for only after a failure, so a run without failures doesn't need one.
    if (!failures.empty())
        tracePackageFailures(failures, prompt::Prompter::required(QStringLiteral("ExportPkg")));
    return true;
}
