// The error dialog offscreen: views, links, short text and modality.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "errors/frmShowError.h"
#include "errors/tests/ErrorsFixture.h"

namespace errors::test {
namespace {

// The short text is everything before "Time=", which leaves the line break and the two spaces of
// indentation at its end.
const QString kReport = QStringLiteral(
    "Query failed \r\n  Time='03/05/24 14:07:09' App='Orlenkit:1.2.3' \r\n  Method: A.B \r\n");

// QPlainTextEdit hands its text back with \n as the line break, so expectations on this result use
// \n where the report has \r\n.
QString textOf(const frmShowError& dialog)
{
    return dialog.findChild<QPlainTextEdit*>("txtSimpleErr")->toPlainText();
}

QPushButton* link(const frmShowError& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name);
}

// The collapsed window's design size, taller by what the support sentence
// needs beyond its design height of 41 pixels at its width of 265 in the
// font under test.
QSize collapsedSize(const frmShowError& dialog)
{
    // 265 pixels is the collapsed support width of 3975 twips at 15 twips to the pixel. A sentence
    // needing 55 pixels makes the window 224 + 14 = 238 high; one needing 41 or less leaves it at
    // 224.
    const int needed = dialog.findChild<QLabel*>("lblSupport")->heightForWidth(265);
    return QSize(353, 224 + qMax(0, needed - 41));
}

// Checks the layout numbers without a window. At 15 twips to the pixel they are the sizes the
// dialog tests expect: 5295 by 3360 is 353 by 224 collapsed, and 8685 by 5295 is 579 by 353
// expanded.
TEST(ErrorReportViewTest, ViewsHaveTheirSizesInTwips)
{
    ErrorReportView view;
    view.setReport(kReport);
    const struct {
        bool expanded;
        ErrorReportView::Layout layout;
    } cases[] = {
        {false, {"Show Details", 5295, 3360, 3975, 5235, 4440, 5055, 1575, 2760, 3240, 2760, 4530,
                 "Query failed \r\n  "}},
        {true, {"Hide Details", 8685, 5295, 7365, 8625, 7830, 8445, 3495, 4695, 6630, 4695, 7920, kReport}},
    };
    // One view serves both cases, so the second also shows that the full report is still there
    // after the short text was given out.
    for (const auto& c : cases) {
        c.expanded ? view.showDetails() : view.hideDetails();
        // std::tie binds references, so the layout must be held in a variable and not be read from
        // a temporary.
        const ErrorReportView::Layout l = view.layout();
        const ErrorReportView::Layout& e = c.layout;
        EXPECT_EQ(l.detailsCaption, e.detailsCaption);
        EXPECT_EQ(std::tie(l.windowWidth, l.windowHeight, l.supportWidth, l.bandWidth, l.imageLeft),
                  std::tie(e.windowWidth, e.windowHeight, e.supportWidth, e.bandWidth, e.imageLeft));
        EXPECT_EQ(std::tie(l.textWidth, l.textHeight, l.detailsTop, l.detailsLeft, l.okTop, l.okLeft),
                  std::tie(e.textWidth, e.textHeight, e.detailsTop, e.detailsLeft, e.okTop, e.okLeft));
        EXPECT_EQ(l.text, e.text);
    }
}

// The test never calls show(): setErrorReport itself must fill, size and open the dialog, and must
// return without waiting for it to close.
TEST(ShowErrorDialogTest, OpensCollapsedWithTheShortText)
{
    frmShowError dialog;
    dialog.setErrorReport(kReport);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), "Error Report");
    // The other tests find the widgets by these object names and use the result unchecked, so a
    // renamed widget shows up here by name.
    for (const char* name : {"pnlStep1Title", "lblStep1Title", "lblSupport", "Image4", "txtSimpleErr",
                             "lnkDetails", "lnkOK"})
        EXPECT_NE(dialog.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(dialog.findChild<QLabel*>("lblStep1Title")->text(), "An Exception Has Occurred.");
    EXPECT_EQ(dialog.findChild<QLabel*>("lblSupport")->text(),
              "A description of what has happened is included below.  If you need additional "
              "assistance, contact quillmoor support at support@quillmoor.example.");
    EXPECT_EQ(link(dialog, "lnkDetails")->text(), "Show Details");
    EXPECT_EQ(textOf(dialog), "Query failed \n  ");
    EXPECT_EQ(dialog.size(), collapsedSize(dialog));
    // The text box must not be a tab stop, so the Tab key doesn't move into it.
    EXPECT_EQ(dialog.findChild<QWidget*>("txtSimpleErr")->focusPolicy() & Qt::TabFocus, 0);
}

