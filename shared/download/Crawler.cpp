#include "shared/download/Crawler.h"

#include <QUrl>

#include <QScopeGuard>
#include <optional>

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Failure.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/CrawlBatch.h"
#include "shared/download/DownloadWaiter.h"
#include "shared/download/FileSaver.h"
#include "shared/download/IDownloadTask.h"
#include "shared/download/RoundSnapshot.h"
#include "shared/http/HttpClient.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/text/BString.h"
#include "shared/text/XmlSerializer.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriRuleset.h"
#include "shared/webpage/WebPage.h"

Crawler::Crawler(std::shared_ptr<DownloadWaiter> waiter)
    : waiter_(waiter ? std::move(waiter) : DownloadWaiter::shared())
{
}

Crawler::~Crawler() = default;

const TypeInfo& Crawler::typeInfo() const
{
    static const TypeInfo info =
        TypeInfo::Builder<Crawler>(QStringLiteral("Crawler"))
            .text(QStringLiteral("EmailOutputPath"), &Crawler::EmailOutputPath, &Crawler::setEmailOutputPath)
            .int32(QStringLiteral("MaxDepth"), &Crawler::MaxDepth, &Crawler::setMaxDepth)
            .int32(QStringLiteral("MaxDocCount"), &Crawler::MaxDocCount, &Crawler::setMaxDocCount)
            .object(QStringLiteral("Ruleset"), &Crawler::Ruleset)
            .boolean(QStringLiteral("AreRulesInclusive"), &Crawler::AreRulesInclusive, &Crawler::setAreRulesInclusive)
            .build();
    return info;
}

QString Crawler::EmailOutputPath() const
{
    return emailOutputPath_;
}

void Crawler::setEmailOutputPath(const QString& vData)
{
    emailOutputPath_ = vData;
}

qint32 Crawler::MaxDepth() const
{
    return maxDepth_;
}

void Crawler::setMaxDepth(qint32 vData)
{
    maxDepth_ = vData;
}

qint32 Crawler::MaxDocCount() const
{
    return maxDocCount_;
}

void Crawler::setMaxDocCount(qint32 vData)
{
    maxDocCount_ = vData;
}

std::shared_ptr<UriRuleset> Crawler::Ruleset()
{
    GM_TRY {
        if (!ruleset_)
            ruleset_ = std::make_shared<UriRuleset>();
        return ruleset_;
    }
    GM_CATCH("Crawler.Ruleset")
}

void Crawler::setRuleset(std::shared_ptr<UriRuleset> vData)
{
    ruleset_ = std::move(vData);
}

bool Crawler::AreRulesInclusive() const
{
    return areRulesInclusive_;
}

void Crawler::setAreRulesInclusive(bool vData)
{
    areRulesInclusive_ = vData;
}

void Crawler::setWaiter(std::shared_ptr<DownloadWaiter> waiter)
{
    waiter_ = waiter ? std::move(waiter) : DownloadWaiter::shared();
}

void Crawler::m_AdvDLMgr_OnStatusChange(const QString& Status, bool& flgCancel)
{
    GM_TRY {
        const auto keepAlive = shared_from_this();
        cancel_ = flgCancel;
        emit OnStatusChange(Status + QStringLiteral("  Crawl Depth:  ") + QString::number(depth_), flgCancel);
    }
    GM_CATCH("Crawler.m_AdvDLMgr_OnStatusChange(Status,flgCancel)", Status, flgCancel)
}

