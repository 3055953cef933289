// Call-stack lines, argument values, frames and the pass-through range.
#include <new>
#include <stdexcept>

#include "errors/tests/ErrorsFixture.h"
#include "platform/runtime/KnownSecrets.h"

namespace errors::test {
namespace {

// Only typeName is supplied because the value table further down needs nothing else of an object:
// it is printed as its type name in braces, here {CWidget}.
class Widget : public IObject {
public:
    QString typeName() const override { return QStringLiteral("CWidget"); }
};

TEST_F(ErrorsTest, CallStackLineWithoutParametersIsPaddedWithDashesTo100)
{
    const QString line = callStackLine("frmDisplayTbl.grdExtraction_DblClick", Variant::missing());
    // The text before the dashes has 53 characters: 14 up to the label, 36 for the label, 2 for
    // the brackets and 1 closing blank. That leaves 47 dashes to reach 100.
    EXPECT_EQ(line, QStringLiteral("  Call Stack: frmDisplayTbl.grdExtraction_DblClick() ") + QString(47, '-'));
    EXPECT_EQ(line.size(), 100);
}

// An array in values supplies one value per parameter name, while a single value belongs to the
// first name. The expected text stops before the closing blank because the test adds that and the
// dashes itself.
struct ArgumentCase {
    const char* label;
    Variant values;
    const char* expected;  // the line before its closing blank and dashes
};

TEST_F(ErrorsTest, ArgumentListPairsLabelNamesWithValues)
{
    const QString text38(38, 'a');
    // Values are matched to names by position. Names left over are dropped (z vanishes when x,y,z
    // gets two values), surplus values are listed bare (the 3 after y=2), and a missing value
    // leaves "x=" with nothing behind it. An unclosed label still gets a full pair of brackets,
    // and an array inside the list is shown as {Array}, not expanded.
    const ArgumentCase cases[] = {
        {"A.B(x,y)", Variant(VariantArray{5, "abc"}), "A.B(x=5, y='abc')"},
        {"A.B(x,y)", Variant(5), "A.B(x=5)"},
        {"A.B(x,y,z)", Variant(VariantArray{5, "abc"}), "A.B(x=5, y='abc')"},
        {"A.B(x,y)", Variant(VariantArray{1, 2, 3}), "A.B(x=1, y=2, 3)"},
        {"A.B(x)", Variant::missing(), "A.B(x=)"},
        {"A.B(a,b)", Variant(VariantArray{Variant::nothing(), Variant(VariantArray{1})}),
         "A.B(a={Nothing}, b={Array})"},
        {"A.B(", Variant::missing(), "A.B()"},
    };
    for (const ArgumentCase& c : cases) {
        EXPECT_EQ(callStackLine(c.label, c.values),
                  padded(QStringLiteral("  Call Stack: ") + c.expected + QStringLiteral(" ")))
            << c.label;
    }
    // 38 characters stay inline (40 with the quotes).
    EXPECT_EQ(callStackLine("A.B(s)", Variant(text38)),
              padded(QStringLiteral("  Call Stack: A.B(s='") + text38 + QStringLiteral("') ")));
}

TEST_F(ErrorsTest, CallStackLineOf100OrMoreGetsNoDashes)
{
    // The line comes to 16 + 90 + 3 = 109 characters, already past the padding width. PadRight
    // must then return it whole, neither cut to 100 nor given a dash.
    const QString name(90, 'm');
    const QString line = callStackLine("C." + name, Variant::missing());
    EXPECT_EQ(line, QStringLiteral("  Call Stack: C.") + name + QStringLiteral("() "));
}

TEST_F(ErrorsTest, TextOf39CharactersGoesIntoValueBlock)
{
    // With its quotes this text takes 41 characters, one more than may stay inline. The call-stack
    // line then shows {Text}, and the value follows in a block under its parameter name; the short
    // n stays inline.
    const QString text39(39, 'b');
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(s,n)", VariantArray{text39, 7});
    const QStringList lines = linesAfterHeader(raised.description());
    EXPECT_EQ(lines.value(0), padded("  Call Stack: A.B(s={Text}, n=7) "));
    EXPECT_EQ(lines.value(1), "    Value Of s:");
    EXPECT_EQ(lines.value(2), "      '" + text39 + "'");
    // The report ends with a line break, so splitting it leaves one empty last entry. The complete
    // lists compared in other tests end in "" for the same reason.
    EXPECT_EQ(lines.value(3), "");
    EXPECT_EQ(lines.size(), 4);
}

TEST_F(ErrorsTest, TextsWithLineBreaksGoIntoIndentedBlocks)
{
    // These texts have only 16 and 8 characters, so it is the line break and not the length that
    // moves them into blocks. The quotes enclose the whole value: one opens on the first line and
    // the other closes on the last.
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(sql,note)",
                                        VariantArray{"SELECT *\r\nFROM t", "one\r\ntwo"});
    EXPECT_EQ(linesAfterHeader(raised.description()),
              QStringList({padded("  Call Stack: A.B(sql={Text}, note={Text}) "),
                           "    Value Of sql:", "      'SELECT *", "      FROM t'",
                           "    Value Of note:", "      'one", "      two'", ""}));
}

TEST_F(ErrorsTest, XmlArgumentIsReindentedInItsBlock)
{
    // The same 43 characters are passed as xmlDoc and as doc, so the parameter and not the value
    // decides the layout: xmlDoc is split into indented lines without quotes, doc stays one quoted
    // line. The third value is short enough to remain inline despite its name.
    const QString xml = QStringLiteral("<root><item>some text</item><empty/></root>");
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(xmlDoc,doc,xmlShort)",
                                        VariantArray{xml, xml, "<a>x</a>"});
    EXPECT_EQ(linesAfterHeader(raised.description()),
              QStringList({padded("  Call Stack: A.B(xmlDoc={Text}, doc={Text}, xmlShort='<a>x</a>') "),
                           "    Value Of xmlDoc:",
                           "      <root>",
                           "        <item>some text",
                           "        </item>",
                           "        <empty/>",
                           "      </root>",
                           "    Value Of doc:",
                           "      '" + xml + "'",
                           ""}));
}

