/*
 * Checks the task presets that TaskTemplateFactory hands out: their default settings, the names
 * they take from a job, the host limit of the single-site crawler and the step from a form task to
 * the crawl of its results. The fixture stores a download path in the settings before each test
 * body, and the presets made without a job are expected to return it as their root folder. The
 * tests read back the task, its save template and its crawler; no task is executed.
 */
#include <gtest/gtest.h>

#include "shared/download/Crawler.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTemplateFactory.h"
#include "shared/jobs/Tasks.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriRule.h"
#include "shared/uri/UriRuleset.h"
#include "shared/webpage/ResponseWebForm.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

namespace {

class TaskTemplateFactoryTest : public ::testing::Test {
protected:
    // Declared before factory, so the rules database is set up before the factory is constructed
    // and outlives it.
    RulesDbFixture db;
    TaskTemplateFactory factory;
    QString root;

    // The factory already exists when this runs, so the root folder check holds only if the
    // factory reads the option when a preset is requested, not when it is constructed.
    void SetUp() override
    {
        root = db.dataRoot() + QStringLiteral("/downloads");
        Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(root), Settings::DataType::Str);
    }

    // A missing template reads as a null string, which compares equal to "", so an expectation of
    // "" accepts both a missing and an empty template.
    static QString tpl(const std::shared_ptr<BString>& b) { return b ? b->ToString() : QString(); }
};

TEST_F(TaskTemplateFactoryTest, EveryPresetCarriesTheCommonDefaultsAndItsOwnSettings)
{
    using Maker = std::function<std::shared_ptr<Task>()>;
    // The makers capture the fixture by reference and run inside the loop, after SCOPED_TRACE, so
    // a failure while making a preset is also reported with the row's name.
    struct Row {
        const char* name;
        Maker make;
        qint32 type;
        const char* method;
        const char* taskFolder;
        const char* fileName;
        qint32 maxDocCount;  // -1: the crawler's default
        qint32 maxDepth;
    } rows[] = {
        {"download", [&] { return factory.GetBasicDownloadTask(); }, DownloadOnly, "GET", "[TASKNAME]", "[DOCID]", -1,
         -1},
        {"datapage", [&] { return factory.GetBasicDatapageTask(); }, DownloadAndExtract, "GET", "[TASKNAME]",
         "[DOCID]", -1, -1},
        {"form", [&] { return factory.GetBasicFormTask(); }, DownloadOnly, "POST", "[TASKNAME]", "[DOCID]", -1, -1},
        {"form datapage", [&] { return factory.GetFormDatapageTask(); }, DownloadAndExtract, "POST", "[TASKNAME]",
         "[DOCID]", -1, -1},
        {"crawler", [&] { return factory.GetBasicCrawlerTask(); }, CrawlOnly, "GET", "[URLPATH]",
         "[FILENAME]_[QUERYSTRING]", 10000, 10},
        {"single site", [&] { return factory.GetSingleSiteCrawlerTask(); }, CrawlOnly, "GET", "[URLPATH]",
         "[FILENAME]_[QUERYSTRING]", 0, 100},
    };
    // A plain Crawler supplies the expected limits for the -1 rows, so a change of its defaults
    // needs no edit in the table.
    const Crawler defaults;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto task = row.make();
        EXPECT_EQ(task->TaskType(), row.type);
        EXPECT_EQ(task->Method(), row.method);
        EXPECT_EQ(task->Step(), 1);
        EXPECT_EQ(task->ThrottleWaitMSecs(), 0);
        EXPECT_TRUE(task->SaveErrorPages());
        EXPECT_FALSE(task->ClearTableBeforeExtraction());
        EXPECT_FALSE(task->ClearRootFolderBeforeDownload());
        EXPECT_EQ(task->TaskName(), "");
        EXPECT_EQ(task->DocCleanseMethod(), "DEFAULT");
        EXPECT_EQ(task->DocCleanseMethod2(), "OBJECTS");
        EXPECT_EQ(task->DocCleanseParams(), "");
        EXPECT_EQ(task->DocCleanseParams2(), "");
        EXPECT_EQ(task->TemplateHttpClient()->UserAgent(), "Internet Explorer 6 (MSIE 6; Windows XP)");
        auto saver = task->SaveAsTemplate();
        EXPECT_EQ(tpl(saver->RootFolder()), root);
        EXPECT_EQ(tpl(saver->JobFolder()), "[PKGNAME]_[PKGSTART]");
        EXPECT_EQ(tpl(saver->TaskFolder()), row.taskFolder);
        EXPECT_EQ(tpl(saver->DocFolder()), "");
        EXPECT_EQ(tpl(saver->FileName()), row.fileName);
        // Only a negative entry stands for the default. The download row's -1 becomes
        // defaults.MaxDocCount(), while the single site row's 0 is compared as a real 0.
        EXPECT_EQ(task->CrawlerAgent()->MaxDocCount(), row.maxDocCount < 0 ? defaults.MaxDocCount() : row.maxDocCount);
        EXPECT_EQ(task->CrawlerAgent()->MaxDepth(), row.maxDepth < 0 ? defaults.MaxDepth() : row.maxDepth);
        // Holds for the single-site preset too, because it is made without an address here. With
        // an address, its rules become inclusive and a host rule is added.
        EXPECT_EQ(task->CrawlerAgent()->AreRulesInclusive(), defaults.AreRulesInclusive());
    }
}

