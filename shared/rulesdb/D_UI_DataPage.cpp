/*
 * Reads and writes the `ui_datapages` row of one datapage, and passes the listing calls on to
 * D_DataPage. Selectx opens rulesDBConnStr_, while Save opens the string held by runner_; the
 * constructor fills both from one source and the class has no setter, so the two agree for the
 * object's lifetime. Save leaves the choice between UPDATE and INSERT to DaoUpsert, which also
 * applies the keep marker. Method bodies sit between GM_TRY and GM_CATCH, the latter given the
 * method's name and arguments.
 */
#include "shared/rulesdb/D_UI_DataPage.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/modConnectionString.h"

D_UI_DataPage::D_UI_DataPage()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_UI_DataPage.Class_Initialize")
}

D_UI_DataPage::~D_UI_DataPage() = default;

// The aliases in the statement are the column names callers read from the result, so renaming one
// breaks them even though the table is unchanged. The id is bound to the single placeholder, and
// the default read-only mode gives a detached recordset.
db::Recordset D_UI_DataPage::Selectx(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(rulesDBConnStr_,
                                QStringLiteral("SELECT datapage_id AS DataPageId, "
                                               "template_filename AS TemplateFileName, "
                                               "template_path AS TemplatePath, template_url AS TemplateURL, "
                                               "calculate_object_names AS CalcObjNames FROM ui_datapages "
                                               "WHERE datapage_id = ?"),
                                {Variant(DatapageId)});
    }
    GM_CATCH("D_UI_DataPage.Selectx(DatapageId)", DatapageId)
}

// An empty id is refused before a connection is opened. The id is passed as the key and also
// listed as a column, so an INSERT takes it from the column list and the read-back finds the row
// by it.
QString D_UI_DataPage::Save(const QString& DatapageId, const Variant& TemplateFileName, const Variant& TemplatePath,
                            const Variant& TemplateURL, bool CalcObjNames)
{
    GM_TRY
    {
        if (DatapageId.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::UiDataPageId);
        db::Connection conn(runner_.RulesDBConnStr());
        return DaoUpsert::save(conn, QStringLiteral("ui_datapages"), {QStringLiteral("datapage_id")},
                               {Variant(DatapageId)},
                               {
                                   {QStringLiteral("datapage_id"), Variant(DatapageId)},
                                   {QStringLiteral("template_filename"), TemplateFileName, Keep::NoActionMarker},
                                   {QStringLiteral("template_path"), TemplatePath, Keep::NoActionMarker},
                                   {QStringLiteral("template_url"), TemplateURL, Keep::NoActionMarker},
                                   {QStringLiteral("calculate_object_names"), Variant(CalcObjNames)},
                               },
                               QStringLiteral("datapage_id"))
            .toString();
    }
    GM_CATCH("D_UI_DataPage.Save(DatapageId,TemplateFileName,TemplatePath,TemplateURL,CalcObjNames)", DatapageId,
             TemplateFileName, TemplatePath, TemplateURL, CalcObjNames)
}

// The D_DataPage object lives just for this call, and neither connection string of this object is
// handed to it.
db::Recordset D_UI_DataPage::GetEntities(const QString& DatapageId)
{
    GM_TRY
    {
        return D_DataPage().GetEntities(DatapageId);
    }
    GM_CATCH("D_UI_DataPage.GetEntities(DatapageId)", DatapageId)
}

db::Recordset D_UI_DataPage::GetRootEntities(const QString& DatapageId)
{
    GM_TRY
    {
        return D_DataPage().GetRootEntities(DatapageId);
    }
    GM_CATCH("D_UI_DataPage.GetRootEntities(DatapageId)", DatapageId)
}

db::Recordset D_UI_DataPage::GetAllDataPages()
{
    GM_TRY
    {
        return D_DataPage().GetAllDataPages();
    }
    GM_CATCH("D_UI_DataPage.GetAllDataPages")
}
