// The explorer's web page. Navigation requests are let through and reported
// to a callback; a new window gets a hidden stand-in page whose first
// navigation only reports the address and is refused, so no second window
// ever opens. Neither callback may show a box or run a loop: they queue.
#pragma once

#include <QWebEnginePage>
#include <functional>

class ExplorerPage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationHook = std::function<void(const QUrl& url, bool isMainFrame, bool isFormSubmission)>;
    using NewWindowHook = std::function<void(const QUrl& url)>;

    ExplorerPage(QWebEngineProfile* profile, QObject* parent, NavigationHook onNavigate, NewWindowHook onNewWindow,
                 bool standIn = false);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

signals:
    void consoleText(const QString& message);

private:
    NavigationHook onNavigate_;
    NewWindowHook onNewWindow_;
    bool standIn_;
    bool reported_ = false;
};
