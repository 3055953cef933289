/*
 * Shows six wizard and property windows one after another and measures each with the layout probe:
 * no page may clip its texts, and the window must fit a 1280 by 800 screen. The fixture supplies
 * the fake datapage, dataset and field, linked to each other, plus the fake host that the windows
 * are built on. Checks within the loop do not stop the test, so one bad window does not hide the
 * results of the others.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>

#include "editor/wizards/frmDPageProps.h"
#include "editor/wizards/frmDPagePropsWiz.h"
#include "editor/wizards/frmFldProps.h"
#include "editor/wizards/frmNewFieldWiz.h"
#include "editor/wizards/frmiTblProps.h"
#include "editor/wizards/frmiTblPropsWiz.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/FakeUiAttrib.h"
#include "tests/support/editor/FakeUiDataPage.h"
#include "tests/support/editor/FakeUiEntity.h"
#include "tests/support/editor/LayoutProbe.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

struct PropertyWindowLayout : ::testing::Test {
    RulesDbFixture db;
    FakeEditorHost host;
    std::shared_ptr<FakeUiDataPage> dpage = std::make_shared<FakeUiDataPage>();
    std::shared_ptr<FakeUiEntity> ent = std::make_shared<FakeUiEntity>();
    std::shared_ptr<FakeUiAttrib> attrib = std::make_shared<FakeUiAttrib>();
    ScriptedPrompter prompter;
    TopLevelRecorder reports;

    PropertyWindowLayout()
    {
        dpage->calcObjNames = false;
        // Joined from the field up to the datapage before a window is made, because each window is
        // handed just one of the three objects.
        ent->dataPage = dpage;
        attrib->entity = ent;
        attrib->columnName = "COL";
        attrib->columnType = "TEXTONLY";
    }
};

TEST_F(PropertyWindowLayout, EveryStepAndTabShowsItsTextsWholeAndTheWindowFitsTheScreen)
{
    // These are factories, not finished windows: each window is created on its own turn and
    // destroyed at the end of that pass, so two of them never exist together.
    const std::vector<std::function<std::unique_ptr<QWidget>()>> windows = {
        [&] { return std::make_unique<frmNewFieldWiz>(host, attrib); },
        [&] { return std::make_unique<frmFldProps>(host, attrib); },
        [&] { return std::make_unique<frmiTblPropsWiz>(host, ent); },
        [&] { return std::make_unique<frmiTblProps>(host, ent); },
        [&] { return std::make_unique<frmDPagePropsWiz>(host, dpage); },
        [&] { return std::make_unique<frmDPageProps>(host, dpage); },
    };
    for (const auto& make : windows) {
        const std::unique_ptr<QWidget> w = make();
        w->show();
        // Lets the events queued by show() run, so that the probe measures a laid-out window.
        QApplication::processEvents();
        EXPECT_EQ(layoutprobe::clippedOnAnyPage(w.get()), QStringList()) << w->objectName().toStdString();
        EXPECT_TRUE(layoutprobe::fits(w.get(), QSize(1280, 800))) << w->objectName().toStdString();
    }
}

}  // namespace
