/*
 * Serves the connection string from a member and asks the stored setting again on each call while
 * that member is empty.
 */
#include "shared/rulesdb/CConnectionString.h"

#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/modConnectionString.h"

QString CConnectionString::GetCnStr()
{
    if (!cnStr_.isEmpty())
        return cnStr_;
    cnStr_ = modConnectionString::readStoredCnStr();
    return cnStr_;
}

void CConnectionString::SetCnStr(const QString& CnStr)
{
    // The store is written before cnStr_, so a throw there leaves the copy unchanged.
    GM_TRY
    {
        if (CnStr.isEmpty())
            return;
        modConnectionString::writeStoredCnStr(CnStr);
        cnStr_ = CnStr;
    }
    GM_CATCH("CConnectionString.SetCnStr(CnStr)", CnStr)
}
