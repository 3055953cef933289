#include <gtest/gtest.h>

#include "editor/webtools/HomePageFallback.h"
#include "editor/webtools/StallWatch.h"

namespace {

TEST(ExplorerStallWatch, TheHundredthUnchangedRatioAsksAndStartsAgain)
{
    webtools::StallWatch w;
    EXPECT_FALSE(w.sample(50, 100));  // a new ratio
    for (int i = 1; i <= 99; ++i)
        ASSERT_FALSE(w.sample(50, 100)) << i;
    EXPECT_EQ(w.count(), 99);
    EXPECT_TRUE(w.sample(1, 2));  // the same single-precision ratio
    EXPECT_EQ(w.count(), 0);
    for (int i = 1; i <= 99; ++i)
        ASSERT_FALSE(w.sample(50, 100)) << i;
    EXPECT_TRUE(w.sample(50, 100));
}

TEST(ExplorerStallWatch, ZerosAreIgnoredAndAChangeResets)
{
    webtools::StallWatch w;
    w.sample(-1, 100);
    for (int i = 0; i < 60; ++i)
        w.sample(-1, 100);
    EXPECT_EQ(w.count(), 60);
    EXPECT_FALSE(w.sample(0, 100));
    EXPECT_FALSE(w.sample(5, 0));
    EXPECT_EQ(w.count(), 60);
    EXPECT_FALSE(w.sample(30, 100));
    EXPECT_EQ(w.count(), 0);
    // The count runs on across pages: nothing but a changed ratio resets it.
    for (int i = 0; i < 99; ++i)
        w.sample(30, 100);
    EXPECT_TRUE(w.sample(30, 100));
}

TEST(HomePageFallback, FirstNavigationFallsBackTwiceThenLeavesErrorsToTheBrowser)
{
    using O = HomePageFallback::ErrorOutcome;
    {
        HomePageFallback f;
        EXPECT_EQ(f.navigateError(200), O{});
        EXPECT_EQ(f.navigateError(404), (O{true, 1}));
        EXPECT_EQ(f.navigateError(0), (O{true, 2}));
        EXPECT_EQ(f.navigateError(500), O{});
        EXPECT_FALSE(f.documentComplete());  // opening -> browsing, no Back
        EXPECT_FALSE(f.isFirstNavigation());
        EXPECT_EQ(f.level(), 0);
        EXPECT_TRUE(f.documentComplete());
        EXPECT_EQ(f.navigateError(404), O{});
    }
    {
        HomePageFallback f;
        EXPECT_FALSE(f.documentComplete());
        EXPECT_TRUE(f.documentComplete());
    }
}

}  // namespace
