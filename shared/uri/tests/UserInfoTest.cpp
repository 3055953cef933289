// The credentials of an address are what the address reader reads: the user
// information up to the authority's last '@', the name up to its first ':',
// escapes undone.
#include <gtest/gtest.h>

#include "shared/uri/Uri.h"

TEST(UriUserInfo, TheReaderAloneSaysAnAddresssUserAndPassword)
{
    const struct {
        const char* address;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://alice:s3cret@site.test/", "alice", "s3cret"},
        {"http://bob:p%40ss@site.test/x", "bob", "p@ss"},
        {"http://bob:Pw9secret@evil.test:80@bank.test/login", "bob", "Pw9secret@evil.test:80"},
        {"https://bob:a:b@site.test", "bob", "a:b"},
        {"http://bob:\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C" "1@site.test/pw", "bob",
         "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C" "1"},
        {"http://:onlypw@site.test/", "", "onlypw"},
        {"http://alice@site.test/", "alice", ""},
        {"http://site.test/p@q", "", ""},
        {"http://alice:p@ss#w@site.test/", "alice", "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Uri uri;
        uri.Parse(QString::fromUtf8(c.address));
        EXPECT_EQ(uri.userName(), QString::fromUtf8(c.user));
        EXPECT_EQ(uri.password(), QString::fromUtf8(c.password));
    }
}
