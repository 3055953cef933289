/*
 * Checks the about box and the help viewer through their own widgets: labels are found by object
 * name, and help pages are read back from the viewer's text browser. The help tests open pages in
 * the "help" folder under the resource root, so that folder must be in place when they run. Links
 * are followed by emitting the browser's anchorClicked signal, so no window has to be shown. The
 * wording tests compare long passages, so an edit of those passages in a help page needs the same
 * edit here.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QTextBrowser>

#include "editor/shell/HelpViewer.h"
#include "editor/shell/frmAbout.h"
#include "platform/paths/Paths.h"
#include "platform/shell/ShellOpen.h"

namespace {

TEST(frmAbout, ShowsCaptionAndBuildVersion)
{
    frmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quillmoor Glenmarrow"));
    auto* version = about.findChild<QLabel*>(QStringLiteral("lblVersionVal"));
    ASSERT_NE(version, nullptr);
    // Put together from the build's version macros, so a new version needs no edit here: 1, 2 and
    // 3 would give "1.2.3".
    EXPECT_EQ(version->text(), QStringLiteral("%1.%2.%3").arg(GM_VERSION_MAJOR).arg(GM_VERSION_MINOR).arg(GM_VERSION_PATCH));
    ASSERT_NE(about.findChild<QLabel*>(QStringLiteral("lblWarning")), nullptr);
}

TEST(HelpViewer, OpensTheBundledIndexAndSendsWebLinksOut)
{
    QStringList opened;
    // The lambda holds the local list by reference, so the opener has to be taken out again before
    // the test returns; the last line does that.
    shellopen::setOpener([&](const QUrl& u) { opened << u.toString(); return true; });
    const QUrl index = QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/index.html"));
    HelpViewer viewer(index);
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(QStringLiteral("Glenmarrow Help")));
    emit viewer.browser()->anchorClicked(QUrl(QStringLiteral("first-steps.html")));
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(QStringLiteral("First steps")));
    emit viewer.browser()->anchorClicked(QUrl(QStringLiteral("https://example.test/help")));
    // The list holds the web address alone, which also shows that the relative link before it
    // stayed inside the viewer.
    EXPECT_EQ(opened, QStringList{"https://example.test/help"});
    shellopen::setOpener({});
}

TEST(HelpViewer, MarkupHelpSaysWhatDatapageCloseDoes)
{
    HelpViewer viewer(QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/markup.html")));
    // simplified() turns line breaks and runs of blanks into single blanks, so the sentence
    // matches however the page wraps it.
    const QString text = viewer.browser()->toPlainText().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Datapage > Close only asks whether to save the changes you have not "
                                             "saved yet; the datapage stays open in the tree either way")))
        << text.toStdString();
}

// Every link between the bundled pages leads to a page that is there, and
// every page is reachable from the contents.
TEST(HelpViewer, EveryHelpLinkLeadsToABundledPage)
{
    const QDir help(paths::resourceRoot() + QStringLiteral("/help"));
    const QStringList pages = help.entryList({QStringLiteral("*.html")}, QDir::Files);
    // With no pages both loops below would pass without checking anything.
    ASSERT_FALSE(pages.isEmpty());
    QStringList linkedFromContents;
    for (const QString& page : pages) {
        HelpViewer viewer(QUrl::fromLocalFile(help.filePath(page)));
        const QString html = viewer.browser()->toHtml();
        // Captures the target up to a "#": "a.html#b" gives "a.html". A target with a colon, such
        // as a web address, does not match, nor does a bare "#b", since at least one character
        // must come first.
        const QRegularExpression href(QStringLiteral("href=\"([^\"#:]+)(#[^\"]*)?\""));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(help.filePath(target))) << page.toStdString() << " -> " << target.toStdString();
            if (page == QStringLiteral("index.html"))
                linkedFromContents << target;
        }
    }
    for (const QString& page : pages) {
        // The contents page is where the links are gathered, and start.html is exempt; any other
        // page must be linked from index.html directly.
        if (page != QStringLiteral("index.html") && page != QStringLiteral("start.html")) {
            EXPECT_TRUE(linkedFromContents.contains(page)) << page.toStdString();
        }
    }
}

TEST(HelpViewer, QueryEditorHelpSaysExportsRunReadOnly)
{
    HelpViewer viewer(QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/query-editor.html")));
    const QString text = viewer.browser()->toPlainText().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("An export runs its statement read-only: a statement that would change "
                                             "data or the store's settings (a PRAGMA with a value, a SET, a lock, or "
                                             "on MySQL a call that changes the session or that the check cannot see "
                                             "into: LAST_INSERT_ID with a value, SLEEP, a stored function) changes "
                                             "nothing, writes no file")))
        << text.toStdString();
}

}  // namespace
