/*
 * Pins down how IniRegistry keeps keys and typed values in a file, seen only through its public
 * calls. The fixture gives each test a fresh data root and a registry object on top of it, so
 * nothing written by one test is meant to reach the next. The tests write through that object and
 * read back through it or through a second one. Two need other conditions: an out-of-range root,
 * and a file path that cannot be created.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/registry/IniRegistry.h"
#include "platform/runtime/Failure.h"
#include "tests/support/TempDataRoot.h"

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Quillmoor\\Tallowind");
constexpr RegistryRoot HKLM = RegistryRoot::LocalMachine;

// The order of the members matters: root is constructed before reg, so the temporary directory is
// in place when reg works out its path, and it is destroyed after reg.
class IniRegistryTest : public ::testing::Test {
protected:
    TempDataRoot root;
    IniRegistry reg;
};

TEST_F(IniRegistryTest, LivesInConfigDirectory)
{
    EXPECT_EQ(reg.filePath(), root.configDir() + QStringLiteral("/Tallowind.ini"));
    reg.createKey(HKLM, kKey);
    EXPECT_TRUE(QFile::exists(reg.filePath()));
}

TEST_F(IniRegistryTest, ValuesKeepTheirTypeAcrossObjects)
{
    struct Case {
        QString name;
        RegistryValue value;
    };
    // Each case guards a different way to lose data in a text file: quotes and semicolons, a text
    // of digits that must not come back as a number, a negative number, separators inside a name,
    // the unnamed value, and a character that needs a surrogate pair.
    const std::vector<Case> cases = {
        {QStringLiteral("CnStr"), RegistryValue::sz(QStringLiteral("Provider=SQLOLEDB;Data Source=\"a;b\""))},
        {QStringLiteral("Number"), RegistryValue::sz(QStringLiteral("30"))},
        {QStringLiteral("IsFirstRun"), RegistryValue::dword(1)},
        {QStringLiteral("Negative"), RegistryValue::dword(-2146197463)},
        {QStringLiteral("a/b%2F"), RegistryValue::sz(QStringLiteral("slash and percent in the name"))},
        {QString(), RegistryValue::sz(QStringLiteral("the default value"))},
        {QStringLiteral("Unicode"), RegistryValue::sz(QStringLiteral("\u00e9\u4e2d\U0001F600 = ; , \"'"))},
        {QStringLiteral("Empty"), RegistryValue::sz(QString())},
    };
    reg.createKey(HKLM, kKey);
    for (const Case& c : cases)
        reg.setValue(HKLM, kKey, c.name, c.value);
    // This object is created after the writes while reg is still alive, so the values must already
    // be visible outside reg and not wait for its destructor.
    const IniRegistry other;
    for (const Case& c : cases) {
        const auto read = other.value(HKLM, kKey, c.name);
        // ASSERT stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(read.has_value()) << c.name.toStdString();
        EXPECT_EQ(*read, c.value) << c.name.toStdString();
    }
}

TEST_F(IniRegistryTest, MissingValuesAndKeysReadAsNothing)
{
    reg.createKey(HKLM, kKey);
    EXPECT_FALSE(reg.value(HKLM, kKey, QStringLiteral("Nope")).has_value());
    EXPECT_FALSE(reg.value(HKLM, QStringLiteral("SOFTWARE\\Nope"), QStringLiteral("CnStr")).has_value());
    EXPECT_FALSE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE\\Nope")));
}

TEST_F(IniRegistryTest, CreatedKeysExistWithTheirParentsAndExactSpelling)
{
    reg.createKey(HKLM, kKey);
    EXPECT_TRUE(reg.keyExists(HKLM, kKey));
    EXPECT_TRUE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE\\Quillmoor")));
    EXPECT_TRUE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE")));
    // Lookup is case-sensitive: the same path in lower case is a different key.
    EXPECT_FALSE(reg.keyExists(HKLM, QStringLiteral("software\\quillmoor\\tallowind")));
    EXPECT_FALSE(reg.keyExists(RegistryRoot::CurrentUser, kKey));
}

TEST_F(IniRegistryTest, KeyOutlivesItsLastValue)
{
    // No createKey comes first: setValue has to create the key itself.
    reg.setValue(HKLM, QStringLiteral("SOFTWARE\\Only"), QStringLiteral("v"), RegistryValue::dword(4));
    EXPECT_TRUE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE\\Only")));
    reg.deleteValue(HKLM, QStringLiteral("SOFTWARE\\Only"), QStringLiteral("v"));
    EXPECT_FALSE(reg.value(HKLM, QStringLiteral("SOFTWARE\\Only"), QStringLiteral("v")).has_value());
    EXPECT_TRUE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE\\Only")));
}

TEST_F(IniRegistryTest, DeleteKeyRemovesValuesButNotAKeyWithSubkeys)
{
    reg.createKey(HKLM, kKey);
    reg.setValue(HKLM, kKey, QStringLiteral("CnStr"), RegistryValue::sz(QStringLiteral("x")));
    // The refusal is silent. An exception here would fail the test, so callers learn the outcome
    // only from keyExists.
    reg.deleteKey(HKLM, QStringLiteral("SOFTWARE\\Quillmoor"));
    EXPECT_TRUE(reg.keyExists(HKLM, QStringLiteral("SOFTWARE\\Quillmoor")));

    reg.deleteKey(HKLM, kKey);
    EXPECT_FALSE(reg.keyExists(HKLM, kKey));
    EXPECT_FALSE(reg.value(HKLM, kKey, QStringLiteral("CnStr")).has_value());
    reg.deleteKey(HKLM, kKey);  // already gone: nothing happens
}

TEST_F(IniRegistryTest, UnknownRootHoldsNothing)
{
    // The enum is cast from a plain number to get a root outside the known ones. Writes to it must
    // be dropped without throwing.
    const auto bogus = static_cast<RegistryRoot>(7);
    reg.createKey(bogus, kKey);
    reg.setValue(bogus, kKey, QStringLiteral("v"), RegistryValue::dword(1));
    EXPECT_FALSE(reg.keyExists(bogus, kKey));
    EXPECT_FALSE(reg.value(bogus, kKey, QStringLiteral("v")).has_value());
}

TEST_F(IniRegistryTest, WriteThatCannotReachTheFileThrows)
{
    // A folder below a regular file cannot be created, even by root.
    const QString blocker = root.dataRoot() + QStringLiteral("/plain-file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Construction stands outside the try block, so a bad path must go unnoticed until the first
    // write.
    IniRegistry broken(blocker + QStringLiteral("/config/Tallowind.ini"));

    try {
        broken.setValue(HKLM, kKey, QStringLiteral("CnStr"), RegistryValue::sz(QStringLiteral("x")));
        FAIL() << "no failure";
    } catch (const Failure& e) {
        // The unsigned literal wraps to a negative qint32: 2148769833 - 4294967296 = -2146197463,
        // the same number the Negative case above stores.
        EXPECT_EQ(e.number(), qint32(0x8013A029u));
        EXPECT_EQ(e.source(), QStringLiteral("C_Registry"));
        EXPECT_EQ(e.description(), QStringLiteral("Could not write the value CnStr of the registry key "
                                                  "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmoor\\Tallowind to ")
                                       + blocker + QStringLiteral("/config/Tallowind.ini."));
    }
    EXPECT_THROW(broken.createKey(HKLM, kKey), Failure);
}

}  // namespace
