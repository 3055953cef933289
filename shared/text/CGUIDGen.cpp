/*
 * Upper-cases QUuid's unbraced text and checks its length of 36 before letting it out.
 */
#include "shared/text/CGUIDGen.h"

#include <QUuid>

#include "errors/ExceptionHandler.h"

QString CGUIDGen::NewGUID() const
{
    GM_TRY {
        const QString text = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return text.size() == 36 ? text : QString();
    }
    GM_CATCH("CGUIDGen.NewGUID")
}
