// The explorer's view for tests: records navigations and commands, keeps a
// history for Back and Forward, and completes loads with given HTML (or as a
// document that is no HTML). Snapshot requests are answered at once, or held
// until the test releases them. One thread.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <optional>

#include "editor/shell/IExplorerView.h"

class FakeExplorerView : public IExplorerView {
    Q_OBJECT
public:
    FakeExplorerView();
    ~FakeExplorerView() override;

    QWidget* widget() override { return widget_; }
    void navigate(const QString& address) override;
    bool goBack() override;
    bool goForward() override;
    void goHome() override { calls << QStringLiteral("goHome"); }
    void goSearch() override { calls << QStringLiteral("goSearch"); }
    void stop() override { calls << QStringLiteral("stop"); loading_ = false; }
    void reload() override { calls << QStringLiteral("reload"); }
    void execCommand(int id, bool prompt) override;
    void showFindBar() override { calls << QStringLiteral("find"); }
    QString locationUrl() const override { return location_; }
    bool isLoading() const override { return loading_; }
    int progress() const override { return progress_; }
    bool hasFocus() const override { return focus_; }
    void requestSnapshot(std::function<void(std::optional<PageSnapshot>)> done) override;
    void markHovered(const QString& path) override { marks << path; }

    // Test side.
    // Shows html at url: beforeNavigate, then documentComplete.
    void load(const QString& url, const QString& html);
    void loadNotHtml(const QString& url);
    void setFocus(bool focus) { focus_ = focus; }
    void setProgress(int p) { progress_ = p; }
    void setLoading(bool l) { loading_ = l; }
    void setHoldSnapshots(bool hold) { hold_ = hold; }
    // Answers the held requests, oldest first, with the snapshot of the page shown now.
    void releaseSnapshots();
    int heldSnapshots() const { return int(held_.size()); }

    QStringList navigations;  // every navigate() address
    QStringList calls;        // "goBack", "exec 6 1", ...
    QStringList marks;        // every markHovered() path, "" for no mark
    bool canGoBack = false;
    bool canGoForward = false;

private:
    std::optional<PageSnapshot> current() const;

    QPointer<QWidget> widget_;
    QString location_;
    std::optional<PageSnapshot> shown_;
    bool focus_ = false;
    bool loading_ = false;
    bool hold_ = false;
    int progress_ = 0;
    std::deque<std::function<void(std::optional<PageSnapshot>)>> held_;
};