TEST_F(TaskTemplateFactoryTest, JobNamesThePresetWithoutTakingIt)
{
    auto job = Job::create();
    job->Save();
    // The job serves only to choose a free name. The first preset gets "NewTask" and joins the job
    // only through the Add below; with that name taken, the next preset becomes "NewTask (2)". The
    // count stays at 1 because the factory does not add the second one.
    auto first = factory.GetBasicDownloadTask(job);
    EXPECT_EQ(first->TaskName(), "NewTask");
    job->Tasks()->Add(first);
    EXPECT_EQ(factory.GetBasicDatapageTask(job)->TaskName(), "NewTask (2)");
    EXPECT_EQ(job->Tasks()->Count(), 1);
}

TEST_F(TaskTemplateFactoryTest, SingleSiteCrawlerIsLimitedToTheHost)
{
    auto task = factory.GetSingleSiteCrawlerTask(QStringLiteral("http://www.example.test:8080/a/b.html"));
    auto crawler = task->CrawlerAgent();
    EXPECT_TRUE(crawler->AreRulesInclusive());
    ASSERT_EQ(crawler->Ruleset()->Count(), 1);
    // Collection items are numbered from 1, so this is the first and only rule. Its value is the
    // bare host: scheme, port 8080 and path of the address are dropped.
    auto rule = crawler->Ruleset()->Item(Variant(qint32(1)));
    EXPECT_EQ(rule->Part(), "[HOST]");
    EXPECT_EQ(rule->Operator(), "[CONTAINS]");
    EXPECT_EQ(rule->Value(), "www.example.test");
    // The address only shapes the rule; it is not queued as a source, so the caller still has to
    // add one.
    EXPECT_EQ(task->DocSources()->Count(), 0);
    // An address without a scheme fails with this number and yields no task.
    EXPECT_EQ(failureNumber([&] { factory.GetSingleSiteCrawlerTask(QStringLiteral("www.example.test/x")); }),
              qint32(0xAA84279C));
}

TEST_F(TaskTemplateFactoryTest, FormPresetsShareTheFormTasksFolder)
{
    // This preset needs a job, unlike the basic ones; without it the call fails with number 91.
    EXPECT_EQ(failureNumber([&] { factory.GetFormTaskToCrawlFrom(); }), 91);
    auto job = Job::create();
    job->setJobName(QStringLiteral("Shop"));
    // The job folder is a template, so date codes in the id would be
    // resolved ("DD" becomes the day): an id without them keeps it readable.
    job->setJobId(QStringLiteral("5A3B0000-B00C-4115-8000-00000000F00C"));
    job->Save();
    auto form = factory.GetFormTaskToCrawlFrom(job);
    auto saver = form->SaveAsTemplate();
    // The basic presets leave this flag off. Here the folder later becomes the source of the
    // crawl, where pages left from an earlier run would mix with the new results.
    EXPECT_TRUE(form->ClearRootFolderBeforeDownload());
    EXPECT_EQ(form->Method(), "POST");
    const QString folder = tpl(saver->RootFolder());
    EXPECT_TRUE(folder.contains(QStringLiteral("Shop_") + job->JobId())) << folder.toStdString();
    // With the lower templates empty, the root folder alone is the complete path, so the form's
    // pages land directly in the folder that the crawl reads.
    for (const auto& t : {saver->JobFolder(), saver->TaskFolder(), saver->DocFolder(), saver->FileName()})
        EXPECT_EQ(tpl(t), "");
    EXPECT_EQ(saver->BuildFolderPath(), folder);

    // Name and step both carry over into the crawl task: "Search" gives "Search (Crawler)", and
    // step 3 gives step 4, so the crawl follows the form.
    form->setTaskName(QStringLiteral("Search"));
    form->setStep(3);
    auto action = std::make_shared<ResponseWebForm>();
    action->setAction(QStringLiteral("http://shop.example.test/find"));
    auto crawl = factory.GetCrawlTaskFromFormTask(form, action);
    EXPECT_EQ(crawl->Step(), 4);
    EXPECT_EQ(crawl->TaskName(), "Search (Crawler)");
    EXPECT_EQ(crawl->Description(), "Crawls the results of the form submitted in Search");
    EXPECT_EQ(crawl->TaskType(), DownloadOnly);
    EXPECT_EQ(crawl->Method(), "POST");
    ASSERT_EQ(crawl->DocSources()->Count(), 1);
    // This equality links the two tasks: the crawl reads exactly the folder the form task saves
    // into.
    EXPECT_EQ(crawl->DocSources()->Item(Variant(qint32(1)))->Source(), folder);
    EXPECT_EQ(crawl->DocSources()->Item(Variant(qint32(1)))->SourceType(), DocSource::path);
    // The source is a local folder, so the web address of the results is carried separately, taken
    // from the form's action.
    EXPECT_EQ(crawl->TemplateHttpClient()->StaticRelativeUrlString(), "http://shop.example.test/find");

    auto site = factory.GetSingleSiteCrawlTaskFromFormTask(form, action);
    EXPECT_EQ(site->Step(), 4);
    EXPECT_EQ(site->TaskType(), CrawlOnly);
    ASSERT_EQ(site->DocSources()->Count(), 1);
    EXPECT_EQ(site->CrawlerAgent()->Ruleset()->Item(Variant(qint32(1)))->Value(), "shop.example.test");
    EXPECT_EQ(failureNumber([&] { factory.GetCrawlTaskFromFormTask(form, nullptr); }), 91);
    // The action must be an absolute address. Only some failure is demanded here, not a particular
    // number.
    action->setAction(QStringLiteral("/relative"));
    EXPECT_NE(failureNumber([&] { factory.GetCrawlTaskFromFormTask(form, action); }), 0);
}

}  // namespace
