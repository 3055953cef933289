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
    errors::setWebReporter([](const QString& appName, const QString& version, const QString& activeForm,
                              const QString& errNumber, const QString& errSource, const QString& position,
                              const QString& errDescription, const QString& userInfo, const QString& platformInfo,
                              const QString& otherInfo) {
        ErrLogger().LogErrorToWeb(appName, version, activeForm, errNumber, errSource, position, errDescription,
                                  userInfo, platformInfo, otherInfo);
    });
}

}  // namespace KestrovaImpExp
