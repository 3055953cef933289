#include "shared/download/AdvancedDownloadMgr.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "errors/ExceptionHandler.h"
#include "platform/html/Decoded.h"
#include "platform/http/TransportError.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/download/CrawlBatch.h"
#include "shared/download/DownloadAgent.h"
#include "shared/download/DownloadWaiter.h"
#include "shared/download/FileSaver.h"
#include "shared/download/IDownloadTask.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"

namespace {

const char* const kCompleteLabels[AdvancedDownloadMgr::kAgentCount] = {
    "AdvancedDownloadMgr.m_Agent1_RequestComplete", "AdvancedDownloadMgr.m_Agent2_RequestComplete",
    "AdvancedDownloadMgr.m_Agent3_RequestComplete", "AdvancedDownloadMgr.m_Agent4_RequestComplete",
    "AdvancedDownloadMgr.m_Agent5_RequestComplete", "AdvancedDownloadMgr.m_Agent6_RequestComplete",
    "AdvancedDownloadMgr.m_Agent7_RequestComplete", "AdvancedDownloadMgr.m_Agent8_RequestComplete",
    "AdvancedDownloadMgr.m_Agent9_RequestComplete", "AdvancedDownloadMgr.m_Agent10_RequestComplete"};

// t / 1000 in its shortest round-trip form, C locale ("0.125", "1.5", "2").
QString seconds(qint64 ms)
{
    return QLocale::c().toString(double(ms) / 1000.0, 'g', QLocale::FloatingPointShortest);
}

const QString kSuccess = QStringLiteral("Success");
// The tries a row gets: the rounds ask again for rows below it.
constexpr qint32 kLastTry = 10;
const QString kTruncated = QStringLiteral("File saved, but path was truncated");

// What an unsuccessful answer means for its row: one that may pass on a
// retry (a server error, 408 Request Timeout, 429 Too Many Requests) takes
// the rounds' tries; any other (404, 410, 403 and the rest of 4xx, a
// redirect with nowhere to go) is the server's final word and ends the row.
bool isFinalAnswer(qint32 status) { return !(status >= 500 || status == 408 || status == 429); }

}  // namespace

AdvancedDownloadMgr::AdvancedDownloadMgr(std::shared_ptr<DownloadWaiter> waiter)
    : waiter_(waiter ? std::move(waiter) : DownloadWaiter::shared())
{
}

AdvancedDownloadMgr::~AdvancedDownloadMgr()
{
    releaseAgents();
}

std::shared_ptr<HttpClient> AdvancedDownloadMgr::TemplateClient()
{
    GM_TRY {
        if (!templateClient_)
            templateClient_ = std::make_shared<HttpClient>();
        return templateClient_;
    }
    GM_CATCH("AdvancedDownloadMgr.TemplateClient")
}

void AdvancedDownloadMgr::setTemplateClient(std::shared_ptr<HttpClient> vData)
{
    templateClient_ = std::move(vData);
}

