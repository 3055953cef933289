// A browser for tests of the document plug-in: shows a DocHandle the test
// gives it (and may swap), holds the current selection as a TextRange,
// implements select() synchronously (the selection first, then the handle's
// onselectionchange before returning) and counts the calls; records
// navigation without loading anything. Shares an ordered call log with a
// FakePane. One thread.
#pragma once

#include <QStringList>
#include <memory>

#include "platform/html/TextRange.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IBrowser.h"

class FakeBrowser : public IBrowser {
    Q_OBJECT
public:
    explicit FakeBrowser(std::shared_ptr<QStringList> log = std::make_shared<QStringList>());

    void Navigate(const QString& address) override;
    void GoBack() override;
    void GoForward() override;
    void GoHome() override { log_->append(QStringLiteral("browser.GoHome")); }
    void GoSearch() override { log_->append(QStringLiteral("browser.GoSearch")); }
    void Stop() override { log_->append(QStringLiteral("browser.Stop")); }
    void Refresh() override { log_->append(QStringLiteral("browser.Refresh")); }
    QString LocationURL() const override { return location_; }
    std::shared_ptr<DocHandle> Document() const override { return document_; }
    void setOffline(bool offline) override { offline_ = offline; }
    void ExecWB(qint32 cmdId, qint32 option) override;
    bool hasFocus() const override { return focus_; }
    void setFocus() override { focus_ = true; }
    void setVisible(bool visible) override { visible_ = visible; }
    html::TextRange selection() const override { return selection_; }
    void select(const html::TextRange& range) override;

    // Test controls.
    // Shows the handle at its URL; the selection becomes a caret at 0.
    void setDocument(std::shared_ptr<DocHandle> document);
    void setLocationURL(const QString& url) { location_ = url; }
    // The user selects range on the page: the selection changes and the
    // handle's onselectionchange is emitted.
    void userSelects(const html::TextRange& range);
    int selectCalls() const { return selectCalls_; }
    QStringList navigated() const { return navigated_; }
    bool offline() const { return offline_; }
    const std::shared_ptr<QStringList>& log() const { return log_; }

private:
    std::shared_ptr<QStringList> log_;
    std::shared_ptr<DocHandle> document_;
    html::TextRange selection_;
    QString location_;
    QStringList navigated_;
    int selectCalls_ = 0;
    bool offline_ = false;
    bool focus_ = false;
    bool visible_ = true;
};
