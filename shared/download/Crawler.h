// A task's crawl settings and the crawl of one task run: breadth-first
// rounds in which the run's queued rows are downloaded through a download
// engine and the HTTP links of the downloaded pages, filtered by a link
// ruleset, are queued as new rows of the run, until a round queues nothing
// new, a depth or count limit stops the link reading, or the listener
// cancels. The pages' e-mail links are written to a text file. The rows the
// crawl writes are committed in bounded batches (CrawlBatch): a crash loses
// at most the last batch, and other writers of the rules database are not
// kept out for a whole round. Each task owns
// one crawler for its lifetime, so every way out of Crawl, a failure
// included, drops the round's download engine: no transfer of an ended
// crawl goes on to write its rows or files. Held by std::shared_ptr; it keeps
// itself alive while it raises events. One thread.
//
// Contract for the job model: the task's settings text stores Serialize()
// verbatim between "[!CRL!]" and "[iCRLi]" and hands it back to Deserialize().
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Export.h"
#include "shared/text/ISerializable.h"

class AdvancedDownloadMgr;
class Clock;
class DownloadWaiter;
class FileSaver;
class HttpClient;
class IDownloadTask;
class UriList;
class UriRuleset;

class GM_EXPORT Crawler : public QObject,
                          public IReflectable,
                          public ISerializable,
                          public std::enable_shared_from_this<Crawler> {
    Q_OBJECT
public:
    explicit Crawler(std::shared_ptr<DownloadWaiter> waiter = nullptr);
    ~Crawler() override;
    QString typeName() const override { return QStringLiteral("Crawler"); }
    const TypeInfo& typeInfo() const override;

    // "" writes no e-mail file.
    QString EmailOutputPath() const;
    void setEmailOutputPath(const QString& vData);
    // Link-reading rounds; 0 or less: no limit.
    qint32 MaxDepth() const;
    void setMaxDepth(qint32 vData);
    // Limit on the links found; 0 or less: no limit.
    qint32 MaxDocCount() const;
    void setMaxDocCount(qint32 vData);
    // Created empty on first read.
    std::shared_ptr<UriRuleset> Ruleset();
    void setRuleset(std::shared_ptr<UriRuleset> vData);
    // True follows the links the ruleset matches; false those it does not.
    bool AreRulesInclusive() const;
    void setAreRulesInclusive(bool vData);
    void setWaiter(std::shared_ptr<DownloadWaiter> waiter);
    // The clock of the batches' time bound; nullptr (the default) is
    // Clock::system(). It must outlive every crawl that uses it.
    void setClock(Clock* clock) { clock_ = clock; }

    // Leaves the last round's client in TemplateHttpClient and returns it;
    // with no round, the very object passed in.
    std::shared_ptr<HttpClient> Crawl(const std::shared_ptr<IDownloadTask>& tsk,
                                      std::shared_ptr<HttpClient>& TemplateHttpClient,
                                      const std::shared_ptr<FileSaver>& SaveAsTemplate);

    // "[!CR!]" crawler XML "[iCRi][!RS!]" ruleset text "[iRSi]".
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

signals:
    void OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& Status, bool& flgCancel);

private:
    // Reads one saved document's links, resolved against base, into the
    // found and e-mail lists; webOnly (a page that came from the web) keeps
    // only its http links.
    void readLinks(bool webOnly, const QString& LocalPath, const QString& base, UriList& found, UriList& emails);
    void m_AdvDLMgr_OnStatusChange(const QString& Status, bool& flgCancel);

    std::shared_ptr<DownloadWaiter> waiter_;
    Clock* clock_ = nullptr;
    QString emailOutputPath_;
    qint32 maxDepth_ = 0;
    qint32 maxDocCount_ = 0;
    std::shared_ptr<UriRuleset> ruleset_;  // null until first read
    bool areRulesInclusive_ = false;
    std::shared_ptr<AdvancedDownloadMgr> m_AdvDLMgr;
    bool cancel_ = false;
    qint32 depth_ = 0;  // link-reading rounds run by the current crawl
};