TEST_F(ErrorsTest, XmlWithMoreEndTagsThanStartTagsKeepsItsArguments)
{
    // The two leading end tags have no start tag to close. The indent must stop at the block's own
    // six blanks instead of going negative, and formatting must not fail, or the call-stack line
    // would lose its arguments.
    const QString xml = QStringLiteral("</stray></stray><root><item>text for the block</item></root>");
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(xmlDoc,n)", VariantArray{xml, 3});
    const QStringList lines = linesAfterHeader(raised.description());
    EXPECT_EQ(lines.value(0), padded("  Call Stack: A.B(xmlDoc={Text}, n=3) "));
    EXPECT_EQ(lines.value(2), "      </stray>");
    EXPECT_EQ(lines.value(3), "      </stray>");
}

TEST_F(ErrorsTest, XmlIndentStopsGrowingPastThirtyTwoLevels)
{
    // Within the cap every level adds two blanks; beyond it the lines stay
    // at 64 blanks, so the block grows with the value, not its square.
    for (const int depth : {32, 33, 20000}) {
        // Depth 32 reaches level 31 and so stays under the cap, depth 33 has the first capped
        // level, and 20000 shows that very deep nesting neither fails nor widens the lines.
        const QString xml = QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
        const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(xmlDoc)", VariantArray{xml});
        const QStringList lines = linesAfterHeader(raised.description());
        // Two lines come first (call stack and "Value Of"), then one line per start and end tag,
        // then the empty entry after the final break. Depth 32 gives 2 + 64 + 1 = 67. ASSERT stops
        // the test here, as the indexes below rely on this size.
        ASSERT_EQ(lines.size(), 2 + 2 * depth + 1) << depth;
        for (int level = 0; level < depth; ++level) {
            const QString blanks(6 + 2 * qMin(level, 32), QLatin1Char(' '));
            ASSERT_EQ(lines[2 + level], blanks + QStringLiteral("<a>")) << depth << " " << level;
            // End tags mirror the start tags, so level 0 is the last line before the empty entry:
            // index 65 at depth 32. Each pair has to share one indent.
            ASSERT_EQ(lines[2 + 2 * depth - 1 - level], blanks + QStringLiteral("</a>")) << depth << " " << level;
        }
    }
    // Twenty thousand bare brackets: at most 72 characters a line.
    const QString brackets(20000, QLatin1Char('<'));
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B(xmlDoc)", VariantArray{brackets});
    // The limit is 80 * 20000 = 1.6 million characters. An indent growing by two blanks per
    // bracket without a cap would add up to about 400 million.
    EXPECT_LT(raised.description().size(), 80 * brackets.size());
}

