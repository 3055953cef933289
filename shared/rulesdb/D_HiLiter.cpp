/*
 * Fetches the highlighting rules of one document type through a stored procedure.
 */
#include "shared/rulesdb/D_HiLiter.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/modConnectionString.h"

D_HiLiter::D_HiLiter()
{
    GM_TRY
    {
        runner_.setRulesDBConnStr(modConnectionString::GetCnStr());
    }
    GM_CATCH("D_HiLiter.Class_Initialize")
}

D_HiLiter::~D_HiLiter() = default;

// The final false asks for an editable result, so the caller can change the rules through the rows
// it gets.
db::Recordset D_HiLiter::SelectAll(const QString& DocType)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetHiLiters"), {Variant(DocType)}, false);
    }
    GM_CATCH("D_HiLiter.SelectAll(DocType)", DocType)
}
