/*
 * Gives the job packages a common beginning and a common way to run. A caller takes the package
 * from start, adds its own steps and tasks, and hands it to run.
 */
#include "impexp/JobPackages.h"

namespace JobPackages {

std::unique_ptr<transform::Package> start(const QString& name, const QString& sFilename, const QString& sPkgID,
                                          const PackageConnections::Login& login)
{
    auto pkg = std::make_unique<transform::Package>();
    pkg->name = name;
    pkg->addGlobal(QStringLiteral("sExcelOutFile"), Variant(sFilename));
    pkg->addGlobal(QStringLiteral("sPkgID"), Variant(sPkgID));
    pkg->addGlobal(QStringLiteral("sDBConnStr"), Variant(QString()));
    transform::ConnectionDef rules = PackageConnections::rules(2, login, QStringLiteral("DTS Designer"));
    rules.name = login.catalog;
    // Erases the fifth property by position, so PackageConnections::rules must go on listing
    // "Connect Timeout" at index 4.
    rules.properties.erase(rules.properties.begin() + 4);  // no "Connect Timeout" property in this shape
    pkg->addConnection(rules);
    transform::ConnectionDef book = PackageConnections::workbook(1, sFilename);
    book.name = QStringLiteral("Excel PkgOut");
    pkg->addConnection(book);
    return pkg;
}

Failures run(transform::Package& pkg)
{
    pkg.execute();
    // Copied before uninitialize(), so the result does not depend on what the package keeps
    // afterwards.
    Failures failures = pkg.failures();
    pkg.uninitialize();
    return failures;
}

transform::DynamicPropertiesTask properties(const QString& name, const QString& description, const QString& path)
{
    transform::DynamicPropertiesTask t{name, description, {}};
    // An empty path yields a task without assignments, which the packages use as the first link of
    // their chains.
    if (!path.isEmpty())
        t.assignments.push_back({QStringLiteral("sExcelOutFile"), path});
    return t;
}

}  // namespace JobPackages