TEST_F(ErrorsTest, LineNumberIsWrittenBeforeTheClosingBlank)
{
    Failure failure(1234, "Test", "boom");
    failure.setLineNumber(120);
    const Failure raised = throughFrame(failure, "A.B");
    // The position is part of the text that gets padded, so the line still ends at 100 characters.
    // Two blanks separate it from the brackets.
    EXPECT_EQ(linesAfterHeader(raised.description()).value(0), padded("  Call Stack: A.B()  at Line 120 "));
}

// The failure starts with a help file and context as well as a number, so the test can see which
// fields outlive the frames. Each catch in this chain reports under its own label and raises
// again, which is how middle and outer come to add their lines.
void innermost(int count)
{
    GM_TRY {
        Failure failure(1234, "CInner.Work", "deep failure", "help.chm", 42);
        throw failure;
    }
    GM_CATCH("CInner.Work(count)", count)
}

void middle(const QString& name)
{
    GM_TRY { innermost(7); }
    GM_CATCH("CMiddle.Run(name)", name)
}

void outer()
{
    GM_TRY { middle("abc"); }
    GM_CATCH("COuter.Start")
}

TEST_F(ErrorsTest, NestedFramesShareOneHeaderAndKeepTheNumber)
{
    try {
        outer();
        FAIL() << "no failure";
    } catch (const Failure& raised) {
        EXPECT_EQ(raised.number(), 1234);
        // The first frame replaces the raiser's name with the module's own, and that marks the
        // description as a report. Number, help file and help context still belong to the original
        // failure.
        EXPECT_EQ(raised.source(), "ExceptionHandler.ErrorIn");
        EXPECT_EQ(raised.helpFile(), "help.chm");
        EXPECT_EQ(raised.helpContext(), 42);
        const QString report = raised.description();
        EXPECT_EQ(report.count("Time='"), 1);
        EXPECT_TRUE(report.startsWith("deep failure \r\n  Time='"));
        // Frames append below the existing text, so the innermost call comes first and the
        // outermost last.
        EXPECT_EQ(linesAfterHeader(report),
                  QStringList({padded("  Call Stack: CInner.Work(count=7) "),
                               padded("  Call Stack: CMiddle.Run(name='abc') "),
                               padded("  Call Stack: COuter.Start() "), ""}));
        EXPECT_EQ(ExceptionHandler::GetReport(), report);
    }
}

TEST_F(ErrorsTest, PassThroughRangeBoundaries)
{
    // The range includes both of its ends, so each end is tested together with its neighbour
    // outside. The number just above the upper end, -2147216306, is the general error, which
    // therefore does get a report.
    const struct {
        qint32 number;
        bool passThrough;
    } cases[] = {
        {-2147217308, false},  // &H80041064
        {-2147217307, true},   // &H80041065
        {-2147216307, true},   // &H8004144D
        {-2147216306, false},  // &H8004144E
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExceptionHandler::IsPassThroughError(c.number), c.passThrough) << c.number;
        const Failure raised = throughFrame(Failure(c.number, "Raiser.Proc", "original"), "A.B");
        // A number in the range must leave the frame with its source and description untouched.
        // Any other number gets the module's source and a report that opens with the original
        // description.
        if (c.passThrough) {
            EXPECT_EQ(raised.source(), "Raiser.Proc") << c.number;
            EXPECT_EQ(raised.description(), "original") << c.number;
        } else {
            EXPECT_EQ(raised.source(), "ExceptionHandler.ErrorIn") << c.number;
            EXPECT_TRUE(raised.description().startsWith("original \r\n")) << c.number;
        }
        EXPECT_EQ(raised.number(), c.number);
    }
}

