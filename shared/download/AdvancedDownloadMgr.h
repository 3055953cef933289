// The download engine: fetches one batch of run rows (an editable recordset
// of task_instance_docs) into local files through ten asynchronous agents,
// waiting the task's throttle before each row, and records each try's
// outcome in its row. File rows are copied through the saver at once; FTP,
// e-mail and invalid addresses are recorded as failures without a request.
// DownloadFiles returns a clone of agent 1's client, the template of the
// next batch, holding the jar every agent left: the batch's starting jar
// with each answer's cookies merged in the order the answers came, so a
// cookie one answer ended stays ended and every agent's cookies are kept.
// A row that names a local path (FileSaver::isLocalPath) is copied from the
// disk, whatever base the task resolves web addresses against.
//
// Completions run whenever the waiter pumps, also inside one another; they
// write their own row by position and never move the batch's cursor. Every
// wait goes through the DownloadWaiter. Held by std::shared_ptr; it keeps
// itself alive while it raises events. Destroying it (or replacing the
// agents) releases every client, which ends its transfer: a late completion
// reaches neither the batch nor the saver. One thread.
//
// Limit on outside input: every agent's client takes at most
// html::fileSizeCap() body bytes (64 MiB) per document; a larger body ends
// the transfer and is that row's failure ("The page is larger than its size
// limit of N bytes"), so memory stays bounded whatever a server sends.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <vector>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

class CrawlBatch;
class DownloadAgent;
class DownloadWaiter;
class FileSaver;
class HttpClient;
class HttpWebResponse;
class CookieContainer;
class Uri;
class WebForm;

class GM_EXPORT AdvancedDownloadMgr : public QObject, public std::enable_shared_from_this<AdvancedDownloadMgr> {
    Q_OBJECT
public:
    static constexpr qint32 kAgentTimeout = qint32(0x850660C1u);
    static constexpr int kAgentCount = 10;
    static constexpr int kAgentWaitMs = 600000;
    static constexpr int kFinalWaitMs = 300000;

    explicit AdvancedDownloadMgr(std::shared_ptr<DownloadWaiter> waiter = nullptr);
    ~AdvancedDownloadMgr() override;

    std::shared_ptr<HttpClient> DownloadFiles(db::Recordset& rsFileList, const std::shared_ptr<FileSaver>& SaveAsTemplate,
                                              const std::shared_ptr<HttpClient>& TemplateHttpClient,
                                              const QString& Method = QStringLiteral("GET"),
                                              bool SaveErrorPages = false);
    // The form to submit for an address that may carry a form statement:
    // always POST; the statement's variables, else the query's.
    std::shared_ptr<WebForm> BuildWebForm(const QString& url, HttpClient& Client);
    // Where a row's form is sent: a form statement's action as the task's
    // relative actions are read (HttpClient::ReadAction, against the task's
    // own address); a row without a statement as every row is read
    // (HttpClient::ReadAddress). Never against where the client's last
    // answer ended. Raises HttpClient::kUnreadableAddress for an address
    // that does not read.
    static std::shared_ptr<Uri> actionAddress(const QString& row, const HttpClient& client);

    // Created on first read when none is set.
    std::shared_ptr<HttpClient> TemplateClient();
    void setTemplateClient(std::shared_ptr<HttpClient> vData);
    std::shared_ptr<FileSaver> saver() const { return saver_; }
    void setSaver(std::shared_ptr<FileSaver> vData) { saver_ = std::move(vData); }

    // A crawl's batch: every row write goes through it, and the row loop
    // lets it commit when due. Null (the default): each write commits on
    // its own. The batch must outlive the DownloadFiles calls.
    void setRowBatch(CrawlBatch* batch) { rowBatch_ = batch; }

    // The address a row's page finally came from, after every redirect the
    // client followed (external form), by the row's doc_id; empty for a row
    // this engine did not fetch from the web.
    QString fetchedFrom(const QString& docId) const { return fetchedFrom_.value(docId); }

    // The agents (tests read their clients).
    std::shared_ptr<DownloadAgent> agent(int index) const { return agents_[size_t(index)]; }

signals:
    void OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& Status, bool& flgCancel);

private:
    // What the engine knows of a row the loop reached.
    struct RowState {
        Variant tries;  // copy_try_count as read, then as written
    };

    void DownloadFile(const QString& URI, const QString& FileId);
    void DownloadHttpFile(const QString& URI, const QString& FileId);
    bool DownloadWinFile(const QString& URI, const QString& FileId);
    void CompleteHttpFileDownload(DownloadAgent& agent);
    void LogSuccessfulDownload(const QString& Destpath, qint32 RecordPos, const QString& code);
    // pageAllowed: the agent's client holds this row's response, so a tenth
    // try may keep it as the error page.
    // kind: what the failure means (a failure every try meets alike takes
    // the row's last try); finalAnswer: the server's answer is final (404,
    // 410, most 4xx) and takes the last try too.
    void LogUnsuccessfulDownload(const QString& StatusText, qint32 RecordPos, DownloadAgent* agent,
                                 bool pageAllowed = false, Failure::Kind kind = Failure::Kind::Ordinary,
                                 bool finalAnswer = false);
    std::shared_ptr<DownloadAgent> GetAvailableAgent(int TimeOut_ms);
    void InitializeAgents();
    void releaseAgents();
    bool WaitForAllAgentsToExit(int TimeOut_ms);
    void agentCompleted(int index);
    qint32 nextTryCount(qint32 RecordPos);
    // Writes one row of the batch, through the crawl's row batch when one is set.
    void updateRow(qint32 RecordPos, const std::vector<QString>& names, const std::vector<Variant>& values);

    std::shared_ptr<DownloadWaiter> waiter_;
    std::shared_ptr<HttpClient> templateClient_;
    std::shared_ptr<FileSaver> saver_;
    db::Recordset batch_;
    qint32 currentRow_ = 0;  // position of the row the loop is on
    QString method_;
    bool saveErrorPages_ = false;
    // The size of copy_completion_code where the store holds a text no
    // longer (0: no limit).
    qint32 codeSize_ = 0;
    std::vector<RowState> rows_;  // by position - 1, for the rows the loop reached
    CrawlBatch* rowBatch_ = nullptr;
    std::array<std::shared_ptr<DownloadAgent>, kAgentCount> agents_;
    // The batch's jar: the template's, its typed cookies placed on the
    // template's sites, then every answer's cookies in the order they came.
    std::shared_ptr<CookieContainer> roundJar_;
    // Per agent, the client's answer before its current send: an end that
    // leaves it in place brought no answer of its own.
    std::array<std::shared_ptr<HttpWebResponse>, kAgentCount> sentAfter_;
    QHash<QString, QString> fetchedFrom_;
};
