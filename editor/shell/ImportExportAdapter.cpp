/*
 * Runs each operation on a facade of its own, with the overwrite signal connected before the call,
 * since the question is raised while the operation runs.
 */
#include "editor/shell/ImportExportAdapter.h"

#include "impexp/CImportExport.h"

namespace {

// Relays a facade question to the handler the caller set, if any.
auto relay(const std::function<void(const QString&, bool&)>& handler)
{
    // Holds its own copy of the handler; without one, cancel keeps the value the facade passed in.
    return [handler](const QString& name, bool& cancel) {
        if (handler)
            handler(name, cancel);
    };
}

}  // namespace

void ImportExportAdapter::exportDatapage(const QString& id, const QString& file)
{
    CImportExport facade;
    QObject::connect(&facade, &CImportExport::ExportOverwrite, relay(onExportOverwrite));
    facade.Export(id, file);
}

void ImportExportAdapter::import(const QString& file)
{
    CImportExport facade;
    QObject::connect(&facade, &CImportExport::ImportOverwrite, relay(onImportOverwrite));
    facade.Import(file);
    // Skipped when Import throws, so the id of an earlier import stays.
    importedDPageId_ = facade.ImportedDPageId;
}

void ImportExportAdapter::importPkg(const QString& file)
{
    CImportExport facade;
    QObject::connect(&facade, &CImportExport::ImportPkgOverwrite, relay(onImportOverwrite));
    facade.ImportPkg(file);
}
