// Data access for `ui_datapages`, the design-time companion of a datapage
// (where its template copy of the sample page lies, and whether object names
// are calculated): the design-time datapage model loads and saves its row
// through it and lists datasets and datapages through D_DataPage. Its
// operations are library-internal. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_UI_DataPage {
public:
    // Takes the rules connection string of the library module.
    GM_EXPORT D_UI_DataPage();
    GM_EXPORT ~D_UI_DataPage();

    // DataPageId, TemplateFileName, TemplatePath, TemplateURL, CalcObjNames;
    // no row for an unknown id.
    db::Recordset Selectx(const QString& DatapageId);
    // Inserts or updates the row and returns the stored datapage_id. On
    // update a template argument "**NoAction**" keeps its column;
    // CalcObjNames is always written.
    QString Save(const QString& DatapageId, const Variant& TemplateFileName, const Variant& TemplatePath,
                 const Variant& TemplateURL, bool CalcObjNames);
    // D_DataPage's reads of the same names.
    db::Recordset GetEntities(const QString& DatapageId);
    db::Recordset GetRootEntities(const QString& DatapageId);
    db::Recordset GetAllDataPages();

private:
    QString rulesDBConnStr_;  // opened by Selectx
    CDisconnRS runner_;       // its RulesDBConnStr is opened by Save
};
