// The address reader against the web platform's own URL test suite (its
// http and https cases, data/README.md): every case reads to the suite's
// address, part by part, or fails where the suite fails; and every host of
// the suite's IDNA cases reads to the suite's ASCII form. The only
// differences allowed are named in the tables below, each with its reason.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include "platform/runtime/Failure.h"
#include "shared/http/HttpClient.h"
#include "shared/uri/Uri.h"

namespace {

QJsonArray suiteFile(const char* name)
{
    QFile file(QStringLiteral(GM_URI_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).array();
}

// An address split into the parts a request is made of, in the suite's
// serialisation: a host in lower case, an empty path as "/", an empty query
// or fragment as none.
struct Parts {
    bool ok = false;
    QString scheme, user, host, port, path, query, fragment;
    bool operator==(const Parts&) const = default;
    QString shown() const
    {
        if (!ok)
            return QStringLiteral("(failure)");
        return scheme + QStringLiteral("://") + (user.isEmpty() ? QString() : user + u'@') + host
            + (port.isEmpty() ? QString() : u':' + port) + path + (query.isEmpty() ? QString() : u'?' + query)
            + (fragment.isEmpty() ? QString() : u'#' + fragment);
    }
};

// The suite's href split at its delimiters (the suite writes them in one
// canonical form, so no part holds the delimiter that ends it).
Parts splitHref(const QString& href)
{
    Parts parts;
    parts.ok = true;
    const qsizetype colon = href.indexOf(u':');
    parts.scheme = href.left(colon);
    QString rest = href.mid(colon + 3);  // past "://"
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash < 0 ? rest : rest.left(slash);
    parts.path = slash < 0 ? QStringLiteral("/") : rest.mid(slash);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        parts.user = authority.left(at);
        authority = authority.mid(at + 1);
    }
    const qsizetype portColon = authority.lastIndexOf(u':');
    if (portColon >= 0 && portColon > authority.lastIndexOf(u']')) {
        parts.port = authority.mid(portColon + 1);
        authority.truncate(portColon);
    }
    parts.host = authority;
    return parts;
}

Parts partsOf(const Uri& uri)
{
    Parts parts;
    parts.ok = true;
    parts.scheme = uri.scheme();
    parts.user = uri.userInfo();
    parts.host = uri.Host().contains(u':') ? u'[' + uri.Host() + u']' : uri.Host().toLower();
    parts.port = uri.Port() == -1 ? QString() : QString::number(uri.Port());
    parts.path = uri.path().isEmpty() ? QStringLiteral("/") : uri.path();
    parts.query = uri.QueryString();
    parts.fragment = uri.Fragment();
    return parts;
}

// The link road: the reference read against its page.
Parts ours(const QString& input, const QString& baseText)
{
    Parts parts;
    try {
        Uri base;
        const bool hasBase = baseText != QLatin1String("about:blank");
        if (hasBase)
            base.Parse(baseText);
        Uri uri;
        uri.Parse(input, hasBase ? &base : nullptr);
        if (uri.Host().isEmpty())
            return parts;  // a web address that names no host is no address
        parts = partsOf(uri);
    } catch (const Failure&) {
    }
    return parts;
}

// The row road: a task's row read by its client, the page as its static base.
Parts ourRow(const QString& input, const QString& baseText)
{
    try {
        HttpClient client;
        client.setStaticRelativeUrlString(baseText);
        return partsOf(*client.ReadAddress(input));
    } catch (const Failure&) {
    }
    return Parts{};
}

// Every web case whose base `road` takes, read by `read`; each one that
// differs from the suite and is no known deviation is reported. The number
// of differing cases.
int differingCases(const char* road, Parts (*read)(const QString&, const QString&),
                   bool (*takes)(const QString& base), const QSet<QString>& knownDeviations)
{
    const QJsonArray cases = suiteFile("urltestdata-web.json");
    EXPECT_GT(cases.size(), 400);
    int differing = 0;
    for (const QJsonValue& value : cases) {
        const QJsonArray c = value.toArray();
        const QString input = c[0].toString();
        const QString base = c[1].toString();
        if (!takes(base))
            continue;
        const Parts expected = c[2].isNull() ? Parts{} : splitHref(c[2].toString());
        const Parts got = read(input, base);
        if (got == expected || knownDeviations.contains(input))
            continue;
        ++differing;
        ADD_FAILURE() << road << " '" << input.toStdString() << "' against '" << base.toStdString()
                      << "'\n  ours  " << got.shown().toStdString() << "\n  suite " << expected.shown().toStdString();
    }
    return differing;
}

TEST(UrlSuite, EveryWebCaseReadsAsTheSuiteReadsIt)
{
    // The host keeps its ASCII case (compared in lower case above): a
    // server and its name service read every case alike. No other case is
    // allowed to differ.
    EXPECT_EQ(differingCases("link", &ours, [](const QString&) { return true; }, {}), 0);
}

TEST(UrlSuite, EveryRowAgainstAWebBaseReadsAsTheSuiteReadsIt)
{
    // A row that is a host and a port without a scheme is read as the
    // editor's address box opens it (http:// and the text), never as a
    // path under the task's address.
    const QSet<QString> knownDeviations = {QStringLiteral("[61:24:74]:98")};
    EXPECT_EQ(differingCases("row", &ourRow,
                             [](const QString& base) { return base.startsWith(QLatin1String("http")); },
                             knownDeviations),
              0);
}

TEST(UrlSuite, EveryHostOfTheIdnaCasesReadsToTheSuitesAsciiForm)
{
    // Labels past ASCII that the IDNA form the reader uses (Qt's) refuses
    // where browsers accept them. Such a host fails its row or link with the
    // reason, never fetches another host.
    const QSet<QString> knownDeviations = {
        // A leading hyphen in a label past ASCII (Qt checks hyphens).
        QStringLiteral("-\u2020"),
        // A label past 63 characters in its ASCII form: no name service
        // resolves it, so no request could reach it.
        QStringLiteral("x01234567890123456789012345678901234567890123456789012345678901\u2020"),
        // Symbols Qt reads under the strict ASCII rules of host names.
        QStringLiteral("\u2260"), QStringLiteral("\u226E"), QStringLiteral("\u226F")};
    int differing = 0;
    for (const QJsonValue& value : suiteFile("toascii.json")) {
        if (!value.isObject())
            continue;
        const QJsonObject c = value.toObject();
        const QString input = c.value(QStringLiteral("input")).toString();
        const QJsonValue output = c.value(QStringLiteral("output"));
        QString got;
        bool ok = true;
        try {
            Uri uri;
            uri.Parse(QStringLiteral("http://") + input + QStringLiteral("/x"));
            got = uri.Host().toLower();
        } catch (const Failure&) {
            ok = false;
        }
        // What the reader writes it reads back to itself: a crawl that
        // wrote a link's host never refuses it on the next request.
        if (ok) {
            QString again;
            try {
                Uri written;
                written.Parse(QStringLiteral("http://") + got + QStringLiteral("/x"));
                again = written.Host().toLower();
            } catch (const Failure&) {
                again = QStringLiteral("(failure)");
            }
            EXPECT_EQ(again, got) << "host '" << input.toStdString() << "' written " << got.toStdString();
        }
        const bool same = output.isNull() ? !ok : ok && got == output.toString();
        if (same || knownDeviations.contains(input))
            continue;
        ++differing;
        ADD_FAILURE() << "host '" << input.toStdString() << "': ours "
                      << (ok ? got.toStdString() : std::string("(failure)")) << ", suite "
                      << (output.isNull() ? std::string("(failure)") : output.toString().toStdString());
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
