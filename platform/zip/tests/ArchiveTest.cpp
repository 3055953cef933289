/*
 * Runs the ZIP code against real archive files in a temporary folder that lives as long as one
 * test. In the fixture, makeZip writes an archive from entry specs and privateDir supplies the
 * folder to extract into. A refusal is checked through the number or text of the Failure that
 * raisedFailure hands back, and often by looking at the disk afterwards, since a refused operation
 * must leave no partial file and no changed one. Some tests patch bytes of a finished archive to
 * get contents libzip would not write.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <zip.h>

#include "platform/zip/Archive.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ZipBuilder.h"

namespace {

QStringList names(const std::vector<zipfile::EntryInfo>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.name;
    return out;
}

// Gives the same empty result for a missing file as for an empty one, so only a comparison with
// non-empty content proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper; the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class ZipArchive : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString makeZip(const std::vector<ZipEntrySpec>& entries, const QString& name = QStringLiteral("a.zip"))
    {
        const QString p = path(name);
        // EXPECT_TRUE and not ASSERT_TRUE, because the function returns a value.
        EXPECT_TRUE(writeZipEntries(p, entries));
        return p;
    }
    QString privateDir()
    {
        const QString p = path(QStringLiteral("private"));
        // mkpath also succeeds when the folder exists, so repeated calls return the same folder
        // with its files still in it.
        QDir().mkpath(p);
        return p;
    }
    QTemporaryDir dir;
};

TEST_F(ZipArchive, ListMatchesMasksWithoutCaseInArchiveOrder)
{
    const QString zip = makeZip({{"a.dtp.XLS", "1"}, {"b.htm", "2"}, {"c.xls", "3"}, {"d.dtp", "4"}});
    zipfile::Archive a(zip);
    EXPECT_EQ(names(a.list("*.xls")), QStringList({"a.dtp.XLS", "c.xls"}));
    // The order is that of the archive, not of the masks. "*.dtp" adds only d.dtp, since a mask
    // must cover the whole name and a.dtp.XLS goes on after .dtp.
    EXPECT_EQ(names(a.list(" *.xls | *.dtp ")), QStringList({"a.dtp.XLS", "c.xls", "d.dtp"}));
    EXPECT_EQ(names(a.list("?.htm")), QStringList({"b.htm"}));
    EXPECT_TRUE(a.list("*.doc").empty());
    const auto all = a.list("*");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].size, 1);
    EXPECT_FALSE(all[0].encrypted);
}

TEST_F(ZipArchive, NamesThatAreNotPlainAreNeverListed)
{
    const QString zip = makeZip({{"", "x", "../x.xls"},
                                 {"", "x", "/abs.xls"},
                                 {"", "x", "a/b.xls"},
                                 {"", "x", "a\\b.xls"},
                                 {"", "x", ".."},
                                 {"", "x", QByteArray("ctl\x01.xls")},
                                 {"ok.xls", "y"}});
    zipfile::Archive a(zip);
    EXPECT_EQ(names(a.list("*")), QStringList({"ok.xls"}));
    EXPECT_EQ(a.rejected().size(), 6);
    // extract() refuses these on the caller's name alone, before it searches the archive.
    for (const char* bad : {"../x.xls", "/abs.xls", "a/b.xls", ".."})
        EXPECT_NE(raisedFailure([&] { a.extract(QString::fromUtf8(bad), privateDir()); }).number(), 0) << bad;
    EXPECT_TRUE(QDir(privateDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ZipArchive, DuplicatedNameIsListedOnce)
{
    // Names that differ only in letter case name one entry here.
    const QString zip = makeZip({{"dup.xls", "1"}, {"DUP.xls", "2"}, {"other.xls", "3"}});
    zipfile::Archive a(zip);
    EXPECT_EQ(names(a.list("*.xls")), QStringList({"dup.xls", "other.xls"}));

    // An exact duplicate (patched into the bytes, as libzip writes none) makes
    // the archive unreadable rather than ambiguous.
    const QString twin = makeZip({{"dup.xls", "1", {}, false, false, true}, {"dUq.xls", "2", {}, false, false, true}}, "twin.zip");
    QByteArray bytes = readAll(twin);
    // Both names are seven bytes long, so no offset or length in the archive shifts. replace()
    // changes every occurrence, in the local header as well as in the central directory.
    bytes.replace("dUq.xls", "dup.xls");
    writeFile(twin, bytes);
    EXPECT_EQ(raisedFailure([&] { zipfile::Archive b(twin); }).number(), zipfile::Archive::kError);
}

TEST(ZipPlainName, Rules)
{
    // The last three cases probe the length limit: 255 one-byte letters pass, 256 do not, and 128
    // times U+00E9 fails as well, because each takes two bytes in UTF-8, 256 in all.
    const struct { QString name; bool plain; } cases[] = {
        {"a.xls", true},        {"Ünïcode €.htm", true}, {"", false},   {".", false},
        {"..", false},          {"a/b", false},          {"a\\b", false}, {"c:x", false},
        {QString(QChar(0)), false}, {"tab\t", false},    {QString(255, 'x'), true},
        {QString(256, 'x'), false}, {QString(128, QChar(0xE9)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zipfile::isPlainBaseName(c.name), c.plain) << c.name.toStdString();
}

TEST_F(ZipArchive, ExtractWritesNewRegularFilesOnly)
{
    const QString zip = makeZip({{"a.xls", "content"}, {"link.htm", "/etc/passwd", {}, true}});
    zipfile::Archive a(zip);
    const QString out = privateDir();

    // Found without letter case but written as A.XLS, so on a case-sensitive file system the a.xls
    // created next is a separate file.
    const QString file = a.extract("A.XLS", out);
    EXPECT_EQ(readAll(file), "content");

    // An existing file is never overwritten.
    writeFile(QDir(out).filePath("a.xls"), "mine");
    EXPECT_EQ(raisedFailure([&] { a.extract("a.xls", out); }).number(), zipfile::Archive::kError);
    EXPECT_EQ(readAll(QDir(out).filePath("a.xls")), "mine");

    // A symlink entry arrives as a regular file holding the link text.
    const QString link = a.extract("link.htm", out);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(link).isFile());
    EXPECT_EQ(readAll(link), "/etc/passwd");
}

TEST_F(ZipArchive, PlantedSymlinkIsNotFollowed)
{
    const QString zip = makeZip({{"a.xls", "evil"}});
    const QString out = privateDir();
    const QString victim = path("victim.txt");
    writeFile(victim, "safe");
    // The link sits exactly where the extraction would create its file. Following it would
    // overwrite victim.txt.
    ASSERT_TRUE(QFile::link(victim, QDir(out).filePath("a.xls")));
    zipfile::Archive a(zip);
    EXPECT_NE(raisedFailure([&] { a.extract("a.xls", out); }).number(), 0);
    EXPECT_EQ(readAll(victim), "safe");
}

TEST_F(ZipArchive, LimitsCountInflatedBytesAndLeaveNoPartialFile)
{
    // 2 MiB is over the entry limit of 1 MiB by itself. 600 KiB is within it, but two such entries
    // make 1200 KiB, more than the total of 1024 KiB.
    const QByteArray twoMiB(2 << 20, 'z');
    const QByteArray sixHundredKiB(600 << 10, 'y');
    const QString zip = makeZip({{"big.xls", twoMiB}, {"p1.xls", sixHundredKiB}, {"p2.xls", sixHundredKiB}});
    const QString out = privateDir();
    zipfile::Archive a(zip, zipfile::Limits{1 << 20, 1 << 20, 10});
    const Failure f = raisedFailure([&] { a.extract("big.xls", out); });
    // Both limits are equal here and the same chunk passes both; the entry limit is tested first,
    // hence this wording.
    EXPECT_TRUE(f.description().contains("larger than")) << f.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("big.xls")));

    // The total counts across entries.
    zipfile::Archive b(zip, zipfile::Limits{1 << 20, 1 << 20, 10});
    // A second Archive is used because it starts with a fresh budget: the bytes inflated for
    // big.xls stay charged to the first one although that extraction failed.
    b.extract("p1.xls", out);
    EXPECT_NE(raisedFailure([&] { b.extract("p2.xls", out); }).number(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("p2.xls")));

    // Too many entries.
    EXPECT_NE(raisedFailure([&] { zipfile::Archive(zip, zipfile::Limits{1 << 20, 1 << 20, 2}); }).number(), 0);
}

TEST_F(ZipArchive, ArchivesOnOneBudgetShareItsLimits)
{
    const QByteArray sixHundredKiB(600 << 10, 'y');
    const QString outer = makeZip({{"a.xls", sixHundredKiB}, {"b.dtp", "x"}}, "outer.zip");
    const QString inner = makeZip({{"c.xls", sixHundredKiB}, {"d.htm", "y"}}, "inner.zip");
    const QString out = privateDir();

    // Bytes: the inner archive's first entry passes the total the outer one began.
    zipfile::Budget bytes(zipfile::Limits{1 << 20, 1 << 20, 10});
    zipfile::Archive a(outer, bytes);
    a.extract("a.xls", out);
    zipfile::Archive b(inner, bytes);
    // The outer archive has used 600 KiB of 1024, so the inner entry would fit alone but not on
    // the shared budget.
    EXPECT_EQ(raisedFailure([&] { b.extract("c.xls", out); }).number(), zipfile::Archive::kError);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("c.xls")));
    EXPECT_TRUE(bytes.spent());

    // Entries: two archives of two entries each on a budget of three.
    zipfile::Budget entries(zipfile::Limits{1 << 20, 4 << 20, 3});
    zipfile::Archive c(outer, entries);
    EXPECT_EQ(raisedFailure([&] { zipfile::Archive(inner, entries); }).number(), zipfile::Archive::kError);
    EXPECT_TRUE(entries.spent());

    // An oversized entry alone spends nothing of what the others may use.
    zipfile::Budget entry(zipfile::Limits{1 << 10, 4 << 20, 10});
    zipfile::Archive d(inner, entry);
    // The 600 KiB entry is stopped by the limit of 1 KiB in its first chunk, so at most one buffer
    // of 64 KiB is charged and the total of 4 MiB still has room for d.htm.
    EXPECT_NE(raisedFailure([&] { d.extract("c.xls", out); }).number(), 0);
    EXPECT_FALSE(entry.spent());
    EXPECT_EQ(QFileInfo(d.extract("d.htm", privateDir())).size(), 1);
}

TEST_F(ZipArchive, CrcErrorAndEncryptedEntryAreRefused)
{
    const QString zip = makeZip({{"a.xls", QByteArray(4000, 'q'), {}, false, false, true}});
    QByteArray bytes = readAll(zip);
    // The run of q can be found only because this entry's data lies uncompressed in the file.
    // Changing one byte inside it makes the content disagree with the recorded CRC while all sizes
    // still fit.
    const qsizetype at = bytes.indexOf(QByteArray(100, 'q'));
    ASSERT_GT(at, 0);
    bytes[at + 50] = 'r';
    writeFile(zip, bytes);
    // Opening still succeeds, since the consistency check looks at the headers and not at the
    // data; the damage shows only in extract().
    zipfile::Archive a(zip);
    const QString out = privateDir();
    const Failure f = raisedFailure([&] { a.extract("a.xls", out); });
    EXPECT_TRUE(f.description().contains("damaged")) << f.description().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath("a.xls")));

    const QString enc = makeZip({{"s.xls", "secret data", {}, false, true}}, "enc.zip");
    zipfile::Archive e(enc);
    // An encrypted entry is listed and flagged; only its extraction is refused.
    ASSERT_EQ(e.list("*").size(), 1u);
    EXPECT_TRUE(e.list("*")[0].encrypted);
    EXPECT_TRUE(raisedFailure([&] { e.extract("s.xls", out); }).description().contains("encrypted"));
}

TEST_F(ZipArchive, MissingOrForeignFileIsRefused)
{
    EXPECT_EQ(raisedFailure([&] { zipfile::Archive(path("none.zip")); }).number(), zipfile::Archive::kError);
    writeFile(path("plain.txt"), "not a zip at all");
    // This file exists, so it passes the first test in open() and is refused by libzip, unlike the
    // missing one above.
    EXPECT_EQ(raisedFailure([&] { zipfile::Archive(path("plain.txt")); }).number(), zipfile::Archive::kError);
}

TEST_F(ZipArchive, CreateNamesEntriesByBaseNameAndReplacesAtomically)
{
    QDir().mkpath(path("src/deep"));
    writeFile(path("src/deep/one.xls"), "1");
    writeFile(path("src/Ünïcode €.htm"), "2");
    const QString target = path("out.dtp");
    // A known, permissive umask makes sure that the mode checked below comes from create() and not
    // from a stricter setting of the environment.
    const mode_t oldMask = ::umask(022);
    zipfile::create(target, {path("src/deep/one.xls"), path("src/Ünïcode €.htm")});
    ::umask(oldMask);
    EXPECT_EQ(zipEntryNames(target), (std::vector<QString>{"one.xls", "Ünïcode €.htm"}));
    // An archive may carry connection strings with passwords: its owner's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask strips the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    zipfile::Archive a(target);
    EXPECT_EQ(names(a.list("*")), QStringList({"one.xls", "Ünïcode €.htm"}));

    // A failure keeps the old archive byte-identical and leaves no temporary file.
    const QByteArray before = readAll(target);
    // The missing file and the repeated name are both found while create() checks its input,
    // before it opens a temporary file.
    EXPECT_NE(raisedFailure([&] { zipfile::create(target, {path("src/deep/one.xls"), path("src/missing.htm")}); }).number(), 0);
    EXPECT_NE(raisedFailure([&] { zipfile::create(target, {path("src/deep/one.xls"), path("src/deep/one.xls")}); }).number(), 0);
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files).size(), 0);

    // A taken temporary name is avoided, not overwritten.
    writeFile(target + ".tmp", "user file");
    // With the usual temporary name taken, create() writes under a random one and renames that
    // over the target, so the user's file is neither overwritten nor moved.
    zipfile::create(target, {path("src/deep/one.xls")});
    EXPECT_EQ(readAll(target + ".tmp"), "user file");
    EXPECT_EQ(zipEntryNames(target), (std::vector<QString>{"one.xls"}));
}

}  // namespace
