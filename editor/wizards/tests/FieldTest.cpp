/*
 * Tests the windows that edit a field's properties, above all the properties dialog and the
 * step-by-step wizard, together with the tag tuning page they both use. Fake field, entity and
 * data page objects are linked to one another and handed to a window, which the test then drives
 * through its own controls. The fakes record property writes in order and count tag
 * recalculations, so a test checks what reached the field as well as what is on screen. Tests that
 * need recalculated tags install their own calcTags function on the fake field. The first tests
 * call static helpers and need no window.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "editor/testrun/HotLink.h"
#include "editor/wizards/CFrmNewFieldWizHelper.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/TagLengthSlider.h"
#include "editor/wizards/TagTuningWidget.h"
#include "editor/wizards/frmDPageProps.h"
#include "editor/wizards/frmDPagePropsWiz.h"
#include "editor/wizards/frmFldProps.h"
#include "editor/wizards/frmNewFieldWiz.h"
#include "editor/wizards/frmiTblProps.h"
#include "editor/wizards/frmiTblPropsWiz.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "platform/runtime/Failure.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/NamedChild.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/FakeUiAttrib.h"
#include "tests/support/editor/FakeUiDataPage.h"
#include "tests/support/editor/FakeUiEntity.h"
#include "tests/support/editor/LayoutProbe.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// The field points to its entity and the entity to its data page, the chain the windows are given
// through the field alone. The prompter holds the answers to message boxes and the recorder
// collects reported failures; both exist before a test opens a window and outlive it.
struct FieldFixture : ::testing::Test {
    FakeEditorHost host;
    std::shared_ptr<FakeUiDataPage> dpage = std::make_shared<FakeUiDataPage>();
    std::shared_ptr<FakeUiEntity> ent = std::make_shared<FakeUiEntity>();
    std::shared_ptr<FakeUiAttrib> attrib = std::make_shared<FakeUiAttrib>();
    ScriptedPrompter prompter;
    TopLevelRecorder reports;

    FieldFixture()
    {
        // With this flag off a column name stays as typed. With it on, "abc" would turn into
        // "_ABC" and the expected "COL" writes below would not match.
        dpage->calcObjNames = false;
        ent->dataPage = dpage;
        attrib->entity = ent;
        attrib->columnName = "COL";
        attrib->columnType = "TEXTONLY";
    }

    // Shows the wizard and walks it forward to its Tags step.
    static void showOnTags(frmNewFieldWiz& wiz)
    {
        wiz.show();
        // Focus checks depend on the window being the active one, which show() alone does not
        // ensure.
        QApplication::setActiveWindow(&wiz);
        // Three steps forward reach Tags from the opening step. The bound keeps a step that
        // refuses to advance from looping for ever; the assertion then fails instead.
        for (int i = 0; i < 3 && wiz.tbsWizard()->currentKey() != "Tags"; ++i)
            wiz.DoEnter();
        // A fatal assertion leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Tags");
    }
};

}  // namespace

TEST(TagTuning, MessageTable)
{
    struct Case {
        QString curr, prev;
        qint32 currMin, prevMin;
        QString expect;
    };
    // An unchanged tag with an unchanged minimum means it cannot get shorter. In the second row
    // the minimum of 13 exceeds the tag's 12 characters, so it cannot grow although the tag
    // differs from the previous one. In the third the minimum rose from 2 to 3 and the tag stayed
    // the same. The last tag did change and is as long as its minimum, so the default text
    // appears.
    const Case cases[] = {
        {"<td>", "<td>", 2, 2, TagTuningWidget::kCannotDecrease},
        {"<td class=x>", "<td>", 13, 12, TagTuningWidget::kCannotIncrease},
        {"<td>", "<td>", 3, 2, TagTuningWidget::kCannotIncrease},
        {"<td>", "<t", 4, 4, TagTuningWidget::kDefaultMessage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagTuningWidget::tagMessage(c.curr, c.prev, c.currMin, c.prevMin), c.expect) << c.curr.toStdString();
    EXPECT_TRUE(TagTuningWidget::kCannotDecrease.startsWith("Cannot decrease the tag length further because it would "
                                                            "not be unique enough.  If this is an issue"));
}

TEST(TagTuning, ViewFramesTheSampleWithBoldBlueTags)
{
    const auto v = TagTuningWidget::tagView("<td>", "ab", "</td>");
    EXPECT_EQ(v.text, "<td>ab</td>");
    ASSERT_EQ(v.boldBlueRanges.size(), 2);
    // The bold ranges are pairs of start and end, the end excluded: the closing tag runs from 6 to
    // 11 in an 11-character text.
    EXPECT_EQ(v.boldBlueRanges[0], qMakePair(0, 4));
    EXPECT_EQ(v.boldBlueRanges[1], qMakePair(6, 11));
    // The selection is a start and a length instead: "ab" begins at 4 and is 2 long.
    EXPECT_EQ(v.selection, qMakePair(4, 2));
}

TEST(TagTuning, ALabelShowsEachBlankAndLineEndAsAMarkOfItsOwn)
{
    // A carriage return, a line feed, a tab, a blank and a no-break space each have a different
    // mark, so two tags that differ only in white space look different on the label.
    const struct {
        QString tag, shown;
    } cases[] = {
        {"</td>", "</td>"},
        {"p>\n       ", QString::fromUtf8("p>\u21b5\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7")},
        {"<br>\r\n\t", QString::fromUtf8("<br>\u2190\u21b5\u2192")},
        {QString::fromUtf8("a\u00a0b"), QString::fromUtf8("a\u2423b")},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TagTuningWidget::shownTag(c.tag), c.shown) << c.tag.toStdString();
        // One mark stands for one character, so the length seen on the label agrees with the
        // slider's count.
        EXPECT_EQ(TagTuningWidget::shownTag(c.tag).size(), c.tag.size()) << c.tag.toStdString();
    }
}

TEST(TagTuning, TypedLengthsArePositive32BitIntegers)
{
    // 2147483648 is one more than a signed 32-bit integer can hold, so it is refused rather than
    // wrapped to a negative length.
    for (const char* bad : {"", "abc", "0", "-3", "2147483648", "2.5"})
        EXPECT_FALSE(TagTuningWidget::parseTypedLength(bad).has_value()) << bad;
    EXPECT_EQ(TagTuningWidget::parseTypedLength(" 7 "), 7);
    EXPECT_EQ(TagTuningWidget::parseTypedLength("250"), 250);
}

TEST(NewFieldWizard, ColumnSizeCheck)
{
    // Both ends of the range are excluded: 0.5 and 9999.5 fail while 0.6 and 9999 pass. That
    // matches rounding to a whole number with halves going to the even one, then asking for 1 to
    // 9999: 0.5 gives 0, 0.6 gives 1 and 9999.5 gives 10000.
    for (const char* bad : {"0", "-1", "0.5", "9999.5", "10000"})
        EXPECT_FALSE(CFrmNewFieldWizHelper::columnSizeAcceptable(bad, false)) << bad;
    for (const char* good : {"0.6", "9999", "1"})
        EXPECT_TRUE(CFrmNewFieldWizHelper::columnSizeAcceptable(good, false)) << good;
    // Text that is no number raises a failure instead of returning false, so a caller has two
    // kinds of refusal to handle.
    EXPECT_EQ(raisedFailure([] { CFrmNewFieldWizHelper::columnSizeAcceptable("x", false); }).number(), 13);
    // With the second argument true the text is not judged at all; even "x" and the empty string
    // pass without raising.
    for (const char* any : {"x", "0", "0.5", ""})
        EXPECT_TRUE(CFrmNewFieldWizHelper::columnSizeAcceptable(any, true)) << any;
}

TEST_F(FieldFixture, DialogFilterListAndParameterBox)
{
    frmFldProps dlg(host, attrib);
    auto* cbo = child<QComboBox>(&dlg, "cboColType");
    ASSERT_EQ(cbo->count(), 12);
    // The order matters because the selection is made by index: 0 is RAW, 1 is TEXTONLY and 8 is
    // RXMATCH in the steps below.
    const QStringList keys{"RAW", "TEXTONLY", "FORMATTEDTEXT", "URL", "EMAIL", "USPHONE",
                           "NUMBER", "NOLITERALS", "RXMATCH", "NOHTMLCOMMENTS", "BETTERTEXTONLY", "TEXTTOHTMLEXCEPT"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(cbo->itemData(i).toString(), keys[i]);
        EXPECT_EQ(cbo->itemText(i), frmFldProps::filterRows()[i].first);
    }
    EXPECT_EQ(cbo->itemText(2), "Html to Text (<BR>, <P>, <LI> tags preserved as CrLf)");
    // The field's stored keyword, TEXTONLY, picks the row at load.
    EXPECT_EQ(cbo->currentIndex(), 1);
    auto* parm = child<QLineEdit>(&dlg, "txtColTypeParm");
    auto* lbl = child<QLabel>(&dlg, "lblColTypeParm");
    EXPECT_FALSE(parm->isEnabled());
    // RXMATCH takes a parameter, so its row supplies the label text and opens the box; RAW takes
    // none and closes it again.
    cbo->setCurrentIndex(8);
    EXPECT_EQ(lbl->text(), "Regular Expression to Match (required)");
    EXPECT_TRUE(parm->isEnabled());
    parm->setText("a+");
    cbo->setCurrentIndex(0);
    EXPECT_EQ(lbl->text(), "");
    EXPECT_FALSE(parm->isEnabled());
    // Choosing a filter or the key flag does not dirty; OK writes them and the kept parameter.
    child<QCheckBox>(&dlg, "chkIsPK")->setChecked(true);
    // The parameter typed earlier has not enabled Apply either.
    EXPECT_FALSE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    child<QPushButton>(&dlg, "cmdOK")->click();
    EXPECT_TRUE(attrib->writes.contains("ColumnType=RAW"));
    EXPECT_TRUE(attrib->writes.contains("ColumnTypeParameter=a+"));
    EXPECT_TRUE(attrib->writes.contains("IsPK=True"));
}

TEST_F(FieldFixture, DialogUnknownOrEmptyKeywordSelectsNothingAndWritesEmpty)
{
    // The keyword is matched with regard to case, so "textonly" finds no row. Without a selected
    // row, OK stores an empty keyword in place of the old one.
    for (const char* kw : {"", "textonly"}) {
        attrib->columnType = kw;
        // Cleared on each pass so that the second keyword cannot succeed on the write recorded for
        // the first.
        attrib->writes.clear();
        frmFldProps dlg(host, attrib);
        EXPECT_EQ(child<QComboBox>(&dlg, "cboColType")->currentIndex(), -1);
        EXPECT_FALSE(child<QLineEdit>(&dlg, "txtColTypeParm")->isEnabled());
        dlg.cmdOK_Click();
        // The list is searched for a whole entry, so "ColumnType=TEXTONLY" would not count as a
        // match.
        EXPECT_TRUE(attrib->writes.contains("ColumnType=")) << kw;
    }
}

TEST_F(FieldFixture, DialogWriteOrderInBothModes)
{
    attrib->step = 2;
    {
        frmFldProps dlg(host, attrib);
        dlg.cmdApply_Click();
        // Step is written twice, once near the start and once at the end. The minimum lengths are
        // 4 and 5, the lengths of the tags themselves, because the sliders start there and not at
        // the smaller stored values.
        EXPECT_EQ(attrib->writes,
                  QStringList({"DisplayName=Field1", "AttributeText=ab", "Step=2", "ColumnName=COL", "ColumnSize=50",
                               "IsPK=False", "ColumnType=TEXTONLY", "ColumnTypeParameter=", "IsOptional=False",
                               "EnableManualEdit=False", "StartTag=<td>", "EndTag=</td>", "StartTagMinLength=4",
                               "EndTagMinLength=5", "Step=2"}));
        // Apply refreshes the tree exactly once and asks nothing else of the host.
        EXPECT_EQ(host.calls, QStringList({"refreshTree"}));
    }
    attrib->writes.clear();
    attrib->enableManualEdit = true;
    frmFldProps dlg(host, attrib);
    child<QLineEdit>(&dlg, "txtManualStartTag")->setText("<tr>");
    child<QLineEdit>(&dlg, "txtManualStep")->setText("5");
    dlg.cmdOK_Click();
    // In manual mode the start tag comes from the manual box. The early Step still carries the old
    // 2 and the closing one the typed 5, so the order of the two writes decides which value the
    // field ends up with.
    EXPECT_EQ(attrib->writes,
              QStringList({"DisplayName=Field1", "AttributeText=ab", "Step=2", "ColumnName=COL", "ColumnSize=50",
                           "IsPK=False", "ColumnType=TEXTONLY", "ColumnTypeParameter=", "IsOptional=False",
                           "EnableManualEdit=True", "StartTag=<tr>", "EndTag=</td>", "StartTagMinLength=4",
                           "EndTagMinLength=5", "Step=5"}));
}

TEST_F(FieldFixture, DialogBadColumnLengthWritesNothingAndStaysOpen)
{
    frmFldProps dlg(host, attrib);
    dlg.show();
    // The name comes first in the write order, so an empty write list shows that the column length
    // is checked before anything is stored. This edit also enables Apply, which has to stay
    // enabled after the refusal.
    child<QLineEdit>(&dlg, "txtName")->setText("New name");
    child<QLineEdit>(&dlg, "txtColSize")->setText("x");
    dlg.cmdApply_Click();
    EXPECT_TRUE(attrib->writes.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    // The failure is caught in the click handler and reported under the handler's name; it does
    // not escape to the caller.
    EXPECT_TRUE(reports.logText().contains("frmFldProps.cmdApply_Click"));
    // OK goes through the same check and closes only when the values were written.
    dlg.cmdOK_Click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(attrib->writes.isEmpty());
}

TEST_F(FieldFixture, DialogSlidersLoadWithoutRecalculationAndRaiseTheMaximum)
{
    {
        // Below a tag's own length a slider stands at that length: every
        // smaller minimum gives the same tag.
        frmFldProps dlg(host, attrib);
        EXPECT_EQ(child<QSlider>(&dlg, "sldStartTagLength")->value(), 4);
        EXPECT_EQ(child<QSlider>(&dlg, "sldEndTagLength")->value(), 5);
        EXPECT_EQ(child<QLineEdit>(&dlg, "txtEndTagLength")->text(), "5");
        // Placing the sliders at load must not look like a move by the user, which would
        // recalculate the tags and mark the dialog as changed.
        EXPECT_EQ(attrib->calcTagsCalls, 0);
        EXPECT_FALSE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    }
    {
        // A stored 0 clamps to 1 silently (the scripted prompter fails on any box).
        attrib->endTagMinLength = 0;
        // The tag is cut to one character because the slider would otherwise stand at the tag's
        // own length, 5 for "</td>", and hide the clamp.
        attrib->endTag = "<";
        frmFldProps dlg(host, attrib);
        EXPECT_EQ(child<QSlider>(&dlg, "sldEndTagLength")->value(), 1);
        EXPECT_EQ(child<QLineEdit>(&dlg, "txtEndTagLength")->text(), "1");
        EXPECT_TRUE(prompter.asked().isEmpty());
        // The next dialog in this test uses the same field, so the usual end tag and length go
        // back first.
        attrib->endTagMinLength = 2;
        attrib->endTag = "</td>";
    }
    attrib->startTagMinLength = 150;
    frmFldProps dlg(host, attrib);
    auto* s = child<QSlider>(&dlg, "sldStartTagLength");
    // The range grows to take the stored length; a fixed maximum would cut 150 down and change the
    // field just by opening it.
    EXPECT_EQ(s->maximum(), 150);
    EXPECT_EQ(s->value(), 150);
    EXPECT_EQ(attrib->calcTagsCalls, 0);
}

TEST_F(FieldFixture, DialogTypedLengths)
{
    frmFldProps dlg(host, attrib);
    auto* box = child<QLineEdit>(&dlg, "txtStartTagLength");
    auto* s = child<QSlider>(&dlg, "sldStartTagLength");
    // The box opens inside setText, so its answer has to be queued beforehand.
    prompter.queueAnswer(prompt::Answer::OK);
    box->setText("abc");
    EXPECT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked().last().contains(TagTuningWidget::kInvalidLength));
    // A refused entry leaves the slider, the field and the tags alone.
    EXPECT_EQ(s->value(), 4);  // the start tag's length
    EXPECT_EQ(attrib->calcTagsCalls, 0);
    box->setText("250");
    EXPECT_EQ(s->maximum(), 250);
    EXPECT_EQ(s->value(), 250);
    // The text box and the slider follow each other, yet one typed length gives one recalculation,
    // not a second one from the echo.
    EXPECT_EQ(attrib->calcTagsCalls, 1);
    EXPECT_EQ(attrib->startTagMinLength, 250);
    prompter.queueAnswer(prompt::Answer::OK);
    box->setText("0");
    EXPECT_EQ(prompter.asked().size(), 2);
    // The refusal falls back to the last accepted length, 250, not to the one loaded at the start.
    EXPECT_EQ(s->value(), 250);
    EXPECT_EQ(attrib->startTagMinLength, 250);
    EXPECT_EQ(attrib->calcTagsCalls, 1);
}

TEST_F(FieldFixture, DialogManualOverrideRoundTrip)
{
    attrib->step = 4;
    frmFldProps dlg(host, attrib);
    auto* tabs = child<QTabWidget>(&dlg, "SSActiveTabs1");
    child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(true);
    // The Tags page, at index 2, is closed while the manual boxes are in charge, and those boxes
    // start with the field's present tags and step.
    EXPECT_FALSE(tabs->isTabEnabled(2));
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtManualStartTag")->text(), "<td>");
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtManualEndTag")->text(), "</td>");
    EXPECT_EQ(child<QLineEdit>(&dlg, "txtManualStep")->text(), "4");
    // Same lengths as the sliders (the tags' own): the typed tags stay,
    // nothing recalculated.
    child<QLineEdit>(&dlg, "txtManualStartTag")->setText("<tr>");
    child<QLineEdit>(&dlg, "txtManualEndTag")->setText("</tr>");
    child<QLineEdit>(&dlg, "txtManualStep")->setText("6");
    // Leaving manual mode carries the typed values to the Tags page and sets the sliders to the
    // typed tags' lengths. Those are again 4 and 5, so no slider moves and calcTags is not called.
    child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(false);
    EXPECT_TRUE(tabs->isTabEnabled(2));
    EXPECT_EQ(child<QLabel>(&dlg, "lblStartTagVal")->text(), "<tr>");
    EXPECT_EQ(child<QLabel>(&dlg, "lblEndTagVal")->text(), "</tr>");
    EXPECT_EQ(child<QLabel>(&dlg, "lblStepVal")->text(), "6");
    EXPECT_EQ(attrib->calcTagsCalls, 0);
    // A longer hand-typed tag moves its slider, which recalculates.
    child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(true);
    child<QLineEdit>(&dlg, "txtManualStartTag")->setText("<tr c>");
    child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(false);
    // "<tr c>" has 6 characters, so the start slider goes from 4 to 6. That counts as a move: the
    // minimum is stored and the tags are calculated once.
    EXPECT_EQ(child<QSlider>(&dlg, "sldStartTagLength")->value(), 6);
    EXPECT_EQ(attrib->startTagMinLength, 6);
    EXPECT_EQ(attrib->calcTagsCalls, 1);
}

// A start tag the inference left empty is said on the Tags page of the
// dialog and of the wizard, and no longer once one is typed on Tags (Manual).
TEST_F(FieldFixture, AnEmptyStartTagIsSaidOnTheTagsPage)
{
    attrib->startTag.clear();
    attrib->endTagMinLength = int(attrib->endTag.size());  // the end slider stays where it is
    {
        frmFldProps dlg(host, attrib);
        dlg.show();
        auto* said = child<QLabel>(&dlg, "lblNoStartTag");
        EXPECT_EQ(said->text(), "no start tag was found; set one on Tags (Manual)");
        auto* tabs = child<QTabWidget>(&dlg, "SSActiveTabs1");
        // A label counts as visible only when its window is shown and its page is the current one.
        tabs->setCurrentIndex(2);
        EXPECT_TRUE(said->isVisible());
        EXPECT_TRUE(child<TagTuningWidget>(&dlg, "Tags")->saysNoStartTag());
        child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(true);
        // As long as the slider's minimum: the typed tag stays, not recalculated.
        child<QLineEdit>(&dlg, "txtManualStartTag")->setText("</a");
        child<QCheckBox>(&dlg, "chkEnableManual")->setChecked(false);
        tabs->setCurrentIndex(2);
        EXPECT_FALSE(said->isVisible());
        EXPECT_FALSE(child<TagTuningWidget>(&dlg, "Tags")->saysNoStartTag());
    }
    // Cleared again so that the wizard opens on an empty start tag, whatever the dialog has done
    // to the field.
    attrib->startTag.clear();
    frmNewFieldWiz wiz(host, attrib);
    ASSERT_NO_FATAL_FAILURE(showOnTags(wiz));
    EXPECT_TRUE(child<QLabel>(&wiz, "lblNoStartTag")->isVisible());
    attrib->startTag = "<td>";
}

TEST_F(FieldFixture, DialogCalcTagsFailureKeepsLabelsAndCancelRestores)
{
    frmFldProps dlg(host, attrib);
    // Installed after the dialog has loaded, so the failure can come only from the slider move
    // below.
    attrib->calcTags = [](FakeUiAttrib&) -> bool {
        throw Failure(qint32(0x814F29BC), "UI_Attrib", "The selected field overlaps another field's tag.");
    };
    child<QSlider>(&dlg, "sldEndTagLength")->setValue(9);
    // The new minimum is stored before the recalculation, so it stays at 9 after the failure,
    // while the label and Apply keep the state they had before the move.
    EXPECT_EQ(attrib->endTagMinLength, 9);
    EXPECT_EQ(child<QLabel>(&dlg, "lblEndTagVal")->text(), "</td>");
    EXPECT_FALSE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    dlg.cmdCancel_Click();
    // Cancel returns to the 2 the field held at load, not to the 5 at which the slider was placed.
    EXPECT_EQ(attrib->endTagMinLength, 2);
    EXPECT_EQ(attrib->endTag, "</td>");
}

// A start tag that grows over the blanks and the line end before a value:
// every step of the slider shows a label of its own, and the field takes the
// page's own characters, never the marks.
TEST_F(FieldFixture, EachStepOverBlanksChangesTheLabelAndTheFieldKeepsThePageText)
{
    // This is 11 characters: "<p>", a line feed and seven blanks.
    const QString before = "<p>\n       ";
    attrib->startTag = before.right(1);
    attrib->startTagMinLength = 1;
    // Returns the last n characters before the value, so each step adds one on the left: a length
    // of 8 takes in the line feed and 11 the whole text.
    attrib->calcTags = [&before](FakeUiAttrib& a) {
        a.startTag = before.right(a.startTagMinLength);
        return true;
    };
    frmFldProps dlg(host, attrib);
    auto* slider = child<QSlider>(&dlg, "sldStartTagLength");
    auto* label = child<QLabel>(&dlg, "lblStartTagVal");
    QStringList shown{label->text()};
    for (int n = 2; n <= before.size(); ++n) {
        slider->setValue(n);
        // Without marks, going from two blanks to three would look like no change on the label.
        EXPECT_NE(label->text(), shown.last()) << "step " << n;
        shown << label->text();
    }
    EXPECT_EQ(shown.last(), TagTuningWidget::shownTag(before));
    dlg.cmdOK_Click();
    // The field must match the page exactly, so it holds the real line feed and blanks although
    // the label shows marks.
    EXPECT_EQ(attrib->startTag, before);
}

TEST_F(FieldFixture, DialogApplyRenewsRestoreValues)
{
    frmFldProps dlg(host, attrib);
    attrib->calcTags = [](FakeUiAttrib& a) {
        a.startTag = QString(a.startTagMinLength, 'x');
        return true;
    };
    child<QSlider>(&dlg, "sldStartTagLength")->setValue(5);
    EXPECT_EQ(child<QLabel>(&dlg, "lblStartTagVal")->text(), "xxxxx");
    // A recalculation that succeeds marks the dialog as changed, unlike one that throws.
    EXPECT_TRUE(child<QPushButton>(&dlg, "cmdApply")->isEnabled());
    // Apply takes new restore values, here "xxxxx" and 5, which replace those taken at load.
    dlg.cmdApply_Click();
    child<QSlider>(&dlg, "sldStartTagLength")->setValue(7);
    EXPECT_EQ(attrib->startTag, "xxxxxxx");
    // Escape acts as Cancel and undoes only the move to 7 made after Apply.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(attrib->startTag, "xxxxx");
    EXPECT_EQ(attrib->startTagMinLength, 5);
}

// Cancel leaves the field as unchanged as it was when its values were
// taken (at load, or at the last Apply): a slider moved in between marked it
// changed, and the marks go back with the tags.
TEST_F(FieldFixture, DialogCancelPutsBackTheMarksOfUnsavedChange)
{
    // Any recalculation sets both marks, as a real change to the tags would.
    attrib->calcTags = [](FakeUiAttrib& a) {
        a.marks = {true, true};
        return true;
    };
    struct Case {
        const char* name;
        bool applyFirst;
        bool moveSlider;
        bool dirtyAtOpen;
    };
    const Case cases[] = {
        {"opened and cancelled", false, false, false},
        {"a slider moved, then cancelled", false, true, false},
        {"applied, moved again, cancelled", true, true, false},
        {"opened on a changed field", false, true, true},
    };
    for (const Case& c : cases) {
        attrib->marks = {c.dirtyAtOpen, c.dirtyAtOpen};
        frmFldProps dlg(host, attrib);
        dlg.show();
        auto* slider = child<QSlider>(&dlg, "sldEndTagLength");
        if (c.applyFirst) {
            // The slider loads at 5, the length of "</td>", so 4 is a real move that sets the
            // marks before Apply takes its values.
            slider->setValue(4);
            QTest::mouseClick(child<QPushButton>(&dlg, "cmdApply"), Qt::LeftButton);
        }
        if (c.moveSlider)
            slider->setValue(6);
        QTest::mouseClick(child<QPushButton>(&dlg, "cmdCancel"), Qt::LeftButton);
        // The marks return to their state when the values were last taken. In the second row that
        // is unchanged, at load. In the third, Apply took them after the move to 4 had set them,
        // so they stay set. In the fourth they were set before the dialog opened.
        const bool expected = c.applyFirst || c.dirtyAtOpen;
        EXPECT_EQ(attrib->marks.field, expected) << c.name;
        EXPECT_EQ(attrib->marks.runtime, expected) << c.name;
        EXPECT_FALSE(dlg.isVisible()) << c.name;
    }
}

// A drag of a tag slider's handle moves the length by the distance the hand
// moved, a character per few pixels, in the wizard (a maximum of 1000) and
// in the dialog; a long tag then leaves the window's size as it was.
TEST_F(FieldFixture, AShortDragOfATagSliderMovesAFewCharactersAndTheWindowKeepsItsSize)
{
    // A tag longer than the label, as long as its minimum.
    attrib->endTagMinLength = 60;
    attrib->endTag = QString(60, QLatin1Char('e'));
    // The tag grows with its minimum, so a longer length really gives the label more text to fit.
    attrib->calcTags = [](FakeUiAttrib& a) {
        a.endTag = QString(a.endTagMinLength, QLatin1Char('e'));
        return true;
    };
    // Presses on the centre of the handle and moves in four parts, for 38 pixels at 9, 19, 28 and
    // 38, because a single jump would not resemble a hand dragging.
    auto drag = [](TagLengthSlider* s, int dx) {
        const QPoint from = s->handleRect().center();
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(s, from + QPoint(dx * i / 4, 1));
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 1));
    };
    auto check = [&](QWidget* window, const char* name) {
        auto* s = child<TagLengthSlider>(window, "sldEndTagLength");
        // A failure here leaves only this lambda, so the test goes on to the next window.
        ASSERT_TRUE(s->isVisible()) << name;
        const QSize size = window->size();
        const int before = s->value();
        // 38 pixels must give 2 to 5 characters, whatever the slider's maximum. If the whole range
        // were spread over a 400-pixel track, a maximum of 1000 would turn the same drag into
        // about 95.
        drag(s, 38);
        const int moved = s->value() - before;
        EXPECT_GE(moved, 2) << name;
        EXPECT_LE(moved, 5) << name;
        EXPECT_EQ(attrib->endTagMinLength, s->value()) << name;
        EXPECT_EQ(child<QLabel>(window, "lblEndTagVal")->text(), TagTuningWidget::shownTag(attrib->endTag)) << name;
        // Layout changes are handled through posted events; without this the size would be
        // compared before a resize had a chance to happen.
        QApplication::processEvents();
        EXPECT_EQ(window->size(), size) << name;
        // Back by the same distance: where it started; a tremor moves nothing.
        drag(s, -38);
        EXPECT_EQ(s->value(), before) << name;
        // Three pixels is less than the distance for one character.
        drag(s, 3);
        EXPECT_EQ(s->value(), before) << name;
        // The keys still move one character.
        s->setFocus();
        QTest::keyClick(s, Qt::Key_Right);
        EXPECT_EQ(s->value(), before + 1) << name;
    };
    {
        frmNewFieldWiz wiz(host, attrib);
        ASSERT_NO_FATAL_FAILURE(showOnTags(wiz));
        check(&wiz, "wizard");
    }
    frmFldProps dlg(host, attrib);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // The slider is on the Tags page, which has to be in front for it to be visible and take the
    // mouse.
    dlg.findChild<QTabWidget*>()->setCurrentWidget(child<TagTuningWidget>(&dlg, "Tags"));
    check(&dlg, "dialog");
}

// Builds its own objects because it needs calcObjNames in the fake's initial state, which is on,
// and then switches it off and on again.
TEST(FieldNames, DialogAndWizardDeriveColumnNames)
{
    RulesDbFixture rules;
    FakeEditorHost host;
    auto dpage = std::make_shared<FakeUiDataPage>();
    auto ent = std::make_shared<FakeUiEntity>();
    ent->dataPage = dpage;
    auto attrib = std::make_shared<FakeUiAttrib>();
    attrib->entity = ent;
    {
        frmFldProps dlg(host, attrib);
        auto* col = child<QLineEdit>(&dlg, "txtColName");
        col->setText("abc");
        EXPECT_EQ(col->text(), "_ABC");
        // Rewriting the text must leave the cursor at the end, after the 4 characters of "_ABC",
        // or the next typed letter would land in the wrong place.
        EXPECT_EQ(col->cursorPosition(), 4);
    }
    dpage->calcObjNames = false;
    {
        frmFldProps dlg(host, attrib);
        child<QLineEdit>(&dlg, "txtColName")->setText("abc");
        EXPECT_EQ(child<QLineEdit>(&dlg, "txtColName")->text(), "abc");
    }
    dpage->calcObjNames = true;
    frmNewFieldWiz wiz(host, attrib);
    wiz.show();
    wiz.DoEnter();
    child<QLineEdit>(&wiz, "txtName")->setText("my name");
    wiz.DoEnter();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Database");
    auto* col = child<QLineEdit>(&wiz, "txtColName");
    // The name is put in capitals, the blank becomes an underscore and another is set in front.
    EXPECT_EQ(col->text(), "_MY_NAME");
    col->setText("typed");
    EXPECT_EQ(col->text(), "_TYPED");
    // Going back and forward derives the column name from the field name again, which replaces the
    // typed "_TYPED".
    wiz.link("lnkBack3")->click();
    wiz.DoEnter();
    EXPECT_EQ(col->text(), "_MY_NAME");
}

TEST_F(FieldFixture, WizardDatabaseStepChecks)
{
    // Without automatic sizing the size box is open and its value is checked; otherwise the step
    // passes without a check.
    ent->autoCalcColumnSize = false;
    frmNewFieldWiz wiz(host, attrib);
    wiz.show();
    QApplication::setActiveWindow(&wiz);
    wiz.DoEnter();
    wiz.DoEnter();
    ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Database");
    auto* size = child<QLineEdit>(&wiz, "txtColSize");
    auto* col = child<QLineEdit>(&wiz, "txtColName");
    EXPECT_TRUE(size->isEnabled());
    for (const char* bad : {"0", "-1", "0.5", "10000"}) {
        size->setText(bad);
        wiz.link("lnkNext3")->click();
        EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Database") << bad;
        // A refusal puts the cursor back in the box that has to be corrected.
        EXPECT_TRUE(size->hasFocus()) << bad;
    }
    size->setText("x");
    wiz.link("lnkNext3")->click();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Database");
    // Text that is no number raises a failure inside the handler that runs before the step
    // changes. It is reported there and the wizard stays on the step, but the focus is not checked
    // in this case.
    EXPECT_TRUE(reports.logText().contains("frmNewFieldWiz.lnkNext3_BeforeLink(Cancel"));
    col->setText("");
    // An empty column name closes the way forward, and the bold mark is then on the Back link.
    EXPECT_FALSE(wiz.link("lnkNext3")->isEnabled());
    EXPECT_TRUE(wiz.link("lnkBack3")->isBold());
    size->setText("9999");
    col->setText("C");
    wiz.link("lnkNext3")->click();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Tags");
    EXPECT_TRUE(wiz.tbsWizard()->hasFocus());
}

TEST_F(FieldFixture, WizardAutoSizesPassAnyLoadedSize)
{
    // A size of 0 would be refused if it were typed, but with automatic sizing the box is closed
    // and the user could not correct it, so the step has to let it pass.
    attrib->columnSize = 0;
    frmNewFieldWiz wiz(host, attrib);
    EXPECT_FALSE(child<QLineEdit>(&wiz, "txtColSize")->isEnabled());
    wiz.DoEnter();
    wiz.DoEnter();
    wiz.DoEnter();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Tags");
}

TEST_F(FieldFixture, WizardFinishWritesInOrderAndForcesTextOnly)
{
    attrib->columnType = "URL";
    attrib->calcTags = [](FakeUiAttrib& a) {
        // No room after the field: the end minimum is lowered to 3.
        a.endTagMinLength = std::min(a.endTagMinLength, 3);
        return true;
    };
    frmNewFieldWiz wiz(host, attrib);
    wiz.show();
    for (int i = 0; i < 3; ++i)
        wiz.DoEnter();
    ASSERT_EQ(wiz.tbsWizard()->currentKey(), "Tags");
    child<QSlider>(&wiz, "sldEndTagLength")->setValue(6);
    // The slider asks for 6, but calcTags lowers the field to 3 and the tag stays "</td>", so the
    // page says that it cannot grow.
    EXPECT_EQ(wiz.tags().message(), TagTuningWidget::kCannotIncrease);
    EXPECT_EQ(attrib->endTagMinLength, 3);
    // Drops the writes made on the way here so that the list below holds only those from leaving
    // Tags to the finish.
    attrib->writes.clear();
    wiz.DoEnter();
    wiz.DoEnter();
    // The end minimum written is the slider's 6, not the 3 that calcTags had left in the field.
    // The filter comes last and is TEXTONLY although the field was loaded with URL.
    EXPECT_EQ(attrib->writes,
              QStringList({"DisplayName=Field1", "StartTag=<td>", "EndTag=</td>", "ColumnName=COL", "ColumnSize=50",
                           "StartTagMinLength=4", "EndTagMinLength=6", "IsOptional=False", "ColumnType=TEXTONLY"}));
    EXPECT_EQ(host.count("refreshTree"), 1);
    EXPECT_FALSE(wiz.isVisible());
    // After a finish the wizard still hands out the field; this is how a caller tells it from a
    // cancel.
    EXPECT_EQ(wiz.ActiveAttrib(), attrib);
}

TEST_F(FieldFixture, WizardCancelEscAndCloseRestoreTagsAndDropTheField)
{
    // The passes share one field, so each also relies on the previous one having restored it.
    for (int how = 0; how < 3; ++how) {
        frmNewFieldWiz wiz(host, attrib);
        wiz.show();
        for (int i = 0; i < 3; ++i)
            wiz.DoEnter();
        child<QSlider>(&wiz, "sldStartTagLength")->setValue(8);
        EXPECT_EQ(attrib->startTagMinLength, 8);
        if (how == 0)
            wiz.link("lnkCancel")->click();
        else if (how == 1)
            QTest::keyClick(&wiz, Qt::Key_Escape);
        else
            wiz.close();
        // A null field tells the caller to drop it. The link, Escape and closing the window must
        // agree on this.
        EXPECT_EQ(wiz.ActiveAttrib(), nullptr) << how;
        // The stored 3 comes back, not the 4 at which the slider was placed at load.
        EXPECT_EQ(attrib->startTagMinLength, 3);
        EXPECT_EQ(attrib->startTag, "<td>");
        EXPECT_FALSE(wiz.isVisible());
    }
}

TEST(FieldWizardSwitchOff, StoresTheOptionShowsTheDialogAndKeepsTheField)
{
    RulesDbFixture rules;
    FakeEditorHost host;
    auto dpage = std::make_shared<FakeUiDataPage>();
    dpage->calcObjNames = false;
    auto ent = std::make_shared<FakeUiEntity>();
    ent->dataPage = dpage;
    auto attrib = std::make_shared<FakeUiAttrib>();
    attrib->entity = ent;
    frmNewFieldWiz wiz(host, attrib, host.editorWindow());
    ModalWatcher watcher;
    bool optionFalse = false;
    // Runs while the dialog is open, so the option is read before the wizard returns. Cancel has
    // to be clicked here because exec() below would otherwise keep waiting.
    watcher.on("frmFldProps", [&](QWidget* w) {
        optionFalse = Settings().GetOption("ShowFieldPropsWiz").toBool() == false;
        w->findChild<QPushButton*>("cmdCancel")->click();
    });
    // exec() blocks, so the clicks are queued first and run once its event loop has started.
    QTimer::singleShot(0, &wiz, [&] {
        wiz.chkDontShow()->setChecked(true);
        wiz.link("lnkNext1")->click();
    });
    wiz.exec();
    EXPECT_TRUE(watcher.seen.contains("frmFldProps"));
    EXPECT_TRUE(optionFalse);
    // Cancelling the dialog that took over does not drop the field, unlike cancelling the wizard
    // itself.
    EXPECT_EQ(wiz.ActiveAttrib(), attrib);
}

TEST_F(FieldFixture, EveryPropertyWindowShowsItsTextsWholeOnEveryStepAndFitsTheScreen)
{
    RulesDbFixture db;
    // Functions rather than finished windows, so that each window is built, checked and destroyed
    // before the next one exists.
    const std::vector<std::function<std::unique_ptr<QWidget>()>> windows = {
        [&] { return std::make_unique<frmNewFieldWiz>(host, attrib); },
        [&] { return std::make_unique<frmFldProps>(host, attrib); },
        [&] { return std::make_unique<frmiTblPropsWiz>(host, ent); },
        [&] { return std::make_unique<frmiTblProps>(host, ent); },
        [&] { return std::make_unique<frmDPagePropsWiz>(host, dpage); },
        [&] { return std::make_unique<frmDPageProps>(host, dpage); },
    };
    for (const auto& make : windows) {
        const std::unique_ptr<QWidget> w = make();
        w->show();
        // Lets the layout settle first, since label and page sizes are final only after the
        // pending events have run.
        QApplication::processEvents();
        // The probe returns the texts that are cut off, so a failure names them; an empty list
        // means that none is.
        EXPECT_EQ(layoutprobe::clippedOnAnyPage(w.get()), QStringList()) << w->objectName().toStdString();
        EXPECT_TRUE(layoutprobe::fits(w.get(), QSize(1280, 800))) << w->objectName().toStdString();
    }
}
