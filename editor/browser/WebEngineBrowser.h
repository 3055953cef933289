// The editor's browser over the web engine: a QWebEngineView with its own
// page, the bridge script in the application's isolated world, and the
// design-time browser contract. Each completed top-level load makes the
// page's DocHandle from the page's own bytes (a file read, or a second fetch
// with the browser's cookies and user agent for web addresses), parsed on a
// worker thread (PageRead); DocumentComplete comes when that document is
// there. The live page is never a source of text. Selections travel over the bridge as node paths
// and offsets and are mapped onto the document's text stream (by their text
// when page scripts changed the tree). GUI thread only; the view belongs to
// the window it is put in.
#pragma once

#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "editor/browser/EngineLoad.h"
#include "editor/shell/IBrowserView.h"
#include "platform/html/TextRange.h"

class BrowserPage;
class PageRead;
class QLineEdit;
class QNetworkCookieJar;
class QPrinter;
class QWebChannel;
class QWebEngineProfile;
class SelectionBridge;
struct SelectionReport;

class WebEngineBrowser : public IBrowserView {
    Q_OBJECT
public:
    // profile: null for the default profile (not owned).
    explicit WebEngineBrowser(QWebEngineProfile* profile = nullptr, QObject* parent = nullptr);
    ~WebEngineBrowser() override;

    // Loads the address as TypedAddress reads it (as a run reads a row); a
    // text it refuses raises HttpClient::kUnreadableAddress and nothing loads.
    void Navigate(const QString& address) override;
    void GoBack() override;
    void GoForward() override;
    void GoHome() override;
    void GoSearch() override;
    void Stop() override;
    void Refresh() override;
    QString LocationURL() const override;
    std::shared_ptr<DocHandle> Document() const override { return document_; }
    void setOffline(bool offline) override { offlineNext_ = offline; }
    void ExecWB(qint32 cmdId, qint32 option) override;
    bool hasFocus() const override;
    void setFocus() override;
    void setVisible(bool visible) override;
    html::TextRange selection() const override { return selection_; }
    void select(const html::TextRange& range) override;

    QWidget* widget() override { return container_; }
    void flushSelection(std::function<void()> then) override;
    void showFindBar() override;
    void setHoverReporting(bool on) override;
    bool isLoading() const override { return loading_; }
    bool isReading() const override { return read_ != nullptr; }
    int loadProgress() const override { return progress_; }
    void setSuppressScriptDialogs(bool on) override;

    // What the browser commands ask the user; each default shows Qt's dialog.
    struct CommandDialogs {
        // Save as (4): the file and its format; false when cancelled.
        std::function<bool(QWidget* owner, QString* path, QWebEngineDownloadRequest::SavePageFormat* format)> saveAs;
        // Print (6) and page setup (8) on the kept printer; false when cancelled.
        std::function<bool(QWidget* owner, QPrinter* printer)> print;
        std::function<bool(QWidget* owner, QPrinter* printer)> pageSetup;
        // Print preview (7): render prints the page on the printer it is given
        // and returns when the page is printed.
        std::function<void(QWidget* owner, QPrinter* printer, const std::function<void(QPrinter*)>& render)> preview;
    };
    void setCommandDialogs(CommandDialogs dialogs);
    // The printer that print, preview and page setup share.
    QPrinter* printer();
    bool isPrinting() const { return printing_; }

    QWebEngineView* view() const { return view_; }
    BrowserPage* page() const;
    SelectionBridge* bridge() const { return bridge_; }
    // The address the home and search commands load.
    static QString homeAddress();
    // How a renderer ended (a QWebEnginePage::RenderProcessTerminationStatus
    // and its exit code), for viewEnded.
    static QString terminationText(int status, int exitCode);

private:
    void installScripts();
    bool onNavigationRequest(const QUrl& url, int type, bool isMainFrame);
    bool scriptedLoad_ = false;  // Navigate handed its address by script (EngineLoad)
    QString exactAddress_;       // that address, for the page's second fetch and LocationURL
    // exactAddress_ as the engine's QUrl of it writes it.
    QString exactUrl() const;
    engineload::Loader loader_;  // how Navigate loads what it read
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    // Starts the editor's read of the page shown at url for the load of
    // generation; engineFailure: why the engine's load failed, "" if it did not.
    void startRead(const QUrl& url, quint64 generation, const QString& engineFailure);
    void readDone(const QUrl& url, const std::shared_ptr<DocHandle>& doc);
    // Drops the read under way, if any; its result never arrives.
    void abandonRead();
    void onReport(const SelectionReport& report);
    void setReportedSelection(const html::TextRange& range);
    void saveAs(qint32 option);
    void print(qint32 option);
    void printPreview();
    void showProperties();

    QPointer<QWidget> container_;       // the view and the find bar
    QPointer<QWebEngineView> view_;
    QPointer<BrowserPage> page_;        // a child of the view: it may go with the window first
    QWebChannel* channel_ = nullptr;
    SelectionBridge* bridge_ = nullptr;
    QPointer<QLineEdit> findBar_;
    std::shared_ptr<DocHandle> document_;
    // The shown page's document and bridge token while a load that may yet
    // turn out to be a download replaces it; empty otherwise.
    struct Replaced {
        std::shared_ptr<DocHandle> document;
        QString token;
        QUrl unread;  // the page whose read this load abandoned; empty when none
    } replaced_;
    html::TextRange selection_;
    quint64 generation_ = 0;            // one per top-level load started
    PageRead* read_ = nullptr;          // the read under way, a child; null when none
    quint64 endedLoad_ = 0;             // the load under way when the renderer last ended; 0 none
    bool loading_ = false;
    QUrl notShown_;                      // the address of the load the engine made a download, until its end
    bool offlineNext_ = false;          // the next top-level load runs without page scripts
    int progress_ = 0;
    int flushId_ = 0;
    std::unique_ptr<QNetworkCookieJar> cookies_;  // what the page's profile holds, by address
    std::unique_ptr<QPrinter> printer_;  // made on first use; not freed while a print paints on it
    bool printing_ = false;
    CommandDialogs dialogs_;
};
