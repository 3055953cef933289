#include "shared/http/ClientSecrets.h"

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/KnownSecrets.h"
#include "shared/http/Cookie.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"

void ClientSecrets::registerAll(HttpClient& client)
{
    KnownSecrets& secrets = KnownSecrets::global();
    secrets.add(client.Password());
    secrets.addAddress(client.StaticRelativeUrlString());
    // A placed cookie is a site's own answer; a typed one is the user's.
    for (const Variant& item : client.Cookies()->RawDictionary()->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (cookie && !cookie->isPlaced())
            secrets.add(cookie->Value());
    }
}
