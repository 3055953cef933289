/*
 * Checks the navigation rules shared by the wizards without opening a window: the step arithmetic,
 * the state of the links on a step with required texts, and the link that Enter presses. The
 * functions are called with plain values and their results compared with tables of cases.
 */
#include <gtest/gtest.h>

#include "editor/wizards/WizardNav.h"

TEST(WizardNav, MovesOnlyToStepsThatExist)
{
    struct Case {
        // i is the current step and n the number of steps to move; the steps run from 1 to 3.
        int i, n, expectNext, expectPrev;
    };
    // three steps
    const Case cases[] = {{3, 1, 3, 2}, {2, 2, 2, 2}, {1, 1, 2, 1}, {3, 2, 3, 1}, {1, 2, 3, 1}};
    // A move past either end is dropped whole, not shortened: from step 2 by 2, next would reach 4
    // and prev 0, so both stay at 2. From step 1 by 2, next reaches 3.
    for (const Case& c : cases) {
        EXPECT_EQ(WizardNav::next(c.i, c.n, 3), c.expectNext) << c.i << "+" << c.n;
        EXPECT_EQ(WizardNav::prev(c.i, c.n), c.expectPrev) << c.i << "-" << c.n;
    }
}

TEST(WizardNav, RequiredStateCountsBlanksAsText)
{
    auto s = WizardNav::requiredState({"a", " "});
    EXPECT_TRUE(s.nextEnabled);
    EXPECT_TRUE(s.nextBold);
    EXPECT_FALSE(s.backBold);
    s = WizardNav::requiredState({"", "x"});
    EXPECT_FALSE(s.nextEnabled);
    EXPECT_FALSE(s.nextBold);
    EXPECT_TRUE(s.backBold);
}

TEST(WizardNav, EnterTargetOverAllFourTables)
{
    using T = WizardNav::Table;
    struct Case {
        T table;
        QString key;
        QSet<QString> enabled;
        QString expect;
    };
    // Where a step has both directions, the forward link wins if it is in the enabled set,
    // otherwise the back link is taken. Step5 gives lnkAddNewField even with lnkNext6 enabled. A
    // key the table lacks gives an empty name, and keys are case-sensitive, so "welcome" finds
    // nothing.
    const Case cases[] = {
        {T::DPageWizard, "Welcome", {}, "lnkNext1"},
        {T::DPageWizard, "General", {"lnkNext2"}, "lnkNext2"},
        {T::DPageWizard, "General", {}, "lnkBack2"},
        {T::DPageWizard, "Finish", {}, "lnkFinish"},
        {T::DPageWizard, "Database", {"lnkNext3"}, ""},
        {T::FieldWizard, "Database", {"lnkNext3"}, "lnkNext3"},
        {T::FieldWizard, "Tags", {}, "lnkBack4"},
        {T::FieldWizard, "Finish", {}, "lnkFinish5"},
        {T::DSetWizard, "Metadata", {"lnkNext4"}, "lnkNext4"},
        {T::DSetWizard, "Database", {}, "lnkBack3"},
        {T::DSetWizard, "Finish", {}, "lnkFinish5"},
        {T::WizardPane, "Step5", {}, "lnkAddNewField"},
        {T::WizardPane, "Step5", {"lnkNext6"}, "lnkAddNewField"},
        {T::WizardPane, "AddField", {}, "lnkPrev8"},
        {T::WizardPane, "AddField", {"lnkNext8"}, "lnkNext8"},
        {T::WizardPane, "Step2", {}, "lnkPrev3"},
        {T::WizardPane, "Finish", {}, "lnkFinish"},
        {T::WizardPane, "welcome", {}, ""},
        {T::WizardPane, "", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardNav::enterTarget(c.table, c.key, c.enabled), c.expect) << c.key.toStdString();
    // AddField is listed after Finish although the pane visits it before Step5, so list order is
    // not visiting order.
    EXPECT_EQ(WizardNav::steps(T::WizardPane),
              QStringList({"Welcome", "Step1", "Step2", "Step3", "Step4", "Step5", "Finish", "AddField"}));
    EXPECT_EQ(WizardNav::steps(T::DSetWizard), QStringList({"Welcome", "General", "Database", "Metadata", "Finish"}));
}
