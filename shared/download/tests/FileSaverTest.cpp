#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "platform/paths/Paths.h"
#include "shared/download/FileSaver.h"
#include "shared/http/ByteStream.h"
#include "shared/rulesdb/Settings.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakeDownloadTask.h"
#include "tests/support/Growth.h"
#include "tests/support/RulesDbFixture.h"

// Reaches the naming operations the saver keeps private.
class FileSaverTestPeer {
public:
    static QString name(FileSaver& s, const QString& t, bool folder) { return s.GetFileSystemName(t, folder)->ToString(); }
    static QString tags(FileSaver& s, const QString& t) { return s.ReplaceTags(t)->ToString(); }
    static QString removeSlashes(const QString& t)
    {
        auto b = BString::create(Variant(t));
        FileSaver::RemoveSlashes(b);
        return b->ToString();
    }
    static QString filename(FileSaver& s, const Uri& u) { return s.GetFilename(u); }
    static QString defaultRoot(FileSaver& s) { return s.GetDefaultRootFolder()->ToString(); }
    static const std::vector<std::pair<QString, QString>>& aliases(FileSaver& s) { return s.aliases_; }
    // Makes every series the saver numbers continue after last.
    static void setLastCounters(FileSaver& s, int last)
    {
        for (auto it = s.counters_.begin(); it != s.counters_.end(); ++it)
            it.value() = last;
    }
};

