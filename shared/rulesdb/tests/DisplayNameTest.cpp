/*
 * Checks that DisplayName::split cuts at the first backslash, trims spaces beside the cut and at
 * the end, drops later backslashes from the name, and uses "(Default)" when no category precedes
 * the cut.
 */
#include <gtest/gtest.h>

#include "shared/rulesdb/DisplayName.h"

TEST(DisplayName, SplitsCategoryAtTheFirstBackslash)
{
    struct Case {
        const char* displayName;
        const char* category;
        const char* name;
    };
    const Case cases[] = {
        {"Shop\\Books", "Shop", "Books"},
        {"Books", "(Default)", "Books"},
        {"\\Books", "(Default)", "Books"},
        {"Shop\\Books\\Old", "Shop", "BooksOld"},
        {"Shop \\ Books", "Shop", "Books"},
        {"Shop\\Books ", "Shop", "Books"},
        {"Books  ", "(Default)", "Books"},
        {"A\\B\\C", "A", "BC"},
        {"", "(Default)", ""},
    };
    // Apart from the empty string, DatapageCategories runs these same cases through the database,
    // so both tables must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName);
        const DisplayName d = DisplayName::split(QString::fromUtf8(c.displayName));
        EXPECT_EQ(d.category.toStdString(), c.category);
        EXPECT_EQ(d.name.toStdString(), c.name);
    }
}
