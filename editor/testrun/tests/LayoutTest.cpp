#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <functional>

#include "editor/testrun/SQLEditor.h"
#include "editor/testrun/frmDisplayTbl.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DPageDebugger.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/LayoutProbe.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

class WindowLayoutTest : public ::testing::Test {
protected:
    void TearDown() override { TestRunStore::dropAllLeft(); }

    // Opens the window over an owner on the screen and over one reaching
    // below it, as a tall editor window can. Over the first the window is
    // centred; over either it is wholly on the screen, fits 1280 x 800 and
    // cuts off no text.
    void expectReadable(const std::function<QWidget*(QWidget* owner)>& open)
    {
        for (const QRect& at : {QRect(100, 200, 600, 500), QRect(40, 500, 1100, 780)}) {
            QWidget owner;
            owner.setGeometry(at);
            owner.show();
            QPointer<QWidget> w = open(&owner);
            ASSERT_TRUE(w);
            const QRect screen = w->screen()->availableGeometry();
            const QRect frame = w->frameGeometry();
            const std::string name = w->objectName().toStdString();
            EXPECT_TRUE(screen.contains(frame)) << name;
            if (screen.contains(at)) {
                // The frame the window manager adds is guessed before the first show.
                EXPECT_LE((frame.center() - at.center()).manhattanLength(), 40) << name;
            }
            EXPECT_TRUE(layoutprobe::fits(w, QSize(1280, 800))) << name;
            EXPECT_EQ(layoutprobe::clippedOnAnyPage(w), QStringList()) << name;
            delete w;
        }
    }

    RulesDbFixture db;
    TopLevelRecorder top;
    FakeEditorHost host;
};

TEST_F(WindowLayoutTest, ResultWindowOpensOnItsOwnerWithEveryTextWhole)
{
    auto ent = UI_Entity::create();
    ent->setDataPage(UI_DataPage::create());
    expectReadable([&](QWidget* owner) {
        auto* w = new frmDisplayTbl(ent, "<html/>", std::make_shared<DPageDebugger>(), TestRunStore::create(), &host, owner);
        w->show();
        return w;
    });
}

TEST_F(WindowLayoutTest, SqlToolOpensOnItsOwnerWithEveryTextWhole)
{
    expectReadable([](QWidget* owner) { return SQLEditor::showShared(owner); });
}

}  // namespace
