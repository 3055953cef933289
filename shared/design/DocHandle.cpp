#include "shared/design/DocHandle.h"

namespace {

quint64 nextGeneration()
{
    static quint64 last = 0;
    return ++last;
}

}  // namespace

DocHandle::DocHandle() : generation_(nextGeneration()) {}

DocHandle::~DocHandle() = default;

QString DocHandle::typeName() const { return QStringLiteral("DocHandle"); }

std::shared_ptr<const html::HtmlDocument> DocHandle::model() const { return model_; }

QString DocHandle::url() const { return url_; }

std::shared_ptr<DocHandle> DocHandle::scripted(const QString& url, const QString& readyState)
{
    std::shared_ptr<DocHandle> handle(new DocHandle());
    handle->url_ = url;
    handle->scriptedState_ = readyState;
    return handle;
}

void DocHandle::setModel(std::shared_ptr<const html::HtmlDocument> model) { model_ = std::move(model); }
