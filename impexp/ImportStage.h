// The staging package "ImportStage": drops and re-creates the seven
// import_* tables and copies the seven worksheets of a datapage workbook
// into them. Steps that fail are recorded in the package and raise nothing;
// a missing worksheet leaves its table empty.
#pragma once

#include <QString>
#include <memory>

#include "impexp/PackageConnections.h"
#include "platform/runtime/Export.h"
#include "platform/transform/Package.h"

class GM_EXPORT ImportStage {
public:
    static std::unique_ptr<transform::Package> build(const QString& sFilename, const PackageConnections::Login& login);
    // The worksheet copies shared with the import package (tasks 1 to 7 and
    // the staging script task), added to pkg; workbookId and rulesId name
    // the connections.
    static void addStagingTasks(transform::Package& pkg, bool importPackage);
    static QString copyStepName(const QString& sheet);

    // Runs the package and uninitialises it. Always False.
    bool Import(const QString& sFilename, const QString& sUser, const QString& sPassword,
                const QString& sInitialCatalog, const QString& sDataSource);
};
