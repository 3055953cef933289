#include "shared/http/ClientSecrets.h"

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/KnownSecrets.h"
#include "shared/http/Cookie.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/uri/AddressSecrets.h"

void ClientSecrets::registerAll(HttpClient& client)
{
    KnownSecrets& secrets = KnownSecrets::global();
    secrets.add(client.Password());
    AddressSecrets::registerPassword(client.StaticRelativeUrlString(), secrets);
    // A cookie a server set is the site's own answer; a typed one (unplaced,
    // or placed for one of the client's sites) is the user's.
    for (const Variant& item : client.Cookies()->RawDictionary()->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (cookie && (!cookie->isPlaced() || !cookie->site().isEmpty()))
            secrets.addCookie(cookie->Name(), cookie->Value());
    }
}
