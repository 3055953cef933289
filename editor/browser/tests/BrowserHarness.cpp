/*
 * Drives one shown browser synchronously for tests: engine callbacks and signals become plain
 * return values by pumping events until a condition holds or time runs out.
 */
#include "editor/browser/tests/BrowserHarness.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"

BrowserHarness::BrowserHarness()
{
    browser = std::make_unique<WebEngineBrowser>(profile.profile());
    browser->widget()->resize(800, 600);
    browser->widget()->show();
}

// The browser's page goes before its profile.
BrowserHarness::~BrowserHarness() { browser.reset(); }

bool BrowserHarness::waitFor(const std::function<bool()>& done, int ms)
{
    return pump::EventPump::instance().waitFor(ms, done);
}

QVariant BrowserHarness::runScript(QWebEnginePage& page, const QString& js, quint32 world)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(js, world, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    waitFor([&] { return done; });
    return result;
}

bool BrowserHarness::load(const QString& address, bool offline)
{
    // The spy and the offline flag, which counts for the next load, must both be in place before
    // Navigate.
    QSignalSpy completed(browser.get(), &IBrowser::DocumentComplete);
    browser->setOffline(offline);
    browser->Navigate(address);
    // Each wait has its own 20 s limit, so a failing load can take up to 40 s.
    return waitFor([&] { return completed.count() > 0; }) && waitFor([&] { return !browser->bridge()->token().isEmpty(); });
}

QVariant BrowserHarness::run(const QString& js, quint32 world) { return runScript(*browser->page(), js, world); }

bool BrowserHarness::userSelects(const QString& selector, int index)
{
    // Needs a loaded document, and listens before the script runs so that no report is missed.
    QSignalSpy changed(browser->Document().get(), &DocHandle::onselectionchange);
    // For "td" and 2 this runs __gmTestSelect('td', 2, 'contents'); a falsy answer returns false
    // without waiting.
    return run(QStringLiteral("window.__gmTestSelect('%1', %2, 'contents')").arg(selector).arg(index)).toBool() &&
           waitFor([&] { return changed.count() > 0; });
}
