#include "impexp/KestrovaImpExp.h"

#include "errors/ExceptionHandler.h"
#include "impexp/modMain.h"

namespace KestrovaImpExp {

void initialise()
{
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Kestrova_ImpExp"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        [] { return modMain::GetModuleSpecificInfo(); }, /*wordWrap=*/false});
}

}  // namespace KestrovaImpExp
