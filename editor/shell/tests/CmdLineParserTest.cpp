#include <gtest/gtest.h>

#include "editor/shell/CmdLineParser.h"

namespace {

TEST(CmdLineParser, SplitsTheCommandLineByItsRules)
{
    struct Case {
        QString line;
        QStringList tokens;
    };
    const Case cases[] = {
        {"", {""}},
        {"-d x", {"-d", "x"}},
        {"-d", {"-d"}},
        {"-d  x", {"-d", "", "x"}},                      // two blanks: an empty token of its own
        {" -d x", {"-d", "x"}},                          // an empty first token is overwritten
        {"-d -i x.dtp", {"-d", "-i", "x.dtp"}},
        {"-D x", {"-D", "x"}},
        {"-dx", {"-dx"}},
        {"-d \"x", {""}},                                // odd quotes: the line is ignored
        {"-i \"a b.dtp\"", {"-i", "a b.dtp"}},
        {"\"a b\"c d", {"a b", "", "d"}},                // the character after the closing quote is lost
        {"\"ab\"c d", {"\"ab\"c", "d"}},                 // no blank inside: the token stands as it is
        {"a b", {"a", "b"}},                             // a one-character last token
        {"\"\" x", {"x"}},                               // two quotes make an empty first token
    };
    for (const Case& c : cases) {
        QStringList tokens{"stale"};
        CmdLineParser::CL_Get(tokens, c.line);
        EXPECT_EQ(tokens, c.tokens) << c.line.toStdString();
    }
}

TEST(CmdLineParser, CountsNonOverlappingOccurrences)
{
    EXPECT_EQ(CmdLineParser::CL_CountChar("aaaa", "aa"), 2);
    EXPECT_EQ(CmdLineParser::CL_CountChar("a\"b\"", "\""), 2);
    EXPECT_EQ(CmdLineParser::CL_CountChar("ABC", "b"), 0);
    EXPECT_EQ(CmdLineParser::CL_CountChar("", "\""), 0);
}

TEST(CmdLineParser, AddItemFillsElementZeroFirstAndStripsOnePairOfQuotes)
{
    QStringList tokens{""};
    CmdLineParser::CL_AddItem(tokens, "\"\"");
    EXPECT_EQ(tokens, QStringList{""});
    CmdLineParser::CL_AddItem(tokens, "\"\"x\"\"");
    EXPECT_EQ(tokens, QStringList{"\"x\""});
    CmdLineParser::CL_AddItem(tokens, "");
    CmdLineParser::CL_AddItem(tokens, "\"");
    EXPECT_EQ(tokens, (QStringList{"\"x\"", "", "\""}));
}

}  // namespace
