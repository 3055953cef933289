// The definition of a transformation package as its builders enter it:
// connections, global variables, steps with their precedence constraints,
// and the three kinds of task. Only what has an observable effect is
// modelled. Plain values; a Package owns its copies.
#pragma once

#include <QString>
#include <utility>
#include <variant>
#include <vector>

#include "platform/runtime/Variant.h"

namespace transform {

// On completion (basis 0, value 4) holds once the step has finished either
// way; on success (basis 1, value 0) only once it has succeeded.
enum class Basis { OnCompletion, OnSuccess };
enum class StepState { Waiting, Succeeded, Failed, NotRun };

// OLE DB data types the pumps convert to.
namespace dtype {
inline constexpr int kI2 = 2, kI4 = 3, kR8 = 5, kDate = 7, kBool = 11, kUI1 = 17, kStr = 129, kWStr = 130,
                     kTimestamp = 135;
}

struct ColumnDef {
    QString name;
    int ordinal = 0, flags = 0, size = 0, dataType = 0;
    bool nullable = false;
};

// source[i] is copied into destination[i].
struct Transformation {
    QString name, type;
    std::vector<ColumnDef> source, destination;
};

struct ExecSqlTask {
    QString name, description, sql;
    int connectionId = 0;
};

struct DataPumpTask {
    QString name, description;
    int sourceConnectionId = 0;
    QString sourceSql, sourceObject;  // the statement, or else the whole table or sheet
    int destinationConnectionId = 0;
    QString destinationObject;
    QString inputGlobalVariableNames;  // quoted names separated by ";", bound to the "?" in order
    std::vector<Transformation> transformations;
};

struct Assignment {
    QString sourceGlobal, destinationPropertyId;
};

struct DynamicPropertiesTask {
    QString name, description;
    std::vector<Assignment> assignments;
};

using Task = std::variant<ExecSqlTask, DataPumpTask, DynamicPropertiesTask>;

// "SQLOLEDB" reaches the rules database; "Microsoft.Jet.OLEDB.4.0" with the
// extended properties "Excel 8.0;HDR=YES;" a workbook file named by dataSource.
struct ConnectionDef {
    int id = 0;
    QString name, provider;
    std::vector<std::pair<QString, Variant>> properties;
    QString dataSource, userId, password, catalog;
};

struct Step {
    QString name, description, taskName;
    std::vector<std::pair<QString, Basis>> constraints;  // step name, basis
};

}  // namespace transform