namespace {

std::shared_ptr<Uri> address(const QString& text)
{
    auto u = std::make_shared<Uri>();
    if (!text.isEmpty())
        u->Parse(text);
    return u;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QByteArray utf16File(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

class FileSaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        fixNow(Date::fromParts(2004, 7, 24, 9, 5, 3));
        task = std::make_shared<FakeDownloadTask>();
        saver.setTask(task);
        root = tmp.path() + QStringLiteral("/out");
    }
    void TearDown() override
    {
        Date::setNowSource({});
        QLocale::setDefault(QLocale::c());
    }
    static void fixNow(const Date& d)
    {
        Date::setNowSource([d] { return d; });
    }
    void setOption(const QString& name, const QString& value)
    {
        Settings().PutOption(name, Variant(value), Settings::DataType::Str);
    }

    RulesDbFixture db;
    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<FakeDownloadTask> task;
    FileSaver saver;
};

struct NameCase {
    const char* tmpl;
    bool folder;
    const char* url;  // "" for an address-less saver
    const char* expected;
};

TEST_F(FileSaverTest, TemplatesResolveToNames)
{
    const QString list = QStringLiteral("http://h/a/b/list.asp?page=2");
    const NameCase cases[] = {
        {"[JOBNAME]", true, "http://h/a/b/list.asp?page=2", "News"},
        {"[TASK]\\[DATE]", true, "http://h/a/b/list.asp?page=2", "Daily\\7-24-2004"},
        {"[PATH]", true, "http://h/a/b/list.asp?page=2", "a\\b"},
        {"[FILENAME]_[QUERYSTRING]", false, "http://h/a/b/list.asp?page=2", "list.htm_page=2.htm"},
        {"[FILENAME]_[QUERYSTRING]", false, "http://h/a/b/list.asp", "list.htm"},
        {"[TIME]", false, "http://h/a/b/list.asp?page=2", "9_5_3.htm"},
        {"add-ons", true, "", "a24-ons"},
        {"Comm-List", true, "", "Co7-List"},
        {"C:\\jobs", true, "", "C_\\jobs"},
        {"[PKGNAME]_[PKGSTART]", true, "", "News_7\\24\\2004 3_15_02 PM"},
        {"[PKGNAME]_[PKGSTART]", false, "", "News_7_24_2004 3_15_02 PM"},
        {"[DPAGE]", true, "", "[DATAPAGE]"},
        {"[FOO]", true, "", "[FOO]"},
        {"[jobname]", true, "", "News"},
        {"[FILENAME]?[URLQUERY]", false, "http://h/a/b/list.asp", "list.htm"},
        {"[FILENAME]|[URLQUERY]", false, "http://h/a/b/list.asp", "list.htm_.htm"},
        {"index.php", false, "", "index.php.htm"},
        {"name.", false, "", "name..htm"},
        {"notes.txt", false, "", "notes.txt"},
        {"readme", false, "", "readme"},
        {"page.htm", false, "", "page.htm"},
        {"data.html", false, "http://h/x/data.asp", "data.html.htm"},
        {"data.html", false, "http://h/x/report.pdf", "data.html"},
        {"abc", false, "http://h/x/list.asp", "abc.htm"},
        {"", false, "http://h/x/list.asp", ".htm"},
        {"", false, "http://h/x/report.pdf", ""},
        {"", false, "", ""},
    };
    for (const NameCase& c : cases) {
        saver.setSrcUrl(address(QString::fromUtf8(c.url)));
        EXPECT_EQ(FileSaverTestPeer::name(saver, QString::fromUtf8(c.tmpl), c.folder), QString::fromUtf8(c.expected))
            << c.tmpl << " (" << c.url << ")";
    }
    Q_UNUSED(list);

    fixNow(Date::fromParts(2004, 7, 24, 15, 15, 2));
    saver.setSrcUrl(address(QString()));
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[DATETIME]"), false), QStringLiteral("7-24-2004_15_15_2"));

    EXPECT_EQ(FileSaverTestPeer::tags(saver, QStringLiteral("[DOCID]")), QString());
    saver.SetDocID(QStringLiteral("D1"));
    saver.setSrcUrl(address(QStringLiteral("http://h/x/list.asp")));
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[DOCID]"), false), QStringLiteral("D1.htm"));
    saver.setSrcUrl(address(QStringLiteral("http://h/x/report.pdf")));
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[DOC]"), false), QStringLiteral("D1"));
}

TEST_F(FileSaverTest, ValuesAreSearchedOnlyForLaterTags)
{
    auto other = std::make_shared<FakeDownloadTask>(QStringLiteral("[JOB]"), QStringLiteral("Run [DAY]"));
    saver.setTask(other);
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[TASKNAME]"), true), QStringLiteral("[JOB]"));
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[PKGNAME]"), true), QStringLiteral("Run 24"));

    FileSaver lone;
    EXPECT_EQ(FileSaverTestPeer::name(lone, QStringLiteral("[TASKNAME] [PKGID]"), true),
              QStringLiteral("[TASKNAME] [PKGID]"));
    other.reset();  // an expired task counts as none
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[TASKNAME]"), true), QStringLiteral("[TASKNAME]"));
}

TEST_F(FileSaverTest, WithoutAddressFoldersComputeAndFileNamesRaise)
{
    saver.setSrcUrl(nullptr);
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[JOBNAME]\\[HOST]"), true), QStringLiteral("News\\[HOST]"));
    EXPECT_EQ(failureNumber([&] { FileSaverTestPeer::name(saver, QStringLiteral("x"), false); }), 91);
}

TEST_F(FileSaverTest, DateTagsShareOneReadingOfTheClock)
{
    int reads = 0;
    Date::setNowSource([&reads] {
        return reads++ == 0 ? Date::fromParts(2004, 12, 31, 23, 59, 59) : Date::fromParts(2005, 1, 1, 0, 0, 0);
    });
    EXPECT_EQ(FileSaverTestPeer::name(saver, QStringLiteral("[DATE] [TIME]"), true), QStringLiteral("12-31-2004 23_59_59"));
    EXPECT_EQ(reads, 1);
}

TEST_F(FileSaverTest, HelpersAndTables)
{
    EXPECT_EQ(FileSaverTestPeer::removeSlashes(QStringLiteral("  \\\\x\\\\  ")), QStringLiteral("\\x\\"));
    EXPECT_EQ(FileSaverTestPeer::removeSlashes(QStringLiteral("\\")), QString());

    const struct {
        const char* url;
        const char* name;
    } files[] = {{"http://h/list.asp", "list.htm"},     {"http://h/page.HTML", "page.htm"},
                 {"http://h/report.pdf", "report.pdf"}, {"http://h/archive.backup", "archive.backup.htm"},
                 {"http://h/dir/", "default.htm"},      {"", "default.htm"}};
    for (const auto& f : files)
        EXPECT_EQ(FileSaverTestPeer::filename(saver, *address(QString::fromUtf8(f.url))), QString::fromUtf8(f.name))
            << f.url;

    const auto& aliases = FileSaverTestPeer::aliases(saver);
    ASSERT_EQ(aliases.size(), 102u);
    EXPECT_EQ(aliases.front(), std::make_pair(QStringLiteral("[PACKAGEID]"), QStringLiteral("[PKGID]")));
    EXPECT_EQ(aliases[45], std::make_pair(QStringLiteral("MM-"), QStringLiteral("[MONTH]-")));
    EXPECT_EQ(aliases[62], std::make_pair(QStringLiteral(": SS"), QStringLiteral(": [SECOND]")));
    EXPECT_EQ(aliases.back(), std::make_pair(QStringLiteral("[DOMAINNAME]"), QStringLiteral("[HOST]")));

    EXPECT_EQ(FileSaverTestPeer::defaultRoot(saver), QString());
    setOption(QStringLiteral("DefaultDownloadPath"), root);
    EXPECT_EQ(FileSaverTestPeer::defaultRoot(saver), root);
}

TEST_F(FileSaverTest, FolderPathFromRootAndTemplates)
{
    saver.setRootFolder(QStringLiteral(" ") + root + QStringLiteral("/ "));
    saver.setJobFolder(QStringLiteral("J"));
    saver.setDocFolder(QStringLiteral("D"));
    EXPECT_EQ(saver.BuildFolderPath(), root + QStringLiteral("/J/D/"));
    EXPECT_EQ(saver.RootFolder()->ToString(), root);

    FileSaver blank;
    blank.setJobFolder(QStringLiteral("J"));
    for (const QString& r : {QString(), QStringLiteral("   ")}) {
        blank.setRootFolder(r);
        expectRaised(raisedFailure([&] { blank.BuildFolderPath(); }), 0x8082B915u,
                     QStringLiteral("FileSaver.BuildFolderPath"),
                     QStringLiteral("No download root folder is set.  Set the task's root folder or the option "
                                    "DefaultDownloadPath."),
                     QStringLiteral("FileSaver.BuildFolderPath"));
    }
    setOption(QStringLiteral("DefaultDownloadPath"), root + QStringLiteral("/"));
    for (const QString& r : {QString(), QStringLiteral("   ")}) {
        FileSaver s;
        s.setRootFolder(r);
        s.setJobFolder(QStringLiteral("J"));
        EXPECT_EQ(s.BuildFolderPath(), root + QStringLiteral("/J/"));
    }

    FileSaver five;
    five.setRootFolder(root);
    five.setJobFolder(QStringLiteral("a\\\\\\\\\\b"));
    EXPECT_EQ(five.BuildFolderPath(), root + QStringLiteral("/a//b/"));

    FileSaver longer;
    longer.setRootFolder(root);
    longer.setJobFolder(QString(300, u'x'));
    EXPECT_EQ(longer.BuildFolderPath(), root + u'/' + QString(241 - int(root.size()), u'x') + u'/');
}

TEST_F(FileSaverTest, CutFolderPathsKeepTheirSeparator)
{
    // A folder path past 243 units is cut, yet it still ends in "/": the
    // file goes into the last folder it names and no component passes 255 bytes.
    const QString a(120, u'a'), b(120, u'b'), s(250, u's');
    const QString query = QStringLiteral("q=") + QString(198, u'z');
    const struct {
        QString address;
        QString folder;
    } cases[] = {
        {QStringLiteral("http://h/%1/%2/page.html?%3").arg(a, b, query),
         root + u'/' + a + u'/' + b.left(242 - root.size() - 122) + u'/'},
        {QStringLiteral("http://h/%1/f.asp?%2").arg(s, query), root + u'/' + s.left(241 - root.size()) + u'/'},
    };
    for (const auto& c : cases) {
        FileSaver cut;
        cut.setRootFolder(root);
        cut.setDocFolder(QStringLiteral("[URLPATH]\\[URLQUERY]"));
        cut.setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
        cut.setSrcUrl(address(c.address));
        EXPECT_EQ(cut.BuildFolderPath(), c.folder);
        const QString full = cut.CalcFullPath();
        EXPECT_TRUE(full.startsWith(c.folder));
        EXPECT_FALSE(full.mid(c.folder.size()).contains(u'/'));
        for (const QString& part : full.mid(root.size() + 1).split(u'/'))
            EXPECT_LE(part.toUtf8().size(), 255) << part.toStdString();
        EXPECT_EQ(QFileInfo(cut.SaveText(QStringLiteral("x"))).path() + u'/', c.folder);
    }

    // A cut that leaves a folder named ".." drops it rather than leave the root.
    FileSaver dots;
    dots.setRootFolder(root);
    const QString p(240 - 2 - int(root.size()), u'p');
    dots.setJobFolder(p + QStringLiteral("\\....x"));
    EXPECT_EQ(dots.BuildFolderPath(), root + u'/' + p + u'/');
}

TEST_F(FileSaverTest, RelativeRootIsRefusedBeforeAnythingIsDeleted)
{
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    QDir().mkpath(QStringLiteral("out"));
    QFile keep(QStringLiteral("out/default.htm"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    saver.setRootFolder(QStringLiteral("out"));
    saver.setSrcUrl(address(QString()));
    expectRaised(raisedFailure([&] { saver.SaveText(QStringLiteral("x"), true); }), 0x8082B915u,
                 QStringLiteral("FileSaver.EnsureFileExists"),
                 QStringLiteral("Could not create folder 'out/'.  Ensure that it is possible to create the folder "
                                "manually and that permissions are set properly."),
                 QStringLiteral("FileSaver.BuildFolderPath"));
    EXPECT_TRUE(QFile::exists(QStringLiteral("out/default.htm")));
    QDir::setCurrent(previous);
}

TEST_F(FileSaverTest, PathsFromAddressesStayUnderTheRoot)
{
    saver.setRootFolder(root);
    saver.setDocFolder(QStringLiteral("[URLPATH]"));
    // The address reader drops dot segments ("http://h/../../etc/" reads
    // "/etc/"); a path set on an address as it is keeps them for the saver
    // to neutralise.
    saver.setSrcUrl(address(QStringLiteral("http://h/../../etc/")));
    EXPECT_EQ(saver.BuildFolderPath(), root + QStringLiteral("/etc/"));
    const auto unread = address(QStringLiteral("http://h/"));
    unread->setPath(QStringLiteral("/../../etc/"));
    saver.setSrcUrl(unread);
    EXPECT_EQ(saver.BuildFolderPath(), root + QStringLiteral("/__/__/etc/"));

    saver.setDocFolder(QStringLiteral("[URLQUERY]"));
    saver.setSrcUrl(address(QStringLiteral("http://h/q?x=/../../y")));
    EXPECT_EQ(saver.BuildFolderPath(), root + QStringLiteral("/x=/__/__/y/"));

    saver.setDocFolder(QString());
    saver.setFileName(QStringLiteral(".."));
    saver.setSrcUrl(address(QStringLiteral("http://h/r.pdf")));
    EXPECT_EQ(saver.CalcFullPath(), root + QStringLiteral("/__"));

    const QString wide(200, QChar(0x3042));
    saver.setDocFolder(wide);
    saver.setFileName(QString(130, QChar(0x3042)));
    const QString written = saver.SaveText(QStringLiteral("x"));
    const QStringList parts = written.mid(root.size() + 1).split(u'/');
    ASSERT_EQ(parts.size(), 2);
    for (const QString& part : parts) {
        EXPECT_LE(part.toUtf8().size(), 255);
        EXPECT_TRUE(wide.startsWith(part));
    }
}

TEST_F(FileSaverTest, FreeNamesAreNumbered)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QString()));
    const struct {
        const char* name;
        std::vector<const char*> written;
    } series[] = {{"page.htm", {"page.htm", "page(1).htm", "page(2).htm"}},
                  {"readme", {"readme", "readme(1)"}},
                  {".htaccess", {".htaccess", "(1).htaccess"}},
                  {"a.tar.gz", {"a.tar.gz", "a.tar(1).gz"}}};
    for (const auto& s : series) {
        saver.setFileName(QString::fromUtf8(s.name));
        for (const char* expected : s.written)
            EXPECT_EQ(saver.SaveText(QStringLiteral("t")), root + u'/' + QString::fromUtf8(expected));
    }
}

