// The job import package "ImportPkg": appends the job workbook's jobs, tasks
// and task_doc_locations rows to the rules tables, one chain of steps, each
// on the success of the one before.
#pragma once

#include <QString>
#include <memory>

#include "impexp/JobPackages.h"
#include "platform/runtime/Export.h"

class GM_EXPORT ImportPkg {
public:
    static std::unique_ptr<transform::Package> build(const QString& sFilename, const PackageConnections::Login& login);
    static JobPackages::Failures run(const QString& sFilename, const PackageConnections::Login& login);
    // Runs the package and shows a box per failed step. Always True.
    bool ImportPkg_(const QString& sFilename, const QString& sUser, const QString& sPassword, const QString& sInitialCatalog,
                    const QString& sDataSource);
};
