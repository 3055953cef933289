/*
 * Loads, saves and deletes single rows of the attributes table by their id. Save describes each
 * column with two rules, one for when an update leaves the stored value alone and one for when an
 * insert stores Null, and DaoUpsert applies them. Loading goes through runner_, while saving and
 * deleting open a connection of their own for the call.
 */
#include "shared/rulesdb/D_Attrib.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/modConnectionString.h"

// Both members start with the same string: Delete opens rulesDBConnStr_, while Selectx and Save go
// by the one in runner_.
D_Attrib::D_Attrib()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_Attrib.Class_Initialize")
}

D_Attrib::~D_Attrib() = default;

// The aliases form the field names of the loaded row, so attribute_id must be read as A_Id. An
// unknown id gives an empty result, which the caller has to test before reading fields.
db::Recordset D_Attrib::Selectx(const QString& Id)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT attribute_id AS A_Id, entity_id AS EntityId, "
                                               "column_name AS ColumnName, start_tag AS StartTag, end_tag AS EndTag, "
                                               "step AS Step, is_pk AS IsPK, column_type AS ColumnType, "
                                               "column_size AS ColumnSize, is_optional AS IsOptional "
                                               "FROM attributes WHERE attribute_id = ?"),
                                {Variant(Id)});
    }
    GM_CATCH("D_Attrib.Selectx(Id)", Id)
}

// The row is removed directly by its key and not read first, so no editable result is needed,
// unlike in DJob::Delete and DTask::Delete.
void D_Attrib::Delete(const QString& Id)
{
    GM_TRY
    {
        db::Connection conn(rulesDBConnStr_);
        DaoUpsert::remove(conn, QStringLiteral("attributes"), {QStringLiteral("attribute_id")}, {Variant(Id)});
    }
    GM_CATCH("D_Attrib.Delete(Id)", Id)
}

// An empty Id is refused before a connection is opened, as it is the key that decides between
// insert and update. The rules differ by column: a Step of 0 becomes Null on a new row and leaves
// the stored step alone on an existing one. A ColumnSize of 0 also becomes Null on a new row, but
// with Keep::None an update replaces the stored size. IsPK and IsOptional have no rule and are
// written both ways.
QString D_Attrib::Save(const QString& Id, const Variant& EntityId, const Variant& ColumnName,
                       const Variant& StartTag, const Variant& EndTag, const Variant& Step, bool IsPK,
                       const Variant& ColumnType, qint32 ColumnSize, bool IsOptional)
{
    GM_TRY
    {
        if (Id.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::AttribId);
        db::Connection conn(runner_.RulesDBConnStr());
        auto text = [](const char* column, const Variant& value) {
            // Shared rule for the four text columns. Only the marker text keeps a stored value, so
            // an empty text in an update replaces it. The name arrives as a parameter, which
            // QStringLiteral cannot take, hence fromLatin1.
            return ColumnValue{QString::fromLatin1(column), value, Keep::NoActionMarker, OnInsert::EmptyToNull};
        };
        // is_pk is written on update too: the dataset model clears the key
        // flag of an existing field when its key becomes a surrogate.
        return DaoUpsert::save(conn, QStringLiteral("attributes"), {QStringLiteral("attribute_id")}, {Variant(Id)},
                               {
                                   {QStringLiteral("attribute_id"), Variant(Id)},
                                   {QStringLiteral("entity_id"), EntityId, Keep::EmptyLike, OnInsert::EmptyToNull},
                                   text("column_name", ColumnName),
                                   text("start_tag", StartTag),
                                   text("end_tag", EndTag),
                                   {QStringLiteral("step"), Step, Keep::NotPositive, OnInsert::NotPositiveToNull},
                                   {QStringLiteral("is_pk"), Variant(IsPK)},
                                   text("column_type", ColumnType),
                                   {QStringLiteral("column_size"), Variant(ColumnSize), Keep::None,
                                    OnInsert::NotPositiveToNull},
                                   {QStringLiteral("is_optional"), Variant(IsOptional)},
                               },
                               QStringLiteral("attribute_id"))
            .toString();
    }
    GM_CATCH("D_Attrib.Save(Id,EntityId,ColumnName,StartTag,EndTag,Step,IsPK,ColumnType,ColumnSize,IsOptional)", Id,
             EntityId, ColumnName, StartTag, EndTag, Step, IsPK, ColumnType, ColumnSize, IsOptional)
}

QString D_Attrib::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("D_Attrib.RulesDBConnStr")
}

void D_Attrib::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
    }
    GM_CATCH("D_Attrib.RulesDBConnStr(vData)", vData)
}
