/*
 * Runs the first-run set-up of CEnvConfig in the folders a fixture supplies and judges it by what
 * it leaves behind: the database file, its backups, the trace, the stored options and the
 * IsFirstRun value. One test follows a whole run; the others make it fail, interrupt it, or start
 * it over a live path that is junk, a directory, locked or a write-ahead-log database. Tests call
 * releaseHandles() between a run and direct work on the database file. The last test uses another
 * fixture to check that PurgeDocDB() empties two tables together or not at all.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUrl>

#include <sys/stat.h>

#include "errors/ExceptionHandler.h"
#include "platform/data/ScriptRunner.h"
#include "shared/env/CEnvConfig.h"
#include "shared/env/tests/EnvTestUtil.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FirstRunFixture.h"
#include "tests/support/RulesDbFixture.h"

using envtest::fileBytes;
using envtest::onlyThese;
using envtest::RawDb;
using envtest::writeBytes;

namespace {

// A test sets this to 1 to ask for the set-up. A finished run leaves 0, while a failed one must
// leave 1 so that the next start tries again.
const QString kFlag = QStringLiteral("IsFirstRun");

// The order matters: the trace, reduced by onlyThese(), must equal this whole list, so a missing,
// repeated or swapped step fails the test.
const QStringList kSequence = {
    "After Configure Proxy",     "After BuildCnStr",      "After StartSQL",
    "After LoadDBSchema",        "After Base Data Load",  "SQL Started Successfully",
    "After AlterDBTasks",        "After DisableScriptDebugging", "After Normal Start Tasks",
    "After BuildShapeCnStr",     "After AppPathSettings", "IsFirstRun Set to False"};

QString option(const QString& name) { return Settings().GetOption(name).toString(); }

// Opened read-only so that the check cannot create the file it looks for. A file that is no
// database, one without a settings table and one whose settings table is empty all give false.
bool isRulesDatabase(const QString& path)
{
    try {
        RawDb db(path, SQLITE_OPEN_READONLY);
        return db.scalar("SELECT count(*) FROM settings").toInt() > 0;
    } catch (...) {
        return false;
    }
}

// Gives bare file names, so callers put databasesDir() in front. The pattern ends in .bak, which
// keeps a backup's own -wal or -journal file out of the count.
QStringList backups(const FirstRunFixture& fx)
{
    return QDir(fx.databasesDir()).entryList({QStringLiteral("TallowindDB.sqlite.*.bak")}, QDir::Files, QDir::Name);
}

// Completes the set-up: the options, the marker and the flag.
void expectCompleted(const FirstRunFixture& fx)
{
    EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0);
    EXPECT_FALSE(option(QStringLiteral("FirstRunCompleted")).isEmpty());
    EXPECT_EQ(option(QStringLiteral("ShapeCnStr")), CEnvConfig::shapeCnStr());
    EXPECT_EQ(option(QStringLiteral("TemplatePath")), fx.dataRoot() + QStringLiteral("/Templates/"));
}

}  // namespace

TEST(FirstRunSequence, EmptyDataRootRunsTheWholeSequence)
{
    // A mask of 022 would leave a new file readable by everyone (0666 becomes 0644), so the 0600
    // and 0700 checked below show that the set-up narrows the modes itself.
    const mode_t oldMask = ::umask(022);
    FirstRunFixture fx;
    CEnvConfig env;
    ASSERT_TRUE(env.IsFirstRun());
    ASSERT_TRUE(env.DoFirstRunConfigTasks());

    const QStringList trace = fx.traceLines();
    EXPECT_EQ(onlyThese(trace, kSequence), kSequence);
    for (const QString& line : trace) {
        EXPECT_FALSE(line.contains(QStringLiteral("marblefinches")));
        EXPECT_FALSE(line.contains(QStringLiteral("tundrawhisk")));
    }
    // The raw bytes are searched as well, so the result does not depend on how traceLines() splits
    // the file.
    const QByteArray traceBytes = fileBytes(fx.dataRoot() + QStringLiteral("/TraceFile.txt"));
    EXPECT_FALSE(traceBytes.contains("marblefinches"));
    EXPECT_FALSE(traceBytes.contains("tundrawhisk"));

    const QString bin = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString data = fx.dataRoot();
    // Program folders hang off the executable's directory without a closing slash, the data
    // folders off the data root with one. The comparison is exact, so the slash is part of what is
    // promised.
    const std::pair<QString, QString> expected[] = {
        {"OrlenkitPath", bin + "/Orlenkit"},
        {"ConsolePath", bin + "/console"},
        {"BramblerunPath", bin + "/Bramblerun"},
        {"TemplatePath", data + "/Templates/"},
        {"StringFileCreatePath", data + "/Temp/"},
        {"DefaultDownloadPath", data + "/Download/"},
        {"HelpFilePath", fx.resourceRoot() + "/help/index.html"},
        {"ShapeCnStr", CEnvConfig::shapeCnStr()},
        {"ScriptDebuggerValOnStartup", ""},
        {"InternetDefaultHomePage", QUrl::fromLocalFile(fx.resourceRoot() + "/help/start.html").toString()},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(option(name), value) << name.toStdString();
    EXPECT_FALSE(option(QStringLiteral("FirstRunCompleted")).isEmpty());
    for (const char* folder : {"/Templates", "/Temp", "/Download"})
        EXPECT_TRUE(QFileInfo(data + folder).isDir()) << folder;
    EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0);
    EXPECT_EQ(modConnectionString::readStoredCnStr(), CEnvConfig::defaultCnStr());
    EXPECT_NE(fx.productValue(QStringLiteral("CnStr")).toString(), CEnvConfig::defaultCnStr());  // stored enciphered

    // The handles go first, so the checks below see what the set-up leaves on disk once its work
    // is over.
    fx.releaseHandles();
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + ".new"));
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + "-journal"));
    EXPECT_TRUE(isRulesDatabase(fx.livePath()));
    EXPECT_TRUE(fx.prompter().asked().isEmpty());
    // Whatever the umask, what holds a password is the owner's alone.
    auto mode = [](const QString& path) {
        struct stat st {};
        // lstat() reports on a link itself instead of its target. A missing path gives -1, which
        // equals no expected mode, and 07777 keeps the special bits, so a stray one fails the
        // comparison too.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(fx.databasesDir()), 0700);
    EXPECT_EQ(mode(fx.livePath()), 0600);
    EXPECT_EQ(mode(fx.configDir() + QStringLiteral("/Tallowind.ini")), 0600);
    EXPECT_EQ(mode(fx.dataRoot() + QStringLiteral("/TraceFile.txt")), 0600);
    ::umask(oldMask);

    // The next start only opens and checks the database.
    fx.clearTrace();
    EXPECT_FALSE(CEnvConfig().IsFirstRun());
    for (const QString& line : fx.traceLines())
        EXPECT_FALSE(kSequence.contains(line)) << line.toStdString();
}

TEST(FirstRunSequence, FailedSchemaKeepsLiveFileAndBackupsUntilAGoodRun)
{
    FirstRunFixture fx;
    const QString schemaPath = fx.resourceRoot() + QStringLiteral("/data/DBSchema.sql");
    const QByteArray goodSchema = fileBytes(schemaPath);
    writeBytes(schemaPath, goodSchema + "\nGO\nCREATE TABLE broken (;\n");
    // The broken statement is the last batch, so the batch count is also its number: a script that
    // splits into 6 batches must be reported as failing in batch 6.
    const size_t failingBatch = db::ScriptRunner::batches(QString::fromUtf8(fileBytes(schemaPath))).size();

    QDir().mkpath(fx.databasesDir());
    // These bytes lack the SQLite header, so the set-up cannot use the file as it is and has to
    // build a new database.
    const QByteArray junk(4096, 'j');
    writeBytes(fx.livePath(), junk);
    const QString oldBackup = fx.livePath() + QStringLiteral(".20200101-000000.bak");
    writeBytes(oldBackup, "an older database");
    fx.setProductDword(kFlag, 1);

    // The second round starts from what the first failure left, which shows that repeated failures
    // neither wear the files down nor pile up backups.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Failure f = raisedFailure([] { CEnvConfig().DoFirstRunConfigTasks(); });
        EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.DoFirstRunConfigTasks(")));
        EXPECT_TRUE(f.description().contains(QStringLiteral("Batch %1 of the script failed").arg(failingBatch)))
            << f.description().toStdString();
        EXPECT_EQ(fx.productValue(kFlag).toInt32(), 1);
        // The connection string is stored before the schema is loaded, so it is already there
        // although the run failed.
        EXPECT_EQ(modConnectionString::readStoredCnStr(), CEnvConfig::defaultCnStr());
        EXPECT_EQ(fileBytes(fx.livePath()), junk);
        EXPECT_EQ(fileBytes(oldBackup), QByteArray("an older database"));
        // The one backup is the old one: a build that fails makes none of its own.
        EXPECT_EQ(backups(fx).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(fx.livePath() + ".new"));
        fx.releaseHandles();
    }

    // Reported at the top level: the log shows the strings masked.
    errors::guard("frmMain.Form_Load", errors::argValues(), [] { CEnvConfig().DoFirstRunConfigTasks(); });
    const QByteArray log = fileBytes(fx.dataRoot() + QStringLiteral("/LogFile.txt"));
    // Without this check an empty log would pass the two that follow.
    EXPECT_TRUE(log.contains("Password=****"));
    EXPECT_FALSE(log.contains("marblefinches"));
    EXPECT_FALSE(log.contains("tundrawhisk"));
    fx.releaseHandles();

    writeBytes(schemaPath, goodSchema);
    EXPECT_TRUE(CEnvConfig().DoFirstRunConfigTasks());
    fx.releaseHandles();
    const QStringList baks = backups(fx);
    ASSERT_EQ(baks.size(), 2);
    // Picks the backup that is not the old one by its name, so the test does not rely on where the
    // new stamp sorts.
    const QString newBackup = baks.at(0) == QFileInfo(oldBackup).fileName() ? baks.at(1) : baks.at(0);
    EXPECT_EQ(fileBytes(fx.databasesDir() + u'/' + newBackup), junk);
    EXPECT_EQ(fileBytes(oldBackup), QByteArray("an older database"));
    EXPECT_TRUE(isRulesDatabase(fx.livePath()));
}

TEST(FirstRunSequence, InterruptedAfterBaseDataResumesAndKeepsData)
{
    FirstRunFixture fx;
    ASSERT_TRUE(CEnvConfig().IsFirstRun());
    {
        CEnvConfig env;
        // The exception cuts the set-up short at step 6. By then the live file already has its
        // tables, since the insert below needs datapages.
        env.setStepHook([](int step) {
            if (step == 6)
                throw Failure(5, QStringLiteral("test"), QStringLiteral("interrupted"));
        });
        EXPECT_NE(failureOf([&] { env.DoFirstRunConfigTasks(); }).number(), 0);
    }
    fx.releaseHandles();
    {
        // Stands for work saved between two starts. A second run that rebuilt the file from the
        // scripts would lose this row.
        RawDb db(fx.livePath());
        db.exec("INSERT INTO datapages (datapage_id, display_name) "
                "VALUES ('11111111-2222-3333-4444-555555555555', 'Saved in between')");
    }
    CEnvConfig env;
    EXPECT_TRUE(env.IsFirstRun());
    EXPECT_TRUE(env.DoFirstRunConfigTasks());
    expectCompleted(fx);
    fx.releaseHandles();
    RawDb db(fx.livePath());
    EXPECT_EQ(db.scalar("SELECT display_name FROM datapages WHERE datapage_id = '11111111-2222-3333-4444-555555555555'"),
              QStringLiteral("Saved in between"));
    // No backup means the live file was carried on with and not set aside.
    EXPECT_TRUE(backups(fx).isEmpty());
}

TEST(FirstRunSequence, LivePathThatIsADirectoryIsNeverRebuilt)
{
    FirstRunFixture fx;
    // Makes a directory where the database file should be, with a file inside that shows whether
    // anything was moved or removed.
    QDir().mkpath(fx.livePath());
    writeBytes(fx.livePath() + QStringLiteral("/inside"), "kept");
    fx.setProductDword(kFlag, 1);
    for (int run = 1; run <= 2; ++run) {
        const Failure f = raisedFailure([] { CEnvConfig().DoFirstRunConfigTasks(); });
        EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.LoadDBSchema(sCnStr=")));
        // The message has to name the path, since the user must clear it by hand.
        EXPECT_TRUE(f.description().contains(fx.livePath()));
    }
    EXPECT_EQ(fileBytes(fx.livePath() + QStringLiteral("/inside")), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + ".new"));
    EXPECT_TRUE(backups(fx).isEmpty());
}

TEST(FirstRunSequence, DatabaseUnderAHeldLockIsNeverRebuilt)
{
    FirstRunFixture fx;
    QDir().mkpath(fx.databasesDir());
    RawDb holder(fx.livePath());
    // Journal mode DELETE gives a rollback journal next to the file, so the open transaction below
    // leaves two files that must stay untouched.
    holder.exec("PRAGMA journal_mode=DELETE; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    holder.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);");
    const QByteArray file = fileBytes(fx.livePath());
    const QByteArray journal = fileBytes(fx.livePath() + "-journal");
    // With an empty journal the later comparison would hold even if the journal had been deleted.
    ASSERT_FALSE(journal.isEmpty());
    fx.setProductDword(kFlag, 1);

    CEnvConfig env;
    env.setBusyLimitMs(200);
    QElapsedTimer timer;
    timer.start();
    const Failure f = raisedFailure([&] { env.DoFirstRunConfigTasks(); });
    // The limit is far above the 200 ms set for waiting, so a slow machine passes but a run that
    // waits on the lock without end does not.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.LoadDBSchema(sCnStr=")));
    EXPECT_EQ(fileBytes(fx.livePath()), file);
    EXPECT_EQ(fileBytes(fx.livePath() + "-journal"), journal);
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + ".new"));
    EXPECT_TRUE(backups(fx).isEmpty());
    holder.exec("ROLLBACK");
}

TEST(FirstRunSequence, WalDatabaseIsBackedUpWhole)
{
    FirstRunFixture fx;
    QDir().mkpath(fx.databasesDir());
    QTemporaryDir foreign;
    const QString source = foreign.path() + QStringLiteral("/foreign.sqlite");
    {
        RawDb writer(source);
        // With automatic checkpoints off the row stays in the -wal file. Closing the last
        // connection would fold it into the main file, so the copies are made inside this block.
        writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x); "
                    "INSERT INTO t VALUES ('only in the log');");
        // Copied while the writer is open: the row lives in the -wal only.
        for (const char* suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(QFile::copy(source + suffix, fx.livePath() + suffix)) << suffix;
    }
    fx.setProductDword(kFlag, 1);
    EXPECT_TRUE(CEnvConfig().DoFirstRunConfigTasks());
    fx.releaseHandles();

    const QStringList baks = backups(fx);
    ASSERT_EQ(baks.size(), 1);
    const QString backup = fx.databasesDir() + u'/' + baks.at(0);
    // A -wal with content would mean that the backup needs a second file to be complete.
    EXPECT_FALSE(QFileInfo::exists(backup + "-wal") && QFileInfo(backup + "-wal").size() > 0);
    {
        RawDb db(backup);
        EXPECT_EQ(db.scalar("SELECT x FROM t"), QStringLiteral("only in the log"));
    }
    // A log left from the old database must not lie next to the new one, where SQLite would look
    // for it under that name.
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(fx.livePath() + "-shm"));
    EXPECT_TRUE(isRulesDatabase(fx.livePath()));
}

TEST(PurgeDocDB, EmptiesRunDocumentsInOneTransaction)
{
    RulesDbFixture fx;
    // Rows go in from parent to child, as the foreign keys demand: the run, its document, then the
    // document's result. The result borrows the smallest success code present, so no code is fixed
    // here.
    auto seed = [&] {
        fx.exec("INSERT INTO task_instances (task_id, job_id, job_start_time) VALUES ('t', 'j', '2020-01-01 00:00:00')");
        fx.exec("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time) "
                "VALUES ('d1', 't', 'j', '2020-01-01 00:00:00')");
        fx.exec("INSERT INTO task_inst_doc_results_by_ent (doc_id, entity_id, success_code) "
                "VALUES ('d1', 'e1', (SELECT min(entity_success_code_id) FROM entity_success_codes))");
    };
    seed();
    CEnvConfig().PurgeDocDB();
    EXPECT_EQ(fx.scalar("SELECT count(*) FROM task_instance_docs").toInt32(), 0);
    EXPECT_EQ(fx.scalar("SELECT count(*) FROM task_inst_doc_results_by_ent").toInt32(), 0);
    // The run itself is kept; its documents and their results go.
    EXPECT_EQ(fx.scalar("SELECT count(*) FROM task_instances").toInt32(), 1);
    // The keys are still enforced.
    EXPECT_NE(failureOf([&] {
                  fx.exec("INSERT INTO task_inst_doc_results_by_ent (doc_id, entity_id) VALUES ('unknown', 'e')");
              }).number(),
              0);

    // A failing second delete leaves both tables whole.
    fx.exec("DELETE FROM task_instances");
    // The run row was deleted just above because seed() inserts the same one again.
    seed();
    fx.exec("CREATE TRIGGER no_doc_delete BEFORE DELETE ON task_instance_docs "
            "BEGIN SELECT RAISE(ABORT, 'documents are kept'); END");
    const Failure f = raisedFailure([] { CEnvConfig().PurgeDocDB(); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.PurgeDocDB(")));
    EXPECT_EQ(fx.scalar("SELECT count(*) FROM task_instance_docs").toInt32(), 1);
    // The result row is back although its own delete had succeeded, which shows that both deletes
    // share one transaction.
    EXPECT_EQ(fx.scalar("SELECT count(*) FROM task_inst_doc_results_by_ent").toInt32(), 1);
}
