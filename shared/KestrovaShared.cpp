#include "shared/KestrovaShared.h"

#include "errors/ExceptionHandler.h"

namespace KestrovaShared {

namespace {
bool g_initialised = false;
}

void initialise()
{
    if (g_initialised)
        return;
    g_initialised = true;
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Kestrova_Shared"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        // DictionaryUtils.GetModuleSpecificInfo: no additional information.
        [] { return QString(); }, /*wordWrap=*/false});
}

bool isInitialised() { return g_initialised; }

}  // namespace KestrovaShared
