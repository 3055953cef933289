/*
 * Checks how controls and forms are turned into tree nodes, each a text, a picture name and a
 * colour. The control table covers the choice by kind and the fallback label for an empty id; the
 * other tests cover the shortening of long values and the text built from a form's address. The
 * functions are static and take plain values, so no page or window is needed.
 */
#include <gtest/gtest.h>

#include "editor/webtools/ExplorerNodes.h"
#include "shared/webpage/CtrlType.h"
#include "tests/support/FailureOf.h"

namespace {

TEST(ExplorerNodes, ControlTextPictureAndColourByKind)
{
    const QRgb black = qRgb(0, 0, 0);
    const QRgb grey = qRgb(119, 119, 119);
    struct Case {
        CtrlType type;
        const char* id;
        const char* value;
        NodeLook expected;
    };
    // Text-like kinds and lists quote a value and omit it when empty, while radio buttons and
    // checkboxes show it bare. A radio button with an id keeps its colon even without a value,
    // giving "r: ". Buttons ignore the value: Press still gives (Button). Hidden controls keep
    // their suffix beside the id, so an empty id leaves a leading space.
    const Case cases[] = {
        {CtrlType::Password, "pw", "x", {"pw: \"x\"", "Password", black}},
        {CtrlType::Password, "", "", {"(Password)", "Password", black}},
        {CtrlType::File, "", "a", {"(File): \"a\"", "TextBox", black}},
        {CtrlType::Hidden, "t", "", {"t (Hidden)", "Hidden", grey}},
        {CtrlType::Hidden, "", "", {" (Hidden)", "Hidden", grey}},
        {CtrlType::Hidden, "t", "v", {"t (Hidden): \"v\"", "Hidden", grey}},
        {CtrlType::TextBox, "q", "abc", {"q: \"abc\"", "TextBox", black}},
        {CtrlType::TextBox, "", "", {"(TextBox)", "TextBox", black}},
        {CtrlType::TextArea, "", "", {"(TextArea)", "TextBox", black}},
        {CtrlType::RadioButton, "r", "", {"r: ", "RadioButton", black}},
        {CtrlType::RadioButton, "", "1", {"(RadioButton): 1", "RadioButton", black}},
        {CtrlType::CheckBox, "", "on", {"(Checkbox): on", "CheckBox", black}},
        {CtrlType::ListBox, "", "", {"(Listbox)", "ListBox", black}},
        {CtrlType::DropdownList, "c", "Two", {"c: \"Two\"", "DropDownList", black}},
        {CtrlType::StdButton, "", "Press", {"(Button)", "Button", black}},
        {CtrlType::SubmitButton, "", "Go", {"(Submit Button)", "Button", black}},
        {CtrlType::ResetButton, "", "", {"(Reset Button)", "", black}},
        {CtrlType::ResetButton, "clear", "", {"clear", "", black}},
        {CtrlType::ImageButton, "go", "", {"go", "Button", black}},
        {CtrlType::ImageButton, "", "", {"(Image Button)", "Button", black}},
        {CtrlType(13), "odd", "v", {"odd", "", black}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExplorerNodes::control(qint32(c.type), QString::fromLatin1(c.id), QString::fromLatin1(c.value)),
                  c.expected)
            << qint32(c.type) << " " << c.id;
}

TEST(ExplorerNodes, LongValuesAreCutToFortySevenAndDots)
{
    const QString sixty(60, QLatin1Char('x'));
    const QString fifty(50, QLatin1Char('y'));
    // The limit is 50 characters: 60 are cut to 47 plus three dots, again 50, while exactly 50
    // pass whole. The colon and quotes aren't counted, and an empty value yields nothing at all,
    // not empty quotes.
    EXPECT_EQ(ExplorerNodes::ShortenText(sixty), QStringLiteral(": \"") + QString(47, QLatin1Char('x')) +
                                                     QStringLiteral("...\""));
    EXPECT_EQ(ExplorerNodes::ShortenText(fifty), QStringLiteral(": \"") + fifty + QLatin1Char('"'));
    EXPECT_EQ(ExplorerNodes::ShortenText(QString()), QString());
}

TEST(ExplorerNodes, FormTextIsIdAndActionPathWithoutQuery)
{
    EXPECT_EQ(ExplorerNodes::form("f1", "http://127.0.0.1/search.asp"),
              (NodeLook{"f1(/search.asp)", "Form", qRgb(0, 0, 0)}));
    EXPECT_EQ(ExplorerNodes::form("", "http://h.example/a/b.asp?x=1&y=2").text, QStringLiteral("(/a/b.asp)"));
    // Text that can't be read as an address makes form fail with a nonzero number; it doesn't
    // return a node with an empty path.
    EXPECT_NE(failureNumber([] { ExplorerNodes::form("f", "no address"); }), 0);
}

}  // namespace
