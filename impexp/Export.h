// The datapage export package "Export_1": seven worksheets created in a new
// workbook and filled with one datapage's rows of the seven rules tables.
// The ui_entities query also reads SelStart, SelLength, SubSelStart and
// SubSelLength, but the worksheet has five columns, so those four values
// never travel in an archive; the layout is a stored format and stays so.
// Internal to the library; one object per export.
#pragma once

#include <QString>
#include <memory>

#include "impexp/PackageConnections.h"
#include "platform/transform/Package.h"

class Export {
public:
    // The package as built, not yet run.
    static std::unique_ptr<transform::Package> build(const QString& DatapageID, const QString& sFilename,
                                                     const PackageConnections::Login& login);
    // Builds, runs and uninitialises the package; the first failed step is
    // raised. Returns True.
    bool run(const QString& DatapageID, const QString& sFilename, const PackageConnections::Login& login);
};
