// The editor's browser: the design-time IBrowser plus what the editor window
// needs of the real view (its widget, the selection flush before selection
// commands, the find bar, hover reports). editor/browser implements it over
// the web engine; tests use FakeBrowserView.
#pragma once

#include <QString>
#include <functional>

#include "shared/design/IBrowser.h"

class QWidget;

class IBrowserView : public IBrowser {
    Q_OBJECT
public:
    using IBrowser::IBrowser;

    virtual QWidget* widget() = 0;  // WebBrowser1
    // Asks the page for its selection, takes the answer in, then runs then
    // (after a time limit with the last known selection).
    virtual void flushSelection(std::function<void()> then) = 0;
    virtual void showFindBar() = 0;
    virtual void setHoverReporting(bool on) = 0;
    virtual bool isLoading() const = 0;
    // The editor's own read of the page the engine finished loading (its
    // bytes read again and parsed off this thread) is under way: Document()
    // is null until DocumentComplete ends it. A new load abandons the read;
    // Stop ends it with a document whose failure says it was stopped.
    virtual bool isReading() const = 0;
    // The last load progress, 0..100.
    virtual int loadProgress() const = 0;
    // While true (an automated run) page scripts' dialogs are answered at once.
    virtual void setSuppressScriptDialogs(bool on) = 0;

signals:
    // A top-level navigation the user started (link, form, back/forward) that was let through.
    void userNavigation(const QString& url);
    void hoverPathChanged(const QString& path);
    // A top-level address the engine cannot show as a page (not HTML: it would
    // only download it). Nothing was loaded; the page shown before stays.
    void pageNotShown(const QString& url, const QString& mimeType);
    // isReading() turned on or off.
    void readingChanged(bool reading);
    // A top-level load ended without a page of its own (Stop, or a load
    // given up for another): the page shown before stays.
    void loadStopped();
    // The view of the page stopped: its renderer ended (why says how, e.g.
    // "its renderer was killed"), whether or not a load was under way. It is
    // emitted before such a load fails, so isLoading() still tells whether
    // one was. The view stays blank until the next load.
    void viewEnded(const QString& why);
};
