// Main of the web-engine tests: the engine's flags and the shared GL context
// before the application object, then the shared library's start-up. Runs
// under its own X server (xvfb-run), the platform its ctest entry names.
#include <gtest/gtest.h>

#include <QApplication>

#include "shared/KestrovaShared.h"

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-proxy-server");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    KestrovaShared::initialise();
    return RUN_ALL_TESTS();
}
