// The web form explorer's view over the web engine. Shares the editor
// browser's profile, so a login made in the editor holds here.
//
// What the engine does not tell: navigation callbacks carry no post body,
// no request headers and no target frame, so the navigation log never shows
// "Frame:" or "Headers:". The data a form posts comes from our own submit
// hook in the isolated world: a top-level form that fires a submit event
// (a user's submit, requestSubmit) reports its action and its body as
// URL-encoded text (also for a multipart form); a script's form.submit()
// fires none and logs no post data. Navigation errors are known for the top
// level only. The page snapshot is the live document's facts at the moment
// it is taken (typed values and scripts' changes included, element paths by
// the same script as the hover paths). Every signal is delivered queued, in page order: a form
// submission's report waits at most 300 ms for its submit report, and later
// signals wait behind it.
#pragma once

#include <QPointer>
#include <QList>
#include <QWebEngineLoadingInfo>
#include <deque>

#include "editor/browser/EngineLoad.h"
#include "editor/shell/IExplorerView.h"

class ExplorerPage;
class QLineEdit;
class QWebEngineProfile;
class QWebEngineView;

class ExplorerBrowser : public IExplorerView {
    Q_OBJECT
public:
    explicit ExplorerBrowser(QWebEngineProfile* profile = nullptr, QObject* parent = nullptr);
    ~ExplorerBrowser() override;

    QWidget* widget() override { return container_; }
    void navigate(const QString& address) override;
    bool goBack() override;
    bool goForward() override;
    void goHome() override;
    void goSearch() override;
    void stop() override;
    void reload() override;
    void execCommand(int oleCommandId, bool prompt) override;
    void showFindBar() override;
    QString locationUrl() const override;
    bool isLoading() const override { return loading_; }
    int progress() const override { return progress_; }
    bool hasFocus() const override;
    void requestSnapshot(std::function<void(std::optional<PageSnapshot>)> done) override;
    void markHovered(const QString& path) override;

    QWebEngineView* view() const { return view_; }

private:
    // Runs fn from the event loop, unless this view is gone by then. Engine
    // callbacks never show boxes or run loops: every report goes through here.
    void later(std::function<void()> fn);
    // Delivers fn in order, behind a navigation waiting for its submit report.
    void post(std::function<void()> fn);
    void flush();
    void onNavigationRequest(const QString& url, bool isMainFrame, bool isFormSubmission);
    void onSubmitted(const QString& action, const QString& body);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void installScripts();

    QPointer<QWidget> container_;
    QPointer<QWebEngineView> view_;
    ExplorerPage* page_ = nullptr;
    engineload::Loader loader_;  // how navigate loads what it read
    QPointer<QLineEdit> findBar_;
    QString hoverPrefix_;
    QString submitPrefix_;
    struct Submitted {
        QString action, body;
        qint64 at = 0;  // ms since epoch
    };
    QList<Submitted> submitted_;                // reports not yet matched
    std::deque<std::function<void()>> queue_;   // signals waiting behind a submission
    QString waitingFor_;                        // the submission's address; "" when none waits
    quint64 waitId_ = 0;
    bool loading_ = false;
    int progress_ = 0;
};