std::shared_ptr<HttpClient> Crawler::Crawl(const std::shared_ptr<IDownloadTask>& tsk,
                                           std::shared_ptr<HttpClient>& TemplateHttpClient,
                                           const std::shared_ptr<FileSaver>& SaveAsTemplate)
{
    GM_TRY {
        const auto keepAlive = shared_from_this();
        // Every way out commits the pending rows, so a failure or a cancel
        // keeps every finished page's rows. Made before the engine's guard,
        // so the engine is gone before the batch ends.
        CrawlBatch batch(clock_ ? *clock_ : Clock::system());
        const auto batchWaiter = std::make_shared<CrawlBatch::Waiter>(waiter_, batch);
        // The round's engine goes on every way out, and its agents' clients
        // with it: a late completion of a failed crawl must reach neither
        // that run's rows nor the saver while the task is idle or the next
        // run is going.
        const auto releaseEngine = qScopeGuard([this] { m_AdvDLMgr.reset(); });
        // Each crawl starts afresh, also a re-run of the same task.
        depth_ = 0;
        cancel_ = false;
        D_DownloadMgr data;
        D_Doc docs;
        UriList found;
        UriList emails;
        qint32 docTotal = 0;
        std::optional<RoundSnapshot> previous;
        for (;;) {
            const auto job = tsk->Job();
            const QString jobId = job ? job->JobId : QString();
            const Date jobStart = job ? job->StartTime : Date();
            db::Recordset rows = data.GetNonDownloadedFiles(jobId, tsk->TaskId(), jobStart);
            if (rows.recordCount() < 1 || cancel_)
                break;
            RoundSnapshot before(rows);
            // A round that left every row as it was, and queued nothing, would repeat for ever.
            if (previous && before == *previous)
                break;
            previous = std::move(before);

            // The round's rows (each page recorded as it is saved, marked as
            // its links are read, and the links it found queued) go through
            // the batch; the round ends committed, so the next one reads them
            // committed.
            m_AdvDLMgr = std::make_shared<AdvancedDownloadMgr>(batchWaiter);
            m_AdvDLMgr->setRowBatch(&batch);
            connect(m_AdvDLMgr.get(), &AdvancedDownloadMgr::OnProgressChange, this, &Crawler::OnProgressChange,
                    Qt::DirectConnection);
            connect(m_AdvDLMgr.get(), &AdvancedDownloadMgr::OnStatusChange, this,
                    &Crawler::m_AdvDLMgr_OnStatusChange, Qt::DirectConnection);
            TemplateHttpClient = m_AdvDLMgr->DownloadFiles(rows, SaveAsTemplate, TemplateHttpClient,
                                                           QStringLiteral("GET"), tsk->SaveErrorPages());
            rows = db::Recordset();

            if ((maxDepth_ > 0 && depth_ >= maxDepth_) || (maxDocCount_ > 0 && found.Count() >= maxDocCount_)
                || cancel_) {
                batch.commit();
                continue;
            }
            ++depth_;
            const std::vector<UnextractedDoc> unextracted = tsk->GetUnextractedDocs();
            docTotal += qint32(unextracted.size());
            for (const UnextractedDoc& doc : unextracted) {
                batch.commitIfDue();
                emit OnStatusChange(QStringLiteral("Extracting links from ") + doc.SourceUri, cancel_);
                waiter_->pump();
                if (cancel_)
                    break;
                // A local file (a form's saved results) has its links read
                // against the task's static base, the address it came from,
                // when there is one: those links are the site's, fetched
                // from it, and its local links are not followed.
                QString base = doc.SourceUri;
                const ResourceType sourceType = HttpUtility::GetResourceType(doc.SourceUri, nullptr);
                bool webOnly = sourceType == ResourceType::http;
                const bool local = FileSaver::isLocalPath(doc.SourceUri) || sourceType == ResourceType::FileSystem;
                // A web page's links resolve against the address it finally
                // came from, after every redirect; a page this round did not
                // fetch, against its address read by the client that fetched it.
                const QString fetchedFrom = m_AdvDLMgr ? m_AdvDLMgr->fetchedFrom(doc.DocId) : QString();
                if (!local && !fetchedFrom.isEmpty()) {
                    base = fetchedFrom;
                    webOnly = true;
                } else if (!local && TemplateHttpClient) {
                    try {
                        const QString read
                            = TemplateHttpClient->ReadAddress(doc.SourceUri)->ToExternalForm()->ToString();
                        if (HttpUtility::GetResourceType(read, nullptr) == ResourceType::http) {
                            base = read;
                            webOnly = true;
                        }
                    } catch (const Failure&) {
                        // Never fetched either: its row says why.
                    }
                }
                if (local) {
                    const auto client = tsk->TemplateHttpClient();
                    const QString staticBase = client ? client->StaticRelativeUrlString() : QString();
                    if (!staticBase.isEmpty()) {
                        base = staticBase;
                        webOnly = HttpUtility::GetResourceType(staticBase, nullptr) == ResourceType::http;
                    }
                }
                // A file listed from a folder is a bare path; links resolve
                // against its file: address.
                if (base.startsWith(QLatin1Char('/')))
                    base = QUrl::fromLocalFile(base).toString();
                readLinks(webOnly, doc.LocalPath, base, found, emails);
                emit OnProgressChange(1, docTotal * 2);
                if (maxDocCount_ > 0 && found.Count() >= maxDocCount_)
                    break;
                const Date now = Date::now();
                batch.beforeWrite();
                docs.SaveDocument(doc.DocId, QString(), QString(), Date(), doc.SourceUri, doc.LocalPath, QString(),
                                  now, now, 0, 100);
                batch.afterWrite();
            }
            batch.beforeWrite();
            found.SaveToDB(tsk->AsTask());
            batch.commit();
            if (!emailOutputPath_.isEmpty())
                emails.WriteToFile(emailOutputPath_, true, Variant(true));
        }
        batch.commit();
        return TemplateHttpClient;
    }
    GM_CATCH("Crawler.Crawl(tsk,TemplateHttpClient,SaveAsTemplate)")
}

