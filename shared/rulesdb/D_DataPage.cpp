#include "shared/rulesdb/D_DataPage.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/Shape.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/DisplayName.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// The datapages of the category hierarchy, grouped and ordered without
// letter case (as the server's default collation compared them). A category
// takes the spelling of its first datapage in name order, and its datapages
// carry that spelling so that they relate to it.
db::Recordset categoryHierarchy(db::Connection& conn)
{
    const db::Recordset stored = conn.execute(
        QStringLiteral("SELECT datapage_id, display_name, description AS Description, "
                       "date_created AS \"Create Date\", date_modified AS Modified_Date "
                       "FROM datapages ORDER BY rowid"));

    struct Page {
        DisplayName split;
        std::vector<Variant> row;  // datapage_id, Description, Create Date, Modified_Date
    };
    std::vector<Page> pages;
    for (const std::vector<Variant>& r : stored.rows()) {
        const QString displayName = r[1].isNull() ? QString() : r[1].toString();
        pages.push_back({DisplayName::split(displayName), {r[0], r[2], r[3], r[4]}});
    }
    // Stable: datapages of equal names stay in insertion order.
    std::stable_sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
        return a.split.name.compare(b.split.name, Qt::CaseInsensitive) < 0;
    });

    QHash<QString, QString> spelling;  // case-folded category -> its spelling
    std::vector<QString> categories;
    std::vector<std::vector<Variant>> childRows;
    for (const Page& p : pages) {
        const QString key = p.split.category.toCaseFolded();
        if (!spelling.contains(key)) {
            spelling.insert(key, p.split.category);
            categories.push_back(p.split.category);
        }
        childRows.push_back({p.row[0], Variant(spelling.value(key)), Variant(p.split.name), p.row[1], p.row[2],
                             p.row[3]});
    }
    std::stable_sort(categories.begin(), categories.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });

    const std::vector<db::FieldInfo>& f = stored.fields();
    auto plain = [](db::FieldInfo info) {
        info.baseTable.clear();
        info.baseColumn.clear();
        return info;
    };
    const db::FieldInfo category = db::FieldInfo::make(QStringLiteral("category"), db::FieldType::VarChar, 50);
    const db::Recordset children = db::Recordset::fromRows(
        {plain(f[0]), category, db::FieldInfo::make(QStringLiteral("Name"), db::FieldType::VarChar, 50), plain(f[2]),
         plain(f[3]), plain(f[4])},
        std::move(childRows));
    std::vector<std::vector<Variant>> parentRows;
    for (const QString& c : categories)
        parentRows.push_back({Variant(c)});
    db::Recordset parents = db::Recordset::fromRows({category}, std::move(parentRows));
    db::Shape::relate(parents, children, QStringLiteral("category"), QStringLiteral("category"));
    return parents;
}

}  // namespace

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

void D_DataPage::Delete(const QString& Id)
{
    GM_TRY
    {
        db::Recordset jobs = GetJobsThatUseDpage(Id);
        if (!(jobs.bof() && jobs.eof())) {
            QString names;
            for (jobs.moveFirst(); !jobs.eof(); jobs.moveNext()) {
                if (!names.isEmpty())
                    names += QStringLiteral(", ");
                names += jobs.value(QStringLiteral("job_name")).toString();
            }
            DefinitionDaoErrors::raise(DefinitionDaoError::DataPageInUse, names);
        }
        db::Connection conn(rulesDBConnStr_);
        DaoUpsert::remove(conn, QStringLiteral("datapages"), {QStringLiteral("datapage_id")}, {Variant(Id)});
    }
    GM_CATCH("D_DataPage.Delete(Id)", Id)
}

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

db::Recordset D_DataPage::GetDatapageCategoryHierarchy()
{
    GM_TRY
    {
        QString shapeCnStr;
        {
            Settings settings;
            shapeCnStr = settings.GetOption(QStringLiteral("ShapeCnStr")).toString();
        }
        db::Connection conn(shapeCnStr);
        return categoryHierarchy(conn);
    }
    GM_CATCH("D_DataPage.GetDatapageCategoryHierarchy")
}

db::Recordset D_DataPage::GetJobsThatUseDpage(const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetJobsThatUseDpage"), {Variant(DatapageId)});
    }
    GM_CATCH("D_DataPage.GetJobsThatUseDpage(DatapageId)", DatapageId)
}
