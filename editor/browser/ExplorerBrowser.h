// The web form explorer's view over the web engine. Shares the editor
// browser's profile, so a login made in the editor holds here.
//
// What the engine does not tell: navigation callbacks carry no post body,
// no request headers and no target frame, so the navigation log never shows
// "Frame:", "Headers:" or the data a form posts. Navigation errors are known
// for the top level only. The page snapshot is the document's markup at the
// moment it is taken. Every signal is delivered queued, in page order.
#pragma once

#include <QPointer>
#include <QWebEngineLoadingInfo>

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

    QWebEngineView* view() const { return view_; }

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void installScripts();

    QPointer<QWidget> container_;
    QPointer<QWebEngineView> view_;
    ExplorerPage* page_ = nullptr;
    QPointer<QLineEdit> findBar_;
    QString hoverPrefix_;
    bool loading_ = false;
    int progress_ = 0;
};
