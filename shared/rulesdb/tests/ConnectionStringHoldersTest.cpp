/*
 * Checks the two ways of holding the rules database connection string: the modConnectionString
 * functions, which share one cache for the whole process, and CConnectionString objects, which
 * cache a copy of their own. Both read and write the same registry value, and SetCnStr stores it
 * enciphered. A test normally creates the key, puts text into the registry behind the holders'
 * backs or through SetCnStr, and then compares what either holder returns. The module cache
 * outlives a single test, so it has to be reset between them.
 */
#include <gtest/gtest.h>

#include "platform/crypto/TextCipher.h"
#include "platform/registry/IniRegistry.h"
#include "shared/rulesdb/CConnectionString.h"
#include "shared/rulesdb/C_Registry.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "shared/rulesdb/modConnectionString.h"
#include "tests/support/TempDataRoot.h"

namespace {

const QString kPlain = QStringLiteral(
    "Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
    "Initial Catalog=TallowindDB;Data Source=(local)\\TallowindStd");

class ConnectionStringHolders : public ::testing::Test {
protected:
    // Resetting on both sides keeps a string cached by an earlier test out of this one, and this
    // test's string out of whatever runs next in the process.
    void SetUp() override { modConnectionString::resetCacheForTests(); }
    void TearDown() override { modConnectionString::resetCacheForTests(); }

    void createKey() { reg.createKey(RegistryRoot::LocalMachine, modConnectionString::productKey()); }
    void store(const QString& text)
    {
        reg.setValue(RegistryRoot::LocalMachine, modConnectionString::productKey(),
                     modConnectionString::cnStrValueName(), RegistryValue::sz(text));
    }
    QString stored() const
    {
        // A missing value comes back as a null QString, so a caller of stored() cannot tell it
        // from an empty one.
        const auto v = reg.value(RegistryRoot::LocalMachine, modConnectionString::productKey(),
                                 modConnectionString::cnStrValueName());
        return v ? v->text : QString();
    }

    // Members are built in declaration order, so the temporary data root is in place before the
    // registry object is constructed.
    TempDataRoot root;
    IniRegistry reg;
};

}  // namespace

TEST_F(ConnectionStringHolders, StoredTextIsReadPlainDecipheredOrRaw)
{
    createKey();
    // The cases are plain text, plain text whose first word has odd letter case, enciphered text,
    // and text that is neither and comes back as stored.
    struct Case {
        QString stored;
        QString expected;
    } cases[] = {
        {kPlain, kPlain},
        {QStringLiteral("pROVIDER=SQLite;Data Source=/tmp/x.db"), QStringLiteral("pROVIDER=SQLite;Data Source=/tmp/x.db")},
        {crypto::encryptText(kPlain), kPlain},
        {QStringLiteral("DSN=rules;UID=u"), QStringLiteral("DSN=rules;UID=u")},
    };
    for (const Case& c : cases) {
        store(c.stored);
        // Without this reset the module would answer from the previous case. The object below
        // needs none, because a new one is made for each case.
        modConnectionString::resetCacheForTests();
        EXPECT_EQ(modConnectionString::GetCnStr(), c.expected);
        EXPECT_EQ(CConnectionString().GetCnStr(), c.expected);
    }
}

TEST_F(ConnectionStringHolders, ADecipheredValueIsCached)
{
    createKey();
    store(crypto::encryptText(kPlain));
    CConnectionString holder;
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);
    EXPECT_EQ(holder.GetCnStr(), kPlain);
    // The registry now differs from both caches, so an answer of kPlain can only come from memory.
    store(QStringLiteral("Provider=Other"));
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);
    EXPECT_EQ(holder.GetCnStr(), kPlain);
}

