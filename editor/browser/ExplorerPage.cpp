#include "editor/browser/ExplorerPage.h"

#include <QTimer>

ExplorerPage::ExplorerPage(QWebEngineProfile* profile, QObject* parent, NavigationHook onNavigate,
                           NewWindowHook onNewWindow, bool standIn)
    : QWebEnginePage(profile, parent), onNavigate_(std::move(onNavigate)), onNewWindow_(std::move(onNewWindow)),
      standIn_(standIn)
{
    // A page may not close the explorer's pane.
    connect(this, &QWebEnginePage::windowCloseRequested, this, [] {});
    if (standIn_) {
        // A window that never navigates is dropped quietly.
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }
}

bool ExplorerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (standIn_) {
        if (!reported_ && onNewWindow_) {
            reported_ = true;
            onNewWindow_(url);
        }
        QTimer::singleShot(0, this, [this] { deleteLater(); });
        return false;
    }
    if (onNavigate_)
        onNavigate_(url, isMainFrame, type == NavigationTypeFormSubmitted);
    return true;
}

QWebEnginePage* ExplorerPage::createWindow(WebWindowType)
{
    return new ExplorerPage(profile(), parent(), {}, onNewWindow_, true);
}

void ExplorerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                            const QString&)
{
    // Script errors and page logs are swallowed; our own hover script reports through here.
    emit consoleText(message);
}
