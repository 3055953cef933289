// The datapage import package "Import_1": restages the workbook into the
// wider import tables, deletes the staged datapage's rows (child tables
// first), copies the staged rows into the seven rules tables (parent tables
// first) and drops the staging tables. The first failed step is raised
// unchanged. The caller holds the transaction that makes the replacement
// all-or-nothing. Internal to the library.
#pragma once

#include <QString>
#include <memory>

#include "impexp/PackageConnections.h"
#include "platform/transform/Package.h"

class Import {
public:
    static std::unique_ptr<transform::Package> build(const QString& sFilename, const PackageConnections::Login& login);
    // Always False; failures are raised.
    bool run(const QString& sFilename, const PackageConnections::Login& login);
};