// Goes through the link and not through ShowDetails, so the click connection is tested as well.
// The second click must restore size, caption and text exactly.
TEST(ShowErrorDialogTest, DetailsLinkSwitchesBetweenTheViews)
{
    frmShowError dialog;
    dialog.setErrorReport(kReport);
    link(dialog, "lnkDetails")->click();
    EXPECT_EQ(link(dialog, "lnkDetails")->text(), "Hide Details");
    EXPECT_EQ(dialog.size(), QSize(579, 353));
    EXPECT_EQ(dialog.findChild<QWidget*>("txtSimpleErr")->geometry(), QRect(8, 72, 563, 233));
    EXPECT_EQ(link(dialog, "lnkOK")->pos(), QPoint(528, 313));
    // replace() changes the string it is called on, so it works on a copy of the shared constant.
    EXPECT_EQ(textOf(dialog), QString(kReport).replace("\r\n", "\n"));

    link(dialog, "lnkDetails")->click();
    EXPECT_EQ(link(dialog, "lnkDetails")->text(), "Show Details");
    EXPECT_EQ(dialog.size(), collapsedSize(dialog));
    EXPECT_EQ(textOf(dialog), "Query failed \n  ");
}

// Without "Time=" there is nowhere to cut, and the short text is the whole message. The title set
// before the report must survive setErrorReport, which lets callers use the dialog for plain
// messages.
TEST(ShowErrorDialogTest, MessageWithoutTimeShowsInFull)
{
    frmShowError dialog;
    dialog.setWindowTitle("URL List");
    dialog.setErrorReport("Please enter at least one address.");
    EXPECT_EQ(dialog.windowTitle(), "URL List");
    EXPECT_EQ(textOf(dialog), "Please enter at least one address.");
}

// A reused dialog starts over: the expanded state of the previous report must not carry over to
// the next one.
TEST(ShowErrorDialogTest, NewReportOnOpenDialogCollapsesAndReplacesTheTexts)
{
    frmShowError dialog;
    dialog.setErrorReport(kReport);
    dialog.ShowDetails();
    dialog.setErrorReport("Other failure \r\n  Time='x'");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(link(dialog, "lnkDetails")->text(), "Show Details");
    EXPECT_EQ(textOf(dialog), "Other failure \n  ");
}

// Every line of the support sentence stands inside its label, and the label
// inside the band above the text box, in both views and in a larger font.
TEST(ShowErrorDialogTest, SupportSentenceIsNeverCut)
{
    QFont large = QApplication::font();
    // A font sized in pixels reports a point size of -1, and only its pixel size can then be
    // scaled. Multiplying before dividing keeps the integer factor at 1.6: 13 * 8 / 5 is 20,
    // whereas 8 / 5 alone would be 1.
    if (large.pointSizeF() > 0)
        large.setPointSizeF(large.pointSizeF() * 1.6);
    else
        large.setPixelSize(large.pixelSize() * 8 / 5);
    for (const QFont& font : {QApplication::font(), large}) {
        frmShowError dialog;
        dialog.setFont(font);
        dialog.setErrorReport(kReport);
        const auto* support = dialog.findChild<QLabel*>("lblSupport");
        const auto* band = dialog.findChild<QWidget*>("pnlStep1Title");
        const auto* text = dialog.findChild<QWidget*>("txtSimpleErr");
        for (const bool expanded : {false, true}) {
            expanded ? dialog.ShowDetails() : dialog.HideDetails();
            const std::string at = (expanded ? "expanded, " : "collapsed, ") + font.toString().toStdString();
            // The checks run from top to bottom: sentence in label, label in band, band above text
            // box, text box above the link, link inside the window. Extra height for the sentence
            // must therefore push down all that stands below it.
            EXPECT_GE(support->height(), support->heightForWidth(support->width())) << at;
            // bottom() is the last row inside a rectangle, top + height - 1, hence the - 1 on the
            // other side.
            EXPECT_LE(support->geometry().bottom(), band->height() - 1) << at;
            EXPECT_LE(band->geometry().bottom(), text->geometry().top() - 1) << at;
            EXPECT_LE(text->geometry().bottom(), link(dialog, "lnkOK")->geometry().top() - 1) << at;
            EXPECT_LE(link(dialog, "lnkOK")->geometry().bottom(), dialog.height() - 1) << at;
        }
    }
}

// Held by QPointer: a dialog deleted with another (its owner) reads as null
// to a caller that deletes them one after the other.
QList<QPointer<frmShowError>> openDialogs()
{
    QList<QPointer<frmShowError>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A dialog with a parent is still a window of its own and so appears in this list, which
        // has no promised order.
        if (auto* d = qobject_cast<frmShowError*>(w))
            dialogs << d;
    }
    return dialogs;
}

