/*
 * Fills the package, task, run and document tables and checks the nested recordsets that DJob
 * builds from them. A parent row reaches its child rows through a chapter column, and outline
 * turns the whole tree into one line such as "p2:a[] p1:B[t2:1 t1:2]", so grouping, order and
 * nesting are compared together. The hierarchy calls need the stored shape option, so the tests
 * write it before calling them, and one test checks how they fail when it is absent or wrong.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <functional>

#include "platform/data/DataErrors.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::columnsOf;
using rulesdb_test::outline;
using rulesdb_test::OutlineLevel;

namespace {

class PackageHierarchy : public ::testing::Test {
protected:
    void addJob(const QString& id, const QString& name) const
    {
        db.exec(QStringLiteral("INSERT INTO jobs (job_id, job_name, description) VALUES (?, ?, ?)"),
                {Variant(id), Variant(name), Variant(QStringLiteral("about ") + id)});
    }

    RulesDbFixture db;
};

// The outer level shows the category and descends through Chapter1; the inner level shows
// "job_id:Name", and its empty chapter name ends the descent.
const std::vector<OutlineLevel> kCategoryLevels = {{{QStringLiteral("category")}, QStringLiteral("Chapter1")},
                                                   {{QStringLiteral("job_id"), QStringLiteral("Name")}, QString()}};

}  // namespace

TEST_F(PackageHierarchy, GetAllJobsListsEveryPackageInNameOrder)
{
    addJob(QStringLiteral("p1"), QStringLiteral("Sales\\Weekly"));
    addJob(QStringLiteral("p2"), QStringLiteral("daily"));
    addJob(QStringLiteral("p3"), QStringLiteral("Monthly"));

    // The order ignores letter case: comparing character codes would put "daily" last, after the
    // capitals. The flat list also keeps "Sales\Weekly" whole, where the hierarchies split it.
    const db::Recordset rs = DJob().GetAllJobs();
    EXPECT_EQ(columnsOf(rs).join(u','), QStringLiteral("job_id,Name,Description,Create Date,date_modified"));
    EXPECT_EQ(rulesdb_test::columnValues(rs, QStringLiteral("Name")).join(u','),
              QStringLiteral("daily,Monthly,Sales\\Weekly"));
}

TEST_F(PackageHierarchy, CategoryHierarchySplitsDisplayNames)
{
    // The text before the first backslash becomes the category and the rest the name, both without
    // outer blanks. Further backslashes are dropped, so "A\B\C" gives "A" and "BC". With no
    // backslash, or nothing before it, the category is "(Default)".
    struct Case {
        const char* id;
        const char* displayName;
        const char* category;
        const char* name;
    } cases[] = {
        {"p1", "Shop\\Books", "Shop", "Books"},      {"p2", "Books", "(Default)", "Books"},
        {"p3", "\\Books", "(Default)", "Books"},     {"p4", "Shop\\Books\\Old", "Shop", "BooksOld"},
        {"p5", "Shop \\ Books", "Shop", "Books"},    {"p6", "Shop\\Books ", "Shop", "Books"},
        {"p7", "Books  ", "(Default)", "Books"},     {"p8", "A\\B\\C", "A", "BC"},
    };
    for (const Case& c : cases)
        addJob(QString::fromLatin1(c.id), QString::fromLatin1(c.displayName));
    rulesdb_test::writeShapeOption();

    const db::Recordset categories = DJob().GetPkgCategoryHierarchy();
    EXPECT_EQ(columnsOf(categories).join(u','), QStringLiteral("category,Chapter1"));
    EXPECT_EQ(columnsOf(categories.chapter(QStringLiteral("Chapter1"))).join(u','),
              QStringLiteral("job_id,category,Name,Description,Create Date,date_modified"));
    // Parents ascending; children in job_name order.
    EXPECT_EQ(outline(categories, kCategoryLevels),
              QStringLiteral("(Default)[p3:Books p2:Books p7:Books] A[p8:BC] "
                             "Shop[p5:Books p1:Books p6:Books p4:BooksOld]"));
    // Where each package is listed: "category/Name" by job_id.
    QMap<QString, QString> placed;
    // Walks a separate recordset variable, because the one above is const and moving the cursor
    // needs a non-const object.
    db::Recordset parents = categories;
    for (parents.moveFirst(); !parents.eof(); parents.moveNext()) {
        // A chapter holds the children of the parent's current row, so it has to be fetched again
        // after each move.
        db::Recordset children = parents.chapter(QStringLiteral("Chapter1"));
        for (children.moveFirst(); !children.eof(); children.moveNext()) {
            // The child rows carry the category as well, and it must agree with the parent they
            // are listed under.
            EXPECT_EQ(children.value(QStringLiteral("category")).toString(),
                      parents.value(QStringLiteral("category")).toString());
            placed[children.value(QStringLiteral("job_id")).toString()] =
                parents.value(QStringLiteral("category")).toString() + u'/'
                + children.value(QStringLiteral("Name")).toString();
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName);
        // A package missing from the tree yields an empty string from the map and fails here, with
        // its display name in the trace.
        EXPECT_EQ(placed.value(QString::fromLatin1(c.id)),
                  QString::fromLatin1(c.category) + u'/' + QString::fromLatin1(c.name));
    }
}

TEST_F(PackageHierarchy, CategoriesGroupAndSortWithoutLetterCase)
{
    // Three spellings of one category must fall into a single group. Its caption "shop" is the
    // spelling of p2, whose name comes first in the group's order.
    addJob(QStringLiteral("p1"), QStringLiteral("Shop\\Books"));
    addJob(QStringLiteral("p2"), QStringLiteral("shop\\Apples"));
    addJob(QStringLiteral("p3"), QStringLiteral("SHOP\\Cars"));
    addJob(QStringLiteral("p4"), QStringLiteral("Beta\\x"));
    addJob(QStringLiteral("p5"), QStringLiteral("alpha\\y"));
    rulesdb_test::writeShapeOption();

    EXPECT_EQ(outline(DJob().GetPkgCategoryHierarchy(), kCategoryLevels),
              QStringLiteral("alpha[p5:y] Beta[p4:x] shop[p2:Apples p1:Books p3:Cars]"));
}

TEST_F(PackageHierarchy, HierarchiesFailWithoutAWorkingShapeOption)
{
    // The label is the text expected right after "Call Stack: " in the error, which is why the
    // GetJobProgress entry includes the start of its argument list.
    struct Call {
        const char* label;
        std::function<void()> run;
    } calls[] = {
        {"DJob.GetPkgCategoryHierarchy", [] { DJob().GetPkgCategoryHierarchy(); }},
        {"DJob.GetJobTaskHierarchy", [] { DJob().GetJobTaskHierarchy(); }},
        {"DJob.GetJobProgress(JobId=", [] { DJob().GetJobProgress(QStringLiteral("p1"), rulesdb_test::runStart()); }},
        {"DJob.GetJobInstanceHierarchy", [] { DJob().GetJobInstanceHierarchy(); }},
    };
    // Replaces just the catalog name, so the string stays well formed but points to a database
    // that does not exist.
    const QString missingCatalog = QString(rulesdb_test::shapeCnStr()).replace(QStringLiteral("TallowindDB"),
                                                                               QStringLiteral("NoSuchCatalog"));
    // The empty string stands for writing no option at all. It has to come first, because an
    // option once written stays for the rest of the test.
    for (const QString& option : {QString(), missingCatalog}) {
        if (!option.isEmpty())
            rulesdb_test::writeShapeOption(option);
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.label) + (option.isEmpty() ? " without the option" : " on a wrong option"));
            const Failure f = rulesdb_test::raisedFailure(c.run);
            // A missing option and a wrong one must end in the same driver error number, for each
            // of the four calls.
            EXPECT_EQ(f.number(), db::err::kDriver);
            EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: ") + QString::fromLatin1(c.label)));
        }
    }
}

TEST_F(PackageHierarchy, JobTaskHierarchyNestsTasksInStepOrder)
{
    addJob(QStringLiteral("p1"), QStringLiteral("B"));
    addJob(QStringLiteral("p2"), QStringLiteral("a"));
    // The ids run against the steps: t1 has step 2 and t2 has step 1, so an order by id would be
    // noticed.
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name, step) VALUES "
                           "('t1', 'p1', 'Second', 2), ('t2', 'p1', 'First', 1)"));
    rulesdb_test::writeShapeOption();

    const db::Recordset jobs = DJob().GetJobTaskHierarchy();
    EXPECT_EQ(columnsOf(jobs).join(u','),
              QStringLiteral("job_id,job_name,description,date_created,date_modified,Chapter1"));
    EXPECT_EQ(columnsOf(jobs.chapter(QStringLiteral("Chapter1"))).join(u','),
              QStringLiteral("task_id,job_id,task_name,description,step"));
    // Package "a" comes before "B" because letter case is ignored, and it stays in the list with
    // empty brackets although it has no tasks. Under p1, step 1 (t2) precedes step 2 (t1).
    EXPECT_EQ(outline(jobs, {{{QStringLiteral("job_id"), QStringLiteral("job_name")}, QStringLiteral("Chapter1")},
                             {{QStringLiteral("task_id"), QStringLiteral("step")}, QString()}}),
              QStringLiteral("p2:a[] p1:B[t2:1 t1:2]"));
}

TEST_F(PackageHierarchy, JobProgressNestsDocumentsAndTheirDatasets)
{
    const Date start = rulesdb_test::runStart();
    addJob(QStringLiteral("p1"), QStringLiteral("Weekly"));
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name, step) VALUES "
                           "('t1', 'p1', 'Second', 2), ('t2', 'p1', 'First', 1)"));
    // The task runs are added before the documents that refer to them. Both share one start time
    // and so belong to the same run of p1.
    rulesdb_test::addTaskRun(db, QStringLiteral("p1"), QStringLiteral("t1"), start);
    rulesdb_test::addTaskRun(db, QStringLiteral("p1"), QStringLiteral("t2"), start);
    // A run of another start time stays out.
    rulesdb_test::addTaskRun(db, QStringLiteral("p1"), QStringLiteral("t1"), Date::fromParts(2005, 3, 5));
    // Document d4 carries midnight of 5 March, the start of the other run, because that date was
    // built without a time of day.
    db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri) VALUES "
                           "('d1', 't1', 'p1', '2005-03-04 13:05:00', 'http://1'), "
                           "('d2', 't1', 'p1', '2005-03-04 13:05:00', 'http://2'), "
                           "('d3', 't2', 'p1', '2005-03-04 13:05:00', 'http://3'), "
                           "('d4', 't1', 'p1', '2005-03-05 00:00:00', 'http://4')"));
    // d1 has two datasets and d2 has none. The one of d4 belongs to the other run and must stay
    // out together with its document.
    db.exec(QStringLiteral("INSERT INTO task_inst_doc_results_by_ent (doc_id, entity_id, success_code) VALUES "
                           "('d1', 'e1', 3), ('d1', 'e2', 4), ('d3', 'e3', 2), ('d4', 'e4', 2)"));
    rulesdb_test::writeShapeOption();

    const db::Recordset tasks = DJob().GetJobProgress(QStringLiteral("p1"), start);
    // Only the last column is checked at the two upper levels, which is where the link to the next
    // level is expected.
    EXPECT_EQ(columnsOf(tasks).back(), QStringLiteral("Chapter1"));
    EXPECT_EQ(columnsOf(tasks.chapter(QStringLiteral("Chapter1"))).back(), QStringLiteral("rsEntDetail"));
    // t2 leads because its step is 1. Document d2 is kept with an empty list, and nothing of d4 or
    // e4 appears. The success codes stay plain numbers here.
    EXPECT_EQ(outline(tasks, {{{QStringLiteral("task_id")}, QStringLiteral("Chapter1")},
                              {{QStringLiteral("doc_id")}, QStringLiteral("rsEntDetail")},
                              {{QStringLiteral("entity_id"), QStringLiteral("success_code")}, QString()}}),
              QStringLiteral("t2[d3[e3:2]] t1[d1[e1:3 e2:4] d2[]]"));
}

TEST_F(PackageHierarchy, JobInstanceHierarchyListsGradedRunsNewestFirst)
{
    addJob(QStringLiteral("p1"), QStringLiteral("Sales\\Weekly"));
    addJob(QStringLiteral("p2"), QStringLiteral("Daily"));
    addJob(QStringLiteral("p3"), QStringLiteral("Never run"));
    // Codes 4, 2 and 3 come out as "Success", "Failed" and "Partial Success". The run of 5 March
    // has no code, and 99 on 6 March is a code without a name, so neither is listed.
    db.exec(QStringLiteral("INSERT INTO job_instances (job_id, job_start_time, job_completion_time, completion_code) "
                           "VALUES ('p1', '2005-03-01 10:00:00', '2005-03-01 11:00:00', 4), "
                           "('p1', '2005-03-04 10:00:00', '2005-03-04 11:00:00', 2), "
                           "('p1', '2005-03-05 10:00:00', NULL, NULL), "
                           "('p1', '2005-03-06 10:00:00', '2005-03-06 11:00:00', 99), "
                           "('p2', '2005-03-02 10:00:00', '2005-03-02 10:30:00', 3)"));
    rulesdb_test::writeShapeOption();

    const db::Recordset categories = DJob().GetJobInstanceHierarchy();
    // Taken from the first category row, "(Default)"; the column names are all that is read from
    // it directly.
    const db::Recordset packages = categories.chapter(QStringLiteral("Chapter1"));
    EXPECT_EQ(columnsOf(packages).join(u','),
              QStringLiteral("job_id,category,Name,Description,Create Date,date_modified,rsJob"));
    EXPECT_EQ(columnsOf(packages.chapter(QStringLiteral("rsJob"))).join(u','),
              QStringLiteral("job_id,Start Time,Completion Time,Code"));
    // The runs of p1 are listed newest first, 4 March before 1 March. Package p3 has never run but
    // still appears, with empty brackets, so the tree shows packages as well as runs.
    EXPECT_EQ(outline(categories, {{{QStringLiteral("category")}, QStringLiteral("Chapter1")},
                                   {{QStringLiteral("job_id"), QStringLiteral("Name")}, QStringLiteral("rsJob")},
                                   {{QStringLiteral("Start Time"), QStringLiteral("Code")}, QString()}}),
              QStringLiteral("(Default)[p2:Daily[2005-03-02 10:00:00:Partial Success] p3:Never run[]] "
                             "Sales[p1:Weekly[2005-03-04 10:00:00:Failed 2005-03-01 10:00:00:Success]]"));
}
