/*
 * Checks the step logic of a wizard as plain data: a step key and the chosen option or mode go in,
 * and the WizardMove that comes out is compared as a whole. The next function asks a predicate
 * whether an option is chosen, while back takes a numeric mode. The two tables belong together,
 * because the mode that next gives for a chosen type is the one that leads back from Finish to
 * that type's step.
 */
#include <gtest/gtest.h>

#include "editor/webtools/WizardNavigation.h"

namespace {

using Kind = WizardMove::Kind;

// The defaults describe a plain page change, so a table row spells out a mode, populate or finish
// only where the move must carry it.
WizardMove show(const char* step, std::optional<qint32> mode = std::nullopt, bool populate = false,
                bool finish = false)
{
    return WizardMove{Kind::Show, QString::fromLatin1(step), mode, populate, finish};
}

TEST(WizardNavigation, NextMovesByStepAndChosenOption)
{
    struct Case {
        const char* key;
        const char* chosen;  // "" = none chosen
        WizardMove expected;
    };
    // The mode numbers must agree with the Finish rows of the back test: choosing SQL gives 3
    // here, and back from Finish with mode 3 shows SQL. A default WizardMove is expected where no
    // step follows, as with SelectType without a choice or an unknown key.
    const Case cases[] = {
        {"Welcome", "", show("SelectType")},
        {"SelectType", "", WizardMove{}},
        {"SelectType", "optFileList_Excel", show("Excel", 0, true)},
        {"SelectType", "optFileList_Manual", show("Manual", 1, true)},
        {"SelectType", "optFileList_Folder", show("Folder", 2, true)},
        {"SelectType", "optFileList_SQL", show("SQL", 3, true)},
        {"SelectType", "optFileList_DPage", show("DPage", 4, true)},
        {"Excel", "", show("Finish", std::nullopt, false, true)},
        {"Folder", "", show("Finish", std::nullopt, false, true)},
        {"SQL", "", show("Finish", std::nullopt, false, true)},
        {"Manual", "", show("Finish", std::nullopt, false, true)},
        {"DPage", "", show("Finish", std::nullopt, false, true)},
        {"Finish", "", WizardMove{Kind::Save, {}, std::nullopt, false, false}},
        {"Nowhere", "", WizardMove{}},
    };
    for (const Case& c : cases) {
        const QString chosen = QString::fromLatin1(c.chosen);
        const WizardMove m = WizardNavigation::next(QString::fromLatin1(c.key),
                                                    [&](const QString& o) { return o == chosen; });
        // A failed EXPECT does not end the loop, so the key and option are printed to tell the
        // rows apart.
        EXPECT_EQ(m, c.expected) << c.key << " " << c.chosen;
    }
}

TEST(WizardNavigation, OptionsAreTestedManualFirstThenSqlDpageExcelFolder)
{
    // Two chosen at once cannot happen with exclusive buttons; the order decides anyway.
    const WizardMove m = WizardNavigation::next(QStringLiteral("SelectType"), [](const QString& o) {
        return o == QLatin1String("optFileList_Folder") || o == QLatin1String("optFileList_SQL");
    });
    EXPECT_EQ(m.step, QStringLiteral("SQL"));
}

// The mode matters for Finish alone. Mode 9 belongs to no step, so the default move is expected.
TEST(WizardNavigation, BackMovesByStepAndFinishReturnsToTheModesStep)
{
    struct Case {
        const char* key;
        qint32 mode;
        WizardMove expected;
    };
    const Case cases[] = {
        {"Welcome", 0, WizardMove{}},
        {"SelectType", 0, show("Welcome")},
        {"Excel", 0, show("SelectType")},
        {"Folder", 0, show("SelectType")},
        {"SQL", 0, show("SelectType")},
        {"Manual", 0, show("SelectType")},
        {"DPage", 0, show("SelectType")},
        {"Finish", 0, show("Excel")},
        {"Finish", 1, show("Manual")},
        {"Finish", 2, show("Folder")},
        {"Finish", 3, show("SQL")},
        {"Finish", 4, show("DPage")},
        {"Finish", 9, WizardMove{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardNavigation::back(QString::fromLatin1(c.key), c.mode), c.expected) << c.key << c.mode;
}

}  // namespace
