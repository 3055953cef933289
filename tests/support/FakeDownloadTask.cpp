/*
 * Sets up one job run with one task in the database and then answers the download code's questions
 * about it. The ids and start time fixed in the constructor key every later row, so queueDoc() and
 * GetUnextractedDocs() work on the same run.
 */
#include "tests/support/FakeDownloadTask.h"

#include "shared/download/Crawler.h"
#include "shared/http/HttpClient.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/text/CGUIDGen.h"

FakeDownloadTask::FakeDownloadTask(const QString& task, const QString& job)
    : jobName(job), taskName(task)
{
    // New ids keep the rows of several fakes apart although they all share the same fixed start
    // time.
    CGUIDGen guids;
    jobId = guids.NewGUID();
    taskId = guids.NewGUID();
    jobStart = Date::fromParts(2004, 7, 24, 15, 15, 2);
    taskStart = jobStart;
    DJob().Save(jobId, jobStart, jobStart, jobName, QString());
    DJob().SaveInstance(jobId, jobStart, Variant(), Variant());
    DTask().Save(taskId, jobId, taskName, QString(), 1, 0, 0, Variant());
    DTask().SaveInstance(taskId, jobId, jobStart, taskStart, Variant(), Variant(), 0);
}

std::optional<DownloadJobInfo> FakeDownloadTask::Job()
{
    if (!hasJob)
        return std::nullopt;
    return DownloadJobInfo{jobId, jobName, jobStart};
}

std::shared_ptr<HttpClient> FakeDownloadTask::TemplateHttpClient()
{
    // Created on first use and then shared; a client the test has put into the member beforehand
    // is returned instead.
    if (!templateClient)
        templateClient = std::make_shared<HttpClient>();
    return templateClient;
}

std::shared_ptr<Crawler> FakeDownloadTask::CrawlerAgent()
{
    if (!crawler)
        crawler = std::make_shared<Crawler>();
    return crawler;
}

std::vector<UnextractedDoc> FakeDownloadTask::GetUnextractedDocs()
{
    std::vector<UnextractedDoc> docs;
    db::Recordset rows = DTask().GetDownloadedDocs(jobId, taskId, jobStart);
    for (const auto& row : rows.rows()) {
        const auto text = [&](const char* name) {
            const qint32 i = rows.fieldIndex(QString::fromLatin1(name));
            // A missing column and a NULL value both read as an empty string.
            return i < 0 || row[size_t(i)].isNull() ? QString() : row[size_t(i)].toString();
        };
        docs.push_back(UnextractedDoc{text("doc_id"), text("uri"), text("temp_uri")});
    }
    return docs;
}

std::shared_ptr<Task> FakeDownloadTask::AsTask()
{
    // The aliasing constructor shares this object's ownership but stores a null pointer, so the
    // handle can be compared by owner and must not be dereferenced. shared_from_this() needs a
    // shared_ptr to own the fake already.
    return std::shared_ptr<Task>(shared_from_this(), nullptr);
}

QString FakeDownloadTask::queueDoc(const QString& uri, qint16 tries, const QString& code)
{
    const QString id = CGUIDGen().NewGUID();
    D_Doc().SaveDocument(id, taskId, jobId, jobStart, uri, QString(), code, Date(), Date(), tries, 0);
    return id;
}
