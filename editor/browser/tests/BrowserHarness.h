// One web-engine browser on an off-the-record loopback profile, shown under
// the test's X server, and the waits the web-engine tests share: for a
// condition, for a page's completion, for a script's answer.
#pragma once

#include <QString>
#include <QVariant>
#include <QWebEngineScript>
#include <functional>
#include <memory>

#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/LoopbackProfile.h"

class QWebEnginePage;

class BrowserHarness {
public:
    BrowserHarness();
    ~BrowserHarness();

    // Pumps events until done() holds; false when ms passed first.
    static bool waitFor(const std::function<bool()>& done, int ms = 20000);
    // Runs js in the page's given world and waits for its answer.
    static QVariant runScript(QWebEnginePage& page, const QString& js,
                              quint32 world = QWebEngineScript::ApplicationWorld);

    // Loads and waits for the completion and the bridge; false when they did not come.
    bool load(const QString& address, bool offline = false);
    QVariant run(const QString& js, quint32 world = QWebEngineScript::ApplicationWorld);
    // Selects through the bridge's test hook and waits for the report.
    bool userSelects(const QString& selector, int index);

    LoopbackProfile profile;
    std::unique_ptr<WebEngineBrowser> browser;
};
