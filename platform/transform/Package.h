// A transformation package: connections to the rules database and to
// workbook files, global variables, steps ordered by precedence constraints,
// and execute-SQL, data pump and dynamic-properties tasks. execute() runs on
// the caller's thread and never pumps events: the next step is always the
// first waiting one, in creation order, whose constraints hold. A pump is
// all-or-nothing (a savepoint on the rules database; every row converted
// before any is appended to a worksheet); there is no package transaction,
// so a step's work stays when a later step fails.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/prompt/Prompter.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "platform/transform/PackageModel.h"

namespace db {
class Connection;
}

namespace transform {

class WorkbookConnection;

class GM_EXPORT Package {
public:
    Package();
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    QString name, description;
    bool failOnError = false;

    void addGlobal(const QString& name, const Variant& value);
    void addConnection(ConnectionDef connection);
    void addStep(Step step);
    // The step of that name; raises kDefinition when there is none.
    Step& step(const QString& name);
    void addTask(Task task);

    // Runs the steps. With failOnError the first failure stops the run and
    // is thrown as it is (number, source and description kept); otherwise
    // failures are recorded and execute returns normally.
    void execute();
    // Writes workbooks that changed (also after failures) and closes the
    // connections.
    void uninitialize();

    StepState state(const QString& step) const;
    std::optional<Failure> stepError(const QString& step) const;
    // Failed steps with their errors, in step creation order.
    std::vector<std::pair<QString, Failure>> failures() const;
    // Steps in the order they ran.
    const std::vector<QString>& runOrder() const { return runOrder_; }

    const std::vector<std::pair<QString, Variant>>& globals() const { return globals_; }
    const std::vector<ConnectionDef>& connections() const { return connections_; }
    const std::vector<Step>& steps() const { return steps_; }
    const std::vector<Task>& tasks() const { return tasks_; }

private:
    struct Live;
    void runTask(const Task& task);
    void runSql(const ExecSqlTask& task);
    void runPump(const DataPumpTask& task);
    void runProperties(const DynamicPropertiesTask& task);
    ConnectionDef& connectionDef(int id);
    bool isWorkbook(const ConnectionDef& def) const;
    db::Connection& rules(int id);
    WorkbookConnection& workbook(int id);
    Variant global(const QString& name) const;

    std::vector<std::pair<QString, Variant>> globals_;
    std::vector<ConnectionDef> connections_;
    std::vector<Step> steps_;
    std::vector<Task> tasks_;
    std::vector<StepState> states_;            // parallel to steps_
    std::vector<std::optional<Failure>> errors_;  // parallel to steps_
    std::vector<QString> runOrder_;
    std::unique_ptr<Live> live_;  // connections opened so far, by id
};

// One box per failed step, in creation order: OK button only, no caption,
// the step's name, " failed", CR LF, the error's source, CR LF, its description,
// every password in it masked (maskPasswords).
GM_EXPORT void tracePackageError(const Package& package, prompt::Prompter& prompter);
// The same boxes for failures collected earlier (Package::failures()).
GM_EXPORT void tracePackageFailures(const std::vector<std::pair<QString, Failure>>& failures, prompt::Prompter& prompter);

}  // namespace transform
