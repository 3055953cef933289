/*
 * Exercises packages, their tasks and their sources against a rules database, covering property
 * rules, the settings text, saves, loads, copies, deletes, run guards and validation. A test
 * builds objects by hand or through storedJob, stores them, then checks the result with plain SQL
 * or by loading into a new object, so that stored and in-memory state are judged apart. Runs are
 * written straight into the run tables here and no package is executed. Failures are compared by
 * number alone or, through expectRaised, with their full text.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "shared/download/Crawler.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/Tasks.h"
#include "shared/model/DataPage.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// Shared by Task.Save, Job.Save and Job.SaveAll, which raise the same text under three different
// numbers. The comparison covers the whole string, so the double spaces after the full stops
// count.
const QString kRunningSave = QStringLiteral(
    "One or more instances of this package is currently executing.  No editing is allowed during package "
    "execution.  Save cancelled.  This may be because a package terminated abnormally.  You can force all running "
    "packages to complete from the Console Tool menu.");

// GoogleTest builds a new fixture object for each test, so db is constructed anew. Many counts
// below have no WHERE clause and hold only if the tables start empty.
class JobModelTest : public ::testing::Test {
protected:
    RulesDbFixture db;

    // Returns the first value of the query as an integer, so it also reads a single column, as the
    // completion_code checks do.
    qint32 count(const QString& sql, const std::vector<Variant>& params = {})
    {
        return db.scalar(sql, params).toInt32();
    }

    // A stored package with the given steps; each task has one path source.
    std::shared_ptr<Job> storedJob(const std::vector<qint32>& steps)
    {
        // The package is stored before its tasks, which take its id from setJob. Nothing here
        // reads job->Tasks(), so a test's first call to it is what brings the stored tasks in.
        auto job = Job::create();
        job->setJobName(QStringLiteral("News"));
        job->Save();
        for (qint32 step : steps) {
            auto task = Task::create();
            // The step goes into both the name and the source. Steps {1, 3} give T1 and T3, and T3
            // is then item 2 of the collection: position and step are different things.
            task->setTaskName(QStringLiteral("T") + QString::number(step));
            task->setStep(step);
            task->setJob(job);
            auto source = std::make_shared<DocSource>();
            source->setSource(QStringLiteral("http://example.test/") + QString::number(step));
            task->DocSources()->Add(source);
            // The source is added first because saving the task also stores its sources, giving
            // one task_doc_locations row per task.
            task->Save();
        }
        return job;
    }

    // Leaves a run row without a completion time, which is what the save and delete guards take as
    // a running package. A failed ASSERT leaves only this helper, not the calling test.
    void openRun(const QString& jobId, const Date& start)
    {
        ASSERT_TRUE(DJob().ClaimInstance(jobId, start));
    }
};

TEST_F(JobModelTest, NewTaskDefaultsAndPropertyRules)
{
    auto a = Task::create();
    // A second task is needed to show that ids are generated per object. The 36 characters are the
    // usual GUID text, 32 hex digits and 4 hyphens, in upper case.
    auto b = Task::create();
    EXPECT_EQ(a->TaskType(), DownloadAndExtract);
    EXPECT_TRUE(a->InheritHttpClient());
    EXPECT_EQ(a->DoValidation(), 1);
    EXPECT_EQ(a->Method(), "");
    // IsDirty is text, not a bool, and it still reads "False" after the setters below have run.
    EXPECT_EQ(a->IsDirty(), "False");
    EXPECT_FALSE(a->IsInstance());
    EXPECT_NE(a->TaskId(), b->TaskId());
    EXPECT_EQ(a->TaskId(), a->TaskId().toUpper());
    EXPECT_EQ(a->TaskId().size(), 36);

    // The setter trims and upper-cases, so later comparisons of the method need not allow for
    // spacing or case.
    a->setMethod(QStringLiteral(" post "));
    EXPECT_EQ(a->Method(), "POST");
    // Only the sign of the input survives: 7 becomes 1, -2 becomes -1 and 0 stays 0.
    const std::pair<qint16, qint16> validation[] = {{7, 1}, {-2, -1}, {0, 0}};
    for (const auto& [in, out] : validation) {
        a->setDoValidation(in);
        EXPECT_EQ(a->DoValidation(), out) << in;
    }
    a->setDisplaySrcType(1);
    // 40000 is above 32767, the top of a signed 16-bit value. The setter must refuse it before
    // assigning, so the earlier 1 is still there afterwards.
    EXPECT_EQ(failureNumber([&] { a->setDisplaySrcType(40000); }), 6);
    EXPECT_EQ(a->DisplaySrcType(), 1);
    a->setDescription(QStringLiteral("x"));
    EXPECT_EQ(a->IsDirty(), "False");
}

TEST_F(JobModelTest, TaskJobAndDataPageGettersMakeNothingStored)
{
    auto task = Task::create();
    EXPECT_EQ(task->DataPage(), nullptr);
    // Reading the job of an unattached task makes one and keeps it, so the second read gives the
    // same object and the ids agree. It exists in memory only, as the count of zero rows shows.
    auto job = task->Job();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(task->Job(), job);
    EXPECT_EQ(task->JobId(), job->JobId());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM jobs")), 0);
    auto sources = task->DocSources();
    EXPECT_EQ(sources->Count(), 0);
    // The collection points back to its task and is kept, so sources added through one call are
    // seen by the next.
    EXPECT_EQ(sources->Task(), task);
    EXPECT_EQ(task->DocSources(), sources);
}

TEST_F(JobModelTest, AFailedDataPageLoadHoldsNothingAndTheNextReadLoadsAgain)
{
    auto job = storedJob({});
    const QString missing = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // The row is written below the Task class so that its data page id can name a page that does
    // not exist.
    DTask().Save(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), job->JobId(), QStringLiteral("T"), QString(),
                 1, 0, 0, Variant(missing));
    auto task = Task::create();
    // Load succeeds despite the dangling id, because the page is fetched only when DataPage is
    // called.
    task->Load(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
    EXPECT_NE(failureNumber([&] { task->DataPage(); }), 0);
    // The second failure is the point: had the first attempt left a null or half-filled page
    // behind, this read would return it without raising.
    EXPECT_NE(failureNumber([&] { task->DataPage(); }), 0);

    auto page = DataPage::create();
    page->setDisplayName(QStringLiteral("Late"));
    page->Save();
    // A saved page has a generated id, so SQL moves it to the id the task refers to. The same task
    // object must then find it without being loaded again.
    db.exec(QStringLiteral("UPDATE datapages SET datapage_id = ? WHERE datapage_id = ?"),
            {Variant(missing), Variant(page->Id())});
    auto loaded = task->DataPage();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->DisplayName(), "Late");
    EXPECT_EQ(task->DataPage(), loaded);
}

TEST_F(JobModelTest, SettingsTextKeepsEveryValueAndRoundTrips)
{
    auto task = Task::create();
    // Most values set here differ from those of a new task, such as false for InheritHttpClient
    // and -1 for DoValidation, so a property lost on the way shows up. The properties left alone
    // check that defaults survive too.
    task->setInheritHttpClient(false);
    task->setMethod(QStringLiteral("POST"));
    task->setClearTableBeforeExtraction(true);
    task->setTaskType(3);
    task->setSaveErrorPages(true);
    task->setThrottleWaitMSecs(250);
    // Holds markup characters, a lone percent sign, something that already looks like an escape,
    // leading zeros and a word that reads as a bool. Any conversion to a number or bool, or a
    // double decode, would change it.
    task->setDescription(QStringLiteral("R&D <b> 100% %26 007 true"));
    task->setDocCleanseMethod(QStringLiteral("REPLACE"));
    task->setDocCleanseParams(QStringLiteral("1,5"));
    task->setDocCleanseMethod2(QStringLiteral("NONE"));
    task->setDoValidation(-1);
    task->setDisplaySrcType(1);
    const QString text = task->Serialize();

    // Takes what stands before the first [iTSKi] and drops that marker itself. That is why the
    // remainder checked below begins with it, and why the partial text has to put it back.
    const QString own = text.section(QStringLiteral("[iTSKi]"), 0, 0);
    EXPECT_TRUE(own.startsWith(QStringLiteral("[!TSK!]<Task Object=\"True\">"))) << own.toStdString();
    // The characters &, < and > become %26, %3C and %3E. A percent sign is escaped where hex
    // digits follow, so %26 turns into %2526 and decodes to itself, while the one in "100% " can
    // stay.
    EXPECT_TRUE(own.contains(QStringLiteral(">R%26D %3Cb%3E 100% %2526 007 true<"))) << own.toStdString();
    // Element order is the interface order, and no ignored property is written.
    const QStringList names = {"InheritHttpClient", "Method", "ClearTableBeforeExtraction",
                               "ClearRootFolderBeforeDownload", "IsDisabled", "TaskType", "SaveErrorPages",
                               "ThrottleWaitMSecs", "Description", "DocCleanseMethod", "DocCleanseParams",
                               "DocCleanseMethod2", "DocCleanseParams2", "DisableLocalFileCopy", "DoValidation",
                               "DisplaySrcType"};
    qsizetype at = 0;
    for (const QString& name : names) {
        // Each search starts at the previous hit and must end further on. A missing name gives -1
        // and fails, and so does one that is written too early.
        const qsizetype next = own.indexOf(QLatin1Char('<') + name, at);
        EXPECT_GT(next, at) << name.toStdString();
        at = next;
    }
    for (const char* ignored : {"<Step", "<TaskName", "<TaskId", "<CompleteCode", "<IsDirty", "<Job"})
        EXPECT_FALSE(own.contains(QLatin1String(ignored))) << ignored;
    // The remainder is rebuilt from the three objects' own texts in the order crawler, HTTP
    // client, file saver. Exact equality means that nothing else may stand between or after the
    // sections.
    EXPECT_EQ(text.mid(own.size()),
              QStringLiteral("[iTSKi][!CRL!]") + task->CrawlerAgent()->Serialize() + QStringLiteral("[iCRLi][!HTP!]")
                  + task->TemplateHttpClient()->Serialize() + QStringLiteral("[iHTPi][!FIL!]")
                  + task->SaveAsTemplate()->Serialize() + QStringLiteral("[iFILi]"));

    auto back = Task::create();
    back->Deserialize(text);
    EXPECT_FALSE(back->InheritHttpClient());
    EXPECT_EQ(back->Method(), "POST");
    EXPECT_TRUE(back->ClearTableBeforeExtraction());
    EXPECT_FALSE(back->ClearRootFolderBeforeDownload());
    EXPECT_FALSE(back->IsDisabled());
    EXPECT_EQ(back->TaskType(), 3);
    EXPECT_TRUE(back->SaveErrorPages());
    EXPECT_EQ(back->ThrottleWaitMSecs(), 250);
    EXPECT_EQ(back->Description(), "R&D <b> 100% %26 007 true");
    EXPECT_EQ(back->DocCleanseMethod(), "REPLACE");
    EXPECT_EQ(back->DocCleanseParams(), "1,5");
    EXPECT_EQ(back->DocCleanseMethod2(), "NONE");
    EXPECT_EQ(back->DocCleanseParams2(), "");
    EXPECT_FALSE(back->DisableLocalFileCopy());
    EXPECT_EQ(back->DoValidation(), -1);
    EXPECT_EQ(back->DisplaySrcType(), 1);

    // Only the task section: the three objects keep their defaults.
    auto partial = Task::create();
    // With no sections for the other objects, Deserialize must neither fail nor alter them, and
    // the task's own values must still arrive.
    partial->Deserialize(own + QStringLiteral("[iTSKi]"));
    EXPECT_EQ(partial->TemplateHttpClient()->Serialize(), HttpClient().Serialize());
    EXPECT_EQ(partial->Description(), "R&D <b> 100% %26 007 true");
}

TEST_F(JobModelTest, SaveAndLoadTaskWithColumnsWinningOverTheText)
{
    auto job = storedJob({});
    auto task = Task::create();
    task->setJob(job);
    task->setTaskName(QStringLiteral("Daily"));
    task->setStep(3);
    task->setThrottleWaitMSecs(10);
    task->setDisplaySrcType(2);
    task->setDescription(QStringLiteral("d"));
    task->Save();
    // A task without a data page stores a real NULL, not an empty string.
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT datapage_id FROM tasks WHERE task_id = ?"), {task->TaskId()})
                    .isNull());
    // Only the columns change; the stored settings text still says 10 and 2. Reading back 77 and 1
    // therefore proves that Load lets the columns override the text.
    db.exec(QStringLiteral("UPDATE tasks SET throttle_wait_msecs = 77, source_type = 1 WHERE task_id = ?"),
            {task->TaskId()});
    auto loaded = Task::create();
    EXPECT_TRUE(loaded->Load(task->TaskId()));
    EXPECT_EQ(loaded->TaskName(), "Daily");
    EXPECT_EQ(loaded->Step(), 3);
    EXPECT_EQ(loaded->ThrottleWaitMSecs(), 77);
    EXPECT_EQ(loaded->DisplaySrcType(), 1);
    EXPECT_EQ(loaded->Description(), "d");
    EXPECT_EQ(loaded->JobId(), job->JobId());
    EXPECT_EQ(loaded->DocSources()->Count(), 0);

    const QString missing = QStringLiteral("00000000-0000-0000-0000-000000000000");
    expectRaised(raisedFailure([&] { Task::create()->Load(missing); }), 0x8004041F, "Task.Load",
                 "The specified Task Id " + missing + " does not exist.", "Task.Load");
}

TEST_F(JobModelTest, SaveRefusesSectionMarkersAndWritesNothing)
{
    auto job = storedJob({});
    // These eight markers frame the sections of the settings text. Inside a value, one of them
    // could not be told from a real boundary when the text is read back.
    const QStringList markers = {"[!TSK!]", "[iTSKi]", "[!CRL!]", "[iCRLi]",
                                 "[!HTP!]", "[iHTPi]", "[!FIL!]", "[iFILi]"};
    for (const QString& marker : markers) {
        auto task = Task::create();
        task->setJob(job);
        task->setTaskName(QStringLiteral("Daily"));
        task->setDescription(QStringLiteral("a") + marker + QStringLiteral("b"));
        // The source gives the final task_doc_locations count something to catch: the refusal must
        // come before the sources are written as well.
        task->DocSources()->Add(std::make_shared<DocSource>());
        expectRaised(raisedFailure([&] { task->Save(); }), 0x86125344, "Task.Save",
                     "The task Daily cannot be saved because its Description contains the reserved text " + marker
                         + ".  Remove it and save again.",
                     "Task.Save");
    }
    auto task = Task::create();
    task->setJob(job);
    task->setTaskName(QStringLiteral("Daily"));
    // The check reaches into the nested objects. The message then names the client settings as a
    // whole, not the property that holds the marker.
    task->TemplateHttpClient()->setUserAgent(QStringLiteral("x[iHTPi]"));
    expectRaised(raisedFailure([&] { task->Save(); }), 0x86125344, "Task.Save",
                 "The task Daily cannot be saved because its HTTP client settings contains the reserved text "
                 "[iHTPi].  Remove it and save again.",
                 "Task.Save");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 0);
}

TEST_F(JobModelTest, RunningRunGuardsAndTheRunRow)
{
    auto job = storedJob({1});
    // A numeric Variant is a position counted from 1. The task is fetched before the run opens, so
    // the guards are met with an object that is already loaded.
    auto task = job->Tasks()->Item(Variant(qint32(1)));
    const Date start = Date::fromParts(2026, 3, 1, 10, 0, 0);
    openRun(job->JobId(), start);
    // This name stays in memory throughout the test. The stored row must still say T1 after all
    // five refusals.
    task->setTaskName(QStringLiteral("Renamed"));
    expectRaised(raisedFailure([&] { task->Save(); }), 0x86125343, "Task.Save", kRunningSave, "Task.Save");
    // Every guarded operation has its own number, and the two deletes differ in text as well, so a
    // caller can tell which one was refused.
    expectRaised(raisedFailure([&] { task->Delete(); }), 0x86125399, "Task.Delete",
                 "One or more instances of this is currently executing.  Deletion is not allowed during package "
                 "execution.  Delete cancelled.",
                 "Task.Delete");
    expectRaised(raisedFailure([&] { job->Save(); }), 0x86125335, "Job.Save", kRunningSave, "Job.Save");
    expectRaised(raisedFailure([&] { job->SaveAll(); }), 0x86125339, "Job.SaveAll", kRunningSave, "Job.SaveAll");
    expectRaised(raisedFailure([&] { job->Delete(); }), 0x861253A3, "Job.Delete",
                 "One or more instances of this package is currently executing.  Deletion is not allowed during "
                 "package execution.  Delete cancelled.  This may be because a package terminated abnormally.  "
                 "You can force all running packages to complete from the Console Tool menu.",
                 "Job.Delete");
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT task_name FROM tasks")).toString(), "T1");

    // The run's own save writes the run row and is never refused.
    job->setStartTime(start);
    // IsInstance turns Save from the task definition to the run row, which is why the guard no
    // longer applies. No completion time was set, so the row counts as open.
    task->setIsInstance(true);
    task->setStartTime(start);
    task->Save();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE task_id = ? AND "
                                   "task_completion_time IS NULL"),
                    {task->TaskId()}),
              1);
}

TEST_F(JobModelTest, ForceCloseAllInstancesClosesOpenRunsAsCancelled)
{
    auto job = storedJob({1, 2});
    auto tasks = job->Tasks();
    const Date open = Date::fromParts(2026, 3, 1, 10, 0, 0);
    const Date done = Date::fromParts(2026, 2, 1, 10, 0, 0);
    openRun(job->JobId(), open);
    // A finished run stands beside the open one, with code 4 and an end one hour after its start.
    // Closing by force must leave it as it is.
    DJob().SaveInstance(job->JobId(), done, Variant(Date::fromParts(2026, 2, 1, 11, 0, 0)), Variant(qint16(4)));
    // Gives both tasks an open run row; the empty Variant in the completion place marks it as
    // unfinished.
    for (const auto& task : tasks->members())
        DTask().SaveInstance(task->TaskId(), job->JobId(), open, open, Variant(), Variant(), 0);
    // Shows that the package really is blocked beforehand, which gives the plain Save at the end
    // its meaning.
    EXPECT_EQ(failureNumber([&] { job->Save(); }), qint32(0x86125335));

    job->ForceCloseAllInstances();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_completion_time IS NULL")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE completion_code = 5 AND "
                                   "task_completion_time IS NOT NULL")),
              2);
    // Here count reads the code itself: 5 for the run that was closed by force, while the finished
    // run below keeps its 4.
    EXPECT_EQ(count(QStringLiteral("SELECT completion_code FROM job_instances WHERE job_start_time = ?"),
                    {Variant(open)}),
              5);
    EXPECT_EQ(count(QStringLiteral("SELECT completion_code FROM job_instances WHERE job_start_time = ?"),
                    {Variant(done)}),
              4);
    // There is nothing to compare: a guard that still saw an open run would raise and fail the
    // test.
    job->Save();
}

TEST_F(JobModelTest, TasksLoadInStepThenRowidOrderAndCollectionRules)
{
    auto job = Job::create();
    job->Save();
    // The later row has the smaller id: equal steps still keep row order.
    const QString ids[] = {QStringLiteral("FFFFFFFF-0000-0000-0000-000000000001"),
                           QStringLiteral("00000000-0000-0000-0000-000000000002"),
                           QStringLiteral("55555555-0000-0000-0000-000000000003")};
    // Step 1 comes first, so the expected order is ids[2], ids[0], ids[1]. Sorting equal steps by
    // id would swap the last two.
    const qint32 steps[] = {2, 2, 1};
    for (int i = 0; i < 3; ++i)
        DTask().Save(ids[i], job->JobId(), QStringLiteral("T") + QString::number(i), QString(), steps[i], 0, 0,
                     Variant::null());
    auto fresh = Job::create();
    fresh->Load(job->JobId());
    auto tasks = fresh->Tasks();
    ASSERT_EQ(tasks->Count(), 3);
    EXPECT_EQ(tasks->Item(Variant(qint32(1)))->TaskId(), ids[2]);
    EXPECT_EQ(tasks->Item(Variant(qint32(2)))->TaskId(), ids[0]);
    EXPECT_EQ(tasks->Item(Variant(qint32(3)))->TaskId(), ids[1]);
    // Loaded tasks point to the very Job object they were read for, not to another copy of the
    // package.
    EXPECT_EQ(tasks->Item(Variant(qint32(1)))->Job(), fresh);
    EXPECT_EQ(tasks->GetMaxStep(), 2);
    // Find answers with a position counted from 1, here 3 for the last task, and with -1 when the
    // id is absent.
    EXPECT_EQ(tasks->Find(ids[1]), 3);
    EXPECT_EQ(tasks->Find(QStringLiteral("nope")), -1);

    Tasks empty;
    // A highest step does not exist without members, so this raises instead of returning 0; the
    // default name, in contrast, works on an empty collection.
    EXPECT_EQ(failureNumber([&] { empty.GetMaxStep(); }), 9);
    EXPECT_EQ(empty.GetDefaultName(), "NewTask");
    auto named = Task::create();
    // The lower-case name still occupies "NewTask", because names are compared without regard to
    // case. The next free one is therefore "NewTask (2)".
    named->setTaskName(QStringLiteral("newtask"));
    empty.Add(named, QStringLiteral("k"));
    EXPECT_EQ(empty.GetDefaultName(), "NewTask (2)");
    auto other = Task::create();
    other->setJob(job);
    // Keys ignore case too, so "K" collides with "k". Add has already changed the task's job link
    // when it detects this, so a refused task does not come back unchanged.
    EXPECT_EQ(failureNumber([&] { empty.Add(other, QStringLiteral("K")); }), 457);
    const QString madeJobId = other->Job()->JobId();  // the link was already replaced: a new job
    EXPECT_NE(madeJobId, job->JobId());
    EXPECT_EQ(other->JobId(), madeJobId);

    expectRaised(raisedFailure([&] { Job::create()->Load(QStringLiteral("x")); }), 0xAAA25B3B, "Job.Load",
                 "The specified Job Id does not exist.", "Job.Load");
}

TEST_F(JobModelTest, JobSaveStoresNowAsModifiedAndKeepsTheProperty)
{
    auto job = Job::create();
    const Date old = Date::fromParts(2020, 1, 1);
    job->setDateModified(old);
    // Rounded down to the whole second, for instance from 5700 ms to 5000 ms. A stored time
    // without milliseconds would otherwise seem to lie before the save.
    const Date before = Date::fromMsecs(Date::now().msecs() / 1000 * 1000);
    job->Save();
    // Save writes the current time to the row only; the object goes on showing the value it was
    // given.
    EXPECT_EQ(job->DateModified(), old);
    const Date stored = db.scalar(QStringLiteral("SELECT date_modified FROM jobs")).toDate();
    EXPECT_LE(before, stored);
}

TEST_F(JobModelTest, TaskCopyStoresALoadedCopyInTheJob)
{
    auto job = storedJob({1, 3});
    // Position 2 is the task with step 3. The copy goes behind the highest step in the package,
    // which makes its step 4.
    auto weekly = job->Tasks()->Item(Variant(qint32(2)));
    // None of these three changes is saved. The copy takes the new name, yet comes out enabled and
    // with validation at 1.
    weekly->setTaskName(QStringLiteral("Weekly"));
    weekly->setIsDisabled(true);
    weekly->setDoValidation(0);
    auto copy = weekly->Copy();
    EXPECT_EQ(copy->TaskName(), "Copy of Weekly");
    EXPECT_EQ(copy->Step(), 4);
    EXPECT_NE(copy->TaskId(), weekly->TaskId());
    EXPECT_FALSE(copy->IsDisabled());
    EXPECT_EQ(copy->DoValidation(), 1);
    EXPECT_NE(copy->CrawlerAgent(), weekly->CrawlerAgent());  // read back from the stored text
    ASSERT_EQ(copy->DocSources()->Count(), 1);
    // The copied source is a row of its own with its own id, so later edits to one task's source
    // cannot reach the other's.
    EXPECT_NE(copy->DocSources()->Item(Variant(qint32(1)))->DocSrcId(),
              weekly->DocSources()->Item(Variant(qint32(1)))->DocSrcId());
    // Copy both stores the new task and adds it to the job's live collection, where it takes the
    // third position.
    EXPECT_EQ(job->Tasks()->Find(copy->TaskId()), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 3);

    auto lone = Job::create();
    lone->Save();
    auto task = Task::create();
    auto tasks = std::make_shared<Tasks>();
    tasks->setJob(lone);
    lone->setTasks(tasks);
    tasks->Add(task);
    // The task was added and removed again, so its job's collection is empty. Copy then needs a
    // highest step that does not exist and fails with the same 9 as GetMaxStep.
    tasks->Remove(Variant(qint32(1)));
    EXPECT_EQ(failureNumber([&] { task->Copy(); }), 9);
}

TEST_F(JobModelTest, DeletesTakeDependantsAndKeepRunRows)
{
    auto job = storedJob({1, 2});
    auto tasks = job->Tasks();
    const Date start = Date::fromParts(2026, 1, 1);
    // Both run rows carry a completion time; with an open run the deletes below would be refused.
    DJob().SaveInstance(job->JobId(), start, Variant(start), Variant(qint16(4)));
    DTask().SaveInstance(tasks->Item(Variant(qint32(1)))->TaskId(), job->JobId(), start, start, Variant(start),
                         Variant(qint16(4)), 0);
    tasks->Item(Variant(qint32(1)))->Delete();
    // Deleting one task takes its own source along and leaves the other task and its source, hence
    // one row in each table.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 1);
    job->Delete();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM jobs")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 0);
    // Run history outlives the package: no delete may cascade into the two instance tables.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM job_instances")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instances")), 1);
}

TEST_F(JobModelTest, SaveAllRewritesTasksAtomically)
{
    auto job = storedJob({1, 2, 3});
    // A job whose tasks were never read keeps them all.
    auto fresh = Job::create();
    // SaveAll has to tell a collection that was never read from an empty one. Taking it as empty
    // would delete all three tasks.
    fresh->Load(job->JobId());
    fresh->SaveAll();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 3);

    // A removed member takes its sources with it.
    fresh->Tasks()->Remove(Variant(qint32(2)));
    fresh->SaveAll();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tasks")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 2);

    // A failure on the second task's insert leaves every row as it was.
    const QString before = db.scalar(QStringLiteral("SELECT group_concat(task_id || step, ',') FROM tasks")).toString();
    // T1 and T3 remain, so the trigger strikes after T1 has been written. The earlier writes must
    // then be rolled back, not just the refused insert.
    db.exec(QStringLiteral("CREATE TRIGGER fail_t3 BEFORE INSERT ON tasks WHEN NEW.step = 3 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The new name tests that the package row belongs to the same transaction: it must still read
    // "News" after the failure.
    fresh->setJobName(QStringLiteral("Renamed"));
    EXPECT_NE(failureNumber([&] { fresh->SaveAll(); }), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(task_id || step, ',') FROM tasks")).toString(), before);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 2);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT job_name FROM jobs")).toString(), "News");
}

TEST_F(JobModelTest, DocSourcesSaveAllStoresTheMembersInOrder)
{
    auto job = storedJob({});
    auto task = Task::create();
    task->setJob(job);
    for (const char* s : {"a", "b", "c"}) {
        auto source = std::make_shared<DocSource>();
        source->setSource(QString::fromLatin1(s));
        task->DocSources()->Add(source);
    }
    task->Save();
    // Removes "b" in memory. The second save has to delete its row as well, and "c" moves up to
    // position 2 for the reload.
    task->DocSources()->Remove(Variant(qint32(2)));
    task->Save();
    auto loaded = Task::create();
    loaded->Load(task->TaskId());
    ASSERT_EQ(loaded->DocSources()->Count(), 2);
    EXPECT_EQ(loaded->DocSources()->Item(Variant(qint32(1)))->Source(), "a");
    EXPECT_EQ(loaded->DocSources()->Item(Variant(qint32(2)))->Source(), "c");

    auto third = std::make_shared<DocSource>();
    third->setSource(QStringLiteral("d"));
    task->DocSources()->Add(third);
    // Only the new source "d" is refused. Two remaining rows show that the failed rewrite has not
    // cost "a" and "c" their places.
    db.exec(QStringLiteral("CREATE TRIGGER fail_d BEFORE INSERT ON task_doc_locations WHEN NEW.source = 'd' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_NE(failureNumber([&] { task->DocSources()->SaveAll(); }), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")), 2);
}

TEST_F(JobModelTest, ValidateChecksSourcesAndMasksTheConnectionString)
{
    auto task = Task::create();
    task->setTaskName(QStringLiteral("Daily"));
    // Zero turns validation off: the missing sources go unreported and the task type is left
    // alone.
    task->setDoValidation(0);
    task->Validate();  // nothing is read
    EXPECT_EQ(task->TaskType(), DownloadAndExtract);

    task->setDoValidation(1);
    // DownloadAndExtract comes last on purpose. Validate changes it to DownloadOnly before
    // raising, and the check after the loop sees that; this task has no data page.
    for (qint32 type : {qint32(SQLStatement), qint32(CmdLine), qint32(GotoTask), qint32(DownloadAndExtract)}) {
        task->setTaskType(type);
        expectRaised(raisedFailure([&] { task->Validate(); }), 0x8552A940, "Task.Validate",
                     "There are no files or file sources listed for the task Daily.", "Task.Validate");
    }
    EXPECT_EQ(task->TaskType(), DownloadOnly);

    auto source = std::make_shared<DocSource>();
    source->setSourceType(DocSource::SQL);
    source->setSource(QStringLiteral("SELECT 1"));
    source->setConnStr(QStringLiteral("Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial "
                                      "Catalog=NoSuchCatalog;User ID=u;Password=s3cret"));
    task->DocSources()->Add(source);
    QStringList statuses;
    // Connected only now, so the list holds the single status of the next call and none from the
    // failures above. The handler ignores the cancel flag.
    QObject::connect(task.get(), &Task::OnStatusChange,
                     [&](const QString& status, bool&) { statuses << status; });
    const Failure f = raisedFailure([&] { task->Validate(); });
    EXPECT_FALSE(f.description().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(f.number(), qint32(0x81E33591));
    EXPECT_TRUE(f.description().contains(QStringLiteral("  Source: Task.Validate \r\n")));
    // Covers the fixed advice and the connection string, in which the password value is replaced
    // by ****. Only the start is compared, since the description goes on with further lines such
    // as the source.
    const QString prefix = QStringLiteral(
                 "There was an issue connecting to the database or file that you specified as the source of a file or "
                 "url list for the task Daily.  Ensure that the database and table or file exists and that the user "
                 "name and password (if necessary) are correct.  Remember that if you are connecting to a database "
                 "that requires a password to check the 'Allow saving password' checkbox on the Datalink properties "
                 "dialog (don't worry, we encrypt it with AES-256).  If you are connecting to the local instance of "
                 "SQL server installed with the product, the username is 'sa' and the password is 'marblefinches'.   "
                 "The connection string that you are using is: Provider=SQLOLEDB;Data "
                 "Source=(local)\\TallowindStd;Initial Catalog=NoSuchCatalog;User ID=u;Password=****");
    EXPECT_TRUE(f.description().startsWith(prefix)) << f.description().toStdString();
    EXPECT_EQ(statuses, QStringList({"Validating files or file sources for the task Daily..."}));

    // The connection string is still set, but a path source is not judged by it, so this call must
    // return without a failure.
    source->setSourceType(DocSource::path);
    source->setSource(QStringLiteral("http://example.test/"));
    task->Validate();
}

}  // namespace
