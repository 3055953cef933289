// The page of the editor's browser view: hands every navigation request to
// the adapter's filter, swallows console messages, and suppresses script
// dialogs while an automated run must never wait (confirm answers false,
// prompt is cancelled).
#pragma once

#include <QWebEnginePage>
#include <functional>

class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationFilter = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;

    BrowserPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    void setNavigationFilter(NavigationFilter f) { filter_ = std::move(f); }
    void setSuppressDialogs(bool on) { suppressDialogs_ = on; }
    bool suppressDialogs() const { return suppressDialogs_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    NavigationFilter filter_;
    bool suppressDialogs_ = false;
};