TEST_F(ErrorsTest, PassThroughNumberCrossesEveryFrameWithoutReport)
{
    Failure failure(qint32(0x80041100u), "Raiser.Proc", "pass me on");
    // Each round feeds the failure raised by one frame into the next, as nested procedures would.
    for (const char* label : {"A.Inner", "B.Middle", "C.Outer"})
        failure = throughFrame(failure, label);
    EXPECT_EQ(failure.number(), qint32(0x80041100u));
    EXPECT_EQ(failure.source(), "Raiser.Proc");
    EXPECT_EQ(failure.description(), "pass me on");
    // SetUp cleared the stored report and no frame wrote a new one, so it is still empty.
    EXPECT_EQ(ExceptionHandler::GetReport(), "");
}

TEST_F(ErrorsTest, LostFailureIsReportedAsGeneralError)
{
    const QString lost = QStringLiteral(
        "ErrorIn: Error information was lost. To fix: call ErrPreserve before doing anything in "
        "error handler.");
    try {
        // An int carries no number, source or text, so the catch has nothing to report but the
        // loss itself.
        GM_TRY { throw 42; }
        GM_CATCH("CLost.Proc")
        FAIL() << "no failure";
    } catch (const Failure& raised) {
        // This is vbObjectError, -2147221504, plus 5198. It lies one above the pass-through range;
        // inside it the loss would travel on without any report.
        EXPECT_EQ(raised.number(), -2147216306);
        const QStringList lines = linesOf(raised.description());
        EXPECT_EQ(lines.value(0), lost + " ");
        EXPECT_EQ(lines.value(5), "  Number: -2147216306 = &H8004144E = vbObjectError + 5198 = "
                                  "ERRMAP_APP_FIRST + 0 = ERR_GENERAL");
        EXPECT_EQ(lines.value(7), "  Description: " + lost);
    }
}

// Taking the exception by value under its own type matters: "throw e" throws the static type, so a
// parameter of a base type would slice it and the mapping would see the base class. The empty
// Failure is returned only if the catch did not raise.
template <class Exception>
Failure raisedBy(Exception e)
{
    try {
        GM_TRY { throw e; }
        GM_CATCH("CStd.Proc")
    } catch (const Failure& raised) {
        return raised;
    }
    return {};
}

TEST_F(ErrorsTest, StandardExceptionsMapToRuntimeNumbers)
{
    // The first four lose their own text and take that of the runtime number. Only the plain
    // runtime_error keeps its message, under the general number. Since overflow_error derives from
    // runtime_error, it has to be recognised before that general case.
    const struct {
        Failure raised;
        qint32 number;
        QString description;
    } cases[] = {
        {raisedBy(std::bad_alloc()), 7, runtimeErrorText(7)},
        {raisedBy(std::out_of_range("idx")), 9, runtimeErrorText(9)},
        {raisedBy(std::invalid_argument("arg")), 5, runtimeErrorText(5)},
        {raisedBy(std::overflow_error("big")), 6, runtimeErrorText(6)},
        {raisedBy(std::runtime_error("disk gone")), -2147216306, "disk gone"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.raised.number(), c.number);
        EXPECT_EQ(linesOf(c.raised.description()).value(7), "  Description: " + c.description);
        // A standard exception names no source, so the label of the frame that caught it is used.
        EXPECT_EQ(linesOf(c.raised.description()).value(6), "  Source: CStd.Proc ");
    }
}

TEST_F(ErrorsTest, FailureReportedWhileBuildingAReportPassesThrough)
{
    // A hook of this copy that reports through the module while the header is built.
    setIdentity(DeliverableIdentity{"Orlenkit", 1, 2, 3, []() -> QString {
                                        // The catch inside the hook raises instead of returning,
                                        // while the outer report is still being built. The outer
                                        // failure must keep its number and text, and the
                                        // Additional Info line stays blank: neither the nested
                                        // failure nor "unreached" may appear there.
                                        GM_TRY { throw Failure(5, "Hook", "hook failed"); }
                                        GM_CATCH("modMain.GetEditorStateInfo")
                                        return "unreached";
                                    },
                                    true});
    const Failure raised = throughFrame(Failure(1234, "Test", "boom"), "A.B");
    const QStringList lines = linesOf(raised.description());
    EXPECT_EQ(raised.number(), 1234);
    EXPECT_EQ(lines.value(0), "boom ");
    EXPECT_EQ(lines.value(8), "   Additional Info:  ");
    EXPECT_EQ(lines.value(9), padded("  Call Stack: A.B() "));
}

