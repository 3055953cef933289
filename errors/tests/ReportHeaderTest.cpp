// The report header, its number line, its additional information, the
// system-error line, the platform text and the word wrap.
#include <cstring>

#include "errors/tests/ErrorsFixture.h"

namespace errors::test {
namespace {

// Pins the whole header in one comparison, so a change of order, spacing or line ending in the
// template fails here. The frame signature and its arguments are paired in order: SQLStatement
// takes the string and prints it in quotes, ReadOnly takes the boolean and prints True.
TEST_F(ErrorsTest, HeaderIsTheFilledTemplate)
{
    // The hook's text starts with a space of its own, which is why two spaces follow "Additional
    // Info:" in the expected report.
    setIdentity(DeliverableIdentity{"Orlenkit", 1, 2, 3, [] { return QStringLiteral(" DPage Url: http://a.example/"); }, true});
    setActiveWindowNameProvider([] { return QStringLiteral("frmMain"); });
    const Failure raised = throughFrame(Failure(300000, "CDisconnRS.RunQuery", "Query failed"),
                                        "CDisconnRS.RunQuery(SQLStatement,ReadOnly)",
                                        VariantArray{"SELECT 1", true});
    // Values that depend on the machine are asked of ExceptionHandler, while the time is a literal
    // and can match only under a fixed clock.
    const QString expected =
        "Query failed \r\n"
        "  Time='03/05/24 14:07:09' App='Orlenkit:1.2.3' ADO-version='" + ExceptionHandler::dataAccessVersion()
        + "' Computer='" + ExceptionHandler::computerName() + "' \r\n"
        "  PlatformInfo='" + ExceptionHandler::GetPlatformInfo() + "' \r\n"
        "  Active Form='frmMain' \r\n"
        "  Method: CDisconnRS.RunQuery \r\n"
        "  Number: 300000 = &H493E0 = vbObjectError + 2147521504 = ERRMAP_APP_FIRST + 2147516306 \r\n"
        "  Source: CDisconnRS.RunQuery \r\n"
        "  Description: Query failed\r\n"
        "   Additional Info:  DPage Url: http://a.example/ \r\n"
        + padded("  Call Stack: CDisconnRS.RunQuery(SQLStatement='SELECT 1', ReadOnly=True) ") + "\r\n";
    EXPECT_EQ(raised.description(), expected);
    // The expected text above takes this value from the same function, so the comparison can't
    // catch a wrong one. These two checks pin its content separately.
    EXPECT_TRUE(ExceptionHandler::dataAccessVersion().startsWith("Qt 6."));
    EXPECT_TRUE(ExceptionHandler::dataAccessVersion().contains(", SQLite 3."));
}

// The offsets are the number minus each base, and they leave the 32-bit range: with vbObjectError
// at -2147221504, 300000 gives 300000 + 2147221504 = 2147521504. A negative offset is printed with
// a minus and its absolute value, as in "ERRMAP_APP_FIRST - 4178", and an offset of 0 from
// ERRMAP_APP_FIRST adds the name ERR_GENERAL.
TEST_F(ErrorsTest, NumberLineShowsTheNumberInEveryForm)
{
    const struct {
        qint32 number;
        const char* line;
    } cases[] = {
        {91, "  Number: 91 = &H5B = vbObjectError + 2147221595 = ERRMAP_APP_FIRST + 2147216397 "},
        {-2147220484, "  Number: -2147220484 = &H800403FC = vbObjectError + 1020 = ERRMAP_APP_FIRST - 4178 "},
        {-2147216306, "  Number: -2147216306 = &H8004144E = vbObjectError + 5198 = ERRMAP_APP_FIRST + 0 = ERR_GENERAL"},
        {300000, "  Number: 300000 = &H493E0 = vbObjectError + 2147521504 = ERRMAP_APP_FIRST + 2147516306 "},
        {2147483647, "  Number: 2147483647 = &H7FFFFFFF = vbObjectError + 4294705151 = ERRMAP_APP_FIRST + 4294699953 "},
        {-2147483647 - 1, "  Number: -2147483648 = &H80000000 = vbObjectError - 262144 = ERRMAP_APP_FIRST - 267342 "},
    };
    for (const auto& c : cases) {
        const Failure raised = throughFrame(Failure(c.number, "Test", "boom"), "A.B");
        // Index 5 is the number line: description, time, platform, active form and method come
        // before it. A report with too few lines gives an empty string here and fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(linesOf(raised.description()).value(5), c.line);
    }
}

// The description is data, not template: its %Time% must survive although the template's own time
// field is filled in the same report. The character \x08 at its end is expected to come out as a
// percent sign, both in the first line and in the description line.
TEST_F(ErrorsTest, PercentSignsInTheDescriptionStayUnchanged)
{
    const Failure raised = throughFrame(Failure(1234, "Test", "Disk 100% full at %Time% \x08"), "A.B");
    const QStringList lines = linesOf(raised.description());
    EXPECT_EQ(lines.value(0), "Disk 100% full at %Time% % ");
    EXPECT_TRUE(lines.value(1).startsWith("  Time='03/05/24 14:07:09' "));
    EXPECT_EQ(lines.value(7), "  Description: Disk 100% full at %Time% %");
}

// No window name provider is set here, so the placeholder itself stays in the report.
TEST_F(ErrorsTest, ActiveFormStaysUnfilledWithoutActiveWindow)
{
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B");
    EXPECT_EQ(linesOf(raised.description()).value(3), "  Active Form='%ActiveForm%' ");
}

TEST_F(ErrorsTest, AdditionalInfoLineEndsPerDeliverable)
{
    const struct {
        const char* app;
        QString info;
        const char* line;
    } cases[] = {
        {"Kestrova_ImpExp", "Nothing", "   Additional Info: Nothing "},
        {"Kestrova_Shared", "", "   Additional Info:  "},
    };
    for (const auto& c : cases) {
        // The hook captures this copy by value and so owns its text, independent of the table row.
        const QString info = c.info;
        setIdentity(DeliverableIdentity{c.app, 1, 0, 0, [info] { return info; }, false});
        const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B");
        EXPECT_EQ(linesOf(raised.description()).value(8), c.line) << c.app;
        EXPECT_TRUE(linesOf(raised.description()).value(1).contains(QString("App='") + c.app + ":1.0.0'"));
    }
}

// An exception from the hook must not replace the failure being reported. The line then looks as
// it does for an empty text.
TEST_F(ErrorsTest, FailingAdditionalInfoHookLeavesItEmpty)
{
    // The return type has to be spelled out, because a body that only throws would be deduced as
    // void.
    setIdentity(DeliverableIdentity{"Orlenkit", 1, 2, 3, []() -> QString { throw std::runtime_error("x"); }, true});
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B");
    EXPECT_EQ(linesOf(raised.description()).value(8), "   Additional Info:  ");
}

// Codes 0 and 203 both count as no system error, so the call stack follows the header directly.
// For 5 the expected text comes from strerror, which keeps the test independent of the C library's
// wording.
TEST_F(ErrorsTest, ApiErrorLineOnlyForRealSystemErrors)
{
    const struct {
        qint32 code;
        QString line;  // the line after the header
    } cases[] = {
        {5, "  API Error: (5) " + QString::fromLocal8Bit(std::strerror(5))},
        {0, padded("  Call Stack: A.B() ")},
        {203, padded("  Call Stack: A.B() ")},
    };
    for (const auto& c : cases) {
        Failure failure(1234, "Test", "boom");
        failure.setLastSystemError(c.code);
        const Failure raised = throughFrame(failure, "A.B");
        EXPECT_EQ(linesAfterHeader(raised.description()).value(0), c.line) << c.code;
    }
}

// A word counts with the space written after it, the last word included. "aaaa bbbb " fills
// exactly 10 characters, so "cccc " moves to the next line. A word longer than the width isn't
// split but still gets a break before it, even at the start of the text, and a double space is
// kept.
TEST_F(ErrorsTest, WrapTextBreaksAfterWordsBeyondTheWidth)
{
    const struct {
        const char* text;
        qint16 width;
        const char* wrapped;
    } cases[] = {
        {"aaaa bbbb cccc", 10, "aaaa bbbb \r\ncccc "},
        {"aaaaaaaaaaaa bb", 10, "\r\naaaaaaaaaaaa \r\nbb "},
        {"a  b", 10, "a  b "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionHandler::WrapText(c.text, c.width), c.wrapped) << c.text;

    // Under this identity the same call returns the text untouched, without even the trailing
    // space.
    setIdentity(DeliverableIdentity{"Kestrova_Shared", 1, 0, 0, {}, false});
    EXPECT_EQ(ExceptionHandler::WrapText("aaaa bbbb cccc", 10), "aaaa bbbb cccc");
}

TEST_F(ErrorsTest, PlatformTextFromKernelReleaseAndOsName)
{
    const struct {
        const char* release;
        const char* pretty;
        const char* text;
    } cases[] = {
        {"6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)",
         "PlatformId=0;BuildNumber=0;version=6.1;CSDVersion=Debian GNU/Linux 12 (bookworm);"
         "ServicePackVersion=0.0;SuiteMask=0;ProductType=0;"},
        {"5.15.133.1-microsoft-standard-WSL2", "",
         "PlatformId=0;BuildNumber=133;version=5.15;CSDVersion=;ServicePackVersion=0.0;SuiteMask=0;ProductType=0;"},
        {"", "", "PlatformId=0;BuildNumber=0;version=0.0;CSDVersion=;ServicePackVersion=0.0;SuiteMask=0;ProductType=0;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionHandler::platformText(c.release, c.pretty), c.text) << c.release;

    // The release and name of the running machine aren't known here, so only the constant start
    // and end are checked.
    const QString here = ExceptionHandler::GetPlatformInfo();
    EXPECT_TRUE(here.startsWith("PlatformId=0;BuildNumber=")) << here.toStdString();
    EXPECT_TRUE(here.endsWith(";ServicePackVersion=0.0;SuiteMask=0;ProductType=0;")) << here.toStdString();
}

}  // namespace
}  // namespace errors::test
