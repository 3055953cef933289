/*
 * Passes the engine's navigation and script dialog calls through a filter and a flag, both read at
 * each call, so a change applies from the next one.
 */
#include "editor/browser/BrowserPage.h"

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // With no filter set, every request goes ahead.
    if (filter_)
        return filter_(url, type, isMainFrame);
    return true;
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    if (!suppressDialogs_)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    return suppressDialogs_ ? false : QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                   QString* result)
{
    // When suppressed, result stays untouched and the script's prompt() returns null.
    return suppressDialogs_ ? false : QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}
