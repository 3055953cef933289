/*
 * Wraps one HTML document behind a single set of questions, whichever way it was obtained. The
 * factories fill different fields: file and bytes set both the loader's document and the model, a
 * ready model sets only the model, and an address sets only the loader's document. model() settles
 * which of them counts, and content type, failure and status are read through it. A scripted state
 * overrides the reported readiness, so readyState() and model() can disagree.
 */
#include "shared/design/DocHandle.h"

#include "platform/html/HtmlDocument.h"
#include "shared/webpage/DocumentLoader.h"

namespace {

quint64 nextGeneration()
{
    // The first handle gets 1. The counter has no lock, so handles must be made on one thread.
    static quint64 last = 0;
    return ++last;
}

}  // namespace

DocHandle::DocHandle() : generation_(nextGeneration()) {}

DocHandle::~DocHandle() = default;

QString DocHandle::typeName() const { return QStringLiteral("DocHandle"); }

std::shared_ptr<DocHandle> DocHandle::fromFile(const QString& path)
{
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<DocHandle> handle(new DocHandle());
    auto document = html::HtmlDocument::fromFile(path);
    // The address is the one the document reports, not the path as given; the other factories keep
    // their argument.
    handle->url_ = document->URL();
    handle->loading_ = document;
    handle->model_ = document;
    return handle;
}

std::shared_ptr<DocHandle> DocHandle::fromBytes(const QByteArray& bytes, const QString& contentType,
                                                const QString& url)
{
    std::shared_ptr<DocHandle> handle(new DocHandle());
    auto document = html::HtmlDocument::parse(bytes, contentType, url);
    handle->url_ = url;
    handle->contentType_ = contentType;
    handle->loading_ = document;
    handle->model_ = document;
    return handle;
}

std::shared_ptr<DocHandle> DocHandle::fromModel(std::shared_ptr<const html::HtmlDocument> model,
                                                const QString& contentType, const QString& url)
{
    std::shared_ptr<DocHandle> handle(new DocHandle());
    handle->url_ = url;
    handle->contentType_ = contentType;
    handle->model_ = std::move(model);
    return handle;
}

std::shared_ptr<DocHandle> DocHandle::open(const QString& address, const std::shared_ptr<HttpClient>& through)
{
    std::shared_ptr<DocHandle> handle(new DocHandle());
    // model_ stays null here, so readiness is asked of the loader's document on every call.
    handle->loading_ = DocumentLoader::createDocumentFromUrl(address, through);
    handle->url_ = address;
    return handle;
}

void DocHandle::abandon()
{
    // A finished document is left alone, and a handle made from a ready model has nothing to
    // abandon.
    if (loading_ && loading_->readyState() != QLatin1String("complete"))
        loading_->abandon();
}

std::shared_ptr<const html::HtmlDocument> DocHandle::model() const
{
    if (model_)
        return model_;
    // A scripted state hides even a finished loader document, but not a model already set above.
    if (scriptedState_.isEmpty() && loading_ && loading_->readyState() == QLatin1String("complete"))
        return loading_;
    return nullptr;
}

QString DocHandle::url() const { return url_; }

QString DocHandle::contentType() const
{
    if (!contentType_.isEmpty())
        return contentType_;
    const auto document = model();
    return document ? document->loadResult().contentType : QString();
}

QString DocHandle::readyState() const
{
    // The scripted state must be tested first: after setReadyState("loading") a handle from a file
    // reports "loading" although model() still returns its document. Setting "" restores the real
    // state.
    if (!scriptedState_.isEmpty())
        return scriptedState_;
    if (model_)
        return QStringLiteral("complete");
    return loading_ ? loading_->readyState() : QStringLiteral("loading");
}

QString DocHandle::failure() const
{
    const auto document = model();
    return document ? document->loadResult().failure : QString();
}

qint32 DocHandle::httpStatus() const
{
    // Readiness alone does not promise a status: a handle scripted as "complete" without a model
    // gives 0.
    const auto document = model();
    return document ? document->loadResult().httpStatus : 0;
}

std::shared_ptr<DocHandle> DocHandle::scripted(const QString& url, const QString& readyState)
{
    std::shared_ptr<DocHandle> handle(new DocHandle());
    handle->url_ = url;
    handle->scriptedState_ = readyState;
    return handle;
}

// Leaves the scripted state as it is; a null model makes model() fall back on the loader's
// document.
void DocHandle::setModel(std::shared_ptr<const html::HtmlDocument> model) { model_ = std::move(model); }
