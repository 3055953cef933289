// The editor's top-level use: dialog or log only, "LogFile.txt", the web
// report, the top-level guard and password masking.
#include <QDir>
#include <QElapsedTimer>

#include "errors/tests/ErrorsFixture.h"
#include "platform/runtime/KnownSecrets.h"
#include "tests/support/TempDataRoot.h"

namespace errors::test {
namespace {

TEST_F(ErrorsTest, LogOnlyNumberIsLoggedWithoutDialog)
{
    // No option is set here, so the built-in list applies, and it contains 91. The failure is
    // still reported and logged in full; only the dialog is left out.
    atTopLevel(Failure(91, "CBrowserHelper.Go", "Object variable not set"), "frmMain.Form_Load");
    EXPECT_TRUE(shown.isEmpty());
    const QString report = ExceptionHandler::GetReport();
    ASSERT_TRUE(report.startsWith("Object variable not set \r\n"));
    EXPECT_EQ(logText(), report + "\r\n\r\n\r\n");
}

TEST_F(ErrorsTest, ShownFailureOpensOneDialogAndIsLogged)
{
    atTopLevel(Failure(1234, "CBrowserHelper.Go", "Navigation failed"), "frmMain.cmdGo_Click");
    ASSERT_EQ(shown.size(), 1);
    // Dialog, stored report and log must carry the same text, so a user's copy can be matched with
    // the log entry.
    EXPECT_EQ(shown[0], ExceptionHandler::GetReport());
    EXPECT_EQ(linesAfterHeader(shown[0]).value(0), padded("  Call Stack: frmMain.cmdGo_Click() "));
    EXPECT_EQ(logText(), shown[0] + "\r\n\r\n\r\n");
}

TEST_F(ErrorsTest, EmptyLogOnlyOptionGetsTheBuiltInList)
{
    const QString builtIn = ExceptionHandler::builtInLogOnlyErrors();
    // The 104 numbers are joined by 103 bars, leaving 809 characters for the numbers. The counts
    // guard the list against an entry lost or changed in length by an edit.
    EXPECT_EQ(builtIn.size(), 912);
    EXPECT_EQ(builtIn.split('|').size(), 104);
    EXPECT_TRUE(builtIn.split('|').contains("-2147216306"));

    options->values["LogOnlyErrors"] = Variant("");
    atTopLevel(Failure(1234, "Test", "boom"), "frmMain.A_Click");
    // An empty option is filled once with the built-in list and stored as text, so it can then be
    // edited in the option store.
    EXPECT_EQ(options->puts, 1);
    EXPECT_EQ(options->values["LogOnlyErrors"], Variant(builtIn));
    EXPECT_EQ(options->types["LogOnlyErrors"], OptionType::Str);

    atTopLevel(Failure(91, "Test", "boom"), "frmMain.A_Click");
    EXPECT_EQ(options->puts, 1);  // read back, not written again
    EXPECT_EQ(shown.size(), 1);   // 91 is in the list
}

TEST_F(ErrorsTest, LogOnlyListMatchesExactDecimalText)
{
    // Entries are compared as whole texts, not as numbers or substrings: 9 does not match "91|5",
    // and neither " 91" nor "+91" matches 91. An entry that is no number, like x, does not disturb
    // the others.
    const struct {
        const char* list;
        qint32 number;
        bool logOnly;
    } cases[] = {
        {"91|5", 91, true}, {"91|5", 5, true}, {"91|5", 9, false},
        {" 91", 91, false}, {"+91", 91, false}, {"-5|x", -5, true},
    };
    for (const auto& c : cases) {
        options->values["LogOnlyErrors"] = Variant(c.list);
        // An inner frame is enough, since IsLogOnlyError judges the last failure handled and needs
        // no dialog or log.
        throughFrame(Failure(c.number, "Test", "boom"), "A.B");
        EXPECT_EQ(ExceptionHandler::IsLogOnlyError(), c.logOnly) << c.list << " " << c.number;
    }
}

TEST_F(ErrorsTest, UnreachableOptionStoreUsesBuiltInListAndSendsNoWebReport)
{
    // Reads and writes both throw from now on. Error handling must survive that: 91 is still kept
    // from the dialog, 1234 is still shown, and the web report counts as switched off.
    options->unreachable = true;
    atTopLevel(Failure(91, "Test", "boom"), "frmMain.A_Click");
    atTopLevel(Failure(1234, "Test", "boom"), "frmMain.A_Click");
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(webCalls.empty());
}

TEST_F(ErrorsTest, LogEntriesAreSeparatedByThreeEmptyLines)
{
    // The letters outside ASCII check the encoding, because logText decodes the file as UTF-8.
    atTopLevel(Failure(1234, "Test", "Größe überschritten"), "frmMain.A_Click");
    const QString first = ExceptionHandler::GetReport();
    atTopLevel(Failure(4321, "Test", "second"), "frmMain.B_Click");
    const QString second = ExceptionHandler::GetReport();
    EXPECT_EQ(logText(), first + "\r\n\r\n\r\n" + second + "\r\n\r\n\r\n");
    // Four breaks precede the second entry: the first report's own last one and the three that
    // close an entry.
    EXPECT_TRUE(logText().contains("\r\n\r\n\r\n\r\nsecond \r\n"));
}

TEST_F(ErrorsTest, LogFileNameWithSlashIsAPath)
{
    throughFrame(Failure(1234, "Test", "boom"), "A.B");
    const QString path = logDir.path() + "/elsewhere.txt";
    // The slash makes the name a path of its own, so the log folder is not put in front of it.
    EXPECT_TRUE(ExceptionHandler::AppendToLogFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), ExceptionHandler::GetReport() + "\r\n\r\n\r\n");
}

TEST_F(ErrorsTest, LogFileDefaultsToTheDataRoot)
{
    TempDataRoot root;
    // This undoes the folder chosen in SetUp, which would otherwise win over the data root.
    setLogFolder(QString());
    atTopLevel(Failure(1234, "Test", "boom"), "frmMain.A_Click");
    EXPECT_TRUE(QFile::exists(root.dataRoot() + "/LogFile.txt"));
}

TEST_F(ErrorsTest, UnopenableLogStopsRetryingAfterOneSecondOnTheClock)
{
    ASSERT_TRUE(QDir(logDir.path()).mkdir("LogFile.txt"));  // a folder cannot be opened as a file
    options->values["EnableWebErrorReporting"] = Variant(true);
    QElapsedTimer wall;
    wall.start();
    atTopLevel(Failure(1234, "Test", "boom"), "frmMain.A_Click");
    EXPECT_LT(wall.elapsed(), 5000);  // no waiting on the wall clock
    // The waits between attempts run on the test clock. They must add up to at least the full
    // second, and the upper bound leaves 200 ms for the last wait to overshoot.
    EXPECT_GE(clock.sleptTotal(), 1000);
    EXPECT_LE(clock.sleptTotal(), 1200);
    EXPECT_TRUE(QDir(logPath()).isEmpty());
    // A log that cannot be written must not cost the user the dialog or stop the web report.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(webCalls.size(), 1u);
    EXPECT_TRUE(ExceptionHandler::AppendToLogFile("LogFile.txt"));  // nothing written is no failure
}

TEST_F(ErrorsTest, WebReportOnlyWhenOptionIsBooleanTrue)
{
    // Only a Boolean True switches reporting on. The text "True" and the number 1 would convert to
    // true, so the option's type has to be checked and not just its value.
    const struct {
        Variant option;
        bool sent;
    } cases[] = {
        {Variant(), false}, {Variant(false), false}, {Variant("True"), false},
        {Variant(qint32(1)), false}, {Variant(true), true},
    };
    for (const auto& c : cases) {
        webCalls.clear();
        options->values["EnableWebErrorReporting"] = c.option;
        atTopLevel(Failure(1234, "Test", "boom"), "frmMain.A_Click");
        EXPECT_EQ(webCalls.size(), c.sent ? 1u : 0u) << c.option.typeName().toStdString();
    }
}

TEST_F(ErrorsTest, WebReportCarriesTheTenTextsInOrder)
{
    options->values["EnableWebErrorReporting"] = Variant(true);
    setActiveWindowNameProvider([] { return QStringLiteral("frmProperties"); });
    atTopLevel(Failure(1234, "CDb.Open", "boom"), "frmMain.Form_Load", Variant::missing(),
               "In Starting SQL Server");
    const QString report = ExceptionHandler::GetReport();
    ASSERT_EQ(webCalls.size(), 1u);
    // The order is the contract with the reporter: application, version, active window, number,
    // source, position, description, an empty text, platform and report. Description and report
    // are equal here because handling has turned the description into the report; for a
    // pass-through number they differ.
    EXPECT_EQ(webCalls[0].texts,
              QStringList({"Orlenkit", "1.2.3", "frmProperties", "1234", "ExceptionHandler.ErrorIn",
                           "In Starting SQL Server", report, "", ExceptionHandler::GetPlatformInfo(),
                           report}));
}

TEST_F(ErrorsTest, PassThroughAtTopLevelShowsEmptyReportAndLogsNothing)
{
    options->values["EnableWebErrorReporting"] = Variant(true);
    atTopLevel(Failure(qint32(0x80041100u), "Raiser.Proc", "user cancelled"), "frmMain.A_Click");
    // The dialog is opened once with an empty text, which is not the same as no dialog, since no
    // report exists for such a number. The web reporter still receives the original source and
    // description.
    EXPECT_EQ(shown, QStringList({""}));
    EXPECT_FALSE(QFile::exists(logPath()));
    ASSERT_EQ(webCalls.size(), 1u);
    EXPECT_EQ(webCalls[0].texts[4], "Raiser.Proc");
    EXPECT_EQ(webCalls[0].texts[6], "user cancelled");
    EXPECT_EQ(webCalls[0].texts[9], "");
}

TEST_F(ErrorsTest, PasswordsAreMaskedInArgumentsAdditionalInfoAndDescription)
{
    options->values["EnableWebErrorReporting"] = Variant(true);
    setIdentity(DeliverableIdentity{"Orlenkit", 1, 2, 3,
                                    [] { return QStringLiteral(" DSet Cnstr: Provider=SQLOLEDB;pwd=hunter2"); }, true});
    // The key is matched in any case and in both forms, pwd and password. The value in quotes
    // contains a semicolon, so masking has to run to the closing quote; stopping at the semicolon
    // would leave the rest readable.
    atTopLevel(Failure(1234, "CDb.Open", "Login failed for Data Source=db;PASSWORD='s3;cret'"),
               "frmMain.Connect(cnStr)", Variant("Provider=SQLOLEDB;User ID=sa;Password=topsecret;"));
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(webCalls.size(), 1u);
    // The four places a text can leave the module: dialog, log, and the web report's description
    // and full report.
    for (const QString& text : {shown[0], logText(), webCalls[0].texts[6], webCalls[0].texts[9]}) {
        for (const char* secret : {"hunter2", "s3;cret", "topsecret"})
            EXPECT_FALSE(text.contains(secret)) << secret;
    }
    EXPECT_TRUE(shown[0].startsWith("Login failed for Data Source=db;PASSWORD=**** \r\n"));
    EXPECT_TRUE(shown[0].contains("Additional Info:  DSet Cnstr: Provider=SQLOLEDB;pwd=**** \r\n"));
    EXPECT_TRUE(shown[0].contains("frmMain.Connect(cnStr={Text}) "));
    // The semicolon after the mask stays. Even masked, the value has 43 characters and so still
    // goes into a block.
    EXPECT_TRUE(shown[0].contains("\r\n      'Provider=SQLOLEDB;User ID=sa;Password=****;'\r\n"));
}

TEST_F(ErrorsTest, AMaskedQueryValueKeepsTheRestOfTheSentenceAndKnownSecretsAreHiddenEverywhere)
{
    options->values["EnableWebErrorReporting"] = Variant(true);
    atTopLevel(Failure(1234, "CDoc.Open",
                       "The document http://site.test/report.asp?user=bob&pass=hunter2&id=7 could not be opened: "
                       "The server refused the connection (the site is down)."),
               "frmMain.Open");
    // In a query the value ends at the next ampersand. Masking further would swallow the id and
    // the reason for the failure.
    EXPECT_TRUE(logText().contains(
        "http://site.test/report.asp?user=bob&pass=****&id=7 could not be opened: The server refused the connection"))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains("hunter2"));

