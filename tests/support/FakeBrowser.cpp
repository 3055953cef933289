/*
 * Plays the browser side of a plug-in test in memory. Both ways of changing the selection store
 * the new range first and then emit the document's signal, so a slot that calls selection()
 * already sees it; without a document the range is stored and nothing is emitted.
 */
#include "tests/support/FakeBrowser.h"

#include "platform/runtime/Failure.h"

FakeBrowser::FakeBrowser(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}

void FakeBrowser::Navigate(const QString& address)
{
    log_->append(QStringLiteral("browser.Navigate"));
    navigated_.append(address);
}

// The fake keeps no history: both ends are always reached.
void FakeBrowser::GoBack() { raiseRuntime(5, QStringLiteral("FakeBrowser.GoBack")); }

void FakeBrowser::GoForward() { raiseRuntime(5, QStringLiteral("FakeBrowser.GoForward")); }

void FakeBrowser::ExecWB(qint32 cmdId, qint32 option)
{
    log_->append(QStringLiteral("browser.ExecWB(%1,%2)").arg(cmdId).arg(option));
}

void FakeBrowser::select(const html::TextRange& range)
{
    log_->append(QStringLiteral("browser.select"));
    ++selectCalls_;
    selection_ = range;
    // The local shared_ptr keeps the handle alive through the emit, even if a slot swaps the
    // document.
    if (const auto document = document_)
        emit document->onselectionchange();
}

void FakeBrowser::setDocument(std::shared_ptr<DocHandle> document)
{
    document_ = std::move(document);
    // A null handle, or one without a model, gets a default range.
    selection_ = document_ && document_->model() ? html::TextRange(document_->model(), 0, 0) : html::TextRange();
    if (document_)
        location_ = document_->url();
}

void FakeBrowser::userSelects(const html::TextRange& range)
{
    log_->append(QStringLiteral("browser.userSelects"));
    selection_ = range;
    if (const auto document = document_)
        emit document->onselectionchange();
}
