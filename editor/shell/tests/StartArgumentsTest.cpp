/*
 * Feeds token lists to the command line parser and compares the datapage id, the archive path and
 * the help flag it returns.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "editor/shell/StartArguments.h"

namespace {

TEST(StartArguments, WalksTheTokensByTheSwitchRules)
{
    struct Case {
        QStringList tokens;
        QString id;
        QString archive;  // relative to the working folder when not empty
        bool help;
    };
    // -d takes the next token as the id, trimmed, even if it is empty or looks like a switch; in
    // that last case -i still works as a switch and picks up x.dtp. Switches are case-sensitive, a
    // later -d wins, and nothing after a help switch is read.
    const Case cases[] = {
        {{}, "", "", false},
        {{"-d", "ID"}, "ID", "", false},
        {{"-d"}, "", "", false},
        {{"-d", "", "ID"}, "", "", false},
        {{"-d", " ID "}, "ID", "", false},
        {{"-d", "-i", "x.dtp"}, "-i", "x.dtp", false},
        {{"-D", "ID"}, "", "", false},
        {{"-dID"}, "", "", false},
        {{"x", "-?", "-d", "ID"}, "", "", true},
        {{"/?"}, "", "", true},
        {{"-d", "A", "-d", "B"}, "B", "", false},
    };
    for (const Case& c : cases) {
        const StartArguments a = StartArguments::parse(c.tokens);
        EXPECT_EQ(a.dpageId, c.id) << c.tokens.join(' ').toStdString();
        EXPECT_EQ(a.archivePath, c.archive.isEmpty() ? QString() : QDir::current().absoluteFilePath(c.archive));
        EXPECT_EQ(a.showHelp, c.help);
    }
}

}  // namespace
