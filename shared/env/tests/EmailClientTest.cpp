/*
 * Sends messages through EmailClient with a fake xdg-email as the composer and a recording opener
 * in place of the desktop's mailto handler. The tests compare the composer's arguments, the URLs
 * that reach the opener and the trace lines that show how far the send came. The composer is the
 * first route; a mailto link follows when it is missing, fails or would get a recipient that
 * begins with a dash. A composer still open when the send limit ends counts as having taken the
 * message.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUrl>
#include <vector>

#include "platform/shell/Shell.h"
#include "shared/env/EmailClient.h"
#include "shared/env/tests/EnvTestUtil.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FakePrograms.h"
#include "tests/support/FirstRunFixture.h"

namespace {

const QStringList kMapiLines = {"After MAPILogon", "Before MAPIResolveName", "After MAPIResolveName",
                                "After MAPISendMail", "Inside Result Check", "Inside Outlook express Result Check",
                                "After MAPILogoff"};

// Records what reaches the desktop and answers as told.
class RecordingOpener {
public:
    explicit RecordingOpener(bool answer)
    {
        // The lambda holds this object's address, so the object must stay in place while the
        // opener is installed. The opener it replaces is kept and put back by the destructor;
        // nested recorders therefore have to end in reverse order.
        previous_ = shell::setOpener([this, answer](const QUrl& url) {
            urls.push_back(url);
            return answer;
        });
    }
    ~RecordingOpener() { shell::setOpener(previous_); }
    std::vector<QUrl> urls;

private:
    shell::Opener previous_;
};

class EmailClientTest : public ::testing::Test {
protected:
    // The limit is set by a static call and outlasts the test object; without this the 200 ms of
    // the slow composer test would stay in force for later tests.
    void TearDown() override { EmailClient::setSendLimitForTests(0); }

    void send()
    {
        EmailClient().SendEmailWithAttachment(QStringLiteral("a@b.example"), body, QStringLiteral("S"), attachment,
                                              QStringLiteral("list.xlsx"), hwnd);
    }
    QStringList mapiTrace() const { return envtest::onlyThese(fx.traceLines(), kMapiLines); }

    // Must stand before attachment, whose initialiser asks it for the data root: members are built
    // in the order of their declaration.
    FirstRunFixture fx;
    FakePrograms fakes{true};
    // The send changes this string in place: "B" comes back with a space, two line breaks and
    // eight spaces added.
    QString body = QStringLiteral("B");
    // The space in the name shows that the path reaches the composer as one argument.
    QString attachment = fx.dataRoot() + QStringLiteral("/my list.xlsx");
    qint32 hwnd = 0;
};

}  // namespace

TEST_F(EmailClientTest, ComposerTakesTheMessage)
{
    fakes.add(QStringLiteral("xdg-email"), {});
    RecordingOpener opener(true);
    EXPECT_TRUE(EmailClient().IsMAPIInstalled());
    send();
    const QString sentBody = QStringLiteral("B \r\n\r\n        ");
    EXPECT_EQ(body, sentBody);
    EXPECT_EQ(fakes.argv(QStringLiteral("xdg-email")),
              (QStringList{"--utf8", "--subject", "S", "--body", sentBody, "--attach", attachment, "a@b.example"}));
    // A send the composer accepts leaves out both "Result Check" lines; they appear when a route
    // has failed.
    EXPECT_EQ(mapiTrace(), (QStringList{"After MAPILogon", "Before MAPIResolveName", "After MAPIResolveName",
                                        "After MAPISendMail", "After MAPILogoff"}));
    EXPECT_TRUE(opener.urls.empty());
}

TEST_F(EmailClientTest, FailedComposerFallsBackToMailto)
{
    fakes.add(QStringLiteral("xdg-email"), FakePrograms::Spec::exitWith(3));
    RecordingOpener opener(true);
    send();
    ASSERT_EQ(opener.urls.size(), 1u);
    const QByteArray url = opener.urls.at(0).toEncoded();
    // The changed body is percent-encoded: the space becomes %20 and a line break %0D%0A. Only the
    // start of the URL is compared.
    EXPECT_TRUE(url.startsWith("mailto:a@b.example?subject=S&body=B%20%0D%0A%0D%0A")) << url.constData();
    EXPECT_EQ(mapiTrace(), (QStringList{"After MAPILogon", "Before MAPIResolveName", "After MAPIResolveName",
                                        "After MAPISendMail", "Inside Result Check", "After MAPILogoff"}));
}

TEST_F(EmailClientTest, BothRoutesFailing)
{
    fakes.add(QStringLiteral("xdg-email"), FakePrograms::Spec::exitWith(3));
    RecordingOpener opener(false);
    const Failure f = raisedFailure([&] { send(); });
    EXPECT_EQ(f.number(), EmailClient::kBothClientsFailed);
    EXPECT_TRUE(f.description().contains(
        QStringLiteral("Error sending message from both MAPI Clients and Outlook Express. (2)")));
    EXPECT_TRUE(mapiTrace().contains(QStringLiteral("Inside Outlook express Result Check")));
    // The error is raised before the logoff line is written, so its absence shows where the send
    // was left.
    EXPECT_FALSE(mapiTrace().contains(QStringLiteral("After MAPILogoff")));
}

TEST_F(EmailClientTest, RecipientBeginningWithADashIsNeverAnOption)
{
    fakes.add(QStringLiteral("xdg-email"), {});
    // The fake composer would succeed if it were started, so an empty opener list would give away
    // a recipient passed to it as an option.
    for (const QString& recipient : {QStringLiteral("--help"), QStringLiteral("-x")}) {
        SCOPED_TRACE(recipient.toStdString());
        // A new recorder per recipient, so the count of one URL holds in both rounds.
        RecordingOpener opener(true);
        EmailClient().SendEmailWithAttachment(recipient, body, QStringLiteral("S"), attachment,
                                              QStringLiteral("list.xlsx"), hwnd);
        EXPECT_FALSE(fakes.ran(QStringLiteral("xdg-email")));
        ASSERT_EQ(opener.urls.size(), 1u);
        EXPECT_TRUE(opener.urls.at(0).toEncoded().startsWith("mailto:" + recipient.toUtf8() + "?subject=S"))
            << opener.urls.at(0).toEncoded().constData();
    }
    // Every other value still goes to the composer as it is.
    RecordingOpener opener(true);
    EmailClient().SendEmailWithAttachment(QStringLiteral("a-b@c.example"), body, QStringLiteral("S"), attachment,
                                          QStringLiteral("list.xlsx"), hwnd);
    EXPECT_EQ(fakes.argv(QStringLiteral("xdg-email")).last(), QStringLiteral("a-b@c.example"));
    EXPECT_TRUE(opener.urls.empty());
}

TEST_F(EmailClientTest, NoComposerInstalled)
{
    RecordingOpener opener(true);
    EXPECT_FALSE(EmailClient().IsMAPIInstalled());
    send();
    EXPECT_EQ(opener.urls.size(), 1u);
}

TEST_F(EmailClientTest, ComposerStillOpenHoldsTheMessage)
{
    FakePrograms::Spec slow;
    slow.sleepMs = 20000;
    fakes.add(QStringLiteral("xdg-email"), slow);
    // The fake runs for 20 s against a limit of 200 ms. The bound of 10 s below lies between the
    // two, so it holds only if the send stops waiting for the composer.
    EmailClient::setSendLimitForTests(200);
    RecordingOpener opener(true);
    QElapsedTimer timer;
    timer.start();
    send();
    EXPECT_LT(timer.elapsed(), 10000);
    // No mailto link may follow, or the user would get the same message a second time beside the
    // open composer.
    EXPECT_TRUE(opener.urls.empty());
    EXPECT_TRUE(mapiTrace().contains(QStringLiteral("After MAPILogoff")));
}
