#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "editor/shell/AddressHistory.h"
#include "editor/shell/TypedAddress.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "tests/support/TempDataRoot.h"

namespace {

// What the editor loads for a typed text: the address a run reads for the
// same row, or a refusal that names the text and says why.
TEST(TypedAddress, ReadsATypedTextAsARunReadsItsRow)
{
    const struct {
        const char* typed;
        const char* loaded;  // null: refused
        const char* why;     // part of the refusal
    } cases[] = {
        {"site.test/list.asp?page=1", "http://site.test/list.asp?page=1", nullptr},
        {"  http://site.test/p \t", "http://site.test/p", nullptr},
        {"HTTPS://Site.Test:8443/a b#top", "https://site.test:8443/a%20b#top", nullptr},
        {"http://bücher.test/p", "http://xn--bcher-kva.test/p", nullptr},
        {"bücher.test/p", "http://xn--bcher-kva.test/p", nullptr},
        {"http://b%C3%BCcher.test/p", "http://xn--bcher-kva.test/p", nullptr},
        {"http://bob:hunter2@site.test/ui2", "http://bob:hunter2@site.test/ui2", nullptr},
        {"about:blank", "about:blank", nullptr},
        {"data:text/html,<p>x</p>", "data:text/html,%3Cp%3Ex%3C/p%3E", nullptr},
        {"/srv/pages/a b.html", "file:///srv/pages/a%20b.html", nullptr},
        {"file:///srv/pages/a.html", "file:///srv/pages/a.html", nullptr},
        // A host with a port and no scheme opens as a browser's address box
        // opens it; a leading blank, as people paste, is dropped.
        {"localhost:8080/p", "http://localhost:8080/p", nullptr},
        {" 127.0.0.1:8080/codecs.html", "http://127.0.0.1:8080/codecs.html", nullptr},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/", nullptr},
        {"site.test:81/p?q=1", "http://site.test:81/p?q=1", nullptr},
        {"[::1]:8080/p", "http://[::1]:8080/p", nullptr},
        {"Localhost:80", "http://localhost/", nullptr},
        {"intranet:8080/p", nullptr, "its scheme \"intranet\" is not one the browser opens"},
        {"127.0.0.1:81abc/p", nullptr, "The port '81abc' is not a number from 0 to 65535"},
        {"javascript:alert(1)", nullptr, "its scheme \"javascript\""},
        {"ftp://files.test/a", nullptr, "its scheme \"ftp\""},
        // Slashes after the scheme lead to the host, as in a browser.
        {"http:///path", "http://path/", nullptr},
        {"http:\\\\site.test\\a\\..\\b", "http://site.test/b", nullptr},
        {"http://:80/path", nullptr, "it names no host"},
        {"http://[::1/p", nullptr, "No closing ']'"},
        {"http://a\u00A0\u2028b.test/", nullptr, "cannot be read"},
        {"http://site.test:99999999999/", nullptr, "cannot be read"},
        // What browsers load is loaded as the reader writes it, with no
        // stricter reader after it.
        {"http://www.test/t17/q.html?family=Roboto|Open+Sans", "http://www.test/t17/q.html?family=Roboto|Open+Sans",
         nullptr},
        {"http://www.test/t17/q.html?q={x}", "http://www.test/t17/q.html?q={x}", nullptr},
        {"http://www.test/t17/q.html?q=100%", "http://www.test/t17/q.html?q=100%", nullptr},
        {"http://www.test/t17/q.html?a=^b", "http://www.test/t17/q.html?a=^b", nullptr},
        {"http://aa--/`x`", "http://aa--/%60x%60", nullptr},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        const TypedAddress read = TypedAddress::read(typed);
        if (c.loaded) {
            EXPECT_TRUE(read.isReadable()) << c.typed << ": " << read.refusal().toStdString();
            EXPECT_EQ(read.address(), QString::fromUtf8(c.loaded)) << c.typed;
            // The QUrl carries it only where it writes it unchanged.
            EXPECT_EQ(read.isExact(), read.url().isValid() && read.url().toString(QUrl::FullyEncoded) == read.address())
                << c.typed;
            continue;
        }
        EXPECT_FALSE(read.isReadable()) << c.typed << " loads " << read.address().toStdString();
        EXPECT_TRUE(read.url().isEmpty()) << c.typed;
        EXPECT_TRUE(read.refusal().startsWith(QStringLiteral("The address ") + typed.trimmed()))
            << c.typed << ": " << read.refusal().toStdString();
        EXPECT_TRUE(read.refusal().contains(QString::fromUtf8(c.why))) << c.typed << ": " << read.refusal().toStdString();
        // The reason alone, without the report of the frames it passed.
        EXPECT_FALSE(read.refusal().contains(QStringLiteral("Call Stack"))) << read.refusal().toStdString();
        // The views refuse the same way: nothing loads.
        try {
            TypedAddress::loadable(typed, QStringLiteral("test"));
            ADD_FAILURE() << c.typed << " was loadable";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), HttpClient::kUnreadableAddress);
            EXPECT_EQ(f.description(), read.refusal());
        }
    }
    EXPECT_TRUE(TypedAddress::read(" \t ").isEmpty());
    EXPECT_TRUE(TypedAddress::loadable(" ", QStringLiteral("test")).isEmpty());
}

