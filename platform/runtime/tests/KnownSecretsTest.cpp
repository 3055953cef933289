#include <gtest/gtest.h>

#include <QStringList>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/MaskPasswords.h"
#include "tests/support/Growth.h"

TEST(KnownSecrets, HidesARegisteredValueWhereverItStandsAndHoweverItIsEncoded)
{
    KnownSecrets secrets;
    secrets.add(QStringLiteral("hunter2"));
    secrets.add(QStringLiteral("a&b c"));
    secrets.add(QStringLiteral("bücher9"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"hunter2", "****"},
        {"Logged in as bob with hunter2 today", "Logged in as bob with **** today"},
        {"xhunter2y and hunter2hunter2", "x****y and ****"},
        // Percent-encoded, in either case of hex digit and in part.
        {"?q=%68%75%6E%74%65%72%32&id=7", "?q=****&id=7"},
        {"?q=%68%75%6e%74%65%72%32&id=7", "?q=****&id=7"},
        {"?q=hun%74er2&id=7", "?q=****&id=7"},
        // A form body's blank, an XML text's entities.
        {"v=a%26b+c&n=1", "v=****&n=1"},
        {"v=a%26b%20c&n=1", "v=****&n=1"},
        {"<V>a&amp;b c</V>", "<V>****</V>"},
        {"<V>&#104;unter2</V>", "<V>****</V>"},
        // Beyond ASCII: as written and as UTF-8 escapes.
        {"x bücher9 x", "x **** x"},
        {"http://h/b%C3%BCcher9", "http://h/****"},
        // What is not a registered value stays.
        {"hunter3 hunte r2 HUNTER2 %68%75%6E", "hunter3 hunte r2 HUNTER2 %68%75%6E"},
        {"a&b+d", "a&b+d"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(KnownSecrets, MasksOverlappingValuesAsOneAndLeavesShortValuesToTheForms)
{
    KnownSecrets secrets;
    secrets.add(QStringLiteral("abcdef"));
    secrets.add(QStringLiteral("defghi"));
    secrets.add(QStringLiteral("cdefgh"));
    secrets.add(QStringLiteral("xyz"));  // too short to hide everywhere
    EXPECT_EQ(secrets.mask(QStringLiteral("1abcdefghi2 abcde defgh xyz")),
              QStringLiteral("1****2 abcde defgh xyz"));
    // An address's user information registers its password, escapes undone.
    secrets.addAddress(QStringLiteral("http://bob:p%40ss%20word@site.test/ui2"));
    secrets.addAddress(QStringLiteral("http://site.test/no-user-information"));
    secrets.addAddress(QStringLiteral("site.test/x@y:z"));
    EXPECT_EQ(secrets.mask(QStringLiteral("sent p@ss word and p%40ss+word; kept bob, y:z")),
              QStringLiteral("sent **** and ****; kept bob, y:z"));
}

TEST(KnownSecrets, AValueRegisteredWithTheGlobalRegistryIsHiddenByTheMaskerAndTheRestStays)
{
    KnownSecrets::global().add(QStringLiteral("Kq8 registered secret"));
    const QString text = QStringLiteral(
        "The document http://site.test/report.asp?note=Kq8+registered%20secret&id=7 could not be opened: "
        "The server refused the connection (the site is down). Kq8 registered secret");
    EXPECT_EQ(maskPasswords(text),
              QStringLiteral("The document http://site.test/report.asp?note=****&id=7 could not be opened: The "
                             "server refused the connection (the site is down). ****"));
    EXPECT_EQ(maskCommandLinePasswords(QStringLiteral("tool --note 'Kq8 registered secret' -v")),
              QStringLiteral("tool --note '****' -v"));
}

TEST(KnownSecrets, RegistersAndMasksFromManyThreadsAtOnce)
{
    KnownSecrets secrets;
    std::vector<std::thread> threads;
    std::atomic<int> shown{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const QString value = QStringLiteral("Th%1read%2").arg(t).arg(i);
                secrets.add(value);
                if (secrets.mask(QStringLiteral("[") + value + QStringLiteral("]")) != QStringLiteral("[****]"))
                    ++shown;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shown.load(), 0);
}

TEST(KnownSecrets, MaskingGrowsLikeACopyOfTheTextOnShapesBuiltToBreakIt)
{
    const testsupport::FreedMemoryKept kept;
    // Values that share long prefixes and suffixes, so that the text's near
    // misses follow long failure chains.
    KnownSecrets secrets;
    for (int i = 0; i < 500; ++i) {
        secrets.add(QStringLiteral("aaaaaaaaaaaaaaaa%1b").arg(i));
        secrets.add(QStringLiteral("%1aaaaaaaaaaaaaaaa").arg(i));
    }
    secrets.add(QStringLiteral("a b c d"));
    const struct {
        const char* shape;
        QString unit;
        int units;
    } shapes[] = {
        {"near misses", QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa7"), 40000},
        {"escaped near misses", QStringLiteral("%61%61%61a&amp;a&#97;aaaaaaaaaaaaaaaaaa%6"), 40000},
        {"matches everywhere", QStringLiteral("aaaaaaaaaaaaaaaa12b3aaaaaaaaaaaaaaaa a+b+c+d"), 40000},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        const QString small = s.unit.repeated(s.units);
        const QString large = s.unit.repeated(4 * s.units);
        const auto growth = testsupport::growthOverBaselineAt(
            s.units, "units", [&](int scale) { secrets.mask(scale == 1 ? small : large); },
            [&](int scale) { testsupport::passOver(scale == 1 ? small : large); }, 5);
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    }
}

TEST(KnownSecrets, RegisteringAndMaskingGrowLinearlyInTheNumberOfValues)
{
    const testsupport::FreedMemoryKept kept;
    // Values of one shared prefix (a deep trie) and a text that holds each
    // once: the registry built from scratch and the text masked, against
    // keeping the same values in a set and copying the same text.
    const auto valuesOf = [](int count) {
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << QStringLiteral("sharedprefix-%1-%2").arg(i).arg(i * 7919 % 1000);
        return values;
    };
    const int count = 30000;
    const QStringList smallValues = valuesOf(count);
    const QStringList largeValues = valuesOf(4 * count);
    const QString smallText = smallValues.join(u' ');
    const QString largeText = largeValues.join(u' ');
    const auto growth = testsupport::growthOverBaselineAt(
        count, "values",
        [&](int scale) {
            KnownSecrets secrets;
            for (const QString& value : scale == 1 ? smallValues : largeValues)
                secrets.add(value);
            const QString masked = secrets.mask(scale == 1 ? smallText : largeText);
            EXPECT_FALSE(masked.contains(QLatin1StringView("sharedprefix")));
        },
        [&](int scale) {
            std::set<QByteArray> kept;
            for (const QString& value : scale == 1 ? smallValues : largeValues)
                kept.insert(value.toUtf8());
            testsupport::passOver(scale == 1 ? smallText : largeText);
        },
        5);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}