std::shared_ptr<HttpClient> AdvancedDownloadMgr::DownloadFiles(db::Recordset& rsFileList,
                                                               const std::shared_ptr<FileSaver>& SaveAsTemplate,
                                                               const std::shared_ptr<HttpClient>& TemplateHttpClient,
                                                               const QString& Method, bool SaveErrorPages)
{
    GM_TRY {
        const auto keepAlive = shared_from_this();
        batch_ = rsFileList;
        saver_ = SaveAsTemplate;
        templateClient_ = TemplateHttpClient;
        method_ = Method;
        saveErrorPages_ = SaveErrorPages;
        rows_.clear();
        // A row's outcome is kept whole (a certificate's reason and its
        // advice run past 255 characters); a store that declares a shorter
        // column (a rules database made before it held text) gets what fits.
        codeSize_ = 0;
        if (batch_.isOpen()) {
            const qint32 index = batch_.fieldIndex(QStringLiteral("copy_completion_code"));
            const qint32 size = index >= 0 ? batch_.fields()[size_t(index)].definedSize : 0;
            if (size > 0 && size < std::numeric_limits<qint32>::max())
                codeSize_ = size;
        }

        qint32 throttle = 0;
        if (saver_) {
            if (const auto task = saver_->Task())
                throttle = task->ThrottleWaitMSecs();
        }
        InitializeAgents();

        qint32 n = 1;
        bool cancel = false;
        // The cursor moves one row a turn, so the position is counted along:
        // asking the recordset for it walks every row before it.
        qint32 position = batch_.absolutePosition();
        while (!batch_.eof() && !batch_.bof()) {
            if (rowBatch_)
                rowBatch_->commitIfDue();
            const QString FileId = batch_.value(QStringLiteral("doc_id")).toString();
            const QString URI = batch_.value(QStringLiteral("uri")).toString();
            currentRow_ = position++;
            if (qsizetype(rows_.size()) < currentRow_)
                rows_.resize(size_t(currentRow_));
            rows_[size_t(currentRow_ - 1)].tries = batch_.value(QStringLiteral("copy_try_count"));
            const QString count = QStringLiteral("  Count: ") + QString::number(n);

            emit OnStatusChange(QStringLiteral("Downloading ") + URI + count, cancel);
            if (cancel)
                break;
            if (throttle > 0) {
                emit OnStatusChange(QStringLiteral("Politely Downloading ") + URI + count
                                        + QStringLiteral("  (Throttling Download Requests... Waiting ")
                                        + seconds(throttle) + QStringLiteral(" seconds...)"),
                                    cancel);
                waiter_->pump();
            }
            const qint64 slices = qint64(std::nearbyint(double(throttle) / 250.0));  // halves to even
            for (qint64 i = 0; i < slices; ++i)
                waiter_->sleepAndPump(250);

            waiter_->pump();
            DownloadFile(URI, FileId);
            waiter_->pump();
            ++n;
            batch_.moveNext();
        }

        emit OnStatusChange(QStringLiteral("Waiting up to 5 minutes for all threads to complete..."), cancel);
        WaitForAllAgentsToExit(kFinalWaitMs);
        auto result = agents_[0]->Client()->cloneClient();
        result->Cookies()->Clear();
        result->Cookies()->MergeFrom(*roundJar_);
        InitializeAgents();
        return result;
    }
    GM_CATCH("AdvancedDownloadMgr.DownloadFiles(rsFileList,SaveAsTemplate,TemplateHttpClient,Method,SaveErrorPages)",
             QString(), QString(), QString(), Method, SaveErrorPages)
}

void AdvancedDownloadMgr::DownloadFile(const QString& URI, const QString& FileId)
{
    GM_TRY {
        const auto base = TemplateClient()->StaticRelativeUrl();
        // A local path (a results folder's file) is read from the disk,
        // whatever web address the task resolves its relative addresses
        // against: no local path is ever asked of a web site.
        const ResourceType type =
            FileSaver::isLocalPath(URI) ? ResourceType::FileSystem : HttpUtility::GetResourceType(URI, base.get());
        switch (type) {
        case ResourceType::http:
            DownloadHttpFile(URI, FileId);
            break;
        case ResourceType::FileSystem:
            DownloadWinFile(URI, FileId);
            break;
        case ResourceType::FTP:
            LogUnsuccessfulDownload(
                QStringLiteral("FTP is not supported at this time.  Let us know if this is a critical feature for you."),
                currentRow_, nullptr);
            break;
        case ResourceType::email:
            LogUnsuccessfulDownload(QStringLiteral("The uri appears to be an email address."), currentRow_, nullptr);
            break;
        case ResourceType::Unknown:
            if (!DownloadWinFile(URI, FileId))
                DownloadHttpFile(URI, FileId);
            break;
        case ResourceType::Invalid:
            LogUnsuccessfulDownload(QStringLiteral("The uri appears to be invalid."), currentRow_, nullptr);
            break;
        }
    }
    GM_CATCH("AdvancedDownloadMgr.DownloadFile(URI,FileId)", URI, FileId)
}

