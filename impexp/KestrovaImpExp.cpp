#include "impexp/KestrovaImpExp.h"

#include "errors/ExceptionHandler.h"

namespace KestrovaImpExp {

void initialise()
{
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Kestrova_ImpExp"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        // modMain.GetModuleSpecificInfo of this library.
        [] { return QStringLiteral("Nothing"); }, /*wordWrap=*/false});
}

}  // namespace KestrovaImpExp
