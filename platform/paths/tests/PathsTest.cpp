/*
 * Runs the path helpers against real folders, links, mounts and file modes laid out in temporary
 * directories. Each test points the helpers at its own folders through environment variables or
 * explicit paths, then compares the results or looks at the disk. Environment changes are undone
 * by a scope guard, because variables belong to the whole process and would leak into the next
 * test. Several tests plant files where a wrong deletion would reach and look for them afterwards.
 * The mount test works in a forked child and reports back through its exit status.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDataRoot.h"

namespace {

// Saves one environment variable on construction and puts it back on scope exit, also when an
// ASSERT returns early from the test. Declare it before changing the variable, or the changed
// value is what gets restored.
class EnvGuard {
public:
    // Whether the variable was set is kept apart from its value, since qgetenv returns an empty
    // array both for an unset variable and for one set to nothing.
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard()
    {
        // A variable that was unset must be unset again: setting it to an empty value would leave
        // it present for code that asks whether it is set.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the guard; the callers here pass
    // string literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(Paths, OverridesAreReadOnEveryCallAndCreated)
{
    TempDataRoot root;
    QTemporaryDir tmp;
    // Declared after root, so it is destroyed first and restores the value found while root was
    // already in place.
    EnvGuard g("GLENMARROW_HOME");
    // No part of this chain exists yet, so dataRoot() has to create three nested folders, not just
    // the last one.
    const QString home = tmp.path() + "/not/yet/there";
    qputenv("GLENMARROW_HOME", home.toLocal8Bit());
    EXPECT_EQ(paths::dataRoot(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
    // Overriding the data root alone must leave the settings folder where root put it.
    EXPECT_EQ(paths::configDir(), root.configDir());
    EXPECT_TRUE(QFileInfo(paths::resourceRoot() + "/data").isDir() ||
                QFileInfo(paths::resourceRoot()).isDir());
}

TEST(Paths, DefaultsFollowXdgFolders)
{
    QTemporaryDir tmp;
    EnvGuard a("GLENMARROW_HOME"), b("GLENMARROW_CONFIG_DIR"), c("XDG_DATA_HOME"), d("XDG_CONFIG_HOME");
    // Both specific overrides win over the XDG variables, so they have to be absent for the
    // defaults to be reached.
    qunsetenv("GLENMARROW_HOME");
    qunsetenv("GLENMARROW_CONFIG_DIR");
    qputenv("XDG_DATA_HOME", tmp.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/cfg").toLocal8Bit());
    EXPECT_EQ(paths::dataRoot(), tmp.path() + "/glenmarrow");
    EXPECT_EQ(paths::configDir(), tmp.path() + "/cfg/Quillmoor");
    EXPECT_TRUE(QFileInfo(tmp.path() + "/cfg/Quillmoor").isDir());
}

TEST(Paths, LexicalSafety)
{
    // In "/a/../../b" the first ".." removes a, the second finds nothing above the root and is
    // dropped, and b is then added, giving "/b".
    const struct {
        const char* in;
        const char* normal;
    } normals[] = {{"/a/./b//c/", "/a/b/c"}, {"/a/../../b", "/b"}, {"/", "/"}, {"//", "/"}, {"/a/b/..", "/a"}};
    for (const auto& n : normals)
        EXPECT_EQ(paths::lexicalNormal(QString::fromUtf8(n.in)), QString::fromUtf8(n.normal)) << n.in;

    EXPECT_TRUE(paths::isUnder("/r/x", "/r"));
    EXPECT_TRUE(paths::isUnder("/r/", "/r"));
    // Shares the text "/r" but not the component, so a bare prefix comparison would wrongly accept
    // it.
    EXPECT_FALSE(paths::isUnder("/rx", "/r"));
    // Begins with "/r/" as spelled but normalises to "/etc", so normalising has to come before
    // comparing.
    EXPECT_FALSE(paths::isUnder("/r/../etc", "/r"));
    // The root "/" already ends in a slash; a check for root plus another slash would look for
    // "//" and miss every path.
    EXPECT_TRUE(paths::isUnder("/etc", "/"));

    EXPECT_EQ(paths::neutraliseComponent("."), "_");
    EXPECT_EQ(paths::neutraliseComponent(".."), "__");
    EXPECT_EQ(paths::neutraliseComponent("..."), "...");
    // Joined from pieces because a C string literal would end at the null character and lose the
    // b.
    EXPECT_EQ(paths::neutraliseComponent(QString("a") + QChar(0) + "b"), "a_b");

    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units, four bytes
    // The text takes 10 + 4 = 14 bytes. A cap of 13 leaves three bytes for the pair, which is
    // dropped whole rather than cut into a lone surrogate; a cap of 14 keeps it.
    EXPECT_EQ(paths::capUtf8Bytes(QString(10, 'a') + pair, 13), QString(10, 'a'));
    EXPECT_EQ(paths::capUtf8Bytes(QString(10, 'a') + pair, 14), QString(10, 'a') + pair);
    // Each of these characters takes three bytes, so the default cap of 255 keeps exactly 85 of
    // the 100.
    EXPECT_EQ(paths::capUtf8Bytes(QString(100, QChar(0x3042))).toUtf8().size(), 255);
}

TEST(Paths, RefuseToClear)
{
    TempDataRoot root;
    QTemporaryDir tmp;
    EnvGuard h("HOME");
    // This home folder is not created here, so it and its parent must be recognised by path, there
    // being no inode to compare.
    qputenv("HOME", (tmp.path() + "/home/u").toLocal8Bit());
    QDir().mkpath(tmp.path() + "/free");
    // QFile::link takes the target first and the name of the new link second.
    QFile::link(tmp.path() + "/free", tmp.path() + "/link");
    QDir().mkpath(tmp.path() + "/free/sub");
    QFile::link("/proc/self/cwd", tmp.path() + "/to-proc");
    QFile::link(root.dataRoot(), tmp.path() + "/to-data");
    // "/srv" falls to the rule on too few components, and the data root followed by ".." is
    // refused because that parent holds the data root. The to-proc entries reach a pseudo file
    // system through a link whose own spelling does not show it.
    for (const QString& refused :
         {QString("rel"), QString("/"), QString("/srv"), tmp.path() + "/home", tmp.path() + "/home/u", root.dataRoot(),
          root.dataRoot() + "/..", root.configDir(), tmp.path() + "/link", tmp.path() + "/link/",
          // A link spelled in other ways is still a link.
          tmp.path() + "/link/.", tmp.path() + "/link/./", tmp.path() + "/link/sub/..", tmp.path() + "/link/no/..",
          tmp.path() + "/link/sub/../.", tmp.path() + "/free/../link/.", tmp.path() + "/to-data/.",
          // Views of other processes' folders lead anywhere.
          QString("/proc/self/cwd/."), QString("/proc/self/root/."), QString("/proc/1/root/./"),
          QString("/proc/self/cwd/sub"), QString("/sys/kernel/.."), QString("/dev/shm"),
          tmp.path() + "/to-proc/.", tmp.path() + "/to-proc/x"})
        EXPECT_TRUE(paths::refuseToClear(refused).has_value()) << refused.toStdString();
    // The temporary folder may itself be reached through a link, so the expected results start
    // from its resolved path.
    const QString real = paths::realPath(tmp.path());
    const struct {
        QString root;
        QString resolved;
    } allowed[] = {
        {tmp.path() + "/free", real + "/free"},
        {tmp.path() + "/free/.", real + "/free"},
        {tmp.path() + "/free/sub/..", real + "/free"},
        {tmp.path() + "/link/sub", real + "/free/sub"},  // a link on the way, not at the end
        {tmp.path() + "/not/yet", real + "/not/yet"},
    };
    for (const auto& a : allowed) {
        QString why;
        // The call that fills why is evaluated before the argument of value_or, so a refusal shows
        // its reason in the failed comparison.
        EXPECT_EQ(paths::resolveForClearing(a.root, &why).value_or("refused: " + why), a.resolved)
            << a.root.toStdString();
    }
}

// Creates an empty file, or truncates an existing one. A failed ASSERT returns from this helper
// alone; the calling test records the failure but carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(Paths, AClearIsRefusedByTheFolderTheRootNames)
{
    TempDataRoot root;
    QTemporaryDir tmp;
    EnvGuard h("HOME");
    const QString home = tmp.path() + "/home/u";
    QDir().mkpath(home + "/sub");
    touch(home + "/keep");
    qputenv("HOME", QFile::encodeName(home));
    QDir().mkpath(tmp.path() + "/free/sub");
    QFile::link(tmp.path() + "/home", tmp.path() + "/to-homes");
    QFile::link(home, tmp.path() + "/free/to-home");
    const QString data = root.dataRoot();
    // Made up front so that these program folders exist and can be matched by device and inode,
    // not just by name.
    for (const char* sub : {"databases", "Templates", "Temp", "Download"})
        QDir().mkpath(data + "/" + sub);
    touch(data + "/databases/TallowindDB.sqlite");

    // "none/../to-homes/u" reads as the home folder once normalised as text, yet none is missing.
    // "none/../free" is refused too, although free by itself may be cleared: the climb out of a
    // missing folder is enough.
    const QString refused[] = {
        // A ".." after a missing folder climbs back to where the text says,
        // not where the folders lead.
        tmp.path() + "/none/../to-homes/u",
        tmp.path() + "/free/none/../../to-homes/u",
        tmp.path() + "/none/../free",
        // Links on the way to home or to the program's folders.
        tmp.path() + "/to-homes/u/.",
        tmp.path() + "/to-homes/u/sub/..",
        tmp.path() + "/free/to-home/sub/..",
        // The program's folders and their parents.
        data + "/databases",
        data + "/databases/",
        data + "/Templates",
        data + "/Temp",
        data + "/Download",
        data + "/databases/..",
        root.configDir(),
        paths::resourceRoot(),
        paths::resourceRoot() + "/..",
    };
    for (const QString& r : refused) {
        SCOPED_TRACE(r.toStdString());
        const auto why = paths::refuseToClear(r);
        EXPECT_TRUE(why.has_value());
        // The clear itself is asked only of what is refused: a wrong answer
        // must not empty the source tree the resources live in.
        if (why) {
            // The clear must give the same reason as the query, so that what a user was told and
            // what happens agree.
            EXPECT_EQ(paths::clearFolder(r, "test"), why);
        }
    }
    EXPECT_TRUE(QFile::exists(home + "/keep"));
    EXPECT_TRUE(QFile::exists(data + "/databases/TallowindDB.sqlite"));
    // The exact texts show that each path is refused by the intended rule and not by another that
    // happens to match. Rewording a reason means changing it here too.
    EXPECT_EQ(paths::refuseToClear(tmp.path() + "/none/../to-homes/u").value_or(""),
              "a path that climbs back out of a missing folder");
    EXPECT_EQ(paths::refuseToClear(tmp.path() + "/to-homes/u/.").value_or(""),
              "the home folder or a folder that holds it");
    EXPECT_EQ(paths::refuseToClear(data + "/Templates").value_or(""),
              "one of the program's own folders or a folder that holds one");

    // A folder under them, or beside them, is the user's to clear.
    QDir().mkpath(data + "/Download/job");
    touch(data + "/Download/job/page.htm");
    QDir().mkpath(home + "/out/x");
    touch(home + "/out/x/f");
    // The second path passes through a link to reach out inside home. The third resolves to free,
    // which still holds the link to-home: clearing must remove that link without entering it,
    // which the check on keep below confirms. The last does not exist and counts as done.
    for (const QString& allowed : {data + "/Download/job", tmp.path() + "/to-homes/u/out", tmp.path() + "/free/sub/..",
                                   tmp.path() + "/missing/yet"}) {
        SCOPED_TRACE(allowed.toStdString());
        EXPECT_EQ(paths::clearFolder(allowed, "test"), std::nullopt);
    }
    EXPECT_TRUE(QDir(data + "/Download/job").isEmpty());
    EXPECT_TRUE(QDir(home + "/out").isEmpty());
    EXPECT_TRUE(QFile::exists(home + "/keep"));

    // Removing the folder itself, as the form tester's last result goes.
    QDir().mkpath(tmp.path() + "/last/a");
    touch(tmp.path() + "/last/a/r.htm");
    // With the third argument true the emptied folder goes as well; the calls above left theirs in
    // place.
    EXPECT_EQ(paths::clearFolder(tmp.path() + "/last", "test", true), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/last"));
}

// Mounts exist only in a mount namespace of a child of the test, which
// needs the right to make one: skipped where the system does not give it.
TEST(Paths, ABindMountOfHomeAndEveryMountRootAreRefused)
{
    QTemporaryDir tmp;
    EnvGuard h("HOME");
    const QString home = tmp.path() + "/home/u";
    QDir().mkpath(home);
    touch(home + "/keep");
    qputenv("HOME", QFile::encodeName(home));
    for (const char* folder : {"/bind-home", "/other", "/bind-other", "/plain"})
        QDir().mkpath(tmp.path() + folder);
    touch(tmp.path() + "/other/keep");
    // The encoded names are held in variables because mount receives raw pointers into them.
    const QByteArray homeBytes = QFile::encodeName(home);
    const QByteArray bindHome = QFile::encodeName(tmp.path() + "/bind-home");
    const QByteArray other = QFile::encodeName(tmp.path() + "/other");
    const QByteArray bindOther = QFile::encodeName(tmp.path() + "/bind-other");
    // Only the child enters the new mount namespace, so the test process keeps its own view and
    // the mounts vanish when the child exits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the whole tree private comes before the bind mounts; otherwise a shared mount
        // could pass them on to the system's namespace. Any failure up to here exits with 77,
        // which the parent turns into a skip.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount(homeBytes.constData(), bindHome.constData(), nullptr, MS_BIND, nullptr) != 0
            || mount(other.constData(), bindOther.constData(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        // Home bound inside a folder that is cleared: the walk does not
        // enter a mount, though it is on the same file system.
        QDir().mkpath(tmp.path() + "/plain/inner");
        const QByteArray inner = QFile::encodeName(tmp.path() + "/plain/inner");
        if (mount(homeBytes.constData(), inner.constData(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        // One bit per wrong outcome, so a single exit status can report several. All five add up
        // to 31, which cannot be mistaken for 77.
        int wrong = 0;
        try {
            // Returning a reason is wrong here, since plain is an ordinary folder; an exception is
            // accepted, because the mounted inner folder cannot be removed.
            if (paths::clearFolder(tmp.path() + "/plain", "test"))
                wrong |= 8;
        } catch (...) {
            // the mount point itself cannot be removed: the walk says so
        }
        if (!QFile::exists(home + "/keep"))
            wrong |= 16;
        if (!paths::clearFolder(QString::fromLocal8Bit(bindHome), "test"))
            wrong |= 1;
        // This mount has nothing to do with home, so it tests the mount root rule by itself;
        // bind-home above could also be refused for being home.
        if (!paths::clearFolder(QString::fromLocal8Bit(bindOther), "test"))
            wrong |= 2;
        if (paths::refuseToClear(tmp.path() + "/plain"))
            wrong |= 4;
        // _exit skips destructors, so the child's copy of tmp does not delete the folder the
        // parent is still using.
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: bind mount of home emptied, 2: mount root emptied, 4: plain refused, "
                                         "8: folder holding a mount refused, 16: home emptied through a mount";
    // A bind mount shows the same files, so a deletion made through it in the child would be
    // visible here as well.
    EXPECT_TRUE(QFile::exists(home + "/keep"));
    EXPECT_TRUE(QFile::exists(tmp.path() + "/other/keep"));
}

TEST(Paths, SavingFoldersStayUnderTheRoot)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/root";
    const QString outside = tmp.path() + "/outside";
    QDir().mkpath(root + "/real");
    QDir().mkpath(outside);
    QFile::link(outside, root + "/out-abs");
    // A relative link is resolved from the folder holding it: from root/real, "../.." climbs to
    // the temporary folder, where outside lies.
    QFile::link("../../outside", root + "/real/out-rel");
    QFile::link(root + "/real", root + "/in-abs");
    QFile::link("real", root + "/in-rel");
    const QString real = paths::realPath(root);
    const struct {
        QStringList below;
        bool outside;
        QString reached;
    } cases[] = {
        {{"a", "b"}, false, real + "/a/b"},
        {{"in-abs", "c"}, false, real + "/real/c"},
        {{"in-rel"}, false, real + "/real"},
        {{"out-abs"}, true, {}},
        {{"out-abs", "made", "below"}, true, {}},
        {{"real", "out-rel", "made"}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below.join('/').toStdString());
        // The root is spelled through a folder that is missing at first and back out again. Saving
        // accepts this, whereas clearing refuses such a path.
        paths::SaveFolder f = paths::openSaveFolder(tmp.path() + "/root/made/..", c.below);
        EXPECT_EQ(f.outside, c.outside);
        if (!c.outside) {
            ASSERT_GE(f.fd, 0) << f.error;
            EXPECT_EQ(f.real, c.reached);
        }
        // Closed whatever the outcome, as the descriptor belongs to the caller.
        if (f.fd >= 0)
            ::close(f.fd);
    }
    // Two of the cases ask for folders beyond a link that leads out, so an empty folder here shows
    // that nothing was created before the refusal.
    EXPECT_TRUE(QDir(outside).isEmpty());
    // The root itself is made when missing, links on its way followed.
    paths::SaveFolder made = paths::openSaveFolder(root + "/in-rel/fresh/root", {"x"});
    ASSERT_GE(made.fd, 0);
    ::close(made.fd);
    // Looked up through real instead of in-rel, which shows that the link was followed and not
    // replaced by a new folder.
    EXPECT_TRUE(QFileInfo(root + "/real/fresh/root/x").isDir());
}

TEST(Paths, EmptyingAFolderNeverFollowsALink)
{
    QTemporaryDir tmp;
    const QString target = tmp.path() + "/target";
    const QString outside = tmp.path() + "/outside";
    QDir().mkpath(target + "/a/b");
    QDir().mkpath(outside + "/inner");
    for (const QString& file : {target + "/a/b/f", target + "/top", outside + "/keep", outside + "/inner/keep"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The three kinds that could mislead a walk: a link to a folder, one to a file and one whose
    // target does not exist.
    QFile::link(outside, target + "/dir-link");
    QFile::link(outside + "/keep", target + "/a/file-link");
    QFile::link(tmp.path() + "/nowhere", target + "/dangling");
    paths::emptyFolder(target);
    EXPECT_TRUE(QDir(target).exists());
    // QDir leaves out dangling links unless System is given, so without that flag a leftover one
    // would go unnoticed.
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(outside + "/keep"));
    EXPECT_TRUE(QFile::exists(outside + "/inner/keep"));

    // The folder itself given as a link is not entered.
    QFile::link(outside, tmp.path() + "/root-link");
    EXPECT_THROW(paths::emptyFolder(tmp.path() + "/root-link"), Failure);
    EXPECT_TRUE(QFile::exists(outside + "/keep"));
}

TEST(Paths, EmptyingStopsAtItsDepthLimit)
{
    QTemporaryDir tmp;
    auto nest = [&](const QString& top, int levels) {
        QString path = top;
        for (int i = 0; i < levels; ++i)
            path += "/d";
        QDir().mkpath(path);
    };
    // Exactly 256 folders below the top is the deepest tree that must still be emptied; 300 is
    // clearly past the limit.
    nest(tmp.path() + "/ok", 256);
    paths::emptyFolder(tmp.path() + "/ok");
    EXPECT_TRUE(QDir(tmp.path() + "/ok").isEmpty());
    nest(tmp.path() + "/deep", 300);
    EXPECT_THROW(paths::emptyFolder(tmp.path() + "/deep"), Failure);
}

TEST(Paths, TheProgramsFoldersAndSecretFilesAreForTheOwnerAlone)
{
    QTemporaryDir tmp;
    EnvGuard a("GLENMARROW_HOME"), b("GLENMARROW_CONFIG_DIR");
    // Fixes the mask so the starting modes are known: a file created with 0666 becomes 0644, as
    // checked before narrowing. The mask is shared by the whole process, hence the saved value.
    const mode_t oldMask = ::umask(022);
    qputenv("GLENMARROW_HOME", (tmp.path() + "/data").toLocal8Bit());
    qputenv("GLENMARROW_CONFIG_DIR", (tmp.path() + "/config").toLocal8Bit());
    // Uses lstat so that a link would report its own mode and not its target's. A path that cannot
    // be examined gives -1, which matches none of the expected modes.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(paths::dataRoot()), 0700);
    EXPECT_EQ(mode(paths::configDir()), 0700);

    // What an earlier start left open is narrowed.
    ::chmod(QFile::encodeName(tmp.path() + "/data").constData(), 0755);
    QDir().mkpath(tmp.path() + "/data/databases");
    // Placed directly in the data root, where narrowing looks. If it were followed by a process
    // with enough rights, the system file would lose its read access for others.
    QFile::link("/etc/hostname", tmp.path() + "/data/link");
    for (const QString& file : {tmp.path() + "/data/TraceFile.txt", tmp.path() + "/data/databases/TallowindDB.sqlite",
                                tmp.path() + "/config/Tallowind.ini"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(mode(file), 0644);
    }
    paths::narrowOwnFiles();
    EXPECT_EQ(mode(tmp.path() + "/data"), 0700);
    EXPECT_EQ(mode(tmp.path() + "/data/databases"), 0700);
    EXPECT_EQ(mode(tmp.path() + "/data/TraceFile.txt"), 0600);
    EXPECT_EQ(mode(tmp.path() + "/data/databases/TallowindDB.sqlite"), 0600);
    EXPECT_EQ(mode(tmp.path() + "/config/Tallowind.ini"), 0600);
    EXPECT_EQ(mode("/etc/hostname") & 0044, 0044);  // a link's target is not ours to change
    ::umask(oldMask);
}

}  // namespace

TEST(Paths, PrivateTempDirIsOwnedAndRemoved)
{
    TempDataRoot root;
    // Declared outside the inner block because the path is needed after the folder's owner is
    // gone.
    QString path;
    {
        const auto dir = paths::privateTempDir();
        path = dir->path();
        EXPECT_TRUE(path.startsWith(root.dataRoot() + QStringLiteral("/Temp/")));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
        // The second folder is requested while the first still exists, so the names must differ;
        // its temporary owner removes it at the end of this statement.
        EXPECT_NE(paths::privateTempDir()->path(), path);
    }
    // Leaving the block destroyed dir, and the folder on disk must have gone with it.
    EXPECT_FALSE(QFileInfo::exists(path));
}
