#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/paths/Paths.h"
#include "tests/support/TempDataRoot.h"

namespace {

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(Paths, OverridesAreReadOnEveryCallAndCreated)
{
    TempDataRoot root;
    QTemporaryDir tmp;
    EnvGuard g("GLENMARROW_HOME");
    const QString home = tmp.path() + "/not/yet/there";
    qputenv("GLENMARROW_HOME", home.toLocal8Bit());
    EXPECT_EQ(paths::dataRoot(), home);
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_EQ(paths::configDir(), root.configDir());
    EXPECT_TRUE(QFileInfo(paths::resourceRoot() + "/data").isDir() ||
                QFileInfo(paths::resourceRoot()).isDir());
}

TEST(Paths, DefaultsFollowXdgFolders)
{
    QTemporaryDir tmp;
    EnvGuard a("GLENMARROW_HOME"), b("GLENMARROW_CONFIG_DIR"), c("XDG_DATA_HOME"), d("XDG_CONFIG_HOME");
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
    const struct {
        const char* in;
        const char* normal;
    } normals[] = {{"/a/./b//c/", "/a/b/c"}, {"/a/../../b", "/b"}, {"/", "/"}, {"//", "/"}, {"/a/b/..", "/a"}};
    for (const auto& n : normals)
        EXPECT_EQ(paths::lexicalNormal(QString::fromUtf8(n.in)), QString::fromUtf8(n.normal)) << n.in;

    EXPECT_TRUE(paths::isUnder("/r/x", "/r"));
    EXPECT_TRUE(paths::isUnder("/r/", "/r"));
    EXPECT_FALSE(paths::isUnder("/rx", "/r"));
    EXPECT_FALSE(paths::isUnder("/r/../etc", "/r"));
    EXPECT_TRUE(paths::isUnder("/etc", "/"));

    EXPECT_EQ(paths::neutraliseComponent("."), "_");
    EXPECT_EQ(paths::neutraliseComponent(".."), "__");
    EXPECT_EQ(paths::neutraliseComponent("..."), "...");
    EXPECT_EQ(paths::neutraliseComponent(QString("a") + QChar(0) + "b"), "a_b");

    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units, four bytes
    EXPECT_EQ(paths::capUtf8Bytes(QString(10, 'a') + pair, 13), QString(10, 'a'));
    EXPECT_EQ(paths::capUtf8Bytes(QString(10, 'a') + pair, 14), QString(10, 'a') + pair);
    EXPECT_EQ(paths::capUtf8Bytes(QString(100, QChar(0x3042))).toUtf8().size(), 255);
}

TEST(Paths, RefuseToClear)
{
    TempDataRoot root;
    QTemporaryDir tmp;
    EnvGuard h("HOME");
    qputenv("HOME", (tmp.path() + "/home/u").toLocal8Bit());
    QDir().mkpath(tmp.path() + "/free");
    QFile::link(tmp.path() + "/free", tmp.path() + "/link");
    for (const QString& refused : {QString("rel"), QString("/"), QString("/srv"), tmp.path() + "/home",
                                   tmp.path() + "/home/u", root.dataRoot(), tmp.path() + "/link",
                                   tmp.path() + "/link/"})
        EXPECT_TRUE(paths::refuseToClear(refused).has_value()) << refused.toStdString();
    EXPECT_FALSE(paths::refuseToClear(tmp.path() + "/free").has_value());
}

}  // namespace

TEST(Paths, PrivateTempDirIsOwnedAndRemoved)
{
    TempDataRoot root;
    QString path;
    {
        const auto dir = paths::privateTempDir();
        path = dir->path();
        EXPECT_TRUE(path.startsWith(root.dataRoot() + QStringLiteral("/Temp/")));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
        EXPECT_NE(paths::privateTempDir()->path(), path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}
