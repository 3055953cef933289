/*
 * Reads and writes datapage rows, lists the entities that belong to a datapage and builds the
 * listing of datapages by category. Most reads go through runner_, but the category listing runs
 * on the connection string held in the ShapeCnStr option. Deleting first asks which packages use
 * the datapage and goes on only if there are none.
 */
#include "shared/rulesdb/D_DataPage.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/Shape.h"
#include "shared/rulesdb/CategoryListing.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"

// Delete opens rulesDBConnStr_ directly while Save takes the string from runner_, so both must be
// set before any other call.
D_DataPage::D_DataPage()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_DataPage.Class_Initialize")
}

D_DataPage::~D_DataPage() = default;

// A root is an entity whose parent is missing or lies outside this datapage. If A has no parent, B
// has parent A, and C has a parent in another datapage, the result is A and C. The IS NULL branch
// is needed because NULL NOT IN (...) is not true in SQL, which would drop A. The id is bound
// twice, once for each query.
db::Recordset D_DataPage::GetRootEntities(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT entity_id AS E_Id FROM entities WHERE datapage_id = ? "
                                               "AND (parent_entity_id NOT IN "
                                               "(SELECT entity_id FROM entities WHERE datapage_id = ?) "
                                               "OR parent_entity_id IS NULL) ORDER BY rowid"),
                                {Variant(DatapageId), Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.GetRootEntities(DatapageId)", DatapageId)
}

// Lists roots and children alike, under the same E_Id name as GetRootEntities, so a reader can
// handle either result.
db::Recordset D_DataPage::GetEntities(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(
            runner_, QStringLiteral("SELECT entity_id AS E_Id FROM entities WHERE datapage_id = ? ORDER BY rowid"),
            {Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.GetEntities(DatapageId)", DatapageId)
}

// The columns keep their table names here, so the id is read as entity_id and not as E_Id.
db::Recordset D_DataPage::GetEntitiesWithConnectionInfo(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT entity_id, entity_name, table_name, db_conn_str "
                                               "FROM entities WHERE datapage_id = ? ORDER BY rowid"),
                                {Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.GetEntitiesWithConnectionInfo(DatapageId)", DatapageId)
}

// Raising the error ends the call before the connection for the delete is opened, so a datapage in
// use stays unchanged.
void D_DataPage::Delete(const QString& Id)
{
    GM_TRY
    {
        db::Recordset jobs = GetJobsThatUseDpage(Id);
        if (!(jobs.bof() && jobs.eof())) {
            QString names;
            // The result is known to have rows at this point, so moveFirst has a row to go to.
            for (jobs.moveFirst(); !jobs.eof(); jobs.moveNext()) {
                // The separator goes before each name but the first, so packages Load and Export
                // give "Load, Export" with no comma at the end.
                if (!names.isEmpty())
                    names += QStringLiteral(", ");
                names += jobs.value(QStringLiteral("job_name")).toString();
            }
            // The joined names are passed along with the error, so that the user can see which
            // packages must let go of the datapage first.
            DefinitionDaoErrors::raise(DefinitionDaoError::DataPageInUse, names);
        }
        db::Connection conn(rulesDBConnStr_);
        DaoUpsert::remove(conn, QStringLiteral("datapages"), {QStringLiteral("datapage_id")}, {Variant(Id)});
    }
    GM_CATCH("D_DataPage.Delete(Id)", Id)
}

// The aliases are the field names of the loaded row; the id is read as DP_Id, not as datapage_id.
db::Recordset D_DataPage::Selectx(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT datapage_id AS DP_Id, display_name AS DisplayName, "
                                               "description AS Description, db_name AS DBName, "
                                               "date_created AS DateCreated, date_modified AS DateModified "
                                               "FROM datapages WHERE datapage_id = ?"),
                                {Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.Selectx(DatapageId)", DatapageId)
}

// The three texts keep their stored value when they hold the no-action marker, so a caller can
// update part of a datapage without loading it. The dates have no such rule: DateCreated is
// written on an update as well, and the caller must pass the original date to preserve it. An
// empty Id is refused before anything is opened.
QString D_DataPage::Save(const QString& Id, const Variant& DisplayName, const Variant& Description,
                         const Variant& DBName, const Date& DateCreated, const Date& DateModified)
{
    GM_TRY
    {
        if (Id.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::DataPageId);
        db::Connection conn(runner_.RulesDBConnStr());
        return DaoUpsert::save(conn, QStringLiteral("datapages"), {QStringLiteral("datapage_id")}, {Variant(Id)},
                               {
                                   {QStringLiteral("datapage_id"), Variant(Id)},
                                   {QStringLiteral("display_name"), DisplayName, Keep::NoActionMarker},
                                   {QStringLiteral("description"), Description, Keep::NoActionMarker},
                                   {QStringLiteral("db_name"), DBName, Keep::NoActionMarker},
                                   {QStringLiteral("date_created"), Variant(DateCreated)},
                                   {QStringLiteral("date_modified"), Variant(DateModified)},
                               },
                               QStringLiteral("datapage_id"))
            .toString();
    }
    GM_CATCH("D_DataPage.Save(Id,DisplayName,Description,DBName,DateCreated,DateModified)", Id, DisplayName,
             Description, DBName, DateCreated, DateModified)
}

db::Recordset D_DataPage::GetAllDataPages()
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetAllDPages"), {});
    }
    GM_CATCH("D_DataPage.GetAllDataPages")
}

// The query sorts by rowid only, as ByName does the sorting by name afterwards; DJob's listings do
// the reverse, with the SQL sorting and AsRead keeping that order. The inner block ends the life
// of the Settings object before the query starts. Categories are returned as the top level, with
// their datapages linked through the category column.
db::Recordset D_DataPage::GetDatapageCategoryHierarchy()
{
    GM_TRY
    {
        QString shapeCnStr;
        {
            Settings settings;
            shapeCnStr = settings.GetOption(QStringLiteral("ShapeCnStr")).toString();
        }
        // Grouped and ordered without letter case, as the server's default
        // collation compared them; datapages of equal names keep insertion order.
        CategoryListing listing = CategoryListing::group(
            DaoQuery::select(shapeCnStr,
                             QStringLiteral("SELECT datapage_id, display_name, description AS Description, "
                                            "date_created AS \"Create Date\", date_modified AS Modified_Date "
                                            "FROM datapages ORDER BY rowid"),
                             {}),
            CategoryListing::Order::ByName);
        db::Shape::relate(listing.categories, listing.members, QStringLiteral("category"),
                          QStringLiteral("category"));
        return listing.categories;
    }
    GM_CATCH("D_DataPage.GetDatapageCategoryHierarchy")
}

// Delete depends on this result: no rows means the datapage may go, and otherwise the job_name
// column supplies the names for its error. A change to the procedure must keep that column.
db::Recordset D_DataPage::GetJobsThatUseDpage(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetJobsThatUseDpage"), {Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.GetJobsThatUseDpage(DatapageId)", DatapageId)
}
