/*
 * Tests the form properties dialog and the statement box it shows its templates in. The dialog
 * tests parse a small page, hand its first form to the dialog and read captions, box texts and
 * colour spans back from the child widgets. A stand-alone StatementBox is then used to check when
 * colouring runs and what it does to the selection. Page ownership matters here: heldPage plays
 * the caller that keeps the page alive until the dialog has taken the form.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include "editor/shell/RichPane.h"
#include "editor/webtools/StatementBox.h"
#include "editor/webtools/frmFormProps.h"
#include "platform/html/HtmlDocument.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"

namespace {

// Holds one page at a time: the next formOf call replaces it, and a test can reset it to drop the
// caller's reference early.
std::shared_ptr<WebPage>& heldPage()
{
    static std::shared_ptr<WebPage> held;
    return held;
}

// The explorer holds its page while a dialog opens; the dialog then keeps it.
std::shared_ptr<ResponseWebForm> formOf(const QString& markup)
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText(markup, QStringLiteral("http://h/d/p.htm")));
    // Stored before the function returns, since the local pointer goes away with it and the form
    // is handed out without its page.
    heldPage() = page;
    return page->Forms()->Item(1);
}

TEST(frmFormProps, CaptionMethodAndTemplatesColoured)
{
    const QRgb black = qRgb(0, 0, 0), blue = qRgb(0, 0, 255), red = qRgb(255, 0, 0);
    {
        frmFormProps dlg;
        // The action carries a query so that the template has a name to colour, here x.
        dlg.setWebForm(formOf("<form name=login method=post action='/login.asp?x=1'><input name=user></form>"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("login Properties"));
        EXPECT_EQ(dlg.findChild<QLabel*>("lblMethod")->text(), QStringLiteral("Method:   POST"));
        heldPage().reset();  // the caller lets go of the page: the dialog still holds it
        ASSERT_NE(dlg.webForm()->Parent(), nullptr);
        // The query template of a POST form with a query is advice quoting the action: blue, names red.
        const auto spans = dlg.queryBox().pane().spanColors();
        ASSERT_GE(spans.size(), 2);
        EXPECT_EQ(spans[0].color, blue);
        // The first span covers the whole text as the base colour; the red names come as further
        // spans over parts of it.
        EXPECT_EQ(spans[0].length, dlg.queryBox().text().size());
        bool xRed = false;
        for (const ColorSpan& s : spans)
            xRed = xRed || (s.color == red && dlg.queryBox().text().mid(s.start, s.length) == QLatin1String("x"));
        EXPECT_TRUE(xRed) << dlg.queryBox().text().toStdString();
        EXPECT_TRUE(dlg.xmlBox().text().contains(QStringLiteral("<formvariables><ctrl id='user' value='' /></formvariables>")));
        // The submit tester by default; no tester: no Test links.
        EXPECT_FALSE(dlg.findChild<QPushButton*>("lnkTestXML")->isHidden());
        // An empty tester takes the links away. The checks use isHidden because the dialog is
        // never shown, and isVisible would be false in both cases.
        dlg.setTester({});
        EXPECT_TRUE(dlg.findChild<QPushButton*>("lnkTestXML")->isHidden());
    }
    {
        frmFormProps dlg;
        // With neither a name nor a method, the title falls back to the general one and the XML
        // text has no coloured part.
        dlg.setWebForm(formOf("<form action=/s.asp><input name=q value=abc></form>"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Form Properties"));
        EXPECT_EQ(dlg.findChild<QLineEdit*>("txtName")->text(), QString());
        for (const ColorSpan& s : dlg.xmlBox().pane().spanColors())
            EXPECT_EQ(s.color, black) << dlg.xmlBox().text().toStdString();
    }
}

TEST(frmFormProps, TestLinkTakesTheSavedStatementAndCancelKeepsTheBox)
{
    frmFormProps dlg;
    dlg.setWebForm(formOf("<form method=post action=/a.asp><input name=q></form>"));
    // Captured by reference, so one tester serves both clicks: the empty answer stands for a
    // cancel and leaves the box alone, the later one replaces its text.
    QString answer;
    dlg.setTester([&](QWidget*, std::shared_ptr<ResponseWebForm> form, const QString& text) {
        EXPECT_EQ(form, dlg.webForm());
        EXPECT_FALSE(text.isEmpty());
        return answer;
    });
    const QString before = dlg.xmlBox().text();
    dlg.findChild<QPushButton*>("lnkTestXML")->click();
    EXPECT_EQ(dlg.xmlBox().text(), before);
    answer = QStringLiteral("http://h/a.asp<formvariables><ctrl id='q' value='1' /></formvariables>");
    dlg.findChild<QPushButton*>("lnkTestXML")->click();
    EXPECT_EQ(dlg.xmlBox().text(), answer);
}

TEST(StatementBox, SetTextColoursOnceAndTypingKeepsTheCaret)
{
    QWidget host;
    StatementBox box(QStringLiteral("rtbSubmitStatement"), std::nullopt, &host, "test.Change");
    // Counts Change signals to prove that the colouring done inside setText does not raise a
    // second one.
    int changes = 0;
    QObject::connect(&box.pane(), &IRichPane::Change, [&] { ++changes; });
    box.setText(QStringLiteral("http://h/s?q=1"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.colourings(), 1);
    EXPECT_EQ(box.pane().spanColors()[0].color, qRgb(0, 0, 255));
    box.pane().setSelStart(3);
    box.pane().setSelLength(2);
    QTextCursor c = box.pane().widget()->textCursor();
    // Colouring again must put back the selection made above, start 3 and length 2.
    box.colour();
    EXPECT_EQ(box.pane().SelStart(), 3);
    EXPECT_EQ(box.pane().SelLength(), 2);
    // Typing: the content decides the colouring.
    QTextCursor end = box.pane().widget()->textCursor();
    // textCursor returns a copy, so the moved cursor has to be set on the widget before text is
    // inserted there.
    end.movePosition(QTextCursor::End);
    box.pane().widget()->setTextCursor(end);
    box.pane().widget()->insertPlainText(QStringLiteral("<FORMVARIABLES></FORMVARIABLES>"));
    // The typed tag turns the former blue URL black without a call to colour, and its upper case
    // shows that the match ignores case.
    EXPECT_EQ(box.pane().spanColors()[0].color, qRgb(0, 0, 0));
    EXPECT_EQ(box.pane().SelStart(), box.text().size());
}

}  // namespace
