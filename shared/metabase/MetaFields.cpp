/*
 * Keeps a dataset's extra columns in order, describes them as recordset fields and stores their
 * assignment to the dataset. Add files each column under its id, and the two library-internal
 * methods walk the members in insertion order. SaveAll replaces the stored assignments under a
 * savepoint, so the columns need valid ids before it is called.
 */
#include "shared/metabase/MetaFields.h"

#include <exception>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/metabase/D_CustCols.h"
#include "shared/metabase/MetaField.h"
#include "shared/rulesdb/modConnectionString.h"

void MetaFields::Clear()
{
    GM_TRY { members_ = Members(); }
    GM_CATCH("MetaFields.Clear")
}

// The id is stored as text because a number given to Item means a position. With ids 7 and 3 added
// in that order, Item(1) and Item("7") both return the first column.
std::shared_ptr<MetaField> MetaFields::Add(const std::shared_ptr<MetaField>& MetaFld)
{
    GM_TRY
    {
        if (!MetaFld)
            raiseRuntime(91);
        members_.add(MetaFld, QString::number(MetaFld->Id()));
        return MetaFld;
    }
    GM_CATCH("MetaFields.Add(MetaFld)", MetaFld ? Variant(MetaFld->Id()) : Variant::nothing())
}

std::shared_ptr<MetaField> MetaFields::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("MetaFields.Item(vntIndexKey)", vntIndexKey)
}

qint32 MetaFields::Count() const { return qint32(members_.count()); }

void MetaFields::Remove(const Variant& vntIndexKey)
{
    GM_TRY { members_.remove(vntIndexKey); }
    GM_CATCH("MetaFields.Remove(vntIndexKey)", vntIndexKey)
}

db::Recordset MetaFields::GetCustomColsRecordset() const
{
    GM_TRY
    {
        db::Recordset rs;
        for (const std::shared_ptr<MetaField>& f : members_)
            rs.appendField(f->ColumnName(), db::FieldType::VarChar, f->ColumnLength());
        return rs;
    }
    GM_CATCH("MetaFields.GetCustomColsRecordset")
}

bool MetaFields::SaveAll(const QString& EntityId) const
{
    GM_TRY
    {
        // The delete and the inserts form one unit: a failed insert must not
        // leave the dataset with fewer columns than before.
        db::Connection conn(modConnectionString::GetCnStr());
        conn.savepoint();
        try {
            // With an empty collection only this delete runs, which leaves the dataset without
            // assigned columns.
            D_CustCols::DelCustColsForEnt(conn, EntityId);
            const qint32 n = Count();
            // Inserts follow the collection order, which is the order of the extra output columns.
            for (qint32 i = 1; i <= n; ++i)
                D_CustCols::InsCustColForEnt(conn, EntityId, members_.item(qsizetype(i))->Id());
            // Stands inside the try so that a failing release is also rolled back.
            conn.release();
        } catch (...) {
            // The first failure is the one the caller sees; a failing
            // rollback must not replace it.
            const std::exception_ptr first = std::current_exception();
            try {
                conn.rollbackTo();
            } catch (...) {
            }
            // Rethrowing the saved exception keeps its type and content for GM_CATCH below.
            std::rethrow_exception(first);
        }
        return true;
    }
    GM_CATCH("MetaFields.SaveAll(EntityId)", EntityId)
}
