#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "editor/shell/frmTblCount.h"
#include "platform/runtime/Failure.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/LayoutProbe.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

struct CountDialog {
    CountDialog()
    {
        dlg = new frmTblCount;
        dlg->finish = [this](qint32 n) { finished << n; };
        dlg->release = [this] { ++released; };
        dlg->Set_OccurArray({0, 12, 4, 1});
        dlg->show();
    }
    ~CountDialog() { delete dlg.data(); }

    QPointer<frmTblCount> dlg;
    QList<qint32> finished;
    int released = 0;
};

TEST(frmTblCount, ListsTheCandidatesAndSwallowsTypedKeys)
{
    CountDialog d;
    QComboBox* combo = d.dlg->cmbOccurCounts();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("12"));
    EXPECT_EQ(combo->currentText(), QString());
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("77"));
    EXPECT_EQ(combo->currentText(), QString());
    d.dlg->LoadCombo();  // never cleared first
    EXPECT_EQ(combo->count(), 6);
}

TEST(frmTblCount, OpensWideEnoughForItsWholeCaptionAndText)
{
    CountDialog d;
    EXPECT_EQ(d.dlg->windowTitle(), frmTblCount::kTitle);
    EXPECT_GE(d.dlg->width(), d.dlg->captionWidth());
    EXPECT_GT(d.dlg->captionWidth(), d.dlg->fontMetrics().horizontalAdvance(frmTblCount::kTitle));
    EXPECT_EQ(layoutprobe::clippedTexts(d.dlg), QStringList());
}

TEST(frmTblCount, OkWithoutAValidCountKeepsTheDialogOpen)
{
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    CountDialog d;
    d.dlg->clickOK();
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, QStringLiteral("Invalid Selection"));
    EXPECT_EQ(prompter.questions()[0].text, frmTblCount::kInvalidText);
    EXPECT_TRUE(d.finished.isEmpty());
    EXPECT_EQ(d.released, 0);
    EXPECT_TRUE(d.dlg->isVisible());
}

TEST(frmTblCount, EndingCallsBackThenReleasesTheHold)
{
    struct Case {
        const char* how;
        qint32 expected;
    };
    for (const Case& c : {Case{"ok-1", 1}, Case{"cancel", -1}, Case{"close-box", -1}, Case{"escape", -1}}) {
        TopLevelRecorder top;
        CountDialog d;
        const QString how = QString::fromLatin1(c.how);
        if (how == QLatin1String("ok-1")) {
            d.dlg->cmbOccurCounts()->setCurrentIndex(2);
            d.dlg->clickOK();
        } else if (how == QLatin1String("cancel")) {
            QTest::mouseClick(d.dlg->cmdCancel(), Qt::LeftButton);
        } else if (how == QLatin1String("close-box")) {
            d.dlg->close();
        } else {
            QTest::keyClick(d.dlg, Qt::Key_Escape);
        }
        EXPECT_EQ(d.finished, QList<qint32>{c.expected}) << c.how;
        EXPECT_EQ(d.released, 1) << c.how;
        EXPECT_FALSE(d.dlg->isVisible()) << c.how;
        EXPECT_TRUE(top.reports().isEmpty()) << c.how;
    }
}

TEST(frmTblCount, AFailingCallBackKeepsTheDialogAndTheHold)
{
    TopLevelRecorder top;
    CountDialog d;
    d.dlg->finish = [](qint32) { throw Failure(1234, "test", "no dataset"); };
    d.dlg->clickCancel();
    EXPECT_EQ(d.released, 0);
    EXPECT_TRUE(d.dlg->isVisible());
    EXPECT_EQ(top.count(QStringLiteral("frmTblCount.CallBack")), 1);
}

TEST(frmTblCount, SecondUseEstimatesOnShowAndAddsNothing)
{
    TopLevelRecorder top;
    frmTblCount dlg;
    int finishes = 0, releases = 0;
    dlg.finish = [&](qint32) { ++finishes; };
    dlg.release = [&] { ++releases; };
    dlg.estimate = [] { return std::vector<qint32>{0, 8, 2}; };
    dlg.setListEnabled(false);
    dlg.StartOccurCtProgBar();
    dlg.show();
    QTRY_COMPARE(dlg.cmbOccurCounts()->count(), 2);
    EXPECT_TRUE(dlg.cmbOccurCounts()->isEnabled());
    EXPECT_FALSE(dlg.isAnimating());
    dlg.cmbOccurCounts()->setCurrentIndex(1);
    dlg.clickOK();
    EXPECT_EQ(dlg.Get_SelectedCount(), 2);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(releases, 1);
}

}  // namespace
