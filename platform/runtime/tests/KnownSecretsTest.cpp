#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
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
        // Only as a whole token: inside a longer word it is another word.
        {"xhunter2y and hunter2hunter2 and (hunter2)", "xhunter2y and hunter2hunter2 and (****)"},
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
    // Each as a whole token only: run together, they are another word.
    EXPECT_EQ(secrets.mask(QStringLiteral("1 abcdefghi 2 abcde defgh xyz abcdefgh")),
              QStringLiteral("1 abcdefghi 2 abcde defgh xyz abcdefgh"));
    EXPECT_EQ(secrets.mask(QStringLiteral("[abcdef|defghi]")), QStringLiteral("[****|****]"));
    secrets.add(QStringLiteral("ab-cd"));
    secrets.add(QStringLiteral("cd-ef"));
    EXPECT_EQ(secrets.mask(QStringLiteral("(ab-cd-ef)")), QStringLiteral("(****)"));
}

// A typed text registers the password of every user information it holds,
// whatever a reader makes of the text; a text without one registers nothing.
TEST(KnownSecrets, ATypedTextRegistersThePasswordsOfItsUserInformationWhereverTheyStand)
{
    const struct {
        const char* typed;
        const char* shown;  // "Hunter2pw" and "p@ss word" masked, the rest kept
    } cases[] = {
        {"alice:Hunter2pw@127.0.0.1:8616/http.html", "alice:****@127.0.0.1:8616/http.html"},
        {"/srv/help/start.htmlalice:Hunter2pw@127.0.0.1:8616/http.html",
         "/srv/help/start.htmlalice:****@127.0.0.1:8616/http.html"},
        {"file:///srv/help/start.htmlalice:Hunter2pw@host.test/p", "file:///srv/help/start.htmlalice:****@host.test/p"},
        {"http://bob:p%40ss%20word@site.test/ui2", "http://bob:****@site.test/ui2"},
        {"http://bob:Hunter2pw@x@site.test/", "http://bob:****@site.test/"},
        {"see alice:Hunter2pw@site.test and /a:b/c", "see alice:****@site.test and /a:b/c"},
        {"/srv/mail/bob@home.test:25/x?a:b@c", "/srv/mail/bob@home.test:25/x?a:b@c"},
    };
    for (const auto& c : cases) {
        KnownSecrets secrets;
        const QString typed = QString::fromUtf8(c.typed);
        secrets.addTypedText(typed);
        EXPECT_EQ(secrets.mask(typed), QString::fromUtf8(c.shown)) << c.typed;
    }
    // Escapes undone: the password as it stands decoded.
    KnownSecrets decoded;
    decoded.addTypedText(QStringLiteral("http://bob:p%40ss%20word@site.test/ui2"));
    EXPECT_EQ(decoded.mask(QStringLiteral("[p@ss word]")), QStringLiteral("[****]"));
    // Each run of a text its own.
    KnownSecrets many;
    QString runs;
    for (int i = 0; i < 1000; ++i)
        runs += QStringLiteral("u:pw%1xyz@h/").arg(i);
    many.addTypedText(runs);
    EXPECT_EQ(many.mask(QStringLiteral("pw17xyz pw999xyz pw1000xyz")), QStringLiteral("**** **** pw1000xyz"));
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

namespace {

// The memory a scan takes, with nothing matched: the text's bytes, eight
// bytes each, written and read back.
void passOverAsBytes(const QString& text)
{
    std::vector<quint64> bytes;
    bytes.reserve(size_t(text.size()));
    for (const QChar c : text)
        bytes.push_back(quint64(c.unicode()) * 0x9E3779B97F4A7C15ull);
    quint64 hash = 0;
    for (const quint64 b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    testsupport::passOver(QString::number(hash));
}

}  // namespace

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
            [&](int scale) { passOverAsBytes(scale == 1 ? small : large); }, 3);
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

// A value is masked only as a whole token of the text and never as a name:
// not inside a longer word, a key, an element's name or a scheme, while the
// same value as a value is hidden, also spelled as a JSON string or
// percent-encoded twice.
TEST(KnownSecrets, AValueIsMaskedAsAWholeTokenAndNeverAsAKeyOrScheme)
{
    KnownSecrets secrets;
    for (const char* value : {"password", "hunter2", "http", "abcd", "admin", "bücher9"})
        secrets.add(QString::fromUtf8(value));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&password=hunter2&id=3", "&password=****&id=3"},
        {"{\"password\": \"hunter2\"}", "{\"password\": \"****\"}"},
        {"Password=hunter2;", "Password=****;"},
        {"<Password>hunter2</Password>", "<Password>****</Password>"},
        {"login[password] = x", "login[password] = x"},
        // Between brackets, escaped or not, a value stands as a value.
        {"&lt;password&gt;x&lt;/password&gt;", "&lt;****&gt;x&lt;/****&gt;"},
        {"http://site.test/abcdefgh", "http://site.test/abcdefgh"},
        {"Table admin_users, administrators", "Table admin_users, administrators"},
        {"user admin logged in", "user **** logged in"},
        {"the password is password", "the **** is ****"},
        {"{\"p\":\"b\\u00fccher9\"}", "{\"p\":\"****\"}"},
        {"{\"p\":\"\\u0068unter2\"}", "{\"p\":\"****\"}"},
        {"?q=%2568%2575%256E%2574%2565%2572%2532&x=1", "?q=****&x=1"},
        {"?q=b%25C3%25BCcher9", "?q=****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

// A typed cookie's value is hidden where it stands as that cookie's value,
// and by value alone only where it is long enough to be a token: the plain
// words of "consent=true; theme=dark; lang=english" stay everywhere else.
TEST(KnownSecrets, ATypedCookiesValueIsHiddenAsItsValueAndByValueOnlyWhenLikeAToken)
{
    KnownSecrets secrets;
    secrets.addCookie(QStringLiteral("consent"), QStringLiteral("true"));
    secrets.addCookie(QStringLiteral("theme"), QStringLiteral("dark"));
    secrets.addCookie(QStringLiteral("lang"), QStringLiteral("english"));
    secrets.addCookie(QStringLiteral("sid"), QStringLiteral("a8F3kQ9zR2mW7pX"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Cookie: consent=true; theme=dark; lang=english; sid=a8F3kQ9zR2mW7pX",
         "Cookie: consent=****; theme=****; lang=****; sid=****"},
        {"http://other.test/true/dark/english?auth=x:y", "http://other.test/true/dark/english?auth=x:y"},
        {"{\"ok\": true, \"mode\": \"dark\"}", "{\"ok\": true, \"mode\": \"dark\"}"},
        {"token a8F3kQ9zR2mW7pX echoed", "token **** echoed"},
        {"?theme=dark&x=1", "?theme=****&x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

// Registering is incremental: register-then-mask pairs grow linearly in
// their number (about four times the work for four times the pairs, against
// the same pairs kept in a set and their texts copied), a scan's work does
// not grow with the longest value, and many threads register and mask at
// once.
TEST(KnownSecrets, RegisterThenMaskPairsGrowLinearlyAndAScanDoesNotGrowWithTheLongestValue)
{
    const testsupport::FreedMemoryKept kept;
    const auto pairs = [](int count, bool masking) {
        KnownSecrets secrets;
        std::set<QByteArray> set;
        for (int i = 0; i < count; ++i) {
            const QString value = QStringLiteral("Pair%1Secret").arg(i);
            const QString line = QStringLiteral("GET /x?v=") + value + QStringLiteral(" failed at step 7");
            if (masking) {
                secrets.add(value);
                EXPECT_EQ(secrets.mask(line), QStringLiteral("GET /x?v=**** failed at step 7"));
            } else {
                set.insert(value.toUtf8());
                testsupport::passOver(line);
            }
        }
    };
    const auto growth = testsupport::growthOverBaselineAt(
        1000, "pairs", [&](int scale) { pairs(scale == 1 ? 1000 : 4000, true); },
        [&](int scale) { pairs(scale == 1 ? 1000 : 4000, false); }, 3);
    // log2 of the values' number bounds the automata a scan walks: from
    // 1,000 to 4,000 values the work may grow by 12/10 over linear.
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));

    // A 16 KB value registered: masking a short line costs what it costs
    // with an 8-character one.
    const QString line = QStringLiteral("a line of forty characters, no secret.");
    const auto maskingWith = [&](const QString& longest) {
        KnownSecrets secrets;
        secrets.add(longest);
        return testsupport::bestNanos([&] {
            for (int i = 0; i < 20000; ++i)
                secrets.mask(line);
        });
    };
    const qint64 shortValue = maskingWith(QStringLiteral("Short8ch"));
    const qint64 longValue = maskingWith(QString(16384, u'k'));
    EXPECT_LT(double(longValue), 2.0 * double(shortValue)) << shortValue << " ns against " << longValue << " ns";

    std::vector<std::thread> threads;
    std::atomic<int> shown{0};
    KnownSecrets shared;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const QString value = QStringLiteral("T%1Value%2").arg(t).arg(i);
                shared.add(value);
                if (shared.mask(QStringLiteral("[") + value + QStringLiteral("]")) != QStringLiteral("[****]"))
                    ++shown;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shown.load(), 0);
}
