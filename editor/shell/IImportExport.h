// Datapage archives and job packages, as the editor's import, export and
// first-run sample import use them. New per operation.
#pragma once

#include <QString>
#include <functional>

class IImportExport {
public:
    virtual ~IImportExport() = default;

    // Asked before an existing file or datapage is replaced; cancel = true keeps it.
    std::function<void(const QString& name, bool& cancel)> onExportOverwrite;
    std::function<void(const QString& name, bool& cancel)> onImportOverwrite;

    virtual void exportDatapage(const QString& id, const QString& file) = 0;
    virtual void import(const QString& file) = 0;
    virtual void importPkg(const QString& file) = 0;
    // The id of the datapage the last successful import created or replaced.
    virtual QString importedDPageId() const = 0;
};