TEST_F(FileSaverTest, FoldersAndLinksAtTheName)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QString()));
    saver.setFileName(QStringLiteral("page.htm"));
    QDir().mkpath(root + QStringLiteral("/page.htm"));
    EXPECT_EQ(failureNumber([&] { saver.SaveText(QStringLiteral("t")); }), 58);

    FileSaver linked;
    const QString other = tmp.path() + QStringLiteral("/linked");
    linked.setRootFolder(other);
    linked.setFileName(QStringLiteral("page.htm"));
    QDir().mkpath(other);
    const QString target = tmp.path() + QStringLiteral("/target.htm");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(other + QStringLiteral("/page.htm")).constData()), 0);
    EXPECT_EQ(linked.SaveText(QStringLiteral("t")), other + QStringLiteral("/page(1).htm"));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(FileSaverTest, NamesAreCutToTheLengthLimit)
{
    QString folder = tmp.path() + u'/';
    folder += QString(240 - folder.size(), u'f');
    ASSERT_EQ(folder.size(), 240);
    saver.setRootFolder(folder);
    saver.setSrcUrl(address(QString()));
    saver.setFileName(QStringLiteral("abcdefghijklmnopqrst.htm"));
    EXPECT_EQ(saver.SaveText(QStringLiteral("t")), folder + QStringLiteral("/abcdefghij.htm"));
    EXPECT_EQ(saver.SaveText(QStringLiteral("t")), folder + QStringLiteral("/abcdefg(1).htm"));

    saver.setFileName(QStringLiteral("ab.") + QString(20, u'x'));
    EXPECT_EQ(saver.SaveText(QStringLiteral("t")).size(), 240 + 1 + 23);
}

