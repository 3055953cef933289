// The editor's wait window, as library code's waits get it through the
// installed QtPrompter: it shows once a wait has lasted 300 ms (not at a
// progress dialog's default 4 s), says what is awaited, and its Cancel ends
// the wait; a shorter wait shows nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "editor/shell/QtPrompter.h"
#include "editor/shell/WaitDialog.h"
#include "platform/prompt/WaitWindow.h"

namespace {

struct InstalledQtPrompter {
    InstalledQtPrompter() { prompt::Prompter::install(&prompter); }
    ~InstalledQtPrompter() { prompt::Prompter::install(nullptr); }
    QtPrompter prompter;
};

WaitDialog* shownWaitDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<WaitDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

}  // namespace

TEST(WaitDialog, ALibraryWaitShowsAfterAMomentAndItsCancelEndsTheWait)
{
    InstalledQtPrompter installed;
    QElapsedTimer clock;
    clock.start();
    const prompt::WaitWindow wait(QStringLiteral("Waiting for the workbook /w/list.xlsx, which another run is writing..."),
                                  QStringLiteral("Copy"));
    qint64 shownAt = -1;
    WaitDialog* dialog = nullptr;
    while (!dialog && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        dialog = shownWaitDialog();
        if (dialog)
            shownAt = clock.elapsed();
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_GE(shownAt, WaitDialog::kShowAfterMs);
    EXPECT_LT(shownAt, 3000);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Copy"));
    EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("/w/list.xlsx")));
    EXPECT_TRUE(wait.stillWanted());
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(wait.stillWanted());
}

TEST(WaitDialog, AShortWaitShowsNothing)
{
    InstalledQtPrompter installed;
    {
        const prompt::WaitWindow wait(QStringLiteral("Waiting..."), QStringLiteral("Copy"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < WaitDialog::kShowAfterMs / 3)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(shownWaitDialog(), nullptr);
    }
    QTest::qWait(2 * WaitDialog::kShowAfterMs);
    EXPECT_EQ(shownWaitDialog(), nullptr);
}
