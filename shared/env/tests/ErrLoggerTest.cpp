/*
 * Drives the error reporter against a scripted local HTTP server and against the log files of a
 * temporary data root. The web tests store a report site through the settings, trigger a report,
 * then read back the requests the server recorded and the text written to disk. Reports start in
 * two ways: a direct call to the sender, or a failure thrown inside an event pump delivery, which
 * goes through the shared library's error module and obeys the on/off option. The site and that
 * option must be stored before the report is triggered. The last test needs no server and checks
 * the line format of log.txt against a fixed clock.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <functional>

#include "platform/pump/EventPump.h"
#include "platform/runtime/Date.h"
#include "shared/env/ErrLogger.h"
#include "shared/http/WebForm.h"
#include "shared/env/tests/EnvTestUtil.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/TempDataRoot.h"
#include "tests/support/net/NetworkTest.h"

using envtest::fileBytes;

namespace {

// The sites are stored both as "/base/" and as "/base", and both have to end up at this one path.
const QByteArray kTarget = "/base/submiterror.aspx";

// The form variables of a URL-encoded body, decoded, in order.
QList<QPair<QString, QString>> formFields(const QByteArray& body)
{
    QList<QPair<QString, QString>> out;
    for (QByteArray pair : body.split('&')) {
        // Plus signs become blanks before the percent decoding; the other way round, a real plus
        // sent as %2B would turn into a blank too.
        pair.replace('+', ' ');
        // The split is at the first '=', so a=b=c yields the name a and the value b=c.
        const qsizetype eq = pair.indexOf('=');
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    return out;
}

void setOption(const QString& name, const Variant& value, Settings::DataType type)
{
    Settings().PutOption(name, value, type);
}

// A delivery that fails once, reported by the pump through the shared
// library's own error module: with a failure of its own, or the one work
// done in the shared library raises.
class ThrowingSource : public pump::DeliverySource {
public:
    // The lambda copies the message, because it runs later in fire(), when this parameter is gone.
    explicit ThrowingSource(QString message)
        : ThrowingSource([message] { throw Failure(5, QStringLiteral("ThrowingSource"), message); })
    {
    }
    // The pump is given the address of this object, so it has to stay where it is until the
    // destructor takes it out again.
    explicit ThrowingSource(std::function<void()> work) : work_(std::move(work))
    {
        pump::EventPump::instance().addSource(this);
    }
    ~ThrowingSource() override { pump::EventPump::instance().removeSource(this); }
    bool deliverOne() override
    {
        if (done_)
            return false;
        // Set before the work runs, since the work leaves by an exception. Set afterwards, it
        // would stay false: the next delivery would throw again and fire() would wait out its
        // whole limit.
        done_ = true;
        work_();
        return false;
    }
    // Announces a delivery and runs the pump until deliverOne has been entered or the 5000 limit
    // is over. The tests use a temporary for each failure, so the source is unregistered again at
    // the end of the statement.
    void fire()
    {
        pump::EventPump::instance().deliveryPending();
        pump::EventPump::instance().waitFor(5000, [this] { return done_; });
    }

private:
    std::function<void()> work_;
    bool done_ = false;
};

// Counts entries by the marker "Time='", which holds as long as no logged text contains that
// marker itself.
int logEntries(const QByteArray& log) { return int(log.count("Time='")); }

// Joins the scripted server with a rules database, whose data root also receives the log files.
// The send limits are static state of the reporter, so they are reset on both sides of each test
// and the 300, 300 of one test can't reach the next.
class ErrLoggerWeb : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ErrLogger::setLimitsForTests(0, 0);
    }
    void TearDown() override
    {
        ErrLogger::setLimitsForTests(0, 0);
        NetworkTest::TearDown();
    }
    // Fills the ten report values with fixed ones except for the two texts the tests vary;
    // userInfo is deliberately passed empty.
    void send(const QString& description = QStringLiteral("d"), const QString& other = QStringLiteral("o"))
    {
        ErrLogger().LogErrorToWeb("App", "1.2.3", "frmMain", "-5", "Src", "pos", description, "", "plat", other);
    }
    RulesDbFixture db_;
};

}  // namespace

TEST_F(ErrLoggerWeb, PostsTheTenVariablesEncodedAndMasked)
{
    server().script(kTarget, {ScriptedAnswer::ok("thanks")});
    setOption(QStringLiteral("ErrorReportSite"), Variant(server().url("/base/")), Settings::DataType::Str);
    // The blanks around the description are not expected to arrive: the body has "it" right after
    // the equals sign and 100%25 right before the next ampersand.
    send(QStringLiteral(" it's a & b <c> 100% "), QStringLiteral("Data Source=x;Password=s3cret"));

    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).method, QByteArray("POST"));
    EXPECT_EQ(requests.at(0).target, kTarget);
    const auto fields = formFields(requests.at(0).body);
    // The order counts as well as the names, because the fields are compared by position.
    const QStringList names = {"appName", "version", "activeForm", "errNumber", "errSource",
                               "position", "errDescription", "userInfo", "platformInfo", "otherInfo"};
    ASSERT_EQ(fields.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(fields.at(i).first, names.at(i));
    EXPECT_EQ(fields.at(0).second, QStringLiteral("App"));
    // The form carries the XML-encoded value; the client's URL encoding
    // leaves its "%" escapes as they are.
    EXPECT_TRUE(requests.at(0).body.contains("&errDescription=it%27s+a+%26+b+%3Cc%3E+100%25&"))
        << requests.at(0).body.constData();
    // An empty value still takes its place in the form; without it the later fields would move up
    // by one.
    EXPECT_EQ(fields.at(7).second, QString());
    EXPECT_EQ(fields.at(9).second, QStringLiteral("Data Source=x;Password=****"));
    // Searches the raw body as well, so the password can't sit in a field that the checks above
    // don't look at.
    EXPECT_FALSE(requests.at(0).body.contains("s3cret"));
}

TEST_F(ErrLoggerWeb, NoPasswordReachesTheReportOrTheLog)
{
    // Two password controls, the slip in the control after them.
    const QString statement = QStringLiteral(
        "http://127.0.0.1:9/x<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val='hunter2' /><ctrl "
        "name='pw' val='hunter2b' /><ctrl name='remember' val='it's on' /></formvars>");
    // Two answers for two reports: one from the pump's failure, one from the direct send.
    server().script(kTarget, {ScriptedAnswer::ok("thanks"), ScriptedAnswer::ok("thanks")});
    setOption(QStringLiteral("ErrorReportSite"), Variant(server().url("/base")), Settings::DataType::Str);
    setOption(QStringLiteral("EnableWebErrorReporting"), Variant(true), Settings::DataType::Bool);
    // Two different logs: LogFile.txt gets the error module's entry, log.txt the line of
    // LogErrorToFile.
    const QString logPath = db_.dataRoot() + QStringLiteral("/LogFile.txt");
    const QString lineLogPath = db_.dataRoot() + QStringLiteral("/log.txt");

    // The statement's error, raised in the shared library and reported by
    // its error module: the report quotes the statement twice (the error's
    // text and the frame's argument).
    ThrowingSource([&] { WebForm().LoadFormVariablesFromXML(statement); }).fire();
    // Every spelling, straight to the sender and to log.txt.
    const QString spellings = QStringLiteral(
        "login[password]=hunter2&x=1\r\nuser%5Bpassword%5D=hunter2\r\npassword%3Dhunter2\r\n"
        "{\"password\":\"hunter2\"}\r\npass_word=hunter2\r\n<Password>hunter2</Password>\r\n");
    // The statement goes along as otherInfo, so this one report carries the six spellings and the
    // XML form of the passwords.
    send(spellings, statement);
    ErrLogger().LogErrorToFile("App", "1", "frmMain", "-5", "Src", "pos", spellings, "plat", statement);

    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        const QString body =
            QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(request.body).replace('+', ' ')));
        // The report's own form reads the aliases inside its values too.
        EXPECT_TRUE(body.contains(QStringLiteral("id='pass' value=****"))) << body.toStdString();
        // The statement's ctrl, name and val are expected as control, id and value, so the masking
        // must cope with the short names.
        EXPECT_TRUE(body.contains(QStringLiteral("id='pw' value=****"))) << body.toStdString();
        // The second password, hunter2b, begins with the first, so this one search finds either of
        // them.
        EXPECT_FALSE(body.contains(QStringLiteral("hunter2"))) << body.toStdString();
    }
    const QByteArray log = fileBytes(logPath);
    EXPECT_TRUE(log.contains("<control id='pass' value=****")) << log.constData();
    EXPECT_TRUE(log.contains("<control id='pw' value=****")) << log.constData();
    EXPECT_FALSE(log.contains("hunter2")) << log.constData();
    const QByteArray lines = fileBytes(lineLogPath);
    // Six spellings in the description plus the controls pass and pw in the statement make eight
    // masks; a lower count means one value was dropped or missed.
    EXPECT_EQ(lines.count("****"), 8) << lines.constData();
    EXPECT_FALSE(lines.contains("hunter2")) << lines.constData();
}

TEST_F(ErrLoggerWeb, NothingIsSentWithoutAnHttpSite)
{
    // The ftp address carries the port of the listening server, so a sender that ignored the
    // scheme would leave a request there.
    for (const QString& site : {QString(), QStringLiteral("ftp://127.0.0.1:%1/base").arg(server().port())}) {
        setOption(QStringLiteral("ErrorReportSite"), Variant(site), Settings::DataType::Str);
        send();
    }
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(ErrLoggerWeb, SharedLibraryErrorModuleSendsWhenEnabled)
{
    server().script(kTarget, {ScriptedAnswer::ok("thanks")});
    setOption(QStringLiteral("ErrorReportSite"), Variant(server().url("/base")), Settings::DataType::Str);

    // The site is already stored, so only this option can hold the first report back. The same
    // steps with the option on then give exactly one request.
    setOption(QStringLiteral("EnableWebErrorReporting"), Variant(false), Settings::DataType::Bool);
    ThrowingSource(QStringLiteral("first failure")).fire();
    EXPECT_TRUE(server().requests().isEmpty());

    setOption(QStringLiteral("EnableWebErrorReporting"), Variant(true), Settings::DataType::Bool);
    ThrowingSource(QStringLiteral("second failure")).fire();
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(requests.at(0).body).replace('+', ' ')))
                    .contains(QStringLiteral("second failure")));
}

TEST_F(ErrLoggerWeb, UnreachableSiteReturnsQuicklyAndQuietly)
{
    // Two ways to fail: a port that refuses the connection, and a server that accepts it but
    // answers only after 20000 ms.
    RefusingPort refusing;
    ScriptedHttpServer& slow = newServer(4, 40000);
    ScriptedAnswer late = ScriptedAnswer::ok("late");
    late.delayMs = 20000;
    slow.script(kTarget, {late});
    ErrLogger::setLimitsForTests(300, 300);
    const QString sites[] = {QStringLiteral("http://127.0.0.1:%1/base").arg(refusing.port()), slow.url("/base")};
    for (const QString& site : sites) {
        SCOPED_TRACE(site.toStdString());
        setOption(QStringLiteral("ErrorReportSite"), Variant(site), Settings::DataType::Str);
        QElapsedTimer timer;
        timer.start();
        EXPECT_NO_THROW(send());
        // The bound lies between the 300 ms limits and the 20000 ms delay, so a sender that sat
        // out the answer would fail here, while a slow machine still passes.
        EXPECT_LT(timer.elapsed(), 10000);
    }

    // Through the shared library's module: one log entry, and the failed
    // send leaves nothing behind in the next report.
    setOption(QStringLiteral("ErrorReportSite"), Variant(sites[0]), Settings::DataType::Str);
    setOption(QStringLiteral("EnableWebErrorReporting"), Variant(true), Settings::DataType::Bool);
    const QString logPath = db_.dataRoot() + QStringLiteral("/LogFile.txt");
    // Starts from no log, so the entry counts below are 1 and 2 whatever was logged before.
    QFile::remove(logPath);
    ThrowingSource(QStringLiteral("first failure")).fire();
    const QByteArray first = fileBytes(logPath);
    EXPECT_EQ(logEntries(first), 1);
    ThrowingSource(QStringLiteral("second failure")).fire();
    const QByteArray both = fileBytes(logPath);
    EXPECT_EQ(logEntries(both), 2);
    // The log is only appended to, so what follows the length of the first reading is the second
    // entry alone.
    const QByteArray second = both.mid(first.size());
    EXPECT_TRUE(second.contains("second failure"));
    EXPECT_FALSE(second.contains("first failure"));
    // The failed send of the first report must not show up as part of the second failure.
    EXPECT_FALSE(second.contains("HttpClient"));
}

// A report site whose answer never ends: the sender takes a small part of
// it, ends the send, and says so in log.txt; the process stays far below
// 256 MB however long the server would go on.
TEST_F(ErrLoggerWeb, AnEndlessAnswerIsCutAndTheFailedSendIsSaid)
{
    // No Content-Length is given, so the client can't refuse the body by its announced size and
    // has to count while reading.
    ScriptedAnswer endless{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"};
    // In blocks of 65536 bytes, the limit of 1048576 is reached after 16 blocks.
    endless.endless = QByteArray(64 * 1024, 'x');
    endless.close = true;
    server().script(kTarget, {endless});
    const QString site = server().url("/base");
    setOption(QStringLiteral("ErrorReportSite"), Variant(site), Settings::DataType::Str);
    const QString logPath = db_.dataRoot() + QStringLiteral("/log.txt");
    QFile::remove(logPath);

    // VmHWM is the peak of the whole process. If it can't be reset, it may stem from an earlier
    // test, so the memory check is then skipped.
    const bool peakReset = testsupport::resetPeakResident();
    const qint64 before = testsupport::statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    EXPECT_NO_THROW(send(QStringLiteral("Data Source=x;Password=s3cret")));
    const qint64 peak = testsupport::statusKb("VmHWM:");
    EXPECT_LT(timer.elapsed(), 10000);
    if (peakReset) {
        // Both readings are in kB, so 256 * 1024 kB is 256 MB.
        EXPECT_LT(peak - before, 256 * 1024) << "kB added at the peak";
    }
    ASSERT_EQ(server().requests().size(), 1);

    const QByteArray log = fileBytes(logPath);
    // One line end means one line: the failed send is noted once and doesn't set off a further
    // report.
    EXPECT_EQ(log.count("\r\n"), 1) << log.constData();
    EXPECT_TRUE(log.contains("The error report could not be sent to " + site.toUtf8() + "/submiterror.aspx: "))
        << log.constData();
    EXPECT_TRUE(log.contains("The page is larger than its size limit of 1048576 bytes")) << log.constData();
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST(ErrLoggerFile, WritesOneLinePerCall)
{
    TempDataRoot root;
    // A fixed clock makes the time stamp predictable; 4 March 2005 is written month first, as
    // 03/04/2005.
    Date::setNowSource([] { return Date::fromParts(2005, 3, 4, 13, 5, 9); });
    const QString path = root.dataRoot() + QStringLiteral("/log.txt");
    // The source "Src" has no column in this line, and quotes inside a value are neither doubled
    // nor escaped.
    const QByteArray line =
        "03/04/2005 13:05:09, \"A\", \"1.0\", \"frmX\", \"-5\", \"pos\", \"say \"hi\"\", \"plat\", \"other\"\r\n";
    ErrLogger().LogErrorToFile("A", "1.0", "frmX", "-5", "Src", "pos", "say \"hi\"", "plat", "other");
    EXPECT_EQ(fileBytes(path), line);
    ErrLogger().LogErrorToFile("A", "1.0", "frmX", "-5", "Src", "pos", "say \"hi\"", "plat", "other");
    EXPECT_EQ(fileBytes(path), line + line);

    // A program folder given with a trailing "/".
    QFile::remove(path);
    // Had the trailing slash led to another path, the file removed just before would still be
    // missing here.
    qputenv("GLENMARROW_HOME", QFile::encodeName(root.dataRoot() + u'/'));
    ErrLogger().LogErrorToFile("A", "1.0", "frmX", "-5", "Src", "pos", "say \"hi\"", "plat", "other");
    EXPECT_EQ(fileBytes(path), line);

    // A program folder that cannot exist: nothing written, nothing raised.
    envtest::writeBytes(root.dataRoot() + QStringLiteral("/plain"), "file");
    // "plain" is an ordinary file, so no folder can be made below it and opening the log has to
    // fail.
    qputenv("GLENMARROW_HOME", QFile::encodeName(root.dataRoot() + QStringLiteral("/plain/below")));
    EXPECT_NO_THROW(ErrLogger().LogErrorToFile("A", "1", "f", "1", "s", "p", "d", "pl", "o"));
    EXPECT_FALSE(QFile::exists(root.dataRoot() + QStringLiteral("/plain/below/log.txt")));
    // The clock source is shared by the process, so it is taken out again for the tests that
    // follow.
    Date::setNowSource({});
}
