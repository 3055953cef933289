/*
 * Runs date and number handling while the default locale is German, which writes 87.5 as "87,5",
 * and checks that stored values, bound parameters and procedure arguments keep ISO or month-first
 * dates and the decimal point. Each test creates the database fixture first and then a
 * GermanLocale, whose destructor puts the old locales back. The first test looks at stored forms
 * and query text, the second at updates that must find their row by its start time.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <string>

#include "platform/data/ProcedureRegistry.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// Switches Qt's default locale to German, and the C library's where the
// system has it, for the test's lifetime.
class GermanLocale {
public:
    // A default-constructed QLocale copies the current default, so this has to happen before
    // setDefault is called.
    GermanLocale() : savedQt_(QLocale())
    {
        // Passing nullptr only queries the locale. The answer is copied into a string at once,
        // because a later setlocale call may overwrite the returned buffer.
        const char* current = std::setlocale(LC_ALL, nullptr);
        savedC_ = current ? current : "C";
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // When the locale is not installed, setlocale returns null and leaves the C library's
        // locale as it was.
        cSwitched_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale()
    {
        // Both settings are process-wide, so without this step later tests in the same program
        // would run in German.
        QLocale::setDefault(savedQt_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }
    bool cSwitched() const { return cSwitched_; }

private:
    QLocale savedQt_;
    std::string savedC_;
    bool cSwitched_ = false;
};

}  // namespace

TEST(RulesDbLocale, DatesAndNumbersKeepTheirStorageFormsUnderAGermanLocale)
{
    RulesDbFixture db;
    // Declared after the fixture, so it is destroyed first and the fixture is torn down under the
    // original locale.
    GermanLocale german;
    if (!german.cSwitched())
        std::fprintf(stderr, "de_DE.UTF-8 is not installed: only Qt's default locale is German\n");
    // Proves that the switch took effect; otherwise the checks below could pass without testing
    // anything.
    EXPECT_EQ(QLocale().toString(87.5), QStringLiteral("87,5"));

    db::Connection conn = db.connect();
    DaoUpsert::save(conn, QStringLiteral("job_instances"), {QStringLiteral("job_id"), QStringLiteral("job_start_time")},
                    {Variant(QStringLiteral("j1")), Variant(Date::fromParts(2005, 3, 4, 13, 5, 0))},
                    {{QStringLiteral("completion_code"), Variant(qint32(3))}}, QString());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT job_start_time FROM job_instances")).toDate().toIsoText(),
              QStringLiteral("2005-03-04 13:05:00"));
    // The cast shows the stored characters themselves, while the check above would accept whatever
    // text can be read as that date.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CAST(job_start_time AS TEXT) FROM job_instances")).toString(),
              QStringLiteral("2005-03-04 13:05:00"));

    CDisconnRS runner;
    runner.setRulesDBConnStr(RulesDbFixture::rulesCnStr());
    // The row has a completion code but no completion time, and it still counts as running.
    const db::Recordset running = runner.RunQuery(QStringLiteral("Exec usp_GetRunningJobs 'j1'"));
    EXPECT_EQ(running.recordCount(), 1);
    db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES (?, ?, ?)"),
            {Variant(QStringLiteral("t1")), Variant(QStringLiteral("j1")), Variant(Date::fromParts(2005, 3, 4, 13, 5, 0))});
    // The argument is month first: '03-04-2005' must find the run of 4 March. Read day first, it
    // would mean 3 April and match nothing.
    EXPECT_EQ(runner.RunQuery(QStringLiteral("Exec usp_Progress_GetTaskStatusesForJobInstance 'j1', '03-04-2005 13:05:00' "))
                  .recordCount(),
              1);

    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CAST(? AS TEXT)"), {Variant(87.5)}).toString(), QStringLiteral("87.5"));
    const db::Recordset code = runner.RunQuery(QStringLiteral("Exec usp_Meta_GetJobSuccessCode 87.5"));
    EXPECT_EQ(code.value(QStringLiteral("display_name")).toString(), QStringLiteral("Partial Success"));
}

TEST(RulesDbLocale, RunOperationsFindTheirRowsUnderAGermanLocale)
{
    RulesDbFixture db;
    GermanLocale german;
    // Two runs whose start times differ only by day and month order.
    const Date march4 = Date::fromParts(2005, 3, 4, 13, 5, 0);
    const Date april3 = Date::fromParts(2005, 4, 3, 13, 5, 0);
    for (const Date& start : {march4, april3}) {
        db.exec(QStringLiteral("INSERT INTO job_instances (job_id, job_start_time) VALUES ('j1', ?)"),
                {Variant(start)});
        db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES ('t1', 'j1', ?)"),
                {Variant(start)});
        // The document id is the run's start time in ISO text, so the results below show which run
        // each document belongs to.
        db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, "
                               "temp_uri, copy_completion_code, copy_try_count) "
                               "VALUES (?, 't1', 'j1', ?, 'http://a', '/tmp/a', 'Failed', 1)"),
                {Variant(start.toIsoText()), Variant(start)});
    }

    // Only the March run is addressed. If day and month were swapped on the way, the April run
    // would be completed instead.
    DJob().SaveInstance(QStringLiteral("j1"), march4, Variant(Date::fromParts(2005, 3, 4, 14, 0, 0)),
                        Variant(qint16(3)));
    D_DownloadMgr().SetCachePathToSrcPath(QStringLiteral("j1"), QStringLiteral("t1"), march4);
    // COALESCE is needed because joining a null with || gives null, and group_concat skips nulls,
    // so the open April run would vanish from the text.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(job_start_time || '=' || "
                                       "COALESCE(job_completion_time, 'open') || '/' || "
                                       "COALESCE(completion_code, '-'), ' ') FROM job_instances"))
                  .toString(),
              QStringLiteral("2005-03-04 13:05:00=2005-03-04 14:00:00/3 2005-04-03 13:05:00=open/-"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(doc_id || '=' || temp_uri, ' ') FROM task_instance_docs"))
                  .toString(),
              QStringLiteral("2005-03-04 13:05:00=http://a 2005-04-03 13:05:00=/tmp/a"));

    // The closing time is taken from the clock inside CloseInstances, so it can only be checked
    // against a reading before and one after.
    const Date before = Date::now();
    DJob().CloseInstances(QStringLiteral("j1"));
    const Date after = Date::now();
    // Read back as a date only when stored in the ISO form.
    const Variant closed = db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances "
                                                    "WHERE job_start_time = '2005-04-03 13:05:00'"));
    ASSERT_EQ(closed.type(), Variant::Type::Date);
    EXPECT_GE(closed.toDate(), before);
    EXPECT_LE(closed.toDate(), after);
    // Closing touches open runs only: the March run keeps the 14:00 completion time it was given
    // above.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances "
                                       "WHERE job_start_time = '2005-03-04 13:05:00'"))
                  .toDate()
                  .toIsoText(),
              QStringLiteral("2005-03-04 14:00:00"));
}