TEST_F(FileSaverTest, FreeNamesWithLongExtensionsStayDistinct)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QString()));
    const QString extension = u'.' + QString(299, u'e');
    saver.setFileName(QString(300, u'b') + extension);
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << QFileInfo(saver.SaveText(QStringLiteral("t"))).fileName();
    EXPECT_EQ(names, QStringList({extension.left(255), QStringLiteral("(1)") + extension.left(252),
                                  QStringLiteral("(2)") + extension.left(252)}));

    // The numbers end with the counter's range: past it the name is taken.
    const int last = std::numeric_limits<int>::max();
    FileSaverTestPeer::setLastCounters(saver, last - 1);
    for (int n : {last - 1, last}) {
        QFile taken(root + u'/' + QStringLiteral("(%1)").arg(n) + extension.left(255 - 12));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(failureNumber([&] { saver.SaveText(QStringLiteral("t")); }), 58);
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST_F(FileSaverTest, CounterCacheGivesTheSameNames)
{
    FileSaver cached;
    cached.setRootFolder(root + QStringLiteral("/a"));
    QStringList first;
    for (int i = 0; i < 200; ++i)
        first << QFileInfo(cached.SaveText(QStringLiteral("t"))).fileName();
    // A fresh saver per save finds each name without a cache.
    QStringList second;
    for (int i = 0; i < 200; ++i) {
        FileSaver fresh;
        fresh.setRootFolder(root + QStringLiteral("/b"));
        second << QFileInfo(fresh.SaveText(QStringLiteral("t"))).fileName();
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.last(), QStringLiteral("default(199).htm"));
}

// Addresses whose long queries differ only past the name's cut share one
// numbered series: each save tries the next number, so the cost grows with
// the documents, and the names are those a search from the first number
// (a fresh saver per save, no counter) finds.
TEST_F(FileSaverTest, LongQueriesCutToOneNameShareItsSeries)
{
    const QString query = QString(300, u'q');
    const auto saveAll = [&](FileSaver& s, const QString& folder, int from, int count, bool fresh) {
        QStringList names;
        for (int i = from; i < from + count; ++i) {
            FileSaver own;
            FileSaver& use = fresh ? own : s;
            use.setRootFolder(folder);
            use.setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
            use.setSrcUrl(address(QStringLiteral("http://h/list.asp?k=") + query + QString::number(i)));
            names << QFileInfo(use.SaveText(QStringLiteral("t"))).fileName();
        }
        return names;
    };
    FileSaver cached;
    const QStringList names = saveAll(cached, root + QStringLiteral("/a"), 0, 30, false);
    EXPECT_EQ(names, saveAll(cached, root + QStringLiteral("/b"), 0, 30, true));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 30);
    // A save's system calls grow a little with the folder's size, and a
    // search from the first number for each save grows 16 times: measured
    // against as many files of the series' names written into a fresh
    // folder, back to back, which meets the same folder growth.
    const QString stem = QFileInfo(names.first()).completeBaseName();
    int round = 0;
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        1000, "saves",
        [&](qint64 saves) {
            return testsupport::StepAndBaseline{[&, saves] {
                                                    FileSaver s;
                                                    saveAll(s, root + QStringLiteral("/g%1").arg(++round), 0,
                                                            int(saves), false);
                                                },
                                                [&, saves] {
                                                    const QString folder = root + QStringLiteral("/w%1").arg(++round);
                                                    QDir().mkpath(folder);
                                                    for (qint64 i = 0; i < saves; ++i) {
                                                        QFile f(folder + u'/' + stem + QStringLiteral("(%1).htm").arg(i));
                                                        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                                                            f.write("t");
                                                    }
                                                }};
        },
        {.mostSize = 4000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

TEST_F(FileSaverTest, SaveTextWritesOverwritesAndAppends)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QString()));
    saver.setFileName(QStringLiteral("t.txt"));
    const QString first = saver.SaveText(QStringLiteral("a\u20AC"));
    EXPECT_EQ(fileBytes(first), utf16File(QStringLiteral("a\u20AC")));
    EXPECT_EQ(saver.SaveText(QStringLiteral("b")), root + QStringLiteral("/t(1).txt"));
    EXPECT_EQ(saver.SaveText(QStringLiteral("c"), true), first);
    EXPECT_EQ(fileBytes(first), utf16File(QStringLiteral("c")));
    EXPECT_EQ(saver.SaveText(QStringLiteral("\u20AC"), false, true), first);
    EXPECT_EQ(fileBytes(first), utf16File(QStringLiteral("c")) + QByteArray("\x80"));
    EXPECT_EQ(saver.SaveText(QStringLiteral("d"), true, true), first);
    EXPECT_EQ(fileBytes(first), utf16File(QStringLiteral("d")));

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0444), 0);
        EXPECT_EQ(failureNumber([&] { saver.SaveText(QStringLiteral("e"), true); }), 70);
        EXPECT_EQ(fileBytes(first), utf16File(QStringLiteral("d")));
    }
}

