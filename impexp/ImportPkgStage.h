// The job staging package "ImportPkgStage": recreates temp_jobs and copies
// the job workbook's jobs sheet into it, so the facade can ask which job a
// package holds before anything else is written.
#pragma once

#include <QString>
#include <memory>

#include "impexp/JobPackages.h"
#include "platform/runtime/Export.h"

class GM_EXPORT ImportPkgStage {
public:
    static std::unique_ptr<transform::Package> build(const QString& sFilename, const PackageConnections::Login& login);
    static JobPackages::Failures run(const QString& sFilename, const PackageConnections::Login& login);
    // Runs the package and shows a box per failed step. Always True.
    bool ImportPkgStage_(const QString& sFilename, const QString& sUser, const QString& sPassword,
                         const QString& sInitialCatalog, const QString& sDataSource);
};
