#include <gtest/gtest.h>

#include <QDir>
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
