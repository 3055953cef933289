// The web browser as the document plug-in and the editor's controller see
// it. The editor implements it over its embedded engine; tests use
// tests/support/FakeBrowser. The browser only shows pages: the document it
// hands out (Document()) was built from the page's own bytes, and selections
// are ranges of that document's text stream.
//
// Contract:
// - GoBack and GoForward raise at the ends of the history.
// - ExecWB takes the command ids 4 save as, 6 print, 7 print preview, 8 page
//   setup, 10 properties, 11 cut, 12 copy, 13 paste, 17 select all; option 1
//   prompts the user, 0 does not.
// - A script error on a page never shows a dialog: the implementation
//   suppresses it, so no caller hooks script errors.
// - select(range) is synchronous: it (1) makes range the current selection of
//   Document() at once, (2) emits that handle's onselectionchange before it
//   returns, so the plug-in's handler has finished when select returns, and
//   (3) then sends the selection to the live page, tagged with a new sequence
//   number. The page's report carrying the last number sent is the echo and
//   is dropped; any other report of the page updates the current selection
//   and emits onselectionchange from the event loop.
// - selection() of a caret is a collapsed range.
// Controls belong to the editor; holders keep them as QPointer. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class DocHandle;
namespace html {
class TextRange;
}

class GM_EXPORT IBrowser : public QObject {
    Q_OBJECT
public:
    ~IBrowser() override;

    virtual void Navigate(const QString& address) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void GoHome() = 0;
    virtual void GoSearch() = 0;
    virtual void Stop() = 0;
    virtual void Refresh() = 0;
    virtual QString LocationURL() const = 0;
    // Null: the browser shows no HTML document.
    virtual std::shared_ptr<DocHandle> Document() const = 0;
    virtual void setOffline(bool offline) = 0;
    virtual void ExecWB(qint32 cmdId, qint32 option) = 0;
    virtual bool hasFocus() const = 0;
    virtual void setFocus() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual html::TextRange selection() const = 0;
    virtual void select(const html::TextRange& range) = 0;

signals:
    void BeforeNavigate2(const QString& url, bool isTopLevel, bool& Cancel);
    void DocumentComplete(bool isTopLevel, const QString& url);
    void NavigateError(const QString& url, qint32 statusCode, bool& Cancel);
    void ProgressChange(qint32 progress, qint32 progressMax);
    void StatusTextChange(const QString& text);
    void TitleChange(const QString& text);
    void NewWindow(const QString& url, bool& Processed);
    void WindowClosing(bool& Cancel);
    void DownloadComplete();

protected:
    explicit IBrowser(QObject* parent = nullptr);
};
