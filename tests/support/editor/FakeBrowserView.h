// The editor's browser view for tests: an IBrowserView over an owned
// FakeBrowser and a plain widget. Navigate asks BeforeNavigate2 first and
// records the address only when it was let through; the test then completes
// the load with HTML or a file, fails it, or leaves it loading. Selection
// flushes run their continuation at once. One thread.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "editor/shell/IBrowserView.h"
#include "tests/support/FakeBrowser.h"

class FakeBrowserView : public IBrowserView {
    Q_OBJECT
public:
    FakeBrowserView();
    ~FakeBrowserView() override;

    FakeBrowser& inner() { return inner_; }

    void Navigate(const QString& address) override;
    void GoBack() override { inner_.GoBack(); }
    void GoForward() override { inner_.GoForward(); }
    void GoHome() override;
    void GoSearch() override;
    void Stop() override;
    void Refresh() override { inner_.Refresh(); }
    QString LocationURL() const override { return inner_.LocationURL(); }
    std::shared_ptr<DocHandle> Document() const override { return inner_.Document(); }
    void setOffline(bool offline) override;
    void ExecWB(qint32 cmdId, qint32 option) override { inner_.ExecWB(cmdId, option); }
    bool hasFocus() const override { return focus_; }
    void setFocus() override { focus_ = true; }
    void setVisible(bool visible) override { widget_->setVisible(visible); }
    html::TextRange selection() const override { return inner_.selection(); }
    void select(const html::TextRange& range) override { inner_.select(range); }

    QWidget* widget() override { return widget_; }
    void flushSelection(std::function<void()> then) override
    {
        ++flushes_;
        then();
    }
    void showFindBar() override { ++findBars_; }
    void setHoverReporting(bool on) override { hover_ = on; }
    bool isLoading() const override { return loading_; }
    bool isReading() const override { return reading_; }
    int loadProgress() const override { return progress_; }
    void setSuppressScriptDialogs(bool on) override { suppress_ = on; }

    // Test controls.
    // Completes the current load with the given page (address = the last one let through).
    void completeWithHtml(const QString& html, const QString& url = QString());
    void completeWithFile(const QString& path);
    // Fails the current load; returns whether the editor cancelled the error.
    bool fail(qint32 status);
    // The view's renderer ends: viewEnded(why), then, when a load was under
    // way, its failure as the engine reports it (status 0).
    void endView(const QString& why);
    void setProgress(int p) { progress_ = p; }
    void setLoading(bool on) { loading_ = on; }
    // The engine's load ended and the page is read: not loading, no
    // document, until a completion (which ends the read) or setReading(false).
    void setReading(bool on);
    void setHasFocus(bool on) { focus_ = on; }
    QStringList navigated() const { return inner_.navigated(); }
    QStringList refused() const { return refused_; }
    QString lastAddress() const { return last_; }
    // The offline flag of each navigation let through, in order.
    QList<bool> offlineLoads() const { return offlineLoads_; }
    int flushes() const { return flushes_; }
    int findBars() const { return findBars_; }
    bool stopped() const { return stopped_; }
    bool suppressingScriptDialogs() const { return suppress_; }

private:
    FakeBrowser inner_;
    QPointer<QWidget> widget_;  // owned by the window it is put in, else here
    QStringList refused_;
    QString last_;
    QList<bool> offlineLoads_;
    bool offline_ = false;
    bool focus_ = false;
    bool hover_ = false;
    bool loading_ = false;
    bool reading_ = false;
    bool suppress_ = false;
    bool stopped_ = false;
    int progress_ = 0;
    int flushes_ = 0;
    int findBars_ = 0;
};