void AdvancedDownloadMgr::DownloadHttpFile(const QString& URI, const QString& FileId)
{
    GM_TRY {
        const auto agent = GetAvailableAgent(kAgentWaitMs);
        // Everything a completion reads is set before the send: a send that
        // fails at once completes inside GetPage/SubmitForm.
        agent->setFileId(FileId);
        agent->setRecordPosition(currentRow_);
        agent->setErrorMessage(QString());
        const auto client = agent->Client();
        for (size_t i = 0; i < agents_.size(); ++i) {
            if (agents_[i] == agent)
                sentAfter_[i] = client->HttpResponse();
        }
        const QString m = method_.trimmed().toUpper();
        const bool isForm = m == QLatin1String("POST") || (m == QLatin1String("GET")
                                                             && URI.contains(QLatin1String("<form"), Qt::CaseInsensitive));
        // An address that does not read is this row's failure, said with
        // the address; no request goes out for it.
        std::shared_ptr<WebForm> form;
        try {
            if (isForm)
                form = BuildWebForm(URI, *client);
            else if (m == QLatin1String("GET"))
                client->ReadAddress(URI);
        } catch (const Failure& failure) {
            if (failure.number() != HttpClient::kUnreadableAddress)
                throw;
            LogUnsuccessfulDownload(errors::raisedDescription(failure), currentRow_, nullptr);
            return;
        }
        if (form)
            client->SubmitForm(*form, true);
        else if (m == QLatin1String("GET"))
            client->GetPage(URI, true);
    }
    GM_CATCH("AdvancedDownloadMgr.DownloadHttpFile(URI,FileId)", URI, FileId)
}

std::shared_ptr<Uri> AdvancedDownloadMgr::actionAddress(const QString& row, const HttpClient& client)
{
    WebForm form;
    QString rest;
    if (form.GetFormVarXMLFromString(row, rest).isEmpty())
        return client.ReadAddress(row);
    return client.ReadAction(rest);
}

std::shared_ptr<WebForm> AdvancedDownloadMgr::BuildWebForm(const QString& url, HttpClient& Client)
{
    GM_TRY {
        auto form = std::make_shared<WebForm>();
        form->setMethod(QStringLiteral("POST"));
        form->LoadFormVariablesFromXML(url, false);
        const auto u = actionAddress(url, Client);
        if (!u->QueryString().isEmpty() && form->FormVarCount() <= 0)
            form->LoadFormVariablesFromQueryString(u->QueryString(), false);
        form->setAction(u->ToExternalForm()->ToString());
        return form;
    }
    GM_CATCH("AdvancedDownloadMgr.BuildWebForm(Url,Client)", url)
}

void AdvancedDownloadMgr::agentCompleted(int index)
{
    GM_TRY {
        const auto keepAlive = shared_from_this();
        const auto agent = agents_[size_t(index)];
        if (!agent)
            return;
        // The answer's cookies join the batch's jar now, in the order the
        // answers come. A failed send leaves the client's previous answer
        // in place: that one was merged when it came.
        if (const auto client = agent->Client()) {
            const auto response = client->HttpResponse();
            if (response && response != sentAfter_[size_t(index)] && roundJar_) {
                const auto cookies = response->Cookies();
                if (cookies->Count() > 0 || !cookies->EndedKeys().isEmpty())
                    roundJar_->MergeFrom(*cookies);
            }
            sentAfter_[size_t(index)] = response;
        }
        CompleteHttpFileDownload(*agent);
    }
    GM_CATCH(kCompleteLabels[index])
}