TEST_F(ErrorsTest, ValueToTextByType)
{
    // Empty, Null, Nothing and missing are four different values, and only missing yields no text
    // at all. Dates and texts are quoted, but a quote inside a text is not doubled ('it's').
    // Passwords are masked here already, before the value reaches a report.
    const struct {
        Variant value;
        QString text;
    } cases[] = {
        {Variant::nothing(), "{Nothing}"},
        {Variant(std::make_shared<Widget>()), "{CWidget}"},
        {Variant(VariantArray{1, 2}), "{Array}"},
        {Variant(), "{Empty}"},
        {Variant::null(), "{Null}"},
        {Variant::missing(), ""},
        {Variant(Date::fromParts(2024, 3, 5, 14, 7, 9)), "'2024-03-05 14:07:09'"},
        {Variant(true), "True"},
        {Variant(qint16(-12)), "-12"},
        {Variant(2.5), "2.5"},
        {Variant("it's"), "'it's'"},
        {Variant("Server=x;Password=secret"), "'Server=x;Password=****'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionHandler::ValueToText(c.value), c.text) << c.text.toStdString();
}

TEST_F(ErrorsTest, SingleArrayArgumentIsListedAsOneValue)
{
    // argValues has to wrap the array as one argument. Passed on bare, its elements would count as
    // separate values and give "items=1, 2".
    const VariantArray list{1, 2};
    const Variant values = argValues(list);
    EXPECT_EQ(ExceptionHandler::FormatParamValues("items", values), "items={Array}");
    // The first value needs more than 32 bits, so a narrowing conversion would show up as a
    // different number.
    EXPECT_EQ(ExceptionHandler::FormatParamValues("a,b", argValues(qint64(1) << 40, 3u)),
              "a=1099511627776, b=3");
}

// Both a Failure and a standard exception are swallowed. The count of 1 shows that control came
// back after each of them and the last step ran.
TEST(IgnoreFailure, SwallowsWhatOneStepRaisesAndTheNextStepRuns)
{
    int steps = 0;
    ignoreFailure([] { throw Failure(1234, "Test", "boom"); });
    ignoreFailure([] { throw std::runtime_error("boom"); });
    ignoreFailure([&] { ++steps; });
    EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace errors::test

// What a failure means is kept through every frame it passes, whatever the
// frames do to its description: a reader decides from the kind, never from
// masked words.
namespace errors::test {

TEST_F(ErrorsTest, AFailuresKindIsKeptThroughEveryFrameItPasses)
{
    // The registry is global, so the value must not occur in text that other tests expect to see
    // unmasked.
    KnownSecrets::global().add(QStringLiteral("Zt9kindpw"));
    // The registered value sits in the description and in the argument, so masking has to rewrite
    // the text in this frame. The kind is set on the failure itself and does not depend on those
    // words.
    const auto inner = [] {
        GM_TRY {
            throw Failure(5, QStringLiteral("Inner"), QStringLiteral("The server refused Zt9kindpw"))
                .withKind(Failure::Kind::CredentialsRefused);
        }
        GM_CATCH("Module.Inner(x)", QStringLiteral("Zt9kindpw"))
    };
    const auto outer = [&] {
        GM_TRY { inner(); }
        GM_CATCH("Module.Outer")
    };
    try {
        outer();
        FAIL() << "no failure raised";
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), Failure::Kind::CredentialsRefused);
        EXPECT_EQ(f.number(), 5);
        EXPECT_FALSE(f.description().contains(QStringLiteral("Zt9kindpw"))) << f.description().toStdString();
    }
    try {
        // The counterpart: without withKind a failure is Ordinary, and a frame must not turn it
        // into anything else.
        GM_TRY { throw Failure(5, QStringLiteral("Plain"), QStringLiteral("x")); }
        GM_CATCH("Module.Plain")
    } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), Failure::Kind::Ordinary);
    }
}

}  // namespace errors::test
