// An address's password is what the address reader reads as its user
// information's: that value is registered with the masker, and what a run
// stores of the address keeps the user name alone.
#include <gtest/gtest.h>

#include "platform/runtime/KnownSecrets.h"
#include "shared/uri/AddressSecrets.h"

TEST(AddressSecrets, TheReadersPasswordIsRegisteredAndLeftOutOfWhatIsStored)
{
    KnownSecrets secrets;
    AddressSecrets::registerPassword(QStringLiteral("http://bob:p%40ss%20word@site.test/ui2"), secrets);
    AddressSecrets::registerPassword(QStringLiteral("http://site.test/no-user-information"), secrets);
    AddressSecrets::registerPassword(QStringLiteral("site.test/x@y:z"), secrets);  // no address: no scheme
    AddressSecrets::registerPassword(QStringLiteral("http://eve:Pw9secret@evil.test:80@bank.test/login"), secrets);
    EXPECT_EQ(secrets.mask(QStringLiteral("sent p@ss word and p%40ss+word; kept bob, y:z; Pw9secret@evil.test:80")),
              QStringLiteral("sent **** and ****; kept bob, y:z; ****"));

    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"https://alice:pa:ss%40x@h.test:8080/a", "https://alice@h.test:8080/a"},
        {"http://eve:Pw9secret@evil.test:80@bank.test/login", "http://eve@bank.test/login"},
        {"http://alice@h.test/", "http://alice@h.test/"},
        {"http://h.test/a?u=x:y@z", "http://h.test/a?u=x:y@z"},
        {"/tmp/a:b@c", "/tmp/a:b@c"},
        {"not an address: x:y@z", "not an address: x:y@z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressSecrets::withoutPassword(QString::fromUtf8(c.given)), QString::fromUtf8(c.stored)) << c.given;
}