TEST_F(FileSaverTest, StreamsAndCopies)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QStringLiteral("http://h/x/b.bin")));
    auto stream = std::make_shared<ByteStream>();
    stream->write(QByteArray("\x00\x01body", 6));
    EXPECT_EQ(fileBytes(saver.SaveStream(stream)), QByteArray("\x00\x01body", 6));

    const QString src = tmp.path() + QStringLiteral("/src file.txt");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("copied");
    f.close();
    saver.setFileName(QStringLiteral("c.txt"));
    EXPECT_EQ(fileBytes(saver.CopyFile(QUrl::fromLocalFile(src).toString(QUrl::FullyEncoded))), QByteArray("copied"));
    EXPECT_EQ(fileBytes(saver.CopyFile(src)), QByteArray("copied"));

    saver.setFileName(QStringLiteral("missing.txt"));
    EXPECT_EQ(failureNumber([&] { saver.CopyFile(tmp.path() + QStringLiteral("/nothing")); }), 53);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/missing.txt")));
}

TEST_F(FileSaverTest, CopiesReadRegularFilesOnly)
{
    saver.setRootFolder(root);
    saver.setSrcUrl(address(QStringLiteral("http://h/x/c.bin")));
    const QString fifo = tmp.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A pipe without a writer would block the open; a device would copy without end.
    const struct {
        QString source;
        qint32 error;
    } cases[] = {{fifo, 75}, {QStringLiteral("file:///dev/zero"), 75}, {tmp.path(), 58}};
    for (const auto& c : cases)
        EXPECT_EQ(failureNumber([&] { saver.CopyFile(c.source); }), c.error) << c.source.toStdString();
    EXPECT_TRUE(QDir(root).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(FileSaverTest, SettingsTextRoundTrips)
{
    saver.setDocFolder(QStringLiteral("[PATH]"));
    saver.setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
    saver.setJobFolder(QStringLiteral("R&D <1> \"q\""));
    saver.setRootFolder(QStringLiteral("/srv/out"));
    const QString golden = QStringLiteral(
        "<FileSaver><DocFolder value=\"[PATH]\"/><FileName value=\"[FILENAME]_[QUERYSTRING]\"/><JobFolder "
        "value=\"R&amp;D &lt;1&gt; &quot;q&quot;\"/><RootFolder value=\"/srv/out\"/><TaskFolder value=\"\"/></FileSaver>");
    EXPECT_EQ(saver.Serialize(), golden);

    FileSaver copy;
    copy.Deserialize(golden);
    EXPECT_EQ(copy.Serialize(), golden);

    copy.Deserialize(QStringLiteral("not <xml"));
    EXPECT_EQ(copy.Serialize(), golden);
    copy.Deserialize(QStringLiteral("<FileSaver><docfolder value=\"x\"/></FileSaver>"));
    EXPECT_EQ(copy.Serialize(), golden);
    EXPECT_EQ(failureNumber([&] {
                  copy.Deserialize(QStringLiteral("<FileSaver><DocFolder value=\"d\"/><FileName/></FileSaver>"));
              }),
              91);
    EXPECT_EQ(copy.DocFolder()->ToString(), QStringLiteral("d"));
}

TEST_F(FileSaverTest, ClearRootFolderRefusesDangerousRoots)
{
    FileSaver empty;
    empty.ClearRootFolder();  // nothing set: nothing deleted, nothing raised

    const QByteArray savedHome = qgetenv("HOME");
    const QString home = tmp.path() + QStringLiteral("/home/u");
    QDir().mkpath(home);
    QFile marker(home + QStringLiteral("/keep"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    qputenv("HOME", QFile::encodeName(home));
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(), QFile::encodeName(link).constData()), 0);

    {
        FileSaver s;
        s.setRootFolder(QStringLiteral("/"));
        expectRaised(raisedFailure([&] { s.ClearRootFolder(); }), 0x8082B917u, QStringLiteral("FileSaver.ClearRootFolder"),
                     QStringLiteral("The root folder '/' was not emptied: it is the filesystem root."),
                     QStringLiteral("FileSaver.ClearRootFolder"));
    }
    // A link to an ordinary folder, however spelled, is not emptied either.
    const QString victim = tmp.path() + QStringLiteral("/victim");
    QDir().mkpath(victim + QStringLiteral("/sub"));
    QFile victimFile(victim + QStringLiteral("/keep"));
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    victimFile.close();
    const QString victimLink = tmp.path() + QStringLiteral("/victim-link");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(victimLink).constData()), 0);
    for (const QString& r : {QStringLiteral("rel"), QStringLiteral("/"), QStringLiteral("/srv"), home,
                             tmp.path() + QStringLiteral("/home"), paths::dataRoot(), link, link + QStringLiteral("/."),
                             victimLink, victimLink + QStringLiteral("/."), victimLink + QStringLiteral("/sub/.."),
                             victimLink + QStringLiteral("/x/.."), QStringLiteral("/proc/self/cwd/."),
                             QStringLiteral("/proc/self/root/."), QStringLiteral("/proc/1/root/./")}) {
        FileSaver s;
        s.setRootFolder(r);
        const Failure f = raisedFailure([&] { s.ClearRootFolder(); });
        EXPECT_EQ(f.number(), FileSaver::kClearRefused) << r.toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("' was not emptied: it is "))) << r.toStdString();
    }
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/keep")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/keep")));
    EXPECT_TRUE(QDir(victim + QStringLiteral("/sub")).exists());
    qputenv("HOME", savedHome);
}

