// The editor's import, export and sample import over the import/export
// library's facade: one facade per operation, whose overwrite questions are
// answered by the caller's onExportOverwrite / onImportOverwrite (no handler:
// the file or datapage is replaced).
#pragma once

#include "editor/shell/IImportExport.h"

class ImportExportAdapter : public IImportExport {
public:
    void exportDatapage(const QString& id, const QString& file) override;
    void import(const QString& file) override;
    void importPkg(const QString& file) override;
    QString importedDPageId() const override { return importedDPageId_; }

private:
    QString importedDPageId_;  // set by the last successful import
};
