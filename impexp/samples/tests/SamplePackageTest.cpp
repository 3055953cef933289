// The bundled sample job package: what the committed archive brings into a
// rules database, that the generator still makes the same, and that the
// imported job runs on a freshly set-up installation without the network.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "impexp/CImportExport.h"
#include "impexp/samples/SampleBookList.h"
#include "platform/data/Connection.h"
#include "platform/paths/Paths.h"
#include "shared/env/CEnvConfig.h"
#include "shared/jobs/Job.h"
#include "shared/rulesdb/CCrypto.h"
#include "tests/support/FirstRunFixture.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/ValueText.h"

namespace {

QString committedArchive()
{
    return paths::resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kArchiveFile;
}

QString samplePage()
{
    return paths::resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kPageFile;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every row of a query as text; cipher texts (the stored connection
// strings) as their clear text, since each encryption may differ.
QStringList rowsOf(db::Connection& cn, const QString& sql)
{
    db::Recordset rs = cn.execute(sql);
    QStringList rows;
    if (rs.recordCount() == 0)
        return rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QStringList cells;
        for (qint32 i = 0; i < rs.fieldCount(); ++i) {
            const Variant v = rs.value(i);
            const QString clear = v.isNull() ? QString() : CCrypto().DecryptText(v.toString());
            cells << (clear.isEmpty() ? testsupport::text(v) : QStringLiteral("clear:") + clear);
        }
        rows << cells.join(u'|');
    }
    rows.sort();
    return rows;
}

// What importing the archive into a fresh rules database gives: the rows of
// the job and of its datapage (without what every import rewrites: the
// modification dates and the template's place) and the placed template.
QStringList importedRows(const QString& archive)
{
    RulesDbFixture db;
    ScriptedPrompter prompter;
    CImportExport().ImportPkg(archive);
    db::Connection cn = db.connect();
    QStringList out;
    for (const char* sql : {
             "SELECT job_id, job_name, description, date_created FROM jobs",
             "SELECT * FROM tasks",
             "SELECT * FROM task_doc_locations",
             "SELECT datapage_id, display_name, description, db_name, date_created FROM datapages",
             "SELECT * FROM entities",
             "SELECT * FROM attributes",
             "SELECT * FROM ui_attributes",
             "SELECT * FROM ent_custom_cols",
             "SELECT * FROM ui_entities",
             "SELECT datapage_id, template_filename, template_url, calculate_object_names FROM ui_datapages",
         }) {
        out << QString::fromLatin1(sql);
        out << rowsOf(cn, QString::fromLatin1(sql));
    }
    const QString placed = db.scalar(QStringLiteral("SELECT template_path FROM ui_datapages")).toString();
    EXPECT_EQ(placed, db.dataRoot() + QStringLiteral("/Templates/") + SampleBookList::kPageFile);
    out << QStringLiteral("template:") + QString::fromUtf8(bytesOf(placed));
    return out;
}

struct Book {
    const char* title;
    const char* author;
    const char* year;
    const char* price;
};

const Book kBooks[] = {
    {"The Lantern Orchard", "Mira Callowhay", "1987", "12.50"},
    {"Salt on the Northern Stair", "Edwin Farrowgate", "1994", "8.95"},
    {"A Grammar of Small Rivers", "Tamsin Oakhollow", "2003", "15.00"},
    {"The Clockmaker in Winter", "Jonas Pellbrook", "2011", "9.99"},
    {"Letters from Quarry Hill", "Ada Merriweather", "2019", "21.40"},
};

TEST(SamplePackage, RegeneratedAndCommittedArchivesImportToTheSameRows)
{
    ASSERT_TRUE(QFileInfo(committedArchive()).isFile()) << committedArchive().toStdString();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString regenerated = out.filePath(SampleBookList::kArchiveFile);
    {
        RulesDbFixture generatorRoot;
        SampleBookList::make(samplePage(), regenerated);
    }
    const QStringList committed = importedRows(committedArchive());
    EXPECT_EQ(importedRows(regenerated).join(u'\n').toStdString(), committed.join(u'\n').toStdString());

    // The archive holds the whole sample and nothing of the machine it was
    // made on.
    const QString all = committed.join(u'\n');
    EXPECT_TRUE(all.contains(SampleBookList::kJobId + QStringLiteral("|Samples\\Book List|")));
    EXPECT_TRUE(all.contains(SampleBookList::kDatapageId + QStringLiteral("|Samples\\Book List|")));
    EXPECT_TRUE(all.contains(QStringLiteral("clear:") + SampleBookList::outputCnStr()));
    EXPECT_TRUE(all.contains(QStringLiteral("SELECT template_path FROM ui_datapages WHERE datapage_id = '") +
                             SampleBookList::kDatapageId + QStringLiteral("'")));
    EXPECT_TRUE(all.contains(QStringLiteral("template:") + QString::fromUtf8(bytesOf(samplePage()))));
    EXPECT_FALSE(all.contains(QDir::tempPath() + QLatin1Char('/'))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("http:")));
    EXPECT_FALSE(all.contains(QStringLiteral("https:")));
}

// What the editor's first start does on a fresh installation, then a run of
// the imported job: the sample datapage finds the five books on the page.
TEST(SamplePackage, ImportedOnAFreshInstallationTheJobExtractsTheFiveBooks)
{
    FirstRunFixture fx;
    CEnvConfig env;
    ASSERT_TRUE(env.IsFirstRun());
    ASSERT_TRUE(env.DoFirstRunConfigTasks());
    fx.releaseHandles();
    CImportExport().ImportPkg(fx.resourceRoot() + QStringLiteral("/Samples/") + SampleBookList::kArchiveFile);

    auto job = Job::create();
    job->Load(SampleBookList::kJobId, true);
    EXPECT_EQ(job->JobName(), "Samples\\Book List");
    // A second run replaces the rows of the first.
    for (int run = 1; run <= 2; ++run)
        job->Execute();

    db::Connection out(SampleBookList::outputCnStr());
    EXPECT_TRUE(QFileInfo(fx.databasesDir() + QStringLiteral("/SampleBooks.sqlite")).isFile());
    db::Recordset rs = out.execute(QStringLiteral("SELECT \"Title\", \"Author\", \"Year\", \"Price\" FROM \"Books\" ORDER BY rowid"));
    QStringList rows;
    if (rs.recordCount() > 0)
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            rows << testsupport::rowText(rs);
    QStringList expected;
    for (const Book& b : kBooks)
        expected << QStringLiteral("%1|%2|%3|%4").arg(b.title, b.author, b.year, b.price);
    EXPECT_EQ(rows.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

    // The one document was the imported template, found by the job's query.
    db::Connection rules(CEnvConfig::defaultCnStr());
    db::Recordset docs = rules.execute(QStringLiteral("SELECT DISTINCT uri FROM task_instance_docs"));
    ASSERT_EQ(docs.recordCount(), 1);
    docs.moveFirst();
    EXPECT_EQ(docs.value(0).toString(), fx.dataRoot() + QStringLiteral("/Templates/") + SampleBookList::kPageFile);
    fx.releaseHandles();
}

}  // namespace
