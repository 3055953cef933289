#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <QString>
#include <utility>
#include <vector>

#include "shared/uri/StaticURIVariables.h"
#include "shared/uri/Uri.h"

namespace {

using CharClass = StaticURIVariables::CharClass;

const StaticURIVariables& tables()
{
    return StaticURIVariables::InitTables();
}

const std::vector<std::pair<QString, int>> kDefaultPorts = {
    {"http", 80},     {"shttp", 80},     {"http-ng", 80},    {"coffee", 80},   {"https", 443},
    {"ftp", 21},      {"telnet", 23},    {"nntp", 119},      {"news", 119},    {"snews", 563},
    {"hnews", 80},    {"smtp", 25},      {"gopher", 70},     {"wais", 210},    {"whois", 43},
    {"whois++", 63},  {"rwhois", 4321},  {"imap", 143},      {"pop", 110},     {"prospero", 1525},
    {"irc", 194},     {"ldap", 389},     {"nfs", 2049},      {"z39.50r", 210}, {"z39.50s", 210},
    {"vemmi", 575},   {"videotex", 516}, {"cmp", 829}};
const std::vector<QString> kGeneric = {"http", "https", "shttp", "coffee", "ftp",  "file",
                                       "nntp", "news",  "snews", "hnews",  "imap", "wais",
                                       "nfs",  "sip",   "sips",  "sipt",   "sipu"};
const std::vector<QString> kSemiGeneric = {"ldap",   "irc",      "gopher", "videotex", "rwhois",
                                           "whois++", "smtp",    "telnet", "prospero", "pop",
                                           "vemmi",  "z39.50r", "z39.50s", "stream",  "cmp"};

bool contains(const std::vector<QString>& list, const QString& scheme)
{
    return std::find(list.begin(), list.end(), scheme) != list.end();
}

QString members(const CharClass& set)
{
    QString text;
    for (int c = 0; c < 256; ++c) {
        if (set.contains(QChar(char16_t(c))))
            text.append(QChar(char16_t(c)));
    }
    return text;
}

QString sorted(QString text)
{
    std::sort(text.begin(), text.end());
    return text;
}

}  // namespace

TEST(UriTables, SchemeTablesHoldTheirRowsInOrder)
{
    EXPECT_EQ(tables().DefaultPorts(), kDefaultPorts);
    EXPECT_EQ(tables().GenericSchemes(), kGeneric);
    EXPECT_EQ(tables().SemiGenericSchemes(), kSemiGeneric);

    Uri uri;
    QSet<QString> schemes;
    for (const auto& [scheme, port] : kDefaultPorts) {
        EXPECT_EQ(uri.DefaultPort(scheme), port) << scheme.toStdString();
        EXPECT_EQ(uri.DefaultPort(QStringLiteral(" ") + scheme.toUpper() + QStringLiteral(" ")), port);
        schemes.insert(scheme);
    }
    for (const auto* list : {&kGeneric, &kSemiGeneric}) {
        for (const QString& scheme : *list)
            schemes.insert(scheme);
    }
    for (const QString& scheme : schemes) {
        EXPECT_EQ(uri.UsesGenericSyntax(scheme), contains(kGeneric, scheme)) << scheme.toStdString();
        EXPECT_EQ(uri.UsesSemiGenericSyntax(scheme), contains(kSemiGeneric, scheme))
            << scheme.toStdString();
    }
}

TEST(UriTables, SchemeLookupsTrimAndLowerCase)
{
    Uri uri;
    EXPECT_EQ(uri.DefaultPort(QStringLiteral(" HTTPS ")), 443);
    EXPECT_EQ(uri.DefaultPort(QStringLiteral("file")), 0);
    EXPECT_EQ(uri.DefaultPort(QStringLiteral("mailto")), 0);
    EXPECT_EQ(uri.DefaultPort(QStringLiteral("http-ng")), 80);
    EXPECT_FALSE(uri.UsesGenericSyntax(QStringLiteral("http-ng")));
    EXPECT_FALSE(uri.UsesSemiGenericSyntax(QStringLiteral("http-ng")));
    EXPECT_TRUE(uri.UsesGenericSyntax(QStringLiteral("File")));
    EXPECT_FALSE(uri.UsesSemiGenericSyntax(QStringLiteral("http")));
    EXPECT_FALSE(uri.UsesGenericSyntax(QStringLiteral("\thttp")));  // only blanks are trimmed
}

