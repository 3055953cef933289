/*
 * Exercises C_Registry on a temporary data root, both through the calls that take a root and key
 * name and through those that work on an open key handle. The fixture creates one key before each
 * test, which lets the tests tell a missing value (Empty) from a missing key (a raised failure).
 * raisedFailure() catches what a call raises, so that its number and parts of its description can
 * be checked.
 */
#include <gtest/gtest.h>

#include "platform/registry/IniRegistry.h"
#include "shared/rulesdb/C_Registry.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/TempDataRoot.h"

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\Quillmoor\\Tallowind");

class RegistryAccess : public ::testing::Test {
protected:
    void SetUp() override { reg.CreateNewKey(C_Registry::HKEY_LOCAL_MACHINE, kKey); }

    // Declared before reg, so the temporary root exists when reg is built and is destroyed after
    // it.
    TempDataRoot root;
    C_Registry reg;
};

}  // namespace

TEST_F(RegistryAccess, MissingValueUnderExistingKeyIsEmpty)
{
    EXPECT_TRUE(reg.QueryValue(C_Registry::HKEY_LOCAL_MACHINE, kKey, QStringLiteral("Nothing")).isEmpty());
}

TEST_F(RegistryAccess, MissingKeyRaisesTheKeyAccessErrorForEveryRoot)
{
    // Compared in full, so a change to the message must be made here as well. The root name in it
    // is fixed: the loop below expects the same text for HKEY_CURRENT_USER.
    const QString expected = QStringLiteral(
        "Error accessing the registry key HKEY_LCCAL_MACHINE\\SOFTWARE\\Nope.  The problem is probably because your "
        "the user account that you are logged in as does not have sufficient permissions to the key.  Use regedit "
        "or regedt32 to give your account permissions to the aforementioned key.  You will most certainly not be "
        "able to set permissions with your current account.  You should log in with the Administrator account or "
        "the account that you originally installed the program with.  In to set permissions in regedit, navigate "
        "to the aforementioned key, right click on it, and select permissions.  Give the your user account, or "
        "Everyone if you prefer, full control.  Then, run the program again.");
    const Failure direct = C_Registry::keyAccessError(QStringLiteral("SOFTWARE\\Nope"));
    EXPECT_EQ(direct.number(), -2146197463);
    EXPECT_EQ(direct.source(), QStringLiteral("C_Registry"));
    EXPECT_EQ(direct.description(), expected);

    const QString nope = QStringLiteral("SOFTWARE\\Nope");
    for (qint32 root : {C_Registry::HKEY_LOCAL_MACHINE, C_Registry::HKEY_CURRENT_USER}) {
        // A failure raised by a public call keeps its number, but its description also carries the
        // source and the call with its arguments, so the original message is looked for inside it
        // rather than compared whole.
        const Failure queried =
            rulesdb_test::raisedFailure([&] { reg.QueryValue(root, nope, QStringLiteral("CnStr")); });
        EXPECT_EQ(queried.number(), -2146197463);
        EXPECT_TRUE(queried.description().contains(QStringLiteral("Source: C_Registry")));
        EXPECT_TRUE(queried.description().contains(expected));
        EXPECT_TRUE(queried.description().contains(QStringLiteral("C_Registry.QueryValue(lPredefinedKey=")));

        // Writing and deleting under a missing key fail with the same number as reading.
        EXPECT_EQ(rulesdb_test::raisedFailure([&] {
                      reg.SetKeyValue(root, nope, QStringLiteral("v"), Variant(QStringLiteral("x")), C_Registry::REG_SZ);
                  }).number(),
                  -2146197463);
        EXPECT_EQ(rulesdb_test::raisedFailure([&] { reg.DeleteValue(root, nope, QStringLiteral("v")); }).number(),
                  -2146197463);
    }
    // The failed SetKeyValue() must not have created the key on its way.
    EXPECT_FALSE(IniRegistry().keyExists(RegistryRoot::LocalMachine, nope));
}