    // A value the registry knows, in the description, an argument and the
    // label, as written and percent-encoded.
    KnownSecrets::global().add(QStringLiteral("Vx9 known/secret"));
    // The address holds the value in encoded form, with a plus for the blank and %2F for the
    // slash, while the argument holds it as written. Both forms have to be recognised.
    atTopLevel(Failure(1234, "CDoc.Open", "Fetching http://site.test/q?s=Vx9+known%2Fsecret failed"),
               "frmMain.Fetch(note)", Variant("note Vx9 known/secret"));
    ASSERT_EQ(shown.size(), 2);
    ASSERT_EQ(webCalls.size(), 2u);
    const QString log = logText();
    for (const QString& text : {shown[1], log, webCalls[1].texts[6], webCalls[1].texts[9]}) {
        // The beginning and the end of the value are searched for separately, so a mask that stops
        // at the blank or the slash fails too.
        EXPECT_FALSE(text.contains("Vx9")) << text.toStdString();
        EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    }
    EXPECT_TRUE(log.contains("http://site.test/q?s=**** failed")) << log.toStdString();
}

TEST_F(ErrorsTest, FailureHandledDuringTheDialogDoesNotChangeTheOuterLogEntry)
{
    // A modal dialog runs the event loop; a handler failing meanwhile is reported in full.
    bool nested = false;
    setDialogPresenter([&](const QString& report) {
        shown << report;
        // The flag limits this to one nested failure; without it each dialog would open another.
        if (!nested) {
            nested = true;
            atTopLevel(Failure(4321, "Test", "inner"), "frmOther.B_Click");
        }
    });
    atTopLevel(Failure(1234, "Test", "outer"), "frmMain.A_Click");
    ASSERT_EQ(shown.size(), 2);
    // The inner failure finishes first, so its entry comes first. The outer one is logged after
    // its dialog returns and must use its own report, although the inner failure has replaced the
    // stored one by then.
    EXPECT_EQ(logText(), shown[1] + "\r\n\r\n\r\n" + shown[0] + "\r\n\r\n\r\n");
}

TEST_F(ErrorsTest, GuardReportsAtTopLevelAndNeverThrows)
{
    int calls = 0;
    guard("frmMain.mnuOpen_Click", argValues(), [&] { ++calls; });
    EXPECT_TRUE(shown.isEmpty());

    const QString file = "a.tpk";
    // The count rises before the throw, so the 2 below proves that the body ran and the failure
    // came from inside it. The guard reports it like a top-level catch, with the argument paired
    // to the label's name.
    EXPECT_NO_THROW(guard("frmMain.OpenFile(path)", argValues(file), [&] {
        ++calls;
        throw Failure(53, "CFile.Open", "File not found");
    }));
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("File not found \r\n"));
    EXPECT_EQ(linesAfterHeader(shown[0]).value(0), padded("  Call Stack: frmMain.OpenFile(path='a.tpk') "));

    // The thrown int ends up as the general error -2147216306, which is in the built-in list.
    EXPECT_NO_THROW(guard("frmMain.Timer", argValues(), [] { throw 1; }));
    EXPECT_EQ(shown.size(), 1);  // the lost-information number is log-only
    EXPECT_TRUE(logText().contains("ErrorIn: Error information was lost."));
}

}  // namespace
}  // namespace errors::test