void Crawler::readLinks(bool webOnly, const QString& LocalPath, const QString& base, UriList& found,
                        UriList& emails)
{
    const auto page = std::make_shared<WebPage>();
    page->RegExHrefs(LocalPath, base);
    waiter_->pump();
    const auto pageUrl = page->url();
    if (!found.Exists(*pageUrl))
        found.Add(*pageUrl, QString(), false);
    if (const auto http = page->HttpLinks()) {
        std::shared_ptr<UriList> links = http;
        // A remote page must not have local files fetched: only http links
        // of an http page are followed.
        if (webOnly) {
            links = std::make_shared<UriList>();
            for (const auto& item : http->Items()) {
                if (HttpUtility::GetResourceType(item->url(), nullptr) != ResourceType::http)
                    continue;
                if (const Uri* parsed = item->parsedUri()) {
                    links->Add(*parsed, item->SrcUrl(), true);
                } else {
                    Uri u;
                    u.Parse(item->url());
                    links->Add(u, item->SrcUrl(), true);
                }
            }
        }
        const auto kept = links->DivideByRuleset(*Ruleset(), areRulesInclusive_);
        found.MergeTo(*kept);
    }
    waiter_->pump();
    if (const auto mail = page->EmailLinks())
        emails.MergeTo(*mail);
}

QString Crawler::Serialize(const QString&)
{
    XmlSerializer serializer;
    serializer.setIgnoreList(QStringLiteral("Crawler.Ruleset"));
    return QStringLiteral("[!CR!]") + serializer.Serialize(*this) + QStringLiteral("[iCRi][!RS!]")
           + Ruleset()->Serialize(QString()) + QStringLiteral("[iRSi]");
}

void Crawler::Deserialize(const QString& xml)
{
    const auto text = BString::create(Variant(xml));
    const QString crawler = text->ValueBetweenTokens(Variant(QStringLiteral("[!CR!]")),
                                                     Variant(QStringLiteral("[iCRi]")), 1, true)
                                ->ToString();
    const QString rules = text->ValueBetweenTokens(Variant(QStringLiteral("[!RS!]")),
                                                   Variant(QStringLiteral("[iRSi]")), 1, true)
                              ->ToString();
    // A missing section leaves its settings as they are.
    if (!rules.isEmpty())
        Ruleset()->Deserialize(rules);
    if (!crawler.isEmpty()) {
        XmlSerializer serializer;
        serializer.Deserialize(*this, crawler);
    }
}