TEST(UriTables, CharacterClassesHoldExactlyTheirMembers)
{
    const QString alnum = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QString mark = QStringLiteral("-_.!~*'()");
    const QString reserved = QStringLiteral(";/?:@&=+$,");
    const QString unreserved = alnum + mark;
    const QString uric = unreserved + reserved + QStringLiteral("%");
    const QString pchar = unreserved + QStringLiteral("%:@&=+$,");
    const struct {
        const char* name;
        const CharClass& set;
        QString expected;
    } classes[] = {
        {"alphanum", tables().alphanum, alnum},
        {"mark", tables().mark, mark},
        {"reserved", tables().reserved, reserved},
        {"unreserved", tables().unreserved, unreserved},
        {"pchar", tables().pchar, pchar},
        {"uric", tables().uric, uric},
        {"userinfo", tables().userinfo, unreserved + QStringLiteral("%;:&=+$,")},
        {"PathChars", tables().PathChars, pchar + QStringLiteral("/;")},
        {"OpaqueChars", tables().OpaqueChars, uric},
        {"QueryChars", tables().QueryChars, uric},
        {"FragmentChars", tables().FragmentChars, uric},
        {"SchemeKeepChars", tables().SchemeKeepChars, QStringLiteral(":")},
        {"UserInfoKeepChars", tables().UserInfoKeepChars, QStringLiteral("@")},
        {"HostKeepChars", tables().HostKeepChars, QStringLiteral(":/?#")},
        {"PathKeepChars", tables().PathKeepChars, QStringLiteral("/;?#")},
        {"QueryKeepChars", tables().QueryKeepChars, QStringLiteral("#")},
        {"NoChars", tables().NoChars, QString()},
    };
    for (const auto& c : classes) {
        QString expected = sorted(c.expected);
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(members(c.set), expected) << c.name;
        EXPECT_FALSE(c.set.contains(QChar(0x100 + '/'))) << c.name;  // same low byte as "/"
    }
}

TEST(UriTables, ApostropheStaysAndBackslashIsAlwaysEscaped)
{
    const StaticURIVariables& t = tables();
    for (const CharClass* set : {&t.uric, &t.userinfo, &t.PathChars, &t.OpaqueChars, &t.QueryChars,
                                 &t.FragmentChars}) {
        EXPECT_EQ(StaticURIVariables::Escape(u"'\\", *set), QStringLiteral("'%5C"));
        EXPECT_EQ(StaticURIVariables::Escape(u"%20", *set), QStringLiteral("%20"));
    }
    EXPECT_EQ(StaticURIVariables::Escape(u"u:s;x y", t.userinfo), QStringLiteral("u:s;x%20y"));
}

TEST(UriTables, EscapeTrimsBlanksAndWritesTwoHexDigits)
{
    const StaticURIVariables& t = tables();
    EXPECT_EQ(StaticURIVariables::Escape(u" a b\tc ", t.PathChars), QStringLiteral("a%20b%09c"));
    EXPECT_EQ(StaticURIVariables::Escape(u" x ", t.PathChars), QStringLiteral("x"));
    EXPECT_EQ(StaticURIVariables::Escape(u"\t", t.PathChars), QStringLiteral("%09"));
    EXPECT_EQ(StaticURIVariables::Escape(u"\u00e9\u20ac\u0100\U0001F600", t.PathChars),
              QStringLiteral("%C3%A9%E2%82%AC%C4%80%F0%9F%98%80"));
    // A lone surrogate goes as U+FFFD; escapes already written pass as they are.
    EXPECT_EQ(StaticURIVariables::Escape(QString(QChar(0xD800)) + QStringLiteral("%FC%c3%bc"), t.PathChars),
              QStringLiteral("%EF%BF%BD%FC%c3%bc"));
    EXPECT_EQ(StaticURIVariables::Escape(u"   ", t.PathChars), QString());
}

TEST(UriTables, UnescapeDecodesOrReturnsItsInput)
{
    const StaticURIVariables& t = tables();
    const struct {
        QString input;
        const CharClass& keep;
        QString expected;
    } cases[] = {
        {QStringLiteral("%41%4"), t.NoChars, QStringLiteral("A") + QChar(4)},
        {QStringLiteral("100%"), t.NoChars, QStringLiteral("100%")},
        {QStringLiteral("%G1"), t.NoChars, QStringLiteral("%G1")},
        {QStringLiteral("a+b%2B"), t.NoChars, QStringLiteral("a b+")},
        {QStringLiteral("%80%e9"), t.NoChars, QStringLiteral("\u20ac\u00e9")},
        // UTF-8 where the escaped bytes form it, the code page for each byte that does not.
        {QStringLiteral("%D0%BF%d1%83+%E6%97%A5"), t.NoChars, QStringLiteral("\u043f\u0443 \u65e5")},
        {QStringLiteral("%C3%BC%FC%C3"), t.NoChars, QStringLiteral("\u00fc\u00fc\u00c3")},
        {QStringLiteral("%C0%AF%ED%A0%80"), t.NoChars, QStringLiteral("\u00c0\u00af\u00ed\u00a0\u20ac")},
        {QStringLiteral("%F0%9F%98%80x"), t.NoChars, QStringLiteral("\U0001F600x")},
        {QStringLiteral("/a%2Fb#%23"), t.PathKeepChars, QStringLiteral("/a/b##")},
        {QString(), t.NoChars, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StaticURIVariables::Unescape(c.input, c.keep), c.expected) << c.input.toStdString();
}
