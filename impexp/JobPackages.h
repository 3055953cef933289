// Shared pieces of the three job packages (designer shape): their globals,
// their two connections (rules database id 2, named after the catalog;
// workbook "Excel PkgOut" id 1) and their run, which records failed steps
// instead of stopping.
#pragma once

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "impexp/PackageConnections.h"
#include "platform/transform/Package.h"

namespace JobPackages {

using Failures = std::vector<std::pair<QString, Failure>>;

std::unique_ptr<transform::Package> start(const QString& name, const QString& sFilename, const QString& sPkgID,
                                          const PackageConnections::Login& login);
// Executes and uninitialises; the failed steps in creation order.
Failures run(transform::Package& pkg);
transform::DynamicPropertiesTask properties(const QString& name, const QString& description, const QString& path);

}  // namespace JobPackages
