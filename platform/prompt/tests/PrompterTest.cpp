#include <gtest/gtest.h>

#include "platform/prompt/Prompter.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedPrompter.h"

TEST(Prompter, RequiredNeedsAnInstalledPrompter)
{
    const Failure f = raisedFailure([] { prompt::Prompter::required(QStringLiteral("Caller.Ask")); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_EQ(f.source(), QStringLiteral("Caller.Ask"));
    // current() still answers with the defaults.
    EXPECT_EQ(prompt::Prompter::current().messageBox("q", prompt::Buttons::YesNo), prompt::Answer::Yes);

    ScriptedPrompter scripted;
    EXPECT_EQ(&prompt::Prompter::required(QStringLiteral("Caller.Ask")), &scripted);
}
