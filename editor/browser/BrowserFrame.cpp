/*
 * Sets up what surrounds a web engine page and answers questions about it. Nothing is kept between
 * calls: each function works on the widgets and page it is given. assemble comes before
 * openFindBar, which needs the line edit it returns. installScript belongs before the first load,
 * since a script added later misses the document already there.
 */
#include "editor/browser/BrowserFrame.h"

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace BrowserFrame {

QLineEdit* assemble(QWidget* container, QWebEngineView* view, QWebEnginePage* page, const QString& placeholder)
{
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    view->setPage(page);
    auto* findBar = new QLineEdit(container);
    findBar->setObjectName(QStringLiteral("findBar"));
    findBar->setPlaceholderText(placeholder);
    findBar->hide();
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
    layout->addWidget(findBar);
    // The page is the context: its owner deletes it before the container.
    QObject::connect(findBar, &QLineEdit::returnPressed, page, [page, findBar] { page->findText(findBar->text()); });
    // The shortcut's default context is the window, so Esc also works with the focus in the page.
    // While the bar is hidden its shortcut is inactive.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar);
    QObject::connect(escape, &QShortcut::activated, page, [page, findBar] {
        page->findText(QString());
        findBar->hide();
    });
    return findBar;
}

void installScript(QWebEnginePage* page, const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    // Creation time puts the script ahead of the page's own scripts. The application world shares
    // the DOM with them but not their global variables.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    page->scripts().insert(script);
}

void openFindBar(QLineEdit* findBar)
{
    findBar->show();
    findBar->setFocus();
    findBar->selectAll();
}

bool editCommand(QWebEnginePage* page, int cmdId)
{
    switch (cmdId) {
    case 11:
        page->triggerAction(QWebEnginePage::Cut);
        return true;
    case 12:
        page->triggerAction(QWebEnginePage::Copy);
        return true;
    case 13:
        page->triggerAction(QWebEnginePage::Paste);
        return true;
    case 17:
        page->triggerAction(QWebEnginePage::SelectAll);
        return true;
    default:
        return false;
    }
}

QString address(const QWebEnginePage* page)
{
    const QUrl url = page->url();
    return url.isLocalFile() ? url.toLocalFile() : QString::fromUtf8(url.toEncoded());
}

bool hasFocus(const QWidget* view)
{
    const QWidget* w = QApplication::focusWidget();
    // The engine draws in a child widget that takes the focus, so comparing with view alone would
    // miss it.
    return w && view && (w == view || view->isAncestorOf(w));
}

}  // namespace BrowserFrame
