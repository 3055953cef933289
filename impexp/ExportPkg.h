// The job export package "Kestrova_ExportPkg": the job's jobs row, its
// tasks and their document locations into a new job workbook. Failed steps
// do not stop it; they are shown afterwards, one box each.
#pragma once

#include <QString>
#include <memory>

#include "impexp/JobPackages.h"
#include "platform/runtime/Export.h"

class GM_EXPORT ExportPkg {
public:
    static std::unique_ptr<transform::Package> build(const QString& sJobId, const QString& sFilename,
                                                     const PackageConnections::Login& login);
    // Runs the package; the failed steps, not yet shown.
    static JobPackages::Failures run(const QString& sJobId, const QString& sFilename, const PackageConnections::Login& login);
    // Runs the package and shows a box per failed step. Always True.
    bool ExportPkg_(const QString& sJobId, const QString& sFilename, const QString& sUser, const QString& sPassword,
                    const QString& sInitialCatalog, const QString& sDataSource);
};