void AdvancedDownloadMgr::CompleteHttpFileDownload(DownloadAgent& agent)
{
    GM_TRY {
        if (!agent.ErrorMessage().isEmpty()) {
            // The failure's own reason, whole, without the report the
            // frames it passed wrote after it.
            const QString reason = errors::raisedDescription(Failure(0, QString(), agent.ErrorMessage()));
            LogUnsuccessfulDownload(reason, agent.RecordPosition(), &agent, false, agent.ErrorKind());
            return;
        }
        const auto client = agent.Client();
        saver_->setSrcUrl(client->CurrentUrl());
        saver_->SetDocID(agent.FileId());
        const auto response = client->HttpResponse();
        if (!response)
            raiseRuntime(91);
        if (response->StatusType() != HttpStatusType::Successful) {
            LogUnsuccessfulDownload(response->StatusText(), agent.RecordPosition(), &agent, true,
                                    Failure::Kind::Ordinary, isFinalAnswer(response->StatusCode()));
            return;
        }
        QString path;
        try {
            path = saver_->SaveStream(response->BodyStream());
        } catch (const Failure& failure) {
            try {
                LogUnsuccessfulDownload(errors::raisedDescription(failure), agent.RecordPosition(), &agent, false,
                                        failure.kind());
            } catch (...) {
            }
            return;
        }
        if (const auto from = client->CurrentUrl())
            fetchedFrom_.insert(agent.FileId(), from->ToExternalForm()->ToString());
        const qsizetype length = path.size();
        try {
            LogSuccessfulDownload(path, agent.RecordPosition(),
                                  length >= 253 && length <= 255 ? kTruncated : kSuccess);
        } catch (...) {
        }
    }
    GM_CATCH("AdvancedDownloadMgr.CompleteHttpFileDownload(agent)")
}

bool AdvancedDownloadMgr::DownloadWinFile(const QString& URI, const QString& FileId)
{
    GM_TRY {
        saver_->SetDocID(FileId);
        QString path;
        try {
            path = saver_->CopyFile(URI);
        } catch (const Failure& failure) {
            try {
                // The reason, not the report the frames wrote after it.
                LogUnsuccessfulDownload(errors::raisedDescription(failure), currentRow_, nullptr, false, failure.kind());
            } catch (...) {
            }
            return false;
        }
        try {
            LogSuccessfulDownload(path, currentRow_, kSuccess);
        } catch (...) {
        }
        return true;
    }
    GM_CATCH("AdvancedDownloadMgr.DownloadWinFile(URI,FileId)", URI, FileId)
}

qint32 AdvancedDownloadMgr::nextTryCount(qint32 RecordPos)
{
    if (RecordPos < 1 || RecordPos > qint32(rows_.size()))
        raiseRuntime(5);
    const Variant& tries = rows_[size_t(RecordPos - 1)].tries;
    // Null counts as 0, as the procedures count it.
    return (tries.isNull() || tries.isEmpty() ? 0 : tries.toInt32()) + 1;
}

void AdvancedDownloadMgr::updateRow(qint32 RecordPos, const std::vector<QString>& names,
                                    const std::vector<Variant>& values)
{
    if (rowBatch_)
        rowBatch_->beforeWrite();
    batch_.update(RecordPos, names, values);
    if (rowBatch_)
        rowBatch_->afterWrite();
}

void AdvancedDownloadMgr::LogSuccessfulDownload(const QString& Destpath, qint32 RecordPos, const QString& code)
{
    GM_TRY {
        const qint32 tries = nextTryCount(RecordPos);
        updateRow(RecordPos,
                  {QStringLiteral("copy_completion_code"), QStringLiteral("temp_uri"),
                   QStringLiteral("copy_completion_time"), QStringLiteral("copy_try_count")},
                  {Variant(code), Variant(Destpath), Variant(Date::now()), Variant(tries)});
        rows_[size_t(RecordPos - 1)].tries = Variant(tries);
        waiter_->pump();
        emit OnProgressChange(1, batch_.recordCount() * 5);
    }
    GM_CATCH("AdvancedDownloadMgr.LogSuccessfulDownload(Destpath,RecordPos)", Destpath, RecordPos)
}