// Every case of the web platform's URL suite that a browser loads (its http
// and https results) is loaded by the address box as the suite writes it,
// read beside a task whose address is the case's base; every case a browser
// refuses is refused. The suite's own differences of the reader are its
// test's (shared/uri); here nothing is refused or rewritten after it.
TEST(TypedAddress, LoadsEveryAddressOfTheUrlSuiteABrowserLoads)
{
    QFile file(QStringLiteral(GM_URI_TEST_DATA "/urltestdata-web.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    int loaded = 0;
    int refused = 0;
    for (const QJsonValue& value : cases) {
        const QJsonArray c = value.toArray();
        const QString input = c[0].toString();
        const QString base = c[1].toString();
        // A text the box reads as a local path ("/a/b") is a file; the
        // suite's host-and-port text is the reader's known deviation.
        if (!base.startsWith(QLatin1String("http")) || input.trimmed().isEmpty()
            || FileSaver::isLocalPath(input.trimmed()) || input == QLatin1String("[61:24:74]:98"))
            continue;
        HttpClient task;
        task.setStaticRelativeUrlString(base);
        // What the row road reads (the suite's own test holds it to the
        // suite): the box must load exactly that, or refuse where it fails.
        QString reader;
        try {
            reader = task.ReadAddress(input)->ToExternalForm()->ToString();
        } catch (const Failure&) {
        }
        const TypedAddress read = TypedAddress::read(input, &task);
        if (c[2].isNull()) {
            EXPECT_FALSE(read.isReadable() && reader.isEmpty()) << input.toStdString();
            refused += read.isReadable() ? 0 : 1;
            continue;
        }
        EXPECT_TRUE(read.isReadable()) << input.toStdString() << ": " << read.refusal().toStdString();
        // The suite's writing, an empty query or fragment aside (the reader
        // keeps none).
        QString href = c[2].toString();
        const qsizetype hash = href.indexOf(u'#');
        QString fragment = hash < 0 ? QString() : href.mid(hash);
        href.truncate(hash < 0 ? href.size() : hash);
        if (fragment == QLatin1String("#"))
            fragment.clear();
        if (href.endsWith(u'?') && href.indexOf(u'?') == href.size() - 1)
            href.chop(1);
        href += fragment;
        EXPECT_EQ(read.address(), href) << input.toStdString();
        loaded += read.isReadable() ? 1 : 0;
    }
    EXPECT_GT(loaded, 80);
    EXPECT_GT(refused, 40);
}

// A relative text resolves against the static base of the client whose rows
// it stands beside, as that task's run resolves it; with no client, none.
TEST(TypedAddress, ResolvesARelativeTextAgainstTheGivenClientsStaticBase)
{
    HttpClient client;
    client.setStaticRelativeUrlString(QStringLiteral("http://base.test/dir/"));
    EXPECT_EQ(TypedAddress::read(QStringLiteral("page2.html"), &client).address(), "http://base.test/dir/page2.html");
    EXPECT_EQ(TypedAddress::read(QStringLiteral("http://other.test/x"), &client).address(), "http://other.test/x");
    EXPECT_EQ(TypedAddress::read(QStringLiteral("/srv/a.html"), &client).address(), "file:///srv/a.html");
    EXPECT_EQ(TypedAddress::read(QStringLiteral("page2.html")).address(), "http://page2.html/");
}

// A password typed in an address loads with the page but is never shown or
// stored: the masker knows it, the shown form and the history keep only the
// user name, and this session recalls the address by its shown form.
TEST(TypedAddress, APasswordLoadsButIsNeitherShownNorStored)
{
    TempDataRoot root;
    const TypedAddress read = TypedAddress::read(QStringLiteral("http://bob:Zq7hunter2@site.test/ui2?id=7"));
    ASSERT_TRUE(read.isReadable());
    EXPECT_TRUE(read.hasPassword());
    EXPECT_EQ(read.url().password(), "Zq7hunter2");
    EXPECT_EQ(read.shown(), "http://bob@site.test/ui2?id=7");
    EXPECT_EQ(maskPasswords(QStringLiteral("Opening http://site.test/?p=Zq7hunter2")), "Opening http://site.test/?p=****");

    EXPECT_EQ(TypedAddress::recalled(read.shown()), read.shown());
    TypedAddress::remember(read);
    EXPECT_EQ(TypedAddress::recalled(QStringLiteral(" ") + read.shown()), read.address());
    EXPECT_EQ(TypedAddress::recalled(QStringLiteral("http://site.test/other")), "http://site.test/other");

    // The stored history never takes a password, whoever hands it one.
    AddressHistory::remember(read.address());
    AddressHistory::remember(QStringLiteral("http://ann:s3cr3tpw@other.test/"));
    EXPECT_EQ(AddressHistory::read(), (QStringList{"http://ann@other.test/", read.shown()}));

    // A refusal says the text without its password.
    const TypedAddress bad = TypedAddress::read(QStringLiteral("http://bob:Zq7hunter2@[::1/"));
    EXPECT_FALSE(bad.isReadable());
    EXPECT_FALSE(bad.refusal().contains(QStringLiteral("Zq7hunter2"))) << bad.refusal().toStdString();
    EXPECT_EQ(TypedAddress::withoutPassword(QStringLiteral("file:///srv/a.html")), "file:///srv/a.html");

    // Whatever the reader made of the text (here the scheme "alice"), the
    // refusal shows no password; the user name and the rest stay.
    for (const char* text : {"alice:Hunter2pw@127.0.0.1:8616/http.html", "alice:Hunter2pw@[::1/x",
                             "alice:Hunter2pw@127.0.0.1:86x6/", " alice:Hunter2pw@host.test "}) {
        const TypedAddress refused = TypedAddress::read(QString::fromUtf8(text));
        EXPECT_FALSE(refused.isReadable()) << text;
        EXPECT_FALSE(refused.refusal().contains(QStringLiteral("Hunter2pw"))) << refused.refusal().toStdString();
        EXPECT_TRUE(refused.refusal().contains(QStringLiteral("alice"))) << refused.refusal().toStdString();
    }
    // An address typed onto the end of a local path is part of the file's
    // name: the file loads (or fails) as named, its password registered and
    // left out of what is shown and stored.
    for (const char* text : {"/srv/help/start.htmlalice:Hunter2pw@127.0.0.1:8616/http.html",
                             "file:///srv/help/start.htmlalice:Hunter2pw@127.0.0.1:8616/http.html"}) {
        const TypedAddress appended = TypedAddress::read(QString::fromUtf8(text));
        ASSERT_TRUE(appended.isReadable()) << text;
        EXPECT_TRUE(appended.isLocal());
        EXPECT_TRUE(appended.hasPassword());
        EXPECT_EQ(appended.address(), "file:///srv/help/start.htmlalice:Hunter2pw@127.0.0.1:8616/http.html");
        const QString shown = QString::fromUtf8(text).replace(QLatin1String(":Hunter2pw@"), QLatin1String("@"));
        EXPECT_EQ(appended.shown(), shown);
        EXPECT_EQ(TypedAddress::withoutPassword(appended.address()),
                  "file:///srv/help/start.htmlalice@127.0.0.1:8616/http.html");
        EXPECT_EQ(maskPasswords(QStringLiteral("This page could not be read: File not found: ") + appended.address()),
                  "This page could not be read: File not found: "
                  "file:///srv/help/start.htmlalice:****@127.0.0.1:8616/http.html");
        TypedAddress::remember(appended);
        EXPECT_EQ(TypedAddress::recalled(shown), QString::fromUtf8(text));
        EXPECT_EQ(TypedAddress::fromBox(shown).listed(), shown);
    }
    AddressHistory::remember(QStringLiteral("/srv/a.htmlbob:Pw77local@host.test/p"));
    EXPECT_EQ(AddressHistory::read().first(), "/srv/a.htmlbob@host.test/p");
    EXPECT_EQ(TypedAddress::read(QStringLiteral("/srv/pages/a b.html")).shown(), "file:///srv/pages/a%20b.html");
    EXPECT_EQ(TypedAddress::read(QStringLiteral("alice:Hunter2pw@127.0.0.1:8616/http.html")).refusal(),
              QStringLiteral("The address alice:****@127.0.0.1:8616/http.html cannot be read: its scheme \"alice\" is "
                             "not one the browser opens; a web address starts with http:// or https://"));
}

// Whatever a typed password holds (a blank, '/', '#', '?'), it is
// registered and shown nowhere: not in the refusal, nor its pieces in the
// reader's reason, nor in what the box shows of an address that loads.
TEST(TypedAddress, APasswordHoldingABlankSlashHashOrQuestionMarkIsNeverShown)
{
    TempDataRoot root;
    const struct {
        const char* typed;
        const char* password;
    } cases[] = {
        {"https://bob:Pa/ss99x@site.test/", "Pa/ss99x"},
        {"https://bob:Pa#ss98x@site.test/", "Pa#ss98x"},
        {"https://bob:Pass?97x@site.test/", "Pass?97x"},
        {"https://alice:Hunter 2pw@site.test/p", "Hunter 2pw"},
        {"https://carol:W8 a/b#c?d@site.test/", "W8 a/b#c?d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString password = QString::fromUtf8(c.password);
        const TypedAddress read = TypedAddress::read(QString::fromUtf8(c.typed));
        const QString said = read.isReadable() ? read.shown() + read.listed() : read.refusal();
        EXPECT_FALSE(said.contains(password)) << said.toStdString();
        // No piece of it a reason could quote.
        for (const char* separators : {"[/#?]", "[/#? ]"}) {
            const QRegularExpression at(QString::fromLatin1(separators));
            for (const QString& piece : password.split(at, Qt::SkipEmptyParts)) {
                EXPECT_FALSE(said.contains(u'\'' + piece + u'\'')) << said.toStdString();
                EXPECT_FALSE(said.contains(u':' + piece + u'\'')) << said.toStdString();
            }
        }
        EXPECT_EQ(maskPasswords(QStringLiteral("echoed [") + password + u']'), QStringLiteral("echoed [****]"));
    }
}

}  // namespace
