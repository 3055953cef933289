/*
 * Pins down how DictionaryUtils combines and copies dictionaries and how it writes its trace file.
 * The dictionary tests build their inputs with dict(), run one operation, and compare the
 * flattened text from keysOf() or, for objects, pointer identity. The trace tests set up a
 * TempDataRoot first, because Trace and traceBytes() meet only through TraceFile.txt below that
 * root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/Failure.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/text/ICloneable.h"
#include "shared/text/tests/FrameCheck.h"
#include "tests/support/TempDataRoot.h"

using textcheck::expectFailure;

namespace {

// Clone gives a new object with the same value, so a test can tell a copy from its source by
// pointer while the values still agree.
class Counter : public IObject, public ICloneable {
public:
    explicit Counter(int v) : value(v) {}
    std::shared_ptr<IObject> Clone() const override { return std::make_shared<Counter>(value); }
    int value;
};

// Offers no Clone, so a copied dictionary can only share it.
class Plain : public IObject {};

std::shared_ptr<Dictionary> dict(std::initializer_list<std::pair<Variant, Variant>> entries,
                                 rt::CompareMethod mode = rt::CompareMethod::Binary)
{
    auto d = std::make_shared<Dictionary>();
    // Set while the dictionary is still empty, so the mode governs the comparison of every key
    // added below.
    d->setCompareMode(mode);
    for (const auto& [k, v] : entries)
        d->add(k, v);
    return d;
}

// Pairs keys and items by index, so it relies on both arrays having the same order; an empty
// dictionary gives an empty text.
QString keysOf(const Dictionary& d)
{
    QStringList out;
    const VariantArray keys = d.keys();
    const VariantArray items = d.items();
    for (size_t i = 0; i < keys.size(); ++i)
        out << keys[i].toString() + QLatin1Char(':') + items[i].toString();
    return out.join(QLatin1Char(','));
}

QByteArray traceBytes(const TempDataRoot& root)
{
    QFile f(root.dataRoot() + QStringLiteral("/TraceFile.txt"));
    // The marker lets a test tell a trace file that was never created from one that is empty.
    if (!f.open(QIODevice::ReadOnly))
        return "<none>";
    return f.readAll();
}

TEST(DictionaryUtils, CombineKeepsFirstEntriesThenAddsNewOnesInOrder)
{
    auto d1 = dict({{"a", qint32(1)}, {"b", qint32(2)}});
    // "b" stands in both inputs: b:2 in the result shows that the first dictionary wins, and the
    // last two checks show that neither input was changed.
    auto d2 = dict({{"b", qint32(3)}, {"c", qint32(4)}});
    auto result = DictionaryUtils::CombineDictionaries(d1, d2);
    EXPECT_EQ(keysOf(*result), QStringLiteral("a:1,b:2,c:4"));
    EXPECT_EQ(keysOf(*d1), QStringLiteral("a:1,b:2"));
    EXPECT_EQ(keysOf(*d2), QStringLiteral("b:3,c:4"));
}

TEST(DictionaryUtils, CloneableItemsAreCopiedOthersShared)
{
    auto counter = std::make_shared<Counter>(7);
    auto plain = std::make_shared<Plain>();
    auto other = std::make_shared<Counter>(8);
    auto d1 = dict({{"c", Variant(counter)}, {"p", Variant(plain)}});
    auto d2 = dict({{"o", Variant(other)}});

    auto copy = DictionaryUtils::CopyDictionary(d1);
    auto copied = std::dynamic_pointer_cast<Counter>(copy->value("c").toObject());
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, counter);
    copied->value = 1;
    EXPECT_EQ(counter->value, 7);
    EXPECT_EQ(copy->value("p").toObject(), plain);

    auto combined = DictionaryUtils::CombineDictionaries(d1, d2);
    // Combining must clone the items of both inputs, so one item from each side is checked.
    EXPECT_NE(combined->value("c").toObject(), counter);
    auto otherCopy = std::dynamic_pointer_cast<Counter>(combined->value("o").toObject());
    ASSERT_TRUE(otherCopy);
    EXPECT_NE(otherCopy, other);
    EXPECT_EQ(otherCopy->value, 8);
}

TEST(DictionaryUtils, CopyCompareExactlyWhateverTheSource)
{
    auto text = dict({{"A", qint32(1)}}, rt::CompareMethod::Text);
    auto copy = DictionaryUtils::CopyDictionary(text);
    EXPECT_EQ(copy->compareMode(), rt::CompareMethod::Binary);
    // Under Binary "A" and "a" are two keys, so both survive; had the result taken over Text from
    // its first input, "a" would count as already present.
    auto merged = DictionaryUtils::CombineDictionaries(text, dict({{"a", qint32(2)}}));
    EXPECT_EQ(keysOf(*merged), QStringLiteral("A:1,a:2"));
    EXPECT_EQ(DictionaryUtils::CopyDictionary(dict({}))->count(), 0);
}

TEST(DictionaryUtils, MissingDictionaryRaisesUnderItsLabel)
{
    // The first argument is valid, so the null second one must be what raises 91.
    expectFailure([] { DictionaryUtils::CombineDictionaries(dict({}), nullptr); }, 91,
                  QStringLiteral("DictionaryUtils.CombineDictionaries(Dict1,Dict2)"));
    expectFailure([] { DictionaryUtils::CopyDictionary(nullptr); }, 91,
                  QStringLiteral("DictionaryUtils.CopyDictionary(d)"));
}

TEST(DictionaryUtils, TraceAppendsUtf8LinesUnlessCategoryIsDefault)
{
    TempDataRoot root;
    DictionaryUtils::Trace(QStringLiteral("skipped"), QStringLiteral("Default"));
    EXPECT_EQ(traceBytes(root), QByteArray("<none>"));

    // The category is compared exactly: "Default" above left no file, while "default" is written.
    // The empty message that follows still adds its own line break.
    DictionaryUtils::Trace(QStringLiteral("one"), QStringLiteral("default"));
    DictionaryUtils::Trace(QString(), QStringLiteral("FirstRun"));
    DictionaryUtils::Trace(QStringLiteral("Привет"), QString());
    DictionaryUtils::Trace(QStringLiteral("Provider=SQLOLEDB;Password=secret;User ID=sa"), QStringLiteral("Startup"));
    EXPECT_EQ(traceBytes(root), QByteArray("one\r\n\r\n") + QStringLiteral("Привет").toUtf8() +
                                    QByteArray("\r\nProvider=SQLOLEDB;Password=****;User ID=sa\r\n"));
}

TEST(DictionaryUtils, TraceHidesARegisteredSecretWhereverItStands)
{
    TempDataRoot root;
    KnownSecrets::global().add(QStringLiteral("Tr4ce s3cret"));
    DictionaryUtils::Trace(QStringLiteral("GET http://site.test/a?note=Tr4ce%20s3cret&id=7 sent Tr4ce s3cret"),
                           QStringLiteral("Download"));
    EXPECT_EQ(traceBytes(root), QByteArray("GET http://site.test/a?note=****&id=7 sent ****\r\n"));
}

TEST(DictionaryUtils, TraceIntoAnUnwritableFolderRaisesNothing)
{
    TempDataRoot root;
    // A plain file stands where a folder is needed, so nothing can be created below it, whatever
    // rights the test runs with.
    const QString file = root.dataRoot() + QStringLiteral("/plain-file");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The variable belongs to the whole process, so its value is put back right after the call;
    // EXPECT_NO_THROW catches a failure, so that line is reached either way.
    const QByteArray saved = qgetenv("GLENMARROW_HOME");
    qputenv("GLENMARROW_HOME", (file + QStringLiteral("/below")).toLocal8Bit());
    EXPECT_NO_THROW(DictionaryUtils::Trace(QStringLiteral("line"), QStringLiteral("Mapi")));
    qputenv("GLENMARROW_HOME", saved);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("/below/TraceFile.txt")));
}

}  // namespace
