/*
 * Exports datapages and a job to archives through CImportExport, imports the datapages back, and
 * compares database rows, template files and errors with what was there before. The fixture fills
 * a rules database with two datapages, so a test can change or delete one and check that the other
 * is untouched. A typical test takes a snapshot of rows, exports, damages the database or the
 * template, imports and compares. The datapage factory, the zip limits and the cached connection
 * string outlive a single CImportExport object, so tests that change them depend on the resets in
 * TearDown or in their own body.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include "errors/ExceptionHandler.h"
#include "impexp/CImportExport.h"
#include "impexp/ImpExpErrors.h"
#include "impexp/UiDataPageFactory.h"
#include "shared/model/ModelErrors.h"
#include "ImpExpFixture.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/SqliteHandle.h"
#include "platform/paths/Paths.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/modConnectionString.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ZipBuilder.h"

namespace {

// Every path under the folders, with sizes, for "nothing new appeared" checks.
QStringList listing(const QStringList& roots)
{
    // Paths under Temp, text files and names containing ".db" are left out: logs such as
    // TraceFile.txt and database files may appear during a call without counting as something new.
    QStringList out;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.filePath().contains("/Temp/") && !it.fileName().endsWith(".txt") && !it.fileName().contains(".db"))
                out << it.filePath();
        }
    }
    // QDirIterator promises no order, so two listings can be compared only once they are sorted.
    out.sort();
    return out;
}

// The names of the files created, written or moved in a folder while fn runs.
QStringList folderEvents(const QString& folder, const std::function<void()>& fn)
{
    // The watch must exist before fn runs, because inotify reports nothing that happened earlier.
    // Events wait in the kernel queue until fn returns. With IN_NONBLOCK the final read on an
    // empty queue returns -1 and ends the loop instead of waiting for ever.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
    fn();
    QStringList names;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment. One
    // read can deliver several events.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // The kernel pads the name with null bytes up to len; conversion stops at the first
            // null, so the padding doesn't get into the text. A len of 0 means that the event
            // carries no name.
            const QString name = e->len ? QString::fromUtf8(e->name) : QString();
            // Of the watched events, the one not tested for here is IN_CLOSE_WRITE, so "write"
            // means that a file opened for writing was closed, not that one write call was made.
            QString kind = (e->mask & IN_CREATE) ? "create" : (e->mask & IN_MOVED_TO) ? "moved-to" : (e->mask & IN_MOVED_FROM) ? "moved-from"
                         : (e->mask & IN_DELETE) ? "delete" : "write";
            names << kind + " " + name;
            // Records vary in length: the next one starts after the fixed header plus this
            // record's padded name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(fd);
    return names;
}

// Fixture for the tests below: datapages kDp ("a", template page.htm) and kOther ("b", template
// other.htm), with a template file on disk for kDp only. User archives go into dir, while
// templates and Temp lie under the data root, so the two places can be checked separately.
class ImpExpFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = CImportExport::setUiDataPageFactory(std::make_shared<StandInFactory>());
        templates_ = paths::dataRoot() + "/Templates";
        QDir().mkpath(templates_);
        addDatapage(db, kDp, "a", "page.htm");
        addDatapage(db, kOther, "b", "other.htm");
        // The two escaped bytes are one UTF-8 letter (a with diaeresis), so a template that was
        // re-encoded on its way through the archive would fail the byte comparison.
        writeBytes(templates_ + "/page.htm", "<html>template \xc3\xa4</html>");
    }
    void TearDown() override
    {
        CImportExport::setUiDataPageFactory(previous_);
        // Repeated here because a failed ASSERT leaves a test before its own reset, and small
        // limits would then carry over into the next test.
        CImportExport::setZipLimits({});
    }
    QString archive(const QString& name = "X.dtp") const { return dir.filePath(name); }
    bool tempIsEmpty() const
    {
        // Hidden entries count too, so a leftover working file with a leading dot is noticed.
        return QDir(paths::dataRoot() + "/Temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }

    RulesDbFixture db;
    QTemporaryDir dir;
    QString templates_;
    std::shared_ptr<IUiDataPageFactory> previous_;
};

TEST_F(ImpExpFacade, DatapageRoundTrip)
{
    const QStringList before = datapageRows(db, kDp);
    const QStringList other = datapageRows(db, kOther);
    // The sum is 18 rows. It guards the later comparisons, which would also hold if both snapshots
    // were empty.
    ASSERT_EQ(before.size(), 1 + 2 + 5 + 5 + 2 + 2 + 1);
    EXPECT_TRUE(CImportExport().Export(kDp, archive()));
    // The workbook entry is named after the archive with .XLS added, so X.dtp holds X.dtp.XLS,
    // followed by the template under its own file name.
    EXPECT_EQ(zipEntryNames(archive()), (std::vector<QString>{"X.dtp.XLS", "page.htm"}));
    EXPECT_TRUE(tempIsEmpty());

    db.exec("DELETE FROM datapages WHERE datapage_id = ?", {kDp});
    QFile::remove(templates_ + "/page.htm");
    CImportExport imp;
    // Import returns false even though it completes here. What tells success from a cancelled
    // import is ImportedDPageId, which stays empty after a cancel.
    EXPECT_FALSE(imp.Import(archive()));
    EXPECT_EQ(imp.ImportedDPageId, kDp);
    EXPECT_EQ(datapageRows(db, kDp), before);
    EXPECT_EQ(datapageRows(db, kOther), other);
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "<html>template \xc3\xa4</html>");
    EXPECT_EQ(db.scalar("SELECT template_path FROM ui_datapages WHERE datapage_id = ?", {kDp}).toString(), templates_ + "/page.htm");
    // A completed import leaves no staging tables behind. A cancelled one does keep them, as the
    // cancel test shows.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'import_%'").toInt32(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ui_entities WHERE SelStart IS NOT NULL AND entity_id LIKE 'a%'").toInt32(), 0);
    EXPECT_TRUE(tempIsEmpty());

    // Importing over the existing datapage asks first and replaces it whole.
    db.exec("INSERT INTO entities (entity_id, datapage_id) VALUES ('extra', ?)", {kDp});
    // The entity just added is not in the archive. An import that merged rows instead of replacing
    // the datapage would leave it behind and fail the last comparison.
    CImportExport again;
    QStringList asked;
    // The handler leaves its bool argument untouched, which lets the import go on.
    QObject::connect(&again, &CImportExport::ImportOverwrite, [&](const QString& name, bool&) { asked << name; });
    again.Import(archive());
    EXPECT_EQ(asked, QStringList({"Books a"}));
    EXPECT_EQ(datapageRows(db, kDp), before);
}

TEST_F(ImpExpFacade, DefaultFactoryRoundTripsThroughTheDesignTimeModel)
{
    CImportExport::setUiDataPageFactory(std::make_shared<UiDataPageFactory>());
    const QStringList before = datapageRows(db, kDp);
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    EXPECT_EQ(zipEntryNames(archive()), (std::vector<QString>{"X.dtp.XLS", "page.htm"}));

    db.exec("DELETE FROM datapages WHERE datapage_id = ?", {kDp});
    QFile::remove(templates_ + "/page.htm");
    CImportExport imp;
    EXPECT_FALSE(imp.Import(archive()));
    EXPECT_EQ(imp.ImportedDPageId, kDp);
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "<html>template \xc3\xa4</html>");
    EXPECT_EQ(db.scalar("SELECT template_path FROM ui_datapages WHERE datapage_id = ?", {kDp}).toString(), templates_ + "/page.htm");
    // Just the row count is compared here; the test with the semicolon folder compares row values
    // through this same factory.
    EXPECT_EQ(datapageRows(db, kDp).size(), before.size());

    // An unknown datapage raises the design-time model's own error.
    const Failure unknown = raisedFailure([&] { CImportExport().Export("no-such-datapage", archive("n.dtp")); });
    EXPECT_EQ(unknown.number(), model::err::kDataPageNotFound);
    // The failed export must not leave an empty or partial archive under the requested name.
    EXPECT_FALSE(QFileInfo::exists(archive("n.dtp")));
}

TEST_F(ImpExpFacade, OnlyTheFinishedArchiveAppearsBesideUserFiles)
{
    const QStringList exportEvents = folderEvents(dir.path(), [&] { CImportExport().Export(kDp, archive()); });
    // The archive is written under a temporary name, closed, and then renamed within the same
    // folder. A reader of X.dtp therefore finds the old file or the finished one, not a
    // half-written one.
    EXPECT_EQ(exportEvents, QStringList({"create X.dtp.tmp", "write X.dtp.tmp", "moved-from X.dtp.tmp", "moved-to X.dtp"}))
        << exportEvents.join(", ").toStdString();
    db.exec("DELETE FROM datapages WHERE datapage_id = ?", {kDp});
    const QStringList importEvents = folderEvents(dir.path(), [&] { CImportExport().Import(archive()); });
    // Import unpacks elsewhere, so the folder that holds the user's archive sees no created,
    // written, moved or deleted file.
    EXPECT_TRUE(importEvents.isEmpty()) << importEvents.join(", ").toStdString();
}

TEST_F(ImpExpFacade, OverwriteCancelAndFailureKeepEverything)
{
    // An existing file at the target path is what makes Export ask through ExportOverwrite.
    writeBytes(archive(), "old archive");
    {
        CImportExport ex;
        QObject::connect(&ex, &CImportExport::ExportOverwrite, [](const QString&, bool& cancel) { cancel = true; });
        EXPECT_FALSE(ex.Export(kDp, archive()));
        EXPECT_EQ(fileBytes(archive()), "old archive");
    }
    {
        // An Excel cell holds at most 32767 characters, so a value of 40000 makes the export fail
        // partway. No handler is connected this time, so the overwrite isn't cancelled and the old
        // archive survives because the new one never replaced it.
        db.exec("UPDATE ui_datapages SET template_url = ? WHERE datapage_id = ?", {QString(40000, 'u'), kDp});
        const Failure f = raisedFailure([&] { CImportExport().Export(kDp, archive()); });
        EXPECT_EQ(f.number(), qint32(0x8004B005u));
        EXPECT_EQ(fileBytes(archive()), "old archive");
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp"}).isEmpty());
        EXPECT_TRUE(tempIsEmpty());
        // A short value again, or the export further down would fail in the same way.
        db.exec("UPDATE ui_datapages SET template_url = 'u' WHERE datapage_id = ?", {kDp});
    }
    QFile::remove(archive());
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    const QStringList before = datapageRows(db, kDp);
    // Renamed after the export, so the database and the archive hold different names. The question
    // must show the name of the datapage about to be lost, "changed", not the archived one.
    db.exec("UPDATE datapages SET display_name = 'changed' WHERE datapage_id = ?", {kDp});
    CImportExport imp;
    QObject::connect(&imp, &CImportExport::ImportOverwrite, [](const QString& name, bool& cancel) {
        EXPECT_EQ(name, "changed");
        cancel = true;
    });
    EXPECT_FALSE(imp.Import(archive()));
    EXPECT_TRUE(imp.ImportedDPageId.isEmpty());
    EXPECT_EQ(db.scalar("SELECT display_name FROM datapages WHERE datapage_id = ?", {kDp}).toString(), "changed");
    // The archive's datapage row is staged before the question is asked, so a cancel leaves
    // exactly that one row in the staging table and the rules tables as they were.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM import_datapages").toInt32(), 1);  // staging stays
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(ImpExpFacade, ErrorsHaveTheirNumbersAndTexts)
{
    // Taken before the first failing call, to show that importing a missing file creates nothing
    // in the data root or beside the archives.
    const QStringList files = listing({paths::dataRoot(), dir.path()});
    const Failure missing = raisedFailure([&] { CImportExport().Import(archive("none.dtp")); });
    EXPECT_EQ(missing.number(), -2147221503);
    // The error module carries the report in the description once a frame is added.
    EXPECT_TRUE(missing.description().startsWith("Attempted to import a file which does not exist. \r\n"));
    EXPECT_TRUE(missing.description().contains("Source: Import/Export: Import"));
    EXPECT_TRUE(missing.description().contains("CImportExport.Import(FileName='" + archive("none.dtp") + "')"));
    EXPECT_EQ(listing({paths::dataRoot(), dir.path()}), files);

    // This is a readable zip that lacks a workbook entry; the next case is a file that isn't a zip
    // at all.
    ASSERT_TRUE(writeZip(archive("noxls.dtp"), {{"page.htm", "x"}}));
    const Failure noXls = raisedFailure([&] { CImportExport().Import(archive("noxls.dtp")); });
    EXPECT_EQ(noXls.number(), -2018190954);
    EXPECT_TRUE(noXls.description().startsWith("Could not import the datapage file.  The file may be corrupt or empty. "));

    writeBytes(archive("plain.dtp"), "not a zip");
    EXPECT_EQ(raisedFailure([&] { CImportExport().Import(archive("plain.dtp")); }).number(), impexp::err::kCorrupt);

    // Without a design-time factory the facade cannot export.
    CImportExport::setUiDataPageFactory(nullptr);
    EXPECT_EQ(raisedFailure([&] { CImportExport().Export(kDp, archive("n.dtp")); }).number(), 91);
    EXPECT_FALSE(QFileInfo::exists(archive("n.dtp")));
}

TEST_F(ImpExpFacade, HostileArchivesStayInThePrivateFolder)
{
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    // A workbook from a real export goes into the crafted archives, so a refusal there comes from
    // the entry's name and not from unreadable content.
    const QByteArray workbook = [&] {
        QTemporaryDir t;
        QFile::copy(archive(), t.filePath("a.zip"));
        return readZipEntry(t.filePath("a.zip"), "X.dtp.XLS");
    }();
    ASSERT_FALSE(workbook.isEmpty());
    // The place where "../evil.xls" would land if it were unpacked relative to the archive's
    // folder.
    const QString canary = QDir(dir.path()).absoluteFilePath("../evil.xls");
    struct Case { const char* name; std::vector<ZipEntrySpec> entries; };
    // The first three cases store the good workbook under a parent path, an absolute path and a
    // subfolder path; even the subfolder is refused. The last has a plain name but 3 MiB of zero
    // bytes, which compress to a small archive.
    const Case cases[] = {
        {"slip.dtp", {{"", workbook, "../evil.xls"}}},
        {"absolute.dtp", {{"", workbook, QFile::encodeName(dir.path() + "/abs.xls")}}},
        {"nested.dtp", {{"", workbook, "a/b.xls"}}},
        {"bomb.dtp", {{"big.xls", QByteArray(3 << 20, '\0')}}},
    };
    // Lowered so that the 3 MiB entry (3145728 bytes) exceeds both the 1 MiB and the 2 MiB value,
    // without the test having to build a huge file.
    CImportExport::setZipLimits({1 << 20, 2 << 20, 16});
    const QStringList before = datapageRows(db, kDp);
    for (const Case& c : cases) {
        ASSERT_TRUE(writeZipEntries(archive(c.name), c.entries)) << c.name;
        // Listed after the archive is written, so the archive itself is in both listings and any
        // difference comes from the import.
        const QStringList files = listing({paths::dataRoot(), dir.path()});
        const Failure f = raisedFailure([&] { CImportExport().Import(archive(c.name)); });
        EXPECT_EQ(f.number(), impexp::err::kCorrupt) << c.name;
        EXPECT_EQ(listing({paths::dataRoot(), dir.path()}), files) << c.name;
        EXPECT_FALSE(QFileInfo::exists(canary));
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/abs.xls"));
        EXPECT_TRUE(tempIsEmpty()) << c.name;
    }
    CImportExport::setZipLimits({});

    // A template name that would leave the template folder is refused.
    db.exec("UPDATE ui_datapages SET template_filename = '../../x.htm' WHERE datapage_id = ?", {kDp});
    // Export accepts the name as stored; it is the import that refuses it. The stored name is put
    // back right after, or the final comparison with the earlier rows would fail.
    ASSERT_TRUE(CImportExport().Export(kDp, archive("tpl.dtp")));
    db.exec("UPDATE ui_datapages SET template_filename = 'page.htm' WHERE datapage_id = ?", {kDp});
    EXPECT_EQ(raisedFailure([&] { CImportExport().Import(archive("tpl.dtp")); }).number(), impexp::err::kCorrupt);
    EXPECT_EQ(datapageRows(db, kDp), before);
}

TEST_F(ImpExpFacade, MissingTemplateEntryLeavesTheExistingFile)
{
    QFile::remove(templates_ + "/page.htm");
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    // A template missing on disk doesn't stop the export; the archive then holds just the
    // workbook.
    EXPECT_EQ(zipEntryNames(archive()), (std::vector<QString>{"X.dtp.XLS"}));
    writeBytes(templates_ + "/page.htm", "mine");
    CImportExport imp;
    imp.Import(archive());
    EXPECT_EQ(imp.ImportedDPageId, kDp);
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "mine");
    // The import completes without a template and reports its absence in the trace file instead of
    // raising.
    EXPECT_TRUE(fileBytes(paths::dataRoot() + "/TraceFile.txt").contains("holds no template page.htm"));
}

TEST_F(ImpExpFacade, SameTemplateNameNeverReplacesAnotherDatapagesFile)
{
    // Both archives name their template page.htm, each with its own content.
    const QByteArray a = fileBytes(templates_ + "/page.htm");
    ASSERT_TRUE(CImportExport().Export(kDp, archive("a.dtp")));
    // kOther borrows the name page.htm for the length of one export, so that both archives carry
    // the same template name with different content.
    db.exec("UPDATE ui_datapages SET template_filename = 'page.htm', template_path = ? WHERE datapage_id = ?",
            {templates_ + "/page.htm", kOther});
    writeBytes(templates_ + "/page.htm", "<html>b</html>");
    ASSERT_TRUE(CImportExport().Export(kOther, archive("b.dtp")));
    // Back to its own name, with a path to a file that isn't there. The import of b.dtp then finds
    // page.htm held by kDp alone.
    db.exec("UPDATE ui_datapages SET template_filename = 'other.htm', template_path = '/nowhere/old/other.htm' "
            "WHERE datapage_id = ?", {kOther});
    // A third content, neither archive's, so that any write to this file during the import shows
    // up.
    writeBytes(templates_ + "/page.htm", "<html>edited a</html>");
    const auto stored = [&](const char* dp) {
        return db.scalar("SELECT template_filename FROM ui_datapages WHERE datapage_id = ?", {dp}).toString() + " " +
               db.scalar("SELECT template_path FROM ui_datapages WHERE datapage_id = ?", {dp}).toString();
    };

    // Over an existing datapage whose template holds the name.
    CImportExport().Import(archive("b.dtp"));
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "<html>edited a</html>");
    // page.htm is held by kDp, so the import takes the next free name, page(1).htm, and stores
    // that name and path in the datapage's row.
    EXPECT_EQ(fileBytes(templates_ + "/page(1).htm"), "<html>b</html>");
    EXPECT_EQ(stored(kOther), "page(1).htm " + templates_ + "/page(1).htm");

    // Both imported afresh, one after the other.
    db.exec("DELETE FROM datapages");
    QFile::remove(templates_ + "/page.htm");
    QFile::remove(templates_ + "/page(1).htm");
    // The order decides the names: a.dtp finds page.htm free and takes it, then b.dtp finds it
    // taken and gets page(1).htm.
    CImportExport().Import(archive("a.dtp"));
    CImportExport().Import(archive("b.dtp"));
    EXPECT_EQ(stored(kDp), "page.htm " + templates_ + "/page.htm");
    EXPECT_EQ(stored(kOther), "page(1).htm " + templates_ + "/page(1).htm");
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), a);
    EXPECT_EQ(fileBytes(templates_ + "/page(1).htm"), "<html>b</html>");

    // Importing the same datapage again replaces its own file, as the overwrite question allows.
    writeBytes(templates_ + "/page(1).htm", "edited");
    CImportExport().Import(archive("b.dtp"));
    // The archive still says page.htm, but kOther already owns page(1).htm, so that file is
    // reused. Taking a new number instead would leave one more copy after each import.
    EXPECT_EQ(stored(kOther), "page(1).htm " + templates_ + "/page(1).htm");
    EXPECT_EQ(fileBytes(templates_ + "/page(1).htm"), "<html>b</html>");
    EXPECT_FALSE(QFileInfo::exists(templates_ + "/page(2).htm"));

    // A file of the user's that no datapage names is not replaced either.
    db.exec("DELETE FROM datapages WHERE datapage_id = ?", {kDp});
    writeBytes(templates_ + "/page.htm", "mine");
    CImportExport().Import(archive("a.dtp"));
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "mine");
    // page.htm is the user's own file and page(1).htm belongs to kOther, so the first free name is
    // page(2).htm.
    EXPECT_EQ(stored(kDp), "page(2).htm " + templates_ + "/page(2).htm");
    EXPECT_EQ(fileBytes(templates_ + "/page(2).htm"), a);
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(ImpExpFacade, RulesDatabaseUnderAFolderWithASemicolonRoundTrips)
{
    // A semicolon separates the parts of a connection string, so this path would be cut at "a"
    // unless it is quoted.
    const QString folder = dir.filePath("a;b");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/rules.sqlite";
    // VACUUM INTO writes a complete copy of the open database to a new file. From here on the
    // import and export use the copy, while db still reaches the original.
    db.exec("VACUUM INTO ?", {file});
    const QString rules = "Provider=SQLite;Data Source=" + db::ConnectionString::braceQuote(file);
    CConnectionString().SetCnStr(rules);
    // The connection string is cached, so the new one takes effect only after this reset.
    modConnectionString::resetCacheForTests();
    CImportExport::setUiDataPageFactory(std::make_shared<UiDataPageFactory>());
    // Opens its own connection to the copy, since the fixture's helpers would read the original
    // database.
    const auto rowsOf = [&](const char* dp) {
        db::Connection c(rules);
        QStringList out;
        for (const char* sql : {"SELECT * FROM datapages WHERE datapage_id = ?",
                                "SELECT * FROM entities WHERE datapage_id = ? ORDER BY entity_id",
                                "SELECT a.* FROM attributes a JOIN entities e ON a.entity_id = e.entity_id "
                                "WHERE e.datapage_id = ? ORDER BY a.attribute_id",
                                "SELECT template_filename FROM ui_datapages WHERE datapage_id = ?"}) {
            db::Recordset rs = c.execute(sql, {Variant(dp)});
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                out << testsupport::rowText(rs);
        }
        return out;
    };
    const QStringList before = rowsOf(kDp);
    // Nine rows: one datapage, two entities, five attributes and one template name. The datapage
    // row comes first, which the comparison after the import relies on.
    ASSERT_EQ(before.size(), 1 + 2 + 5 + 1);

    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    EXPECT_EQ(zipEntryNames(archive()), (std::vector<QString>{"X.dtp.XLS", "page.htm"}));
    {
        // The delete must go to the copy, and the block closes the connection before the import
        // starts.
        db::Connection c(rules);
        c.executeNonQuery("DELETE FROM datapages WHERE datapage_id = ?", {Variant(kDp)});
    }
    QFile::remove(templates_ + "/page.htm");
    CImportExport imp;
    EXPECT_FALSE(imp.Import(archive()));
    EXPECT_EQ(imp.ImportedDPageId, kDp);
    const QStringList after = rowsOf(kDp);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.mid(1), before.mid(1));  // the datapage row's modification time is the import's
    EXPECT_EQ(fileBytes(templates_ + "/page.htm"), "<html>template \xc3\xa4</html>");
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(ImpExpFacade, CollisionAndBusyDatabaseChangeNothing)
{
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    // aA5 now belongs to the other datapage.
    db.exec("DELETE FROM attributes WHERE attribute_id = 'aA5'");
    // The archive still holds aA5 under kDp, so importing it meets an attribute id that another
    // datapage now owns.
    db.exec("INSERT INTO attributes (attribute_id, entity_id) VALUES ('aA5', 'bE1')");
    // Taken after the attribute was moved, so that equal rows later mean the failed import undid
    // its whole replacement of kDp.
    const QStringList mine = datapageRows(db, kDp);
    const QStringList other = datapageRows(db, kOther);
    const Failure f = raisedFailure([&] { CImportExport().Import(archive()); });
    EXPECT_EQ(f.number(), -2147467259) << f.description().toStdString();
    EXPECT_EQ(datapageRows(db, kDp), mine);
    EXPECT_EQ(datapageRows(db, kOther), other);
    EXPECT_TRUE(tempIsEmpty());

    // Another writer holds the lock: the import gives up after the busy time-out.
    db.exec("DELETE FROM attributes WHERE attribute_id = 'aA5'");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db.catalogPath()).constData(), &raw), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything, and holds it
    // until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Lowered from 300000 to 200 so that the test doesn't sit through the full wait. It is set
    // back straight after the import, before any check.
    db::SqliteHandle::setBusyTimeoutForTests(200);
    const Failure busy = raisedFailure([&] { CImportExport().Import(archive()); });
    db::SqliteHandle::setBusyTimeoutForTests(300000);
    sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_EQ(busy.number(), -2147467259);
    // aA5 was deleted before this import and is in the archive, so its absence shows that nothing
    // was written.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM attributes WHERE attribute_id = 'aA5'").toInt32(), 0);
}

TEST_F(ImpExpFacade, RowsStagedByOthersNeverReachTheRules)
{
    ASSERT_TRUE(CImportExport().Export(kDp, archive()));
    const QStringList before = datapageRows(db, kDp);
    const QStringList other = datapageRows(db, kOther);
    // Makes the database differ from the archive, so the final comparison can hold only if the
    // import really ran.
    db.exec("UPDATE datapages SET display_name = 'changed' WHERE datapage_id = ?", {kDp});
    CImportExport imp;
    // The question comes after the archive's rows are staged and before the rules tables change.
    // The handler uses that gap to swap the staged datapage for another and to empty the staged
    // entities. The import must still write the archive's rows, and must not touch kOther.
    QObject::connect(&imp, &CImportExport::ImportOverwrite, [&](const QString&, bool&) {
        // Another editor stages a datapage in between, through its own handle.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db.catalogPath()).constData(), &raw), SQLITE_OK);
        // Waits up to five seconds if the import's connection holds a lock at that moment.
        sqlite3_busy_timeout(raw, 5000);
        EXPECT_EQ(sqlite3_exec(raw, "DELETE FROM import_datapages; INSERT INTO import_datapages (datapage_id) VALUES "
                                    "('DP000000-0000-0000-0000-000000000002'); DELETE FROM import_entities;",
                               nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    });
    imp.Import(archive());
    EXPECT_EQ(datapageRows(db, kDp), before);
    EXPECT_EQ(datapageRows(db, kOther), other);
}

TEST_F(ImpExpFacade, ConnectionValuesAndParameter)
{
    CImportExport c;
    EXPECT_EQ(c.User(), "tallowind_sys");
    EXPECT_EQ(c.Password(), "tundrawhisk");
    EXPECT_EQ(c.InitialCatalog(), "TallowindDB");
    EXPECT_EQ(c.DataSource(), "(local)\\TallowindStd");
    // GetParameter returns the text between "name=" and the next delimiter, or the end of the
    // string, with outer spaces trimmed: "User ID=  x y  ;z=1" gives "x y". An empty name, string
    // or delimiter gives an empty result, as does a name that isn't found.
    const struct { const char* param; const char* cn; const char* delim; const char* out; } cases[] = {
        {"", "a=b", ";", ""},
        {"User", "", ";", ""},
        {"User", "a=b", "", ""},
        {"user", "User ID=x", ";", ""},      // letter case counts
        {"User ID", "User ID", ";", ""},     // no "=" after it
        {"User ID", "User ID=  x y  ;z=1", ";", "x y"},
        {"Data Source", "Data Source=srv", ";", "srv"},  // no delimiter after it
    };
    for (const auto& k : cases)
        EXPECT_EQ(c.GetParameter(k.param, k.cn, k.delim), k.out) << k.param << " in " << k.cn;
}

TEST_F(ImpExpFacade, RulesElsewhereAndMissingPrompterAreRefused)
{
    // A failed step's box needs a prompter: with none installed, 91.
    db.exec("INSERT INTO jobs VALUES ('J', 'job', NULL, NULL, NULL)");
    // The description is again too long for a workbook cell, so the job export fails at a step and
    // wants to show its box.
    db.exec("INSERT INTO tasks (task_id, job_id, task_name, description) VALUES ('T', 'J', 't', ?)", {QString(40000, 'd')});
    EXPECT_EQ(raisedFailure([&] { CImportExport().ExportPkg("J", archive("j.tpk")); }).number(), 91);
    EXPECT_FALSE(QFileInfo::exists(archive("j.tpk")));

    CConnectionString().SetCnStr("Provider=MySQLProv;Data Source=db.example.test;User ID=u;Password=p;Initial Catalog=TallowindDB");
    // Without the reset the constructor below could still see the cached string of the local
    // database and raise nothing.
    modConnectionString::resetCacheForTests();
    // The constructor itself refuses a rules database on another server, so no import or export
    // can be started on one.
    const Failure f = raisedFailure([&] { CImportExport(); });
    EXPECT_EQ(f.number(), -2018190952);
    EXPECT_TRUE(f.description().startsWith("Import and export need the rules database on the system's own server."));
}

TEST_F(ImpExpFacade, TopLevelReportCarriesTheModuleHook)
{
    // guard is the outermost handler: it takes the failure and writes the report to LogFile.txt,
    // so the test reads the log instead of catching an exception.
    errors::guard("Test.Import", errors::argValues(), [&] { CImportExport().Import(archive("none.dtp")); });
    const QByteArray log = fileBytes(paths::dataRoot() + "/LogFile.txt");
    EXPECT_TRUE(log.contains("   Additional Info: Nothing ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Call Stack: CImportExport.Import(FileName=")) << log.toStdString();
}

}  // namespace
