// Stands in for the import/export facade until a library implements
// IImportExport: every operation raises "Datapage archives are not available yet.".
#pragma once

#include "editor/shell/IImportExport.h"

class InterimImportExport : public IImportExport {
public:
    static const QString kNotAvailable;

    void exportDatapage(const QString& id, const QString& file) override;
    void import(const QString& file) override;
    void importPkg(const QString& file) override;
    QString importedDPageId() const override { return {}; }
};
