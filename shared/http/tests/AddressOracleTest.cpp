// The address reader against the URL standard's own reader (nodejs's URL,
// the reading the editor's browser gives the same text): on a generated
// table of addresses, each read by HttpClient::ReadAddress and by the
// standard, the same host, port, user information and path bytes, or both
// refuse.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/runtime/Failure.h"
#include "tests/support/Growth.h"
#include "shared/http/HttpClient.h"
#include "shared/uri/Uri.h"
#include "shared/uri/StaticURIVariables.h"

namespace {

// One address to read, together with the address it is relative to. An empty base means the text
// has to stand as an absolute address by itself.
struct Entry {
    QString text, base;
};

// Every script, percent forms in either case, user information with "@",
// ":" and "%", ports of every odd form, IPv4 and IPv6 hosts, and relative
// forms against bases.
std::vector<Entry> table()
{
    // The parts are combined by nested loops, so adding one host, user or port multiplies the
    // table, while adding a path, query or relative form adds only a handful of entries.
    std::vector<Entry> entries;
    const QStringList hosts = {QStringLiteral("site.test"), QStringLiteral("SITE.Test"), QStringLiteral("bücher.test"),
                               QStringLiteral("b%C3%BCcher.test"), QStringLiteral("b%c3%bccher.test"),
                               QStringLiteral("中文.test"), QStringLiteral("пример.рф"), QStringLiteral("xn--bcher-kva.test"),
                               QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"), QStringLiteral("[2001:db8::8:800]"),
                               QStringLiteral("a-b.example"), QStringLiteral("127.1"), QStringLiteral("0x7f.0.0.1"),
                               QStringLiteral("0177.0.0.1"), QStringLiteral("2130706433"), QStringLiteral("127.0.0.1."),
                               QStringLiteral("0xffffffff"), QStringLiteral("1.2.65535"), QStringLiteral("1.0x"),
                               QStringLiteral("256.0.0.1"), QStringLiteral("1.2.3.4.5"), QStringLiteral("1.2.3.09"),
                               QStringLiteral("4294967296"), QStringLiteral("a.1"), QStringLiteral("1..2"),
                               QStringLiteral("1.a"), QStringLiteral("１２７.０.０.１"), QStringLiteral("[::ffff:1.2.3.4]")};
    const QStringList users = {QString(), QStringLiteral("bob@"), QStringLiteral("bob:pw@"), QStringLiteral("bob:p@ss9@"),
                               QStringLiteral("bob:Pw9@evil.test:80@"), QStringLiteral("u%40x:p%3Aw@"),
                               QStringLiteral("bob:пароль1@"), QStringLiteral("ü:語@"), QStringLiteral("a@b@c@")};
    // An empty port after the colon counts as none, and leading zeros are dropped, so :081 is 81.
    // 65535 is the largest port accepted; signs, fractions, letters and full-width digits make the
    // whole address unreadable.
    const QStringList ports = {QString(), QStringLiteral(":81"), QStringLiteral(":081"), QStringLiteral(":0"),
                               QStringLiteral(":65535"), QStringLiteral(":80"), QStringLiteral(":"),
                               QStringLiteral(":65536"), QStringLiteral(":81abc"), QStringLiteral(":1e2"),
                               QStringLiteral(":81.5"), QStringLiteral(":1,000"), QStringLiteral(":0x50"),
                               QStringLiteral(":80:81"), QStringLiteral(":-1"), QStringLiteral(":+80"),
                               QStringLiteral(":８０８０"), QStringLiteral(":99999999999")};
    // Raw characters and their percent forms are both present, as is %FC, which is not valid UTF-8
    // when decoded and so shows whether bytes survive unchanged.
    const QStringList paths = {QString(), QStringLiteral("/"), QStringLiteral("/путь"), QStringLiteral("/日本/語.html"),
                               QStringLiteral("/%D0%BF%d1%83"), QStringLiteral("/a%2Fb"), QStringLiteral("/ü"),
                               QStringLiteral("/\U0001F600"), QStringLiteral("/a b"), QStringLiteral("/%FC"),
                               QStringLiteral("/~user/x.html"), QStringLiteral("/ﬁ/Ω/ŉ"), QStringLiteral("/عربي/עברית"),
                               QStringLiteral("/ελληνικά/한국어/ไทย")};
    const QStringList queries = {QString(), QStringLiteral("?q=ü"), QStringLiteral("?q=данные&x=1"),
                                 QStringLiteral("?q=%C3%BC"), QStringLiteral("?q=%c3%bc"), QStringLiteral("?a=b c"),
                                 QStringLiteral("?q=語#frag"), QStringLiteral("?q=%FC&r=/x?y")};
    // These entries exercise the part before the path, so the path stays fixed at /p: 2 schemes,
    // 29 hosts, 9 users and 18 ports give 9,396 addresses.
    for (const QString& scheme : {QStringLiteral("http://"), QStringLiteral("https://")})
        for (const QString& host : hosts)
            for (const QString& user : users)
                for (const QString& port : ports)
                    entries.push_back({scheme + user + host + port + QStringLiteral("/p"), QString()});
    for (const QString& path : paths)
        for (const QString& query : queries)
            entries.push_back({QStringLiteral("http://site.test") + path + query, QString()});

    // The second base carries credentials and a port, which a path-only relative form inherits and
    // a form starting with "//" replaces.
    const QStringList bases = {QStringLiteral("http://site.test/dir/page.html?x=1"),
                               QStringLiteral("https://bob:pw@site.test:81/a/b/c"),
                               QStringLiteral("http://bücher.test/путь/")};
    // For http and https a backslash reads as a slash, tabs and line breaks inside the text are
    // dropped, blanks and control characters at the ends are trimmed, and %2e counts as a dot.
    // Surplus ".." stops at the root, so ../../../../x against /dir/page.html is /x. A form such
    // as http:x/y is relative to a base of the same scheme but names host x against a base of the
    // other.
    const QStringList relatives = {QStringLiteral("next.html"), QStringLiteral("/abs.html"), QStringLiteral("../up.html"),
                                   QStringLiteral("?q=ü"), QStringLiteral("путь/x"), QStringLiteral("//other.test/x"),
                                   QStringLiteral("//bob:p@w@other.test:82/x"), QStringLiteral("http://語.test/"),
                                   QStringLiteral("./a/../b.html"), QStringLiteral("%D0%BF/%d0%bf"),
                                   QStringLiteral("a b/c"), QStringLiteral("//other.test:81abc/x"),
                                   QStringLiteral("../../../../x"), QStringLiteral("docs\\file.html"),
                                   QStringLiteral("/abs/./x/../y.html"), QStringLiteral("/n/a\nb.html"),
                                   QStringLiteral("a\tb/./c"), QStringLiteral("%2e%2E/x/%2e"),
                                   QStringLiteral("\\\\other.test\\x"), QStringLiteral("http:x/y"),
                                   QStringLiteral("https:other.test/x"), QStringLiteral("\x01 /trailing blank ?q \x1f"),
                                   QStringLiteral("//www.test/pr/../x.html")};
    for (const QString& base : bases)
        for (const QString& relative : relatives)
            entries.push_back({relative, base});
    return entries;
}

// What is compared for one address. A refused address leaves the four strings empty, so two
// refusals compare equal under the defaulted operator.
struct Reading {
    bool ok = false;
    QString host, port, user, path;
    bool operator==(const Reading&) const = default;
};

// Lets a failure message print both readings side by side.
std::ostream& operator<<(std::ostream& out, const Reading& r)
{
    if (!r.ok)
        return out << "refused";
    return out << "host=" << r.host.toStdString() << " port=" << r.port.toStdString() << " user="
               << r.user.toStdString() << " path=" << r.path.toStdString();
}

// Escapes decoded to the bytes they stand for (one character per byte),
// except those of the characters that delimit a path or query, so the forms
// a server reads alike compare equal and those it reads apart do not.
QString pathBytes(const QString& escaped)
{
    // Working on UTF-8 bytes makes a raw character and its escapes meet: "ü" and "%C3%BC" both end
    // as the bytes C3 BC.
    const QByteArray text = escaped.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A "%" without two characters after it is no escape and is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() + 0 && QByteArray::fromHex(text.mid(i + 1, 2)).size() == 1) {
            const char byte = QByteArray::fromHex(text.mid(i + 1, 2))[0];
            if (QByteArray("/?#%&=+;@:,").contains(byte)) {
                // Only the case of the digits is evened out here, so %2f and %2F agree while
                // /a%2Fb stays different from /a/b.
                out += '%' + text.mid(i + 1, 2).toUpper();
            } else {
                out += byte;
            }
            // Passes the two digits; the loop's own step passes the "%".
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Latin-1 maps each byte to one character, so a lone FC byte is kept, where decoding as UTF-8
    // would turn it into a replacement character.
    return QString::fromLatin1(out);
}

// An IPv6 host by the address it names: the standard writes it compressed,
// the reader as it was written, and both send the same address.
QString hostOf(const QString& host)
{
    // The port is held apart from the host, so a colon here can only belong to an IPv6 address.
    if (!host.contains(u':'))
        return host;
    const QHostAddress address(host);
    return address.isNull() ? host : address.toString();
}

// Reads one entry with HttpClient and brings the result into the form that standard() produces. A
// new client for each entry keeps one entry's base from reaching the next.
Reading ours(const Entry& entry)
{
    Reading r;
    try {
        HttpClient client;
        if (!entry.base.isEmpty())
            client.setStaticRelativeUrlString(entry.base);
        const auto uri = client.ReadAddress(entry.text);
        r.ok = true;
        r.host = hostOf(uri->Host().toLower());
        // A port of -1 becomes the empty string, which is also what URL gives for an absent port
        // or the scheme's default one.
        if (uri->Port() != -1)
            r.port = QString::number(uri->Port());
        r.user = QString::fromLatin1(QByteArray::fromPercentEncoding(uri->userInfo().toUtf8()));
        // URL reports "/" for an http address without a path and an empty search for a bare "?",
        // so both are evened out here. The fragment is left out on both sides.
        QString path = uri->path().isEmpty() ? QStringLiteral("/") : uri->path();
        if (!uri->QueryString().isEmpty())
            path += u'?' + uri->QueryString();
        r.path = pathBytes(path);
    } catch (const Failure& f) {
        // A refusal has to carry this error number; a Failure with another one fails the test even
        // when the standard refuses the address too.
        EXPECT_EQ(f.number(), HttpClient::kUnreadableAddress) << f.description().toStdString();
    }
    return r;
}

// Reads the whole table in one node process, since starting one per entry would be far slower.
// Results come back in the order of the entries, which is how the test pairs them.
std::vector<Reading> standard(const std::vector<Entry>& entries)
{
    QJsonArray input;
    for (const Entry& e : entries)
        input.append(QJsonArray{e.text, e.base});
    // The URL constructor throws on an address it refuses, and the catch turns that into ok:
    // false. Brackets around an IPv6 host are cut so that hostOf can parse it.
    const QString script = QStringLiteral(R"(
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const out = input.map(([text, base]) => {
  try {
    const u = base ? new URL(text, base) : new URL(text);
    let host = u.hostname;
    if (host.startsWith('[')) host = host.slice(1, -1);
    return {ok: true, host, port: u.port, user: u.username + (u.password ? ':' + u.password : ''),
            path: u.pathname + u.search};
  } catch (e) { return {ok: false}; }
});
process.stdout.write(JSON.stringify(out));
)");
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
    EXPECT_TRUE(node.waitForStarted(20000));
    node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // The script reads its input up to the end, so without closing the channel node would wait for
    // more and the wait below would run out.
    node.closeWriteChannel();
    EXPECT_TRUE(node.waitForFinished(60000));
    // Output that is not valid JSON gives an empty array, which the size check in the test then
    // catches.
    const QJsonArray output = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
    std::vector<Reading> readings;
    for (const auto& value : output) {
        const QJsonObject o = value.toObject();
        Reading r;
        r.ok = o.value(QStringLiteral("ok")).toBool();
        if (r.ok) {
            r.host = hostOf(o.value(QStringLiteral("host")).toString());
            r.port = o.value(QStringLiteral("port")).toString();
            // The user name and the password each decoded whole, as they go
            // in the credentials.
            const QString user = o.value(QStringLiteral("user")).toString();
            // URL escapes a colon inside the user name or password, so the first plain colon is
            // the separator. Splitting comes before decoding: u%40x:p%3Aw becomes u@x and p:w,
            // joined as u@x:p:w.
            const qsizetype colon = user.indexOf(u':');
            const auto decoded = [](const QString& part) { return QByteArray::fromPercentEncoding(part.toUtf8()); };
            r.user = QString::fromLatin1(colon < 0 ? decoded(user) : decoded(user.left(colon)) + ':' + decoded(user.mid(colon + 1)));
            r.path = pathBytes(o.value(QStringLiteral("path")).toString());
        }
        readings.push_back(r);
    }
    return readings;
}

TEST(AddressOracle, TheReaderReadsEveryAddressAsTheUrlStandardDoes)
{
    // A machine without node fails the test, so the comparison cannot be skipped unnoticed.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        << "nodejs is missing: scripts/setup installs it";
    const std::vector<Entry> entries = table();
    const std::vector<Reading> expected = standard(entries);
    // Must stop the test on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(expected.size(), entries.size());
    int refused = 0;
    int differing = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Reading got = ours(entries[i]);
        // Counts the standard's refusals, not the reader's.
        refused += expected[i].ok ? 0 : 1;
        if (got == expected[i])
            continue;
        // Prints the first 40 differences only, but goes on counting, so the total below stays
        // true.
        if (++differing <= 40)
            ADD_FAILURE() << entries[i].text.toStdString() << " against '" << entries[i].base.toStdString()
                          << "':\n  ours     " << got << "\n  standard " << expected[i];
    }
    EXPECT_EQ(differing, 0) << "of " << entries.size();
    // The table holds both sides of every rule.
    EXPECT_GT(refused, 100);
    // Guards against a table that has become one-sided, where agreement would prove little.
    EXPECT_GT(int(entries.size()) - refused, 1000);
}

