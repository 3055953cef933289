/*
 * Reads, saves and deletes dataset rows in `entities` and lists a dataset's children and fields.
 * Two connection strings are in play, equal after construction: the object's own, which the setter
 * can replace, and the runner's, which stays as the constructor set it. Save first checks its ids,
 * then passes each column to an upsert with rules for what an update keeps and what an insert
 * turns into Null. Those rules shape what the reads return, notably for the parent id and the
 * order on the page.
 */
#include "shared/rulesdb/D_Entity.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/modConnectionString.h"

// Both strings start out the same. The copy in the object is a snapshot, so a later change in the
// library module does not reach it.
D_Entity::D_Entity()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_Entity.Class_Initialize")
}

D_Entity::~D_Entity() = default;

// An empty EntityId is no way to list the root datasets: Save stores an empty parent as Null on
// insert but as "" on update, and the comparison with "" never matches a Null.
db::Recordset D_Entity::GetChildren(const QString& EntityId)
{
    GM_TRY
    {
        return DaoQuery::select(
            runner_, QStringLiteral("SELECT entity_id AS E_Id FROM entities WHERE parent_entity_id = ? ORDER BY rowid"),
            {Variant(EntityId)});
    }
    GM_CATCH("D_Entity.GetChildren(EntityId)", EntityId)
}

// Positions that were not set come before the positive ones in either form: an order of 0 is
// stored as Null by an insert and as 0 by an update, and Null sorts ahead of 0. The rowid settles
// ties, so the order is repeatable.
db::Recordset D_Entity::GetChildrenOnPage(const QString& EntityId, const QString& DatapageId)
{
    GM_TRY
    {
        return DaoQuery::select(rulesDBConnStr_,
                                QStringLiteral("SELECT entity_id AS E_Id FROM entities "
                                               "WHERE parent_entity_id = ? AND datapage_id = ? "
                                               "ORDER BY child_order_on_page, rowid"),
                                {Variant(EntityId), Variant(DatapageId)});
    }
    GM_CATCH("D_Entity.GetChildrenOnPage(EntityId,DatapageId)", EntityId, DatapageId)
}

// The order follows step, not the place of a field in the sample page;
// D_UI_Attrib::OrderIDByAttribStart gives the latter.
db::Recordset D_Entity::GetAttributes(const QString& EntityId)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT attribute_id AS A_Id, column_name AS ColumnName "
                                               "FROM attributes WHERE entity_id = ? ORDER BY step, rowid"),
                                {Variant(EntityId)});
    }
    GM_CATCH("D_Entity.GetAttributes(EntityId)", EntityId)
}

void D_Entity::Delete(const QString& Id)
{
    GM_TRY
    {
        db::Connection conn(rulesDBConnStr_);
        DaoUpsert::remove(conn, QStringLiteral("entities"), {QStringLiteral("entity_id")}, {Variant(Id)});
    }
    GM_CATCH("D_Entity.Delete(Id)", Id)
}

// The aliases are the field names that readers of the result use, so renaming a table column
// should change only the left side of its AS.
db::Recordset D_Entity::Selectx(const QString& Id)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT entity_id AS E_Id, datapage_id AS DataPageId, "
                                               "entity_name AS EntityName, description AS Description, "
                                               "table_name AS TableName, pk_column_name AS PKColumn, "
                                               "db_conn_str AS DBConnStr, init_string AS InitString, "
                                               "parent_entity_id AS ParentEntityId, "
                                               "child_order_on_page AS OnPageOrder, "
                                               "is_pk_surrogate AS IsPKSurrogate FROM entities WHERE entity_id = ?"),
                                {Variant(Id)});
    }
    GM_CATCH("D_Entity.Selectx(Id)", Id)
}

// The id is checked before a connection is opened, and the datapage before anything is written, so
// a refused call leaves the table untouched. Columns are paired with arguments by name in the list
// below, whose order differs from the parameters: DBConnStr comes before TableName in the
// signature. Parent and order have no keep rule, so an update that leaves them out overwrites them
// with "" and 0. An OnPageOrder of -1 becomes Null on insert but is written as -1 on update.
QString D_Entity::Save(const QString& Id, const QString& DatapageId, const Variant& EntityName,
                       const Variant& Description, const Variant& DBConnStr, const Variant& TableName,
                       const Variant& PKColumn, const Variant& InitString, const Variant& ParentEntityID,
                       const Variant& OnPageOrder, bool IsPKSurrogate)
{
    GM_TRY
    {
        if (Id.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::EntityId);
        db::Connection conn(runner_.RulesDBConnStr());
        // Only a new dataset needs its datapage: an update keeps the stored one.
        if (DatapageId.isEmpty()) {
            // This runs only when DatapageId is empty, to tell an update from an insert. If the
            // row exists, the EmptyLike rule on datapage_id below keeps its stored datapage.
            const db::Recordset row =
                conn.execute(QStringLiteral("SELECT entity_id FROM entities WHERE entity_id = ?"), {Variant(Id)});
            if (row.bof() && row.eof())
                DefinitionDaoErrors::raise(DefinitionDaoError::EntityDatapage);
        }
        auto text = [](const char* column, const Variant& value) {
            // The marker and "" differ on update: "**NoAction**" leaves the column alone, while ""
            // overwrites it with an empty text. On insert "" is stored as Null.
            return ColumnValue{QString::fromLatin1(column), value, Keep::NoActionMarker, OnInsert::EmptyToNull};
        };
        return DaoUpsert::save(conn, QStringLiteral("entities"), {QStringLiteral("entity_id")}, {Variant(Id)},
                               {
                                   {QStringLiteral("entity_id"), Variant(Id)},
                                   {QStringLiteral("datapage_id"), Variant(DatapageId), Keep::EmptyLike},
                                   text("entity_name", EntityName),
                                   text("description", Description),
                                   text("table_name", TableName),
                                   text("pk_column_name", PKColumn),
                                   text("db_conn_str", DBConnStr),
                                   text("init_string", InitString),
                                   {QStringLiteral("parent_entity_id"), ParentEntityID, Keep::None,
                                    OnInsert::EmptyToNull},
                                   {QStringLiteral("child_order_on_page"), OnPageOrder, Keep::None,
                                    OnInsert::NotPositiveToNull},
                                   {QStringLiteral("is_pk_surrogate"), Variant(IsPKSurrogate)},
                               },
                               QStringLiteral("entity_id"))
            .toString();
    }
    GM_CATCH("D_Entity.Save(Id,DatapageId,EntityName,Description,DBConnStr,TableName,PKColumn,InitString,"
             "ParentEntityID,OnPageOrder,IsPKSurrogate)",
             Id, DatapageId, EntityName, Description, DBConnStr, TableName, PKColumn, InitString, ParentEntityID,
             OnPageOrder, IsPKSurrogate)
}

// This is the object's own string, which can differ from the runner's once the setter has been
// called.
QString D_Entity::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("D_Entity.RulesDBConnStr")
}

// Affects later calls of Delete and GetChildrenOnPage only; the other reads and Save go on using
// the runner's string.
void D_Entity::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
    }
    GM_CATCH("D_Entity.RulesDBConnStr(vData)", vData)
}
