// The editor's own read of the page a top-level load of its browser showed:
// the page's bytes (the file, the data: address, or a second fetch of a web
// address with the browser's cookies and user agent) parsed into the page's
// document on a worker thread, so that the window answers while a large or
// hostile page is parsed. The document comes back through the event loop,
// once, to the callback given to start().
//
// Whatever keeps the read from the page is the document's failure (its
// reason in loadResult().failure), never an empty or error document taken
// for the page: a transfer that fails, an answer of status 400 and above, a
// body past html::fileSizeCap() (the transfer stops there), a fetch past
// kFetchLimitMs, a data: address without its comma (DataAddress), a parse
// past its budget, or, when the read itself went
// well, a load the engine reported failed.
//
// Made, used and deleted on the GUI thread. Deleting it abandons the read:
// its fetch stops, and a parse under way ends on its worker within the
// parse's own limits, its result dropped. The worker touches no QObject: it
// gets bytes or a path and hands back a complete html::HtmlDocument, which
// never changes afterwards and so may pass between threads.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class DocHandle;
class HttpClient;
class QTimer;

class PageRead : public QObject {
    Q_OBJECT
public:
    // The longest wait for the second fetch of a web page; the HTTP client's
    // own time-outs end most failed fetches sooner.
    static constexpr int kFetchLimitMs = 120000;

    struct Options {
        QString userAgent;              // for a web address
        QList<QNetworkCookie> cookies;  // what the browser sends to the address
        // Why the engine's load of the address failed; "" when it did not.
        QString engineFailure;
        int fetchLimitMs = kFetchLimitMs;
        // The web address to fetch as written, when the engine was handed
        // it as text (EngineLoad): url's QUrl form would escape or refuse
        // what the engine asked as written. "" fetches url.
        QString address;
    };

    PageRead(const QUrl& url, Options options, QObject* parent = nullptr);
    ~PageRead() override;

    // Starts the read; done runs once, from the event loop, never inside start.
    void start(std::function<void(std::shared_ptr<DocHandle>)> done);
    QUrl url() const { return url_; }

    // The complete, empty document of address whose failure is why.
    static std::shared_ptr<DocHandle> failed(const QString& address, const QString& why);
    // Why an engine's load failed, from its error: an HTTP status is said as
    // the server's error answer, anything else with the engine's own words.
    static QString engineFailureText(bool httpStatus, int code, const QString& engineText);

private:
    struct Parsed;

    void fetch();
    void onFetched(const QString& error);
    // Runs job on a worker thread; what it parsed comes back here.
    void parseOffThread(std::function<Parsed()> job);
    void finish(std::shared_ptr<DocHandle> document);

    QUrl url_;
    Options options_;
    std::function<void(std::shared_ptr<DocHandle>)> done_;
    std::shared_ptr<HttpClient> client_;  // the second fetch while it runs
    QTimer* fetchLimit_ = nullptr;
    bool finished_ = false;
};