TEST_F(FileSaverTest, APlantedLinkCannotCarryASaveOutsideTheRoot)
{
    const QString outside = tmp.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    saver.setRootFolder(root);
    saver.setDocFolder(QStringLiteral("[HOST]"));
    saver.setFileName(QStringLiteral("x.pdf"));
    saver.setSrcUrl(address(QStringLiteral("http://h.example/a/x.pdf")));
    QString hostFolder = saver.BuildFolderPath();
    hostFolder.chop(1);
    QDir().mkpath(root);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(hostFolder).constData()), 0);

    auto stream = std::make_shared<ByteStream>();
    stream->write(QByteArray("pdf"));
    const std::function<void()> saves[] = {
        [&] { saver.SaveText(QStringLiteral("x")); },
        [&] { saver.SaveText(QStringLiteral("x"), true); },
        [&] { saver.SaveText(QStringLiteral("x"), false, true); },
        [&] { saver.SaveStream(stream); },
    };
    for (const auto& save : saves)
        EXPECT_EQ(raisedFailure(save).number(), FileSaver::kOutsideRoot);
    saver.setDocFolder(QStringLiteral("[HOST]\\made\\below"));
    EXPECT_EQ(raisedFailure([&] { saver.SaveStream(stream); }).number(), FileSaver::kOutsideRoot);
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());

    // A link that stays inside the root is a folder like another.
    QDir().mkpath(root + QStringLiteral("/real"));
    ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/real")).constData(),
                        QFile::encodeName(root + QStringLiteral("/inside")).constData()),
              0);
    saver.setDocFolder(QStringLiteral("inside"));
    EXPECT_EQ(saver.SaveStream(stream), root + QStringLiteral("/inside/x.pdf"));
    EXPECT_EQ(fileBytes(root + QStringLiteral("/real/x.pdf")), QByteArray("pdf"));
}

