#include "editor/browser/PageRead.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <new>

#include "platform/html/Decoded.h"
#include "platform/html/HtmlDocument.h"
#include "platform/http/TransportError.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DocHandle.h"
#include "shared/http/Cookie.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/webpage/DataAddress.h"
#include "shared/webpage/DocumentLoader.h"
#include "shared/webpage/FetchedPage.h"

// What a worker hands back: a complete document, or why there is none.
struct PageRead::Parsed {
    std::shared_ptr<const html::HtmlDocument> model;
    QString contentType;
    QString url;
    QString failure;
};

PageRead::PageRead(const QUrl& url, Options options, QObject* parent)
    : QObject(parent), url_(url), options_(std::move(options))
{
}

PageRead::~PageRead()
{
    // The client goes first: its transfer stops and nothing reaches this
    // object any more.
    if (client_)
        disconnect(client_.get(), nullptr, this, nullptr);
    client_.reset();
}

std::shared_ptr<DocHandle> PageRead::failed(const QString& address, const QString& why)
{
    auto document = html::HtmlDocument::loading(address);
    document->finishEmpty(address, why);
    return DocHandle::fromModel(document, QString(), address);
}

QString PageRead::engineFailureText(bool httpStatus, int code, const QString& engineText)
{
    if (httpStatus)
        return FetchedPage::errorAnswerText(code, QString());
    return engineText.isEmpty() ? QStringLiteral("The browser could not load the page")
                                : QStringLiteral("The browser could not load the page (%1)").arg(engineText);
}

void PageRead::start(std::function<void(std::shared_ptr<DocHandle>)> done)
{
    done_ = std::move(done);
    const QString scheme = url_.scheme();
    const QString address = url_.toString();
    if (url_.isLocalFile()) {
        const QString path = url_.toLocalFile();
        parseOffThread([path] {
            const auto document = html::HtmlDocument::fromFile(path);
            return Parsed{document, QString(), document->URL(), QString()};
        });
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        fetch();
    } else if (scheme == QLatin1String("data")) {
        const QByteArray encoded = url_.toEncoded();
        parseOffThread([encoded, address] {
            const DataAddress data = DataAddress::read(encoded);
            if (!data.failure.isEmpty())
                return Parsed{nullptr, QString(), address, data.failure};
            if (html::fileSizeCap() > 0 && data.body.size() > html::fileSizeCap())
                return Parsed{nullptr, QString(), address, http::bodyLimitFailure(html::fileSizeCap()).description()};
            return Parsed{html::HtmlDocument::parse(data.body, data.contentType, address), data.contentType, address,
                          QString()};
        });
    } else {
        finish(DocHandle::fromBytes(QByteArray(), QStringLiteral("text/html"), address));
    }
}

void PageRead::fetch()
{
    // The page's bytes as a run over the same address reads them, with the
    // cookies the browser sends to that address and its user agent. The
    // read has its own client, so its cookies stay out of every run's jar.
    try {
        client_ = std::make_shared<HttpClient>();
        client_->setOwnSites({url_.toString()});
        client_->setUserAgent(options_.userAgent);
        // A page read as a document is held whole in memory: the same cap
        // as a run's page fetch.
        client_->setBodyLimit(html::fileSizeCap());
        for (const QNetworkCookie& c : options_.cookies) {
            auto cookie = std::make_shared<Cookie>();
            cookie->setName(QString::fromUtf8(c.name()));
            cookie->setValue(QString::fromUtf8(c.value()));
            cookie->setSecure(c.isSecure());
            // The browser's domain: ".example.com" for a domain cookie, the
            // host for a host-only one; none leaves it to the page's host.
            if (!c.domain().isEmpty()) {
                const bool domainCookie = c.domain().startsWith(QLatin1Char('.'));
                cookie->place(CookieRules::canonicalHost(c.domain().mid(domainCookie ? 1 : 0)), !domainCookie,
                              c.path().startsWith(QLatin1Char('/')) ? c.path() : QStringLiteral("/"));
            } else {
                cookie->setPath(c.path());
            }
            // One cookie per name, domain and path, as the browser keeps
            // them: a same-named cookie of another place is another cookie,
            // and one a server sets later replaces its own.
            client_->Cookies()->AddPlacedCookie(cookie);
        }
        connect(client_.get(), &HttpClient::AsynchRequestComplete, this, [this](const QString& error) { onFetched(error); });
        fetchLimit_ = new QTimer(this);
        fetchLimit_->setSingleShot(true);
        connect(fetchLimit_, &QTimer::timeout, this, [this] {
            client_.reset();
            finish(failed(url_.toString(), QStringLiteral("The server took longer than %1 seconds to send the page")
                                               .arg(options_.fetchLimitMs / 1000)));
        });
        fetchLimit_->start(options_.fetchLimitMs);
        client_->GetPage(options_.address.isEmpty() ? url_.toString() : options_.address, true);
    } catch (const Failure& f) {
        client_.reset();
        finish(failed(url_.toString(), DocumentLoader::firstLine(f.description())));
    }
}

void PageRead::onFetched(const QString& error)
{
    if (!client_ || finished_)
        return;
    const QString address = url_.toString();
    const auto response = client_->HttpResponse();
    fetchLimit_->stop();
    if (!error.isEmpty()) {
        finish(failed(address, DocumentLoader::firstLine(error)));
        return;
    }
    if (!response) {
        finish(failed(address, runtimeErrorText(91)));
        return;
    }
    const FetchedPage page = FetchedPage::fromResponse(*response, address);
    // The client keeps itself alive while it raises its signal.
    client_.reset();
    if (const QString failure = page.failure(); !failure.isEmpty()) {
        finish(failed(page.finalUrl, failure));
        return;
    }
    parseOffThread([page] {
        return Parsed{html::HtmlDocument::parse(page.body, page.contentType, page.finalUrl), page.contentType,
                      page.finalUrl, QString()};
    });
}

void PageRead::parseOffThread(std::function<Parsed()> job)
{
    auto promise = std::make_shared<QPromise<Parsed>>();
    auto* watcher = new QFutureWatcher<Parsed>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QFuture<Parsed> future = watcher->future();
        watcher->deleteLater();
        const Parsed parsed = future.resultCount() > 0 ? future.result() : Parsed{};
        if (parsed.model)
            finish(DocHandle::fromModel(parsed.model, parsed.contentType, parsed.url));
        else
            finish(failed(url_.toString(), parsed.failure.isEmpty() ? runtimeErrorText(7) : parsed.failure));
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
        Parsed parsed;
        try {
            parsed = job();
        } catch (const Failure& f) {
            parsed.failure = DocumentLoader::firstLine(f.description());
        } catch (const std::bad_alloc&) {
            parsed.failure = runtimeErrorText(7);
        } catch (...) {
            parsed.failure = runtimeErrorText(51);
        }
        promise->addResult(std::move(parsed));
        promise->finish();
    });
}

void PageRead::finish(std::shared_ptr<DocHandle> document)
{
    if (finished_)
        return;
    finished_ = true;
    if (document && document->failure().isEmpty() && !options_.engineFailure.isEmpty())
        document = failed(url_.toString(), options_.engineFailure);
    // Always from the event loop: the caller of start() never meets the
    // callback inside it, and a read deleted meanwhile calls nothing.
    QMetaObject::invokeMethod(
        this,
        [this, document] {
            const auto done = std::move(done_);
            if (done)
                done(document);
        },
        Qt::QueuedConnection);
}
