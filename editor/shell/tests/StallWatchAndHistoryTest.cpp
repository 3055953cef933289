/*
 * Checks two small helpers: a counter that reports when a sampled value has stood still for too
 * long, and a list of typed addresses kept in the registry, newest first and without duplicates.
 */
#include <gtest/gtest.h>

#include "editor/shell/AddressHistory.h"
#include "editor/shell/StallWatch.h"
#include "platform/registry/IniRegistry.h"
#include "tests/support/TempDataRoot.h"

namespace {

TEST(StallWatch, TheThirtiethUnchangedSampleAsksAndZerosAreIgnored)
{
    StallWatch w;
    EXPECT_FALSE(w.sample(40));  // a new value
    // The first sample only sets the value. These 29 repeats and the one after the loop make
    // thirty unchanged samples; the zeros in between must not change the count.
    for (int i = 0; i < 29; ++i) {
        EXPECT_FALSE(w.sample(40)) << i;
        EXPECT_FALSE(w.sample(0));  // neither counts nor resets
    }
    EXPECT_TRUE(w.sample(40));
    // Reporting starts the count over, so the next equal sample is not reported again.
    EXPECT_EQ(w.count(), 0);
    EXPECT_FALSE(w.sample(40));
    EXPECT_FALSE(w.sample(41));  // a change starts again
    EXPECT_EQ(w.count(), 0);
}

TEST(AddressHistory, ReadsOnceEachWithoutCaseAndRemembersMostRecentFirst)
{
    TempDataRoot root;
    IniRegistry reg;
    const QString key = AddressHistory::typedUrlsKey();
    reg.createKey(RegistryRoot::CurrentUser, key);
    reg.setValue(RegistryRoot::CurrentUser, key, "url1", RegistryValue::sz("http://a.test/"));
    reg.setValue(RegistryRoot::CurrentUser, key, "url2", RegistryValue::sz("HTTP://A.TEST/"));
    // The gap at url3 must not end the reading, and url2 is dropped because it differs from url1
    // only in case.
    reg.setValue(RegistryRoot::CurrentUser, key, "url4", RegistryValue::sz("http://b.test/"));
    EXPECT_EQ(AddressHistory::read(), (QStringList{"http://a.test/", "http://b.test/"}));

    AddressHistory::remember("http://B.test/");
    // The new spelling replaces the old entry and moves to the front, so the list does not grow.
    EXPECT_EQ(AddressHistory::read(), (QStringList{"http://B.test/", "http://a.test/"}));

    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("http://h%1.test/").arg(i);
    // Thirty old addresses plus the new one exceed the limit, so entries are dropped from the old
    // ones and the new address stays first.
    const QStringList kept = AddressHistory::remembered(many, "http://new.test/");
    EXPECT_EQ(kept.size(), AddressHistory::kMaxUrls);
    EXPECT_EQ(kept.first(), QStringLiteral("http://new.test/"));
}

}  // namespace