TEST_F(FileSaverTest, ANameMadeFromAnAddressNeverCarriesItsPassword)
{
    saver.setSrcUrl(address(QStringLiteral("http://alice:Pw0rdX@h.example/a/x.pdf")));
    for (const char* tmpl : {"[URL]", "[URI]"}) {
        const QString name = FileSaverTestPeer::name(saver, QString::fromUtf8(tmpl), false);
        EXPECT_FALSE(name.contains(QStringLiteral("Pw0rdX"))) << name.toStdString();
        EXPECT_TRUE(name.contains(QStringLiteral("alice"))) << name.toStdString();
    }
}

TEST_F(FileSaverTest, ClearRootFolderEmptiesTheRootOnly)
{
    const QString outside = tmp.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QFile o(outside + QStringLiteral("/survivor"));
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.close();
    QDir().mkpath(root + QStringLiteral("/sub/deeper"));
    for (const QString& p : {root + QStringLiteral("/a.htm"), root + QStringLiteral("/sub/deeper/b.htm"),
                             root + QStringLiteral("/ro.htm")}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
    }
    ::chmod(QFile::encodeName(root + QStringLiteral("/ro.htm")).constData(), 0444);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + QStringLiteral("/out-link")).constData()), 0);

    saver.setRootFolder(root);
    saver.ClearRootFolder();
    EXPECT_TRUE(QDir(root).exists());
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/survivor")));
}

