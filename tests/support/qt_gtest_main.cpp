// Main of every test executable: the Qt application object that the event
// pump, timers and widgets need, then the shared library's start-up.
#include <gtest/gtest.h>

#ifdef GM_TEST_GUI_MAIN
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "shared/KestrovaShared.h"

int main(int argc, char** argv)
{
#ifdef GM_TEST_GUI_MAIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    KestrovaShared::initialise();
    return RUN_ALL_TESTS();
}
