/*
 * Reads and writes the `ui_entities` row of one dataset, with the positions found on its sample
 * page. Selectx opens rulesDBConnStr_ and Save opens the string in runner_; they start equal, but
 * setRulesDBConnStr changes just the first. Save turns its arguments into column values that carry
 * a keep rule and an insert rule, and DaoUpsert applies them depending on whether the row exists.
 * The field list comes from D_Entity, through an object made for that call.
 */
#include "shared/rulesdb/D_UI_Entity.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/D_Entity.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// An empty argument counts as 0 and is stored as 0 where 0 is a real value;
// binding Empty would store Null.
Variant emptyAsZero(const Variant& v) { return v.isEmpty() ? Variant(qint32(0)) : v; }

}  // namespace

D_UI_Entity::D_UI_Entity()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_UI_Entity.Class_Initialize")
}

D_UI_Entity::~D_UI_Entity() = default;

db::Recordset D_UI_Entity::Selectx(const QString& Id)
{
    GM_TRY
    {
        return DaoQuery::select(rulesDBConnStr_,
                                QStringLiteral("SELECT entity_id AS E_Id, \"start\" AS StartPos, end_pos AS EndPos, "
                                               "occur_count AS OccurCount, auto_calc_col_size AS AutoCalcColumnSize, "
                                               "SelStart, SelLength, SubSelStart, SubSelLength FROM ui_entities "
                                               "WHERE entity_id = ?"),
                                {Variant(Id)});
    }
    GM_CATCH("D_UI_Entity.Selectx(Id)", Id)
}

// The rules differ by column group: positions and the count treat 0 as not given, selections
// accept 0, and auto_calc_col_size is written on each save. Null passes both sign rules as no
// number, so it overwrites a stored value, whereas Empty is first turned into 0.
QString D_UI_Entity::Save(const QString& EntityId, const Variant& Start, const Variant& EndPos,
                          const Variant& OccurCount, bool AutoCalcColumnSize, const Variant& SelStart,
                          const Variant& SelLength, const Variant& SubSelStart, const Variant& SubSelLength)
{
    GM_TRY
    {
        if (EntityId.isEmpty())
            DefinitionDaoErrors::raise(DefinitionDaoError::UiEntityId);
        db::Connection conn(runner_.RulesDBConnStr());
        auto position = [](const char* column, const Variant& value) {
            // With 120 stored, a Start of 0 keeps 120 and a Start of 35 replaces it; on a new row
            // 0 becomes Null and 35 is stored.
            return ColumnValue{QString::fromLatin1(column), emptyAsZero(value), Keep::NotPositive,
                               OnInsert::NotPositiveToNull};
        };
        auto selection = [](const char* column, const Variant& value) {
            // Here 0 is a real offset or length. With 12 stored, -1 keeps 12 and 0 overwrites it;
            // on a new row -1 becomes Null. Without emptyAsZero an Empty argument would not be
            // negative either, and would reach the column as Empty instead of 0.
            return ColumnValue{QString::fromLatin1(column), emptyAsZero(value), Keep::Negative,
                               OnInsert::NegativeToNull};
        };
        return DaoUpsert::save(conn, QStringLiteral("ui_entities"), {QStringLiteral("entity_id")},
                               {Variant(EntityId)},
                               {
                                   {QStringLiteral("entity_id"), Variant(EntityId)},
                                   position("start", Start),
                                   position("end_pos", EndPos),
                                   position("occur_count", OccurCount),
                                   {QStringLiteral("auto_calc_col_size"), Variant(AutoCalcColumnSize)},
                                   selection("SelStart", SelStart),
                                   selection("SelLength", SelLength),
                                   selection("SubSelStart", SubSelStart),
                                   selection("SubSelLength", SubSelLength),
                               },
                               QStringLiteral("entity_id"))
            .toString();
    }
    GM_CATCH("D_UI_Entity.Save(EntityId,Start,EndPos,OccurCount,AutoCalcColumnSize,SelStart,SelLength,SubSelStart,"
             "SubSelLength)",
             EntityId, Start, EndPos, OccurCount, AutoCalcColumnSize, SelStart, SelLength, SubSelStart, SubSelLength)
}

db::Recordset D_UI_Entity::GetAttributes(const QString& EntityId)
{
    GM_TRY
    {
        return D_Entity().GetAttributes(EntityId);
    }
    GM_CATCH("D_UI_Entity.GetAttributes(EntityId)", EntityId)
}

db::Recordset D_UI_Entity::GetChildren(const QString& /*EntityId*/) { return db::Recordset(); }

QString D_UI_Entity::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("D_UI_Entity.RulesDBConnStr")
}

// Runs no check on the string, and runner_ is left alone, so a later Save still writes to the
// database named at construction.
void D_UI_Entity::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
    }
    GM_CATCH("D_UI_Entity.RulesDBConnStr(vData)", vData)
}
