// The HTML document the plug-in works on: one parsed page (or one still
// loading) with its address, content type and load outcome. Its identity
// stands for "the document": the plug-in hooks its selection signal, and the
// browser hands out the handle of the page it shows. The text the design time
// measures comes only from model()->serialization(), never from a live page.
// Held by std::shared_ptr; one thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class HttpClient;
namespace html {
class HtmlDocument;
}

class GM_EXPORT DocHandle : public QObject, public IObject, public std::enable_shared_from_this<DocHandle> {
    Q_OBJECT
public:
    ~DocHandle() override;
    QString typeName() const override;

    // A file read at once through the document layer; "complete" (a missing or
    // unreadable file gives an empty document whose failure() says why).
    static std::shared_ptr<DocHandle> fromFile(const QString& path);
    // The page's own bytes, decoded and parsed as the document layer does for
    // any load; "complete".
    static std::shared_ptr<DocHandle> fromBytes(const QByteArray& bytes, const QString& contentType,
                                                const QString& url);
    // A complete document made elsewhere (the editor's browser parses on a
    // worker thread, then hands the document to this one); "complete".
    // contentType "" stands for the model's load result's.
    static std::shared_ptr<DocHandle> fromModel(std::shared_ptr<const html::HtmlDocument> model,
                                                const QString& contentType, const QString& url);

    // Null while "loading".
    std::shared_ptr<const html::HtmlDocument> model() const;
    QString url() const;
    // As given to fromBytes, else the model's load result's.
    QString contentType() const;
    // A process-wide serial number, increasing, one per handle made.
    quint64 generation() const { return generation_; }
    // "loading", "interactive" or "complete".
    QString readyState() const;
    // The model's load result: "" and 0 while "loading".
    QString failure() const;
    qint32 httpStatus() const;

    // Library-internal.
    // Opens an address through the one document loader: a path or file: URL
    // is complete at once; http and https stay "loading" until the transfer
    // ends, fetched through a clone of `through` when given (its sites and
    // secrets). Raises what the loader raises (5 for another scheme).
    static std::shared_ptr<DocHandle> open(const QString& address,
                                           const std::shared_ptr<HttpClient>& through = nullptr);
    // Gives up a transfer still running; the handle stays "loading".
    void abandon();
    // A handle whose state a test scripts: no model until setModel.
    static std::shared_ptr<DocHandle> scripted(const QString& url, const QString& readyState);
    void setReadyState(const QString& state) { scriptedState_ = state; }
    void setModel(std::shared_ptr<const html::HtmlDocument> model);

signals:
    // The document's selection changed (a browser's select() or the user).
    void onselectionchange();

private:
    DocHandle();

    std::shared_ptr<const html::HtmlDocument> model_;  // set when made complete (or by a test)
    std::shared_ptr<html::HtmlDocument> loading_;      // the loader's document; complete when it says so
    QString url_;
    QString contentType_;                              // given to fromBytes; else from the load result
    QString scriptedState_;                            // non-empty: overrides the model's state (tests)
    quint64 generation_ = 0;
};