// The reader is linear in the address, on shapes built for each of its
// loops: characters past ASCII to escape, escapes to read back, a run of "@"
// before the host, a long port of digits, a run of dot segments against a
// base. Against a baseline that escapes the same text and reads it back
// with Qt's own codecs (the same memory shape).
TEST(AddressOracle, TheReaderIsLinearInTheAddress)
{
    const qint64 megabyte = 1 << 20;
    // Each make function returns about n characters: the escape is 6 characters long, hence n / 6,
    // and the dot segments are half "../" and half "a/". The port is a run of zeros before 81, so
    // its value stays 81 at any length.
    const struct {
        const char* name;
        QString (*make)(qint64 size);
        bool relative;
    } shapes[] = {
        {"characters past ASCII", [](qint64 n) { return QStringLiteral("http://h/") + QString(n, QChar(0x43F)); }, false},
        {"escapes", [](qint64 n) { return QStringLiteral("http://h/") + QStringLiteral("%D0%BF").repeated(n / 6); }, false},
        {"at signs", [](qint64 n) { return QStringLiteral("http://") + QString(n, u'@') + QStringLiteral("h/"); }, false},
        {"port digits", [](qint64 n) { return QStringLiteral("http://h:") + QString(n, u'0') + QStringLiteral("81/"); }, false},
        {"dot segments", [](qint64 n) { return QStringLiteral("../").repeated(n / 6) + QStringLiteral("a/").repeated(n / 4); }, true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Built before measuring, so that making the texts is not part of the cost. The second is
        // four times the first, and the lambdas pick it for any scale but 1.
        const QString texts[] = {shape.make(megabyte), shape.make(4 * megabyte)};
        HttpClient client;
        // The base has host h as well, so the host check below holds for this shape too.
        if (shape.relative)
            client.setStaticRelativeUrlString(QStringLiteral("http://h/a/b/c"));
        // The whole address is read, and reads the same at both sizes.
        const auto small = client.ReadAddress(texts[0]);
        EXPECT_EQ(small->Host(), QStringLiteral("h"));
        const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
            megabyte, "characters",
            [&](int scale) {
                const auto uri = client.ReadAddress(texts[scale == 1 ? 0 : 1]);
                // Writing the address back out is part of the measured work.
                EXPECT_FALSE(uri->ToString()->ToString().isEmpty());
            },
            [&](int scale) {
                const QString& text = texts[scale == 1 ? 0 : 1];
                // "/", ":" and "@" are left unescaped.
                const QString escaped = QString::fromLatin1(text.toUtf8().toPercentEncoding("/:@"));
                const QString back = QString::fromUtf8(QByteArray::fromPercentEncoding(escaped.toLatin1()));
                EXPECT_FALSE(back.isEmpty());
            });
        // An expectation, not an assertion, so the remaining shapes are still measured after one
        // fails.
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    }
}

}  // namespace
