// The editor's entry point: the application object, the shared library's
// start-up, this deliverable's identity in its error module, then the main
// window.
#include <QApplication>
#include <QMainWindow>

#include "editor/shell/QtPrompter.h"
#include "errors/ExceptionHandler.h"
#include "errors/frmShowError.h"
#include "impexp/KestrovaImpExp.h"
#include "shared/KestrovaShared.h"
#include "shared/env/ErrLogger.h"
#include "shared/rulesdb/SettingsOptionSource.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlenkit"));
    KestrovaShared::initialise();
    KestrovaImpExp::initialise();
    errors::setIdentity(errors::DeliverableIdentity{
        QStringLiteral("Orlenkit"), GM_VERSION_MAJOR, GM_VERSION_MINOR, GM_VERSION_PATCH,
        // The editor's state for "Additional Info"; nothing is active yet.
        [] { return QString(); }, /*wordWrap=*/true});
    // The editor is the one deliverable that presents reports.
    errors::frmShowError::installInErrorModule();
    errors::setOptionSource(std::make_shared<SettingsOptionSource>());
    errors::setWebReporter([](const QString& appName, const QString& version, const QString& activeForm,
                              const QString& errNumber, const QString& errSource, const QString& position,
                              const QString& errDescription, const QString& userInfo, const QString& platformInfo,
                              const QString& otherInfo) {
        ErrLogger().LogErrorToWeb(appName, version, activeForm, errNumber, errSource, position, errDescription,
                                  userInfo, platformInfo, otherInfo);
    });

    QtPrompter prompter;
    prompt::Prompter::install(&prompter);

    QMainWindow window;
    window.setObjectName(QStringLiteral("Browser"));
    window.setWindowTitle(QStringLiteral("Glenmarrow"));
    window.resize(1024, 768);
    window.show();
    const int rc = QApplication::exec();
    prompt::Prompter::install(nullptr);
    return rc;
}
