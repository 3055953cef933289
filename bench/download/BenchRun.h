// The pieces both download benchmarks share: a fresh run (rules database,
// task, saver under a temporary root) and the plain-client baseline.
#pragma once

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/pump/EventPump.h"
#include "shared/download/DownloadMgr.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "tests/support/FakeDownloadTask.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/net/ScriptedHttpServer.h"

namespace benchrun {

struct Run {
    RulesDbFixture db;
    // Keeps the rules database's handle open, as a package run's own
    // connections do; without it every set-up write reopens the file.
    db::Connection keepOpen = db.connect();
    QTemporaryDir tmp;
    std::shared_ptr<FakeDownloadTask> task = std::make_shared<FakeDownloadTask>();
    std::shared_ptr<FileSaver> saver = std::make_shared<FileSaver>();
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
    Run()
    {
        saver->setRootFolder(tmp.path() + QStringLiteral("/out"));
        saver->setTask(task);
        saver->setDocFolder(QStringLiteral("[URLPATH]"));
        saver->setFileName(QStringLiteral("[FILENAME]"));
    }
};

// Seconds for DownloadDocs over urls (queued before the clock starts).
inline double downloadDocs(const std::vector<QString>& urls)
{
    Run run;
    for (const QString& url : urls)
        run.task->queueDoc(url);
    auto mgr = std::make_shared<DownloadMgr>();
    QElapsedTimer timer;
    timer.start();
    mgr->DownloadDocs(run.task->jobId, run.task->taskId, run.task->jobStart, run.saver, run.client,
                      QStringLiteral("GET"), false);
    return double(timer.nsecsElapsed()) / 1e9;
}

// Seconds for ten asynchronous clients fetching urls: no rows, no files.
inline double plainClients(const std::vector<QString>& urls)
{
    std::vector<std::shared_ptr<HttpClient>> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(std::make_shared<HttpClient>());
    QElapsedTimer timer;
    timer.start();
    size_t next = 0;
    auto& pump = pump::EventPump::instance();
    const auto anyReady = [&] {
        for (const auto& c : clients)
            if (c->IsReady())
                return true;
        return false;
    };
    while (next < urls.size()) {
        pump.waitFor(600000, anyReady);
        for (const auto& c : clients)
            if (next < urls.size() && c->IsReady())
                c->GetPage(urls[next++], true);
    }
    pump.waitFor(600000, [&] {
        for (const auto& c : clients)
            if (!c->IsReady())
                return false;
        return true;
    });
    return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace benchrun