// Routes top-level failures to the real dialog. Setup runs the base fixture first and then
// installs the dialog; teardown goes the other way and deletes the remaining dialogs before the
// base fixture is torn down.
class ShowErrorDialogAtTopLevelTest : public ErrorsTest {
protected:
    void SetUp() override
    {
        ErrorsTest::SetUp();
        frmShowError::installInErrorModule();
        setEventPump([] {});
    }
    void TearDown() override
    {
        // Deleting an owner also deletes the dialogs it owns. Their pointers then read as null,
        // and deleting null does nothing.
        for (const QPointer<frmShowError>& d : openDialogs())
            delete d.data();
        ErrorsTest::TearDown();
    }
};

TEST_F(ShowErrorDialogAtTopLevelTest, EachFailureOpensItsOwnModelessDialog)
{
    atTopLevel(Failure(1234, "Test", "first"), "frmMain.A_Click");
    EXPECT_FALSE(logText().isEmpty());  // written while the dialog is open
    atTopLevel(Failure(4321, "Test", "second"), "frmMain.B_Click");

    QList<QPointer<frmShowError>> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 2);
    // Puts the dialogs in the order of the failures, since the list may give them in either order.
    if (textOf(*dialogs[0]) != "first \n  ")
        std::swap(dialogs[0], dialogs[1]);
    for (const QPointer<frmShowError>& dialog : dialogs) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
    }
    EXPECT_EQ(textOf(*dialogs[0]), "first \n  ");
    EXPECT_EQ(textOf(*dialogs[1]), "second \n  ");

    link(*dialogs[0], "lnkOK")->click();
    // Closing only queues the deletion. No event loop runs here, so the queued event has to be
    // delivered by hand before the pointer can read as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialogs[0]);  // closing unloads it
    ASSERT_TRUE(dialogs[1]);   // and leaves the other one open
    EXPECT_TRUE(dialogs[1]->isVisible());
}

// A report is owned by the window it reports on, so it stays above it when
// that window is clicked; a report over another error dialog is owned by
// that dialog's window, never by the dialog.
TEST_F(ShowErrorDialogAtTopLevelTest, TheDialogStaysAboveTheWindowItReportsOn)
{
    // Being the parent, this window deletes the dialogs still open when it leaves scope, which
    // happens before TearDown looks for them.
    QWidget editor;
    editor.setObjectName("Browser");
    editor.show();
    editor.activateWindow();
    if (!QTest::qWaitForWindowActive(&editor))
        GTEST_SKIP() << "this platform activates no window";
    atTopLevel(Failure(1234, "Test", "first"), "Browser.A_Click");
    QList<QPointer<frmShowError>> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->parentWidget(), &editor);
    EXPECT_FALSE(dialogs[0]->isModal());

    // The second failure must come while the first dialog is the active window, the case in which
    // it could wrongly become the owner.
    dialogs[0]->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialogs[0]));
    atTopLevel(Failure(4321, "Test", "second"), "Browser.B_Click");
    dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 2);
    for (const QPointer<frmShowError>& dialog : dialogs)
        EXPECT_EQ(dialog->parentWidget(), &editor);
    // Either dialog may be the one closed. If one owned the other, closing the owner would take
    // both away and leave none.
    link(*dialogs[0], "lnkOK")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openDialogs().size(), 1);
}

TEST_F(ShowErrorDialogAtTopLevelTest, DialogIsModalOverModalWindowAndLogsAfterClose)
{
    QDialog properties;
    properties.setWindowModality(Qt::ApplicationModal);
    properties.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &properties);

    // Each starts at the value the test rejects, so a callback that never reaches the dialog fails
    // the checks below.
    bool wasModal = false;
    bool loggedWhileOpen = true;
    QWidget* owner = nullptr;
    auto closeDialog = [&] {
        auto* dialog = qobject_cast<frmShowError*>(QApplication::activeModalWidget());
        if (!dialog)
            return false;
        wasModal = dialog->isModal();
        owner = dialog->parentWidget();
        loggedWhileOpen = QFile::exists(logPath());
        link(*dialog, "lnkOK")->click();
        return true;
    };
    // The call below doesn't return until the modal dialog closes, so the click has to be queued
    // beforehand and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (!closeDialog())  // not up yet: try once more, then give up on the dialog
            QTimer::singleShot(100, [&] { closeDialog(); });
    });
    atTopLevel(Failure(1234, "Test", "boom"), "frmProperties.cmdApply_Click");

    EXPECT_TRUE(wasModal);
    EXPECT_EQ(owner, &properties);
    // Over a modal window the log is written only after the dialog is closed, the reverse of the
    // modeless case.
    EXPECT_FALSE(loggedWhileOpen);
    EXPECT_FALSE(logText().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), &properties);
}

}  // namespace
}  // namespace errors::test
