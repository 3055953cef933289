/*
 * Merges rows in two passes: the source's field names are first matched against the destination,
 * then the rows are copied by name.
 */
#include "shared/rulesdb/CRSAdder.h"

#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/data/DataErrors.h"

void CRSAdder::ConcatListRS(db::Recordset& rsSource, db::Recordset& rsDest)
{
    GM_TRY
    {
        if (!rsSource.isOpen())
            return;
        if (rsSource.bof() && rsSource.eof())
            return;
        if (rsSource.cursorType() != db::CursorType::ForwardOnly && !rsSource.bof() && !rsSource.eof())
            rsSource.moveFirst();

        std::vector<QString> names;
        for (const db::FieldInfo& f : rsSource.fields()) {
            // Skipped before the lookup, so rsDest need not have the chapter field.
            if (f.type == qint32(db::FieldType::Chapter))
                continue;
            // The check covers the whole field list before the first addNew, so a missing field
            // adds no row in this call.
            if (rsDest.fieldIndex(f.name) < 0)
                db::raiseDataError(db::err::kItemNotFound, QStringLiteral("CRSAdder.ConcatListRS"));
            names.push_back(f.name);
        }
        while (!rsSource.eof()) {
            std::vector<Variant> values;
            values.reserve(names.size());
            for (const QString& name : names)
                values.push_back(rsSource.value(name));
            // names and values run parallel: values[i] belongs to names[i].
            rsDest.addNew(names, values);
            rsSource.moveNext();
        }
    }
    GM_CATCH("CRSAdder.ConcatListRS(rsSource,rsDest)", Variant(), Variant())
}
