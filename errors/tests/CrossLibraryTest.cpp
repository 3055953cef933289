// A failure raised in a shared library and caught at the editor's top level:
// the library's copy of the error module writes the header, the editor's copy
// continues the same report.
#include "errors/tests/CrossLibrary.h"
#include "errors/tests/ErrorsFixture.h"

namespace errors::test {
namespace {

void editorInner(const QString& file)
{
    GM_TRY { crosslib::fail(3); }
    GM_CATCH("frmMain.OpenPackage(file)", file)
}

void editorHandler()
{
    GM_TRY { editorInner("jobs.tpk"); }
    GM_TOP_CATCH("frmMain.mnuOpen_Click")
}

TEST_F(ErrorsTest, LibraryFailureIsCaughtByTypeAcrossTheBoundary)
{
    crosslib::initialise();
    try {
        crosslib::fail(3);
        FAIL() << "no failure";
    } catch (const Failure& raised) {
        EXPECT_EQ(raised.number(), 1234);
        EXPECT_EQ(raised.source(), "ExceptionHandler.ErrorIn");
    }
}

TEST_F(ErrorsTest, LibraryFailureReachesTheEditorTopLevelAsOneReport)
{
    crosslib::initialise();
    options->values["EnableWebErrorReporting"] = Variant(true);
    editorHandler();

    ASSERT_EQ(shown.size(), 1);
    const QString report = shown[0];
    const QStringList lines = linesOf(report);
    EXPECT_EQ(report.count("Time='"), 1);
    EXPECT_EQ(lines.value(0), "deep failure ");
    EXPECT_TRUE(lines.value(1).contains("App='Kestrova_Shared:4.5.6'")) << lines.value(1).toStdString();
    EXPECT_EQ(lines.value(3), "  Active Form='%ActiveForm%' ");
    EXPECT_TRUE(lines.value(5).startsWith("  Number: 1234 = &H4D2 "));
    EXPECT_EQ(lines.value(8), "   Additional Info:  ");
    EXPECT_EQ(linesAfterHeader(report),
              QStringList({padded("  Call Stack: CLibInner.Work(depth=3) "),
                           padded("  Call Stack: CLibOuter.Run(name='lib') "),
                           padded("  Call Stack: frmMain.OpenPackage(file='jobs.tpk') "),
                           padded("  Call Stack: frmMain.mnuOpen_Click() "), ""}));
    ASSERT_EQ(webCalls.size(), 1u);
    EXPECT_EQ(webCalls[0].texts[0], "Orlenkit");  // the editor reports, the library wrote the header
    EXPECT_EQ(webCalls[0].texts[3], "1234");
    EXPECT_EQ(logText(), report + "\r\n\r\n\r\n");
}

}  // namespace
}  // namespace errors::test
