// The package run that HeldRunTest kills: in the rules database that the
// environment names (GLENMARROW_HOME, GLENMARROW_CONFIG_DIR, as the test's
// fixture set them), a job with one download-and-extract task reads the list
// pages of the folder in place and writes their rows into the workbook,
// holding its stores for the run with the given least time between workbook
// writes. Prints "extracting" once extraction begins and "done" after each
// document.
// Arguments: <folder> <workbook> <interval ms>. Exit code 0 when the run ends.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "platform/data/WorkbookSession.h"
#include "shared/KestrovaShared.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/rulesdb/Settings.h"

#include "../ListPages.h"
#include "../RecordingDocPlugin.h"
#include "tests/support/WorkbookCnStr.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    const QStringList args = app.arguments();
    bool ok = false;
    const qint64 interval = args.size() == 4 ? args[3].toLongLong(&ok) : 0;
    if (!ok || interval < 0)
        return 2;
    const QString outCn = workbookCnStr(args[2]);

    auto job = Job::create();
    job->setJobName(QStringLiteral("Killed"));
    job->Save();
    job->setStartTime(Date::now());
    Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(args[1] + QStringLiteral("-dl")),
                         Settings::DataType::Str);
    auto task = Task::create();
    task->setTaskName(QStringLiteral("Into a workbook"));
    task->setTaskType(DownloadAndExtract);
    task->setJob(job);
    auto source = std::make_shared<DocSource>();
    source->setSource(args[1]);
    task->DocSources()->Add(source);
    task->setDataPage(jobs_test::savedListDataPage(outCn, false));
    task->setDisableLocalFileCopy(true);
    task->Save();

    db::WorkbookSession::setDeferralIntervalMs(interval);
    auto plugin = std::make_shared<RecordingDocPlugin>();
    Task::setDocPluginFactory([plugin] { return plugin; });
    QObject::connect(task.get(), &Task::OnExtractionBegin, [] {
        std::printf("extracting\n");
        std::fflush(stdout);
    });
    QObject::connect(task.get(), &Task::OnStatusChange, [](const QString& status, bool&) {
        if (status == QLatin1String("Datapage Extraction Complete")) {
            std::printf("done\n");
            std::fflush(stdout);
        }
    });
    task->Execute();
    return 0;
}
