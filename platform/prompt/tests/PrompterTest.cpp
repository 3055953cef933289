/*
 * Checks the prompter lookup in both states, with nothing installed and with a ScriptedPrompter,
 * which takes over as the current prompter just by being constructed. Each test starts with the
 * default answers, so it relies on no prompter being left installed by an earlier one.
 */
#include <gtest/gtest.h>

#include "platform/prompt/Prompter.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedPrompter.h"

TEST(Prompter, RequiredNeedsAnInstalledPrompter)
{
    // The source passed in comes back in the failure, so the caller can be told apart.
    const Failure f = raisedFailure([] { prompt::Prompter::required(QStringLiteral("Caller.Ask")); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_EQ(f.source(), QStringLiteral("Caller.Ask"));
    // current() still answers with the defaults.
    EXPECT_EQ(prompt::Prompter::current().messageBox("q", prompt::Buttons::YesNo), prompt::Answer::Yes);

    ScriptedPrompter scripted;
    EXPECT_EQ(&prompt::Prompter::required(QStringLiteral("Caller.Ask")), &scripted);
}

TEST(Prompter, ChooseFileAnswersEmptyByDefaultAndFromTheScriptedFileQueue)
{
    EXPECT_EQ(prompt::Prompter::current().chooseFile("Pick", "All (*)", "/tmp/x"), QString());

    ScriptedPrompter scripted;
    scripted.queueFile("/d/new.sqlite");
    // An empty entry plays a user who cancels.
    scripted.queueFile("");
    EXPECT_EQ(prompt::Prompter::current().chooseFile("Pick", "SQLite Files (*.sqlite *.db)", "/d/old.db"),
              QStringLiteral("/d/new.sqlite"));
    EXPECT_EQ(prompt::Prompter::current().chooseFile("Again", "", ""), QString());
    // Both calls are recorded in order, the cancelled one included.
    EXPECT_EQ(scripted.asked(), QStringList({"choose: Pick", "choose: Again"}));
    ASSERT_EQ(scripted.questions().size(), 2u);
    EXPECT_EQ(scripted.questions()[0].kind, QStringLiteral("choose"));
    EXPECT_EQ(scripted.questions()[0].filter, QStringLiteral("SQLite Files (*.sqlite *.db)"));
    EXPECT_EQ(scripted.questions()[0].initialPath, QStringLiteral("/d/old.db"));
}
