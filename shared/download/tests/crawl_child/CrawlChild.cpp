// The crawl that CrawlerTest kills: a run of its own in the rules database
// that the environment names (GLENMARROW_HOME, GLENMARROW_CONFIG_DIR, as the
// test's fixture set them), crawling the pages "<prefix>/k<i>.html" for i in
// 0..count-1 into the folder. Its batches' clock stands still, so only their
// page bound commits them. Connections go to 127.0.0.1 only.
// Arguments: <prefix> <count> <folder>. Exit code 0 when the crawl ends.
#include <QCoreApplication>
#include <QStringList>

#include "platform/http/HttpSettings.h"
#include "platform/runtime/Clock.h"
#include "shared/KestrovaShared.h"
#include "shared/download/Crawler.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "tests/support/FakeDocSource.h"
#include "tests/support/FakeDownloadTask.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    const QStringList args = app.arguments();
    bool ok = false;
    const int count = args.size() == 4 ? args[2].toInt(&ok) : 0;
    if (!ok || count < 1 || count > 10000)
        return 2;
    http::httpSettings().connectGuard = [](const QString& address, quint16) {
        return address == QLatin1String("127.0.0.1");
    };

    const auto task = std::make_shared<FakeDownloadTask>();
    FakeDocSource::install(task);
    QStringList seeds;
    for (int i = 0; i < count; ++i)
        seeds << args[1] + QStringLiteral("/k%1.html").arg(i);
    FakeDocSource::queueSeeds(*task, seeds);
    const auto saver = std::make_shared<FileSaver>();
    saver->setRootFolder(args[3]);
    saver->setTask(task);
    auto client = std::make_shared<HttpClient>();
    TestClock still;
    const auto crawler = task->CrawlerAgent();
    crawler->setClock(&still);
    crawler->Crawl(task, client, saver);
    FakeDocSource::uninstall();
    return 0;
}
