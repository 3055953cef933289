#include "impexp/KestrovaImpExp.h"

#include "errors/ExceptionHandler.h"
#include "impexp/modMain.h"
#include "shared/env/ErrLogger.h"
#include "shared/rulesdb/SettingsOptionSource.h"

namespace KestrovaImpExp {

void initialise()
{
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Kestrova_ImpExp"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        [] { return modMain::GetModuleSpecificInfo(); }, /*wordWrap=*/false});
    // This copy reads its options ("EnableWebErrorReporting" among them) from
    // the option store too, and sends web reports like the others.
    errors::setOptionSource(std::make_shared<SettingsOptionSource>());
    errors::setWebReporter(&ErrLogger::ReportToWeb);
}

}  // namespace KestrovaImpExp