TEST_F(ConnectionStringHolders, MissingKeyOrValueGivesEmptyAndIsReadAgain)
{
    // The same object is kept through all three stages. An empty result must not be cached, or the
    // last two checks would still see it after the value has been stored.
    CConnectionString holder;
    EXPECT_EQ(modConnectionString::GetCnStr(), QString());
    EXPECT_EQ(holder.GetCnStr(), QString());
    createKey();
    EXPECT_EQ(modConnectionString::GetCnStr(), QString());
    EXPECT_EQ(holder.GetCnStr(), QString());
    store(kPlain);
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);
    EXPECT_EQ(holder.GetCnStr(), kPlain);
}

TEST_F(ConnectionStringHolders, SetCnStrEnciphersIntoTheRegistryAndEmptyDoesNothing)
{
    createKey();
    modConnectionString::SetCnStr(kPlain);
    const QString cipher = stored();
    EXPECT_NE(cipher, kPlain);
    // The inequality above would also hold for plain text with something added to it, so this
    // looks for a piece of the first word in any letter case.
    EXPECT_FALSE(cipher.contains(QStringLiteral("rovider"), Qt::CaseInsensitive));
    EXPECT_EQ(crypto::decryptText(cipher), kPlain);

    // An empty string neither overwrites the stored cipher nor clears the module's cached copy.
    modConnectionString::SetCnStr(QString());
    CConnectionString().SetCnStr(QString());
    EXPECT_EQ(stored(), cipher);
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);
}

TEST_F(ConnectionStringHolders, TheTwoHoldersAreIndependent)
{
    createKey();
    store(kPlain);
    // This object caches kPlain before the module writes, so it keeps the old text, while an
    // object made after the write reads the new one from the registry.
    CConnectionString earlier;
    EXPECT_EQ(earlier.GetCnStr(), kPlain);
    const QString other = QStringLiteral("Provider=SQLite;Data Source=/tmp/other.db");
    modConnectionString::SetCnStr(other);
    EXPECT_EQ(modConnectionString::GetCnStr(), other);
    EXPECT_EQ(earlier.GetCnStr(), kPlain);
    EXPECT_EQ(CConnectionString().GetCnStr(), other);

    const QString third = QStringLiteral("Provider=SQLite;Data Source=/tmp/third.db");
    // The write changes the registry and this object's own copy; the module goes on answering from
    // its cache.
    earlier.SetCnStr(third);
    EXPECT_EQ(earlier.GetCnStr(), third);
    EXPECT_EQ(modConnectionString::GetCnStr(), other);
}

TEST_F(ConnectionStringHolders, AFailedWriteKeepsTheCachedCopies)
{
    createKey();
    store(kPlain);
    CConnectionString holder;
    // Both caches are filled here, while reading and writing still work, so the checks at the end
    // have an old value to find.
    EXPECT_EQ(holder.GetCnStr(), kPlain);
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);

    const QString next = QStringLiteral("Provider=SQLite;Data Source=/tmp/next.db");
    Failure viaObject;
    Failure viaModule;
    {
        // The block bounds the lifetime of the guard object, so the directory is blocked for just
        // these two writes.
        const rulesdb_test::UnwritableConfigDir blocked(root.dataRoot());
        ASSERT_TRUE(blocked.ready());
        viaObject = rulesdb_test::raisedFailure([&] { holder.SetCnStr(next); });
        viaModule = rulesdb_test::raisedFailure([&] { modConnectionString::SetCnStr(next); });
    }

    EXPECT_EQ(viaObject.number(), C_Registry::kKeyAccessError);
    EXPECT_EQ(viaModule.number(), C_Registry::kKeyAccessError);
    EXPECT_TRUE(viaObject.description().contains(QStringLiteral("CConnectionString.SetCnStr(CnStr=")));
    EXPECT_TRUE(viaModule.description().contains(QStringLiteral("modConnectionString.SetCnStr(CnStr=")));
    // The cached copy may change only after the registry write has succeeded; a holder that
    // updated it first would return next here.
    EXPECT_EQ(holder.GetCnStr(), kPlain);
    EXPECT_EQ(modConnectionString::GetCnStr(), kPlain);
}
