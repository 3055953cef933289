/*
 * Writes one datapage's rows into a workbook by building a transform package and running it. build
 * gives each sheet listed by SqlTexts a create step and a copy step, tied to their tasks by name
 * and ordered by constraints. Connection 1 is the rules database and connection 2 the workbook.
 * run executes the package and either returns true or throws.
 */
#include "impexp/Export.h"

#include "impexp/SqlTexts.h"

using namespace transform;

std::unique_ptr<Package> Export::build(const QString& DatapageID, const QString& sFilename,
                                       const PackageConnections::Login& login)
{
    auto pkg = std::make_unique<Package>();
    pkg->name = QStringLiteral("Export_1");
    pkg->description = QStringLiteral("Export v.1.0");
    pkg->addGlobal(QStringLiteral("sDatapageID"), Variant(DatapageID));
    pkg->addConnection(PackageConnections::rules(1, login, QStringLiteral("ImportExport")));
    pkg->addConnection(PackageConnections::workbook(2, sFilename));

    const auto& sheets = SqlTexts::sheets();
    // Constraints find steps by these strings, so both names are built in one place.
    auto createStep = [](const QString& t) { return QStringLiteral("Create Table %1 Step").arg(t); };
    auto copyStep = [](const QString& t) { return QStringLiteral("Copy Data from %1 to %1 Step").arg(t); };
    for (const auto& s : sheets) {
        const QString& t = s.name;
        // Two create steps carry their step name as description.
        const bool stepDescription = t == u"attributes" || t == u"ent_custom_cols";
        // The third value names the task the step runs and must equal the task name added further
        // down.
        pkg->addStep({createStep(t), stepDescription ? createStep(t) : QStringLiteral("Create Table %1 Task").arg(t),
                      QStringLiteral("Create Table %1 Task").arg(t), {}});
        pkg->addStep({copyStep(t), QStringLiteral("Copy Data from %1 to %1 Task").arg(t),
                      QStringLiteral("Copy Data from %1 to %1 Task").arg(t), {}});
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
        Step& copy = pkg->step(copyStep(sheets[i].name));
        copy.constraints.push_back({createStep(sheets[i].name), Basis::OnCompletion});
        // Each copy waits for the one after it, so copying runs backwards: with sheets A, B and C,
        // C is copied first, then B, then A.
        if (i + 1 < sheets.size())
            copy.constraints.push_back({copyStep(sheets[i + 1].name), Basis::OnSuccess});
    }
    for (const auto& s : sheets) {
        pkg->addTask(ExecSqlTask{QStringLiteral("Create Table %1 Task").arg(s.name), QStringLiteral("Create Table %1 Task").arg(s.name),
                                 SqlTexts::createWorksheet(s), 2});
        DataPumpTask pump;
        pump.name = pump.description = QStringLiteral("Copy Data from %1 to %1 Task").arg(s.name);
        pump.sourceConnectionId = 1;
        pump.sourceSql = SqlTexts::exportQuery(s.name);
        pump.destinationConnectionId = 2;
        pump.destinationObject = s.name;
        // Must name the global added at the top, which carries the datapage id into the export
        // query.
        pump.inputGlobalVariableNames = QStringLiteral("\"sDatapageID\"");
        Transformation x{QStringLiteral("DirectCopyXform"), QStringLiteral("DTS.DataPumpTransformCopy"), {}, {}};
        // Ordinals start at 1, and source and destination share one, which pairs the columns.
        int ordinal = 1;
        for (const auto& c : s.columns) {
            x.source.push_back(SqlTexts::rulesColumn(c, ordinal));
            x.destination.push_back(SqlTexts::exportDestination(c, ordinal));
            ++ordinal;
        }
        pump.transformations.push_back(std::move(x));
        pkg->addTask(std::move(pump));
    }
    return pkg;
}

bool Export::run(const QString& DatapageID, const QString& sFilename, const PackageConnections::Login& login)
{
    std::unique_ptr<Package> pkg = build(DatapageID, sFilename, login);
    pkg->failOnError = true;
    try {
        pkg->execute();
    } catch (...) {
        pkg.reset();  // a failed export's workbook is never written
        throw;
    }
    pkg->uninitialize();
    return true;
}