void AdvancedDownloadMgr::LogUnsuccessfulDownload(const QString& StatusText, qint32 RecordPos, DownloadAgent* agent,
                                                  bool pageAllowed, Failure::Kind kind, bool finalAnswer)
{
    GM_TRY {
        qint32 tries = nextTryCount(RecordPos);
        // A failure that every try meets alike (a body past its limit, a
        // challenge where a password may not go, a password the server
        // refused, which a site may lock after a few, a certificate that
        // does not prove its site, a final answer such as 404) is said once: the row takes its last try
        // now, so no later round asks again. Its kind says so, whatever
        // words masking left in its text.
        if (kind != Failure::Kind::Ordinary || finalAnswer)
            tries = std::max(tries, kLastTry);
        std::vector<QString> names{QStringLiteral("copy_completion_code"), QStringLiteral("copy_try_count")};
        // The row's failure is shown to the user and kept with the run: it
        // says every secret it holds as "****" (an address's password, a
        // registered value a server echoed), cut only to a column that
        // holds no more, at a character's boundary.
        QString code = maskPasswords(StatusText);
        if (codeSize_ > 0 && code.size() > codeSize_) {
            qsizetype keep = codeSize_;
            if (code.at(keep - 1).isHighSurrogate())
                --keep;
            code.truncate(keep);
        }
        std::vector<Variant> values{Variant(code), Variant(tries)};
        if (agent && pageAllowed && tries == kLastTry && saveErrorPages_) {
            if (const auto response = agent->Client() ? agent->Client()->HttpResponse() : nullptr) {
                try {
                    const QString path = saver_->SaveStream(response->BodyStream());
                    names.push_back(QStringLiteral("temp_uri"));
                    values.push_back(Variant(path));
                } catch (...) {
                }
            }
        }
        updateRow(RecordPos, names, values);
        rows_[size_t(RecordPos - 1)].tries = Variant(tries);
        waiter_->pump();
    }
    GM_CATCH("AdvancedDownloadMgr.LogUnsuccessfulDownload(StatusText,RecordPos,agent)", StatusText, RecordPos,
             QString())
}

std::shared_ptr<DownloadAgent> AdvancedDownloadMgr::GetAvailableAgent(int TimeOut_ms)
{
    GM_TRY {
        const auto firstReady = [this]() -> std::shared_ptr<DownloadAgent> {
            for (const auto& agent : agents_)
                if (agent && agent->Client() && agent->Client()->IsReady())
                    return agent;
            return nullptr;
        };
        if (TimeOut_ms > 0) {
            if (auto agent = firstReady())
                return agent;
            if (waiter_->waitFor(TimeOut_ms, [&] { return firstReady() != nullptr; }))
                if (auto agent = firstReady())
                    return agent;
        }
        const qint64 waited = qMax(0, TimeOut_ms);
        throw Failure(kAgentTimeout, QStringLiteral("AdvancedDownloadMgr.GetAvailableAgent"),
                      QStringLiteral("Waited ") + seconds(waited)
                          + QStringLiteral(" seconds for an agent to become available, but timed out."));
    }
    GM_CATCH("AdvancedDownloadMgr.GetAvailableAgent(TimeOut_ms)", TimeOut_ms)
}

bool AdvancedDownloadMgr::WaitForAllAgentsToExit(int TimeOut_ms)
{
    GM_TRY {
        return waiter_->waitFor(TimeOut_ms, [this] {
            for (const auto& agent : agents_)
                if (agent && agent->Client() && !agent->Client()->IsReady())
                    return false;
            return true;
        });
    }
    GM_CATCH("AdvancedDownloadMgr.WaitForAllAgentsToExit(TimeOut_ms)", TimeOut_ms)
}

void AdvancedDownloadMgr::releaseAgents()
{
    for (auto& agent : agents_) {
        if (!agent)
            continue;
        QObject::disconnect(agent.get(), nullptr, this, nullptr);
        agent->release();
        agent.reset();
    }
}

void AdvancedDownloadMgr::InitializeAgents()
{
    GM_TRY {
        releaseAgents();
        for (int i = 0; i < kAgentCount; ++i) {
            auto agent = std::make_shared<DownloadAgent>();
            connect(agent.get(), &DownloadAgent::RequestComplete, this, [this, i] { agentCompleted(i); },
                    Qt::DirectConnection);
            agents_[size_t(i)] = std::move(agent);
        }
        if (!templateClient_)
            raiseRuntime(91);
        roundJar_ = templateClient_->Cookies()->cloneJar();
        roundJar_->PlaceUnplaced(templateClient_->OwnSites());
        sentAfter_ = {};
        for (auto& agent : agents_) {
            auto client = templateClient_->cloneClient();
            // A download is held whole in memory before it is saved: the
            // page cap bounds it, whatever the server sends.
            client->setBodyLimit(html::fileSizeCap());
            agent->setClient(std::move(client));
        }
    }
    GM_CATCH("AdvancedDownloadMgr.InitializeAgents")
}