TEST_F(RegistryAccess, TextAndDwordRoundTripAndOtherTypesWriteNothing)
{
    const qint32 hklm = C_Registry::HKEY_LOCAL_MACHINE;
    // The semicolon and equals sign have a meaning in INI files, so this text comes back whole
    // only if they are stored as data.
    reg.SetKeyValue(hklm, kKey, QStringLiteral("Text"), Variant(QStringLiteral("a;b=c")), C_Registry::REG_SZ);
    // Passed as text but read back as Int32: the type argument decides what is stored, not the
    // kind of Variant.
    reg.SetKeyValue(hklm, kKey, QStringLiteral("IsFirstRun"), Variant(QStringLiteral("1")), C_Registry::REG_DWORD);
    reg.SetKeyValue(hklm, kKey, QStringLiteral("Binary"), Variant(QStringLiteral("x")), C_Registry::REG_BINARY);

    const Variant text = reg.QueryValue(hklm, kKey, QStringLiteral("Text"));
    EXPECT_EQ(text.type(), Variant::Type::String);
    EXPECT_EQ(text.toString(), QStringLiteral("a;b=c"));
    const Variant dword = reg.QueryValue(hklm, kKey, QStringLiteral("IsFirstRun"));
    EXPECT_EQ(dword.type(), Variant::Type::Int32);
    EXPECT_EQ(dword.toInt32(), 1);
    // Writing REG_BINARY raised nothing and stored nothing, so the name reads like one never
    // written.
    EXPECT_TRUE(reg.QueryValue(hklm, kKey, QStringLiteral("Binary")).isEmpty());

    reg.DeleteValue(hklm, kKey, QStringLiteral("Text"));
    // Empty also shows that the key outlived its value, since a missing key would raise here.
    EXPECT_TRUE(reg.QueryValue(hklm, kKey, QStringLiteral("Text")).isEmpty());
}

// These calls report through their result instead of raising. For QueryValueEx() and SetValueEx()
// 0 means success, while for OpenKey() 0 means that no key was opened.
TEST_F(RegistryAccess, QueryValueExOnAMissingValueLeavesTheValue)
{
    const qint32 key = C_Registry::OpenKey(C_Registry::HKEY_LOCAL_MACHINE, kKey);
    ASSERT_NE(key, 0);
    // Filled beforehand, so that a failed query that touched the output would show.
    Variant value(QStringLiteral("unchanged"));
    EXPECT_NE(reg.QueryValueEx(key, QStringLiteral("Missing"), value), 0);
    EXPECT_EQ(value.toString(), QStringLiteral("unchanged"));
    EXPECT_EQ(reg.SetValueEx(key, QStringLiteral("Set"), C_Registry::REG_SZ, Variant(QStringLiteral("v"))), 0);
    EXPECT_EQ(reg.QueryValueEx(key, QStringLiteral("Set"), value), 0);
    EXPECT_EQ(value.toString(), QStringLiteral("v"));
    C_Registry::CloseKey(key);
    // The value exists by now, so this failure comes from the closed handle alone.
    EXPECT_NE(reg.QueryValueEx(key, QStringLiteral("Set"), value), 0);
    EXPECT_EQ(C_Registry::OpenKey(C_Registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Nope")), 0);
}

TEST_F(RegistryAccess, AWriteTheFileRefusesRaises)
{
    // Kept outside the block, so the checks run after blocked has been destroyed.
    Failure failure;
    {
        const rulesdb_test::UnwritableConfigDir blocked(root.dataRoot());
        // Were the directory still writable, the call below could succeed and the test would say
        // nothing about refused writes, so it stops here.
        ASSERT_TRUE(blocked.ready());
        failure = rulesdb_test::raisedFailure(
            [&] { reg.CreateNewKey(C_Registry::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\New")); });
    }

    // As a signed 32-bit number 0x8013A029 is -2146197463, the same number a missing key gives, so
    // only the description tells the two failures apart.
    EXPECT_EQ(failure.number(), qint32(0x8013A029u));
    EXPECT_TRUE(failure.description().contains(QStringLiteral("Could not write the value")));
    EXPECT_TRUE(failure.description().contains(QStringLiteral("C_Registry.CreateNewKey(lPredefinedKey=")));
}