TEST_F(FileSaverTest, LinkListsWriteThroughTheRegisteredSaver)
{
    UriList list;
    Uri mail;
    mail.Parse(QStringLiteral("mailto:x@example.org"));
    list.Add(mail, QStringLiteral("http://127.0.0.1/index.html"));
    const QString path = tmp.path() + QStringLiteral("/m/mails.txt");
    list.WriteToFile(path, true, Variant(true));
    EXPECT_EQ(fileBytes(path), utf16File(QStringLiteral("x@example.org, http://127.0.0.1/index.html\r\n")));
    list.WriteToFile(path, true, Variant(true));
    EXPECT_EQ(fileBytes(path), utf16File(QStringLiteral("x@example.org, http://127.0.0.1/index.html\r\n")));
}

TEST_F(FileSaverTest, TemporaryTextFolder)
{
    EXPECT_EQ(FileSaver::StringFileCreateFolder(), QDir::tempPath() + u'/');
    setOption(QStringLiteral("StringFileCreatePath"), QStringLiteral("   "));
    EXPECT_EQ(FileSaver::StringFileCreateFolder(), QDir::tempPath() + u'/');
    setOption(QStringLiteral("StringFileCreatePath"), QStringLiteral("\\srv\\tmp"));
    EXPECT_EQ(FileSaver::StringFileCreateFolder(), QStringLiteral("/srv/tmp/"));
}

}  // namespace

namespace {

// Every entry under folder, as paths relative to it, sorted.
QStringList entriesUnder(const QString& folder)
{
    QStringList out;
    QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        out << info.fileName();
        if (info.isDir() && !info.isSymLink())
            for (const QString& inner : entriesUnder(info.filePath()))
                out << info.fileName() + u'/' + inner;
    }
    return out;
}

}  // namespace

// A user who may write a folder above the root swaps a middle folder for a
// link to home, again and again, while the saver clears and saves: the
// clear must never empty home, the save never write there.
TEST_F(FileSaverTest, AMiddleFolderSwappedForALinkLeadsNowhere)
{
    const QString base = tmp.path() + QStringLiteral("/base");
    const QString decoys = tmp.path() + QStringLiteral("/homes");
    const QString home = decoys + QStringLiteral("/u");
    QDir().mkpath(home + QStringLiteral("/docs"));
    for (const QString& f : {home + QStringLiteral("/keep"), home + QStringLiteral("/docs/keep")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList homeBefore = entriesUnder(decoys);
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home));

    // base/mid is a folder, base/swap a link to the folder holding home;
    // the thread exchanges the two names, so base/mid/u is now the root's
    // own folder, now home.
    QDir().mkpath(base + QStringLiteral("/mid/u"));
    const QByteArray mid = QFile::encodeName(base + QStringLiteral("/mid"));
    const QByteArray swap = QFile::encodeName(base + QStringLiteral("/swap"));
    ASSERT_EQ(::symlink(QFile::encodeName(decoys).constData(), swap.constData()), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, mid.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
            ::usleep(50);
        }
    });

    FileSaver clearer;
    clearer.setRootFolder(base + QStringLiteral("/mid/u"));
    FileSaver writer;
    writer.setRootFolder(base);
    writer.setDocFolder(QStringLiteral("mid\\u\\saved"));
    writer.setFileName(QStringLiteral("f.htm"));
    auto stream = std::make_shared<ByteStream>();
    stream->write(QByteArray("page"));
    int cleared = 0, clearRefused = 0, saved = 0, saveRefused = 0, otherFailures = 0;
    QString firstOther;
    for (int i = 0; i < 20000; ++i) {
        try {
            clearer.ClearRootFolder();
            ++cleared;
        } catch (const Failure& f) {
            if (f.number() == FileSaver::kClearRefused)
                ++clearRefused;
            else if (++otherFailures == 1)
                firstOther = f.description().left(300);
        }
        try {
            writer.SaveStream(stream);
            ++saved;
        } catch (const Failure& f) {
            if (f.number() == FileSaver::kOutsideRoot)
                ++saveRefused;
            else if (++otherFailures == 1)
                firstOther = f.description().left(300);
        }
    }
    stop = true;
    swapper.join();
    qputenv("HOME", savedHome);

    const QString counts = QStringLiteral("swaps %1, cleared %2, clears refused %3, saved %4, saves refused %5, "
                                          "other failures %6 (%7)")
                               .arg(swaps.load()).arg(cleared).arg(clearRefused).arg(saved).arg(saveRefused)
                               .arg(otherFailures).arg(firstOther);
    EXPECT_EQ(entriesUnder(decoys), homeBefore) << counts.toStdString();
    EXPECT_GT(saved, 0) << counts.toStdString();
    EXPECT_GT(cleared, 0) << counts.toStdString();
    std::printf("%s\n", counts.toUtf8().constData());
}
