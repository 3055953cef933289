// Hands what an HTTP client holds for its sites alone to the masker's
// registry (KnownSecrets::global()): its password, the values of its typed
// cookies and the password in its static base's user information. A task
// calls it where it reads its client, so every text written afterwards hides
// those values wherever they stand.
#pragma once

#include "platform/runtime/Export.h"

class HttpClient;

class GM_EXPORT ClientSecrets {
public:
    static void registerAll(HttpClient& client);
};
