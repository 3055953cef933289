// The password of an address's user information, as the address reader
// (Uri::Parse) reads it and nothing else: registered with the masker where
// an address is handed over, and left out of what a run stores.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class KnownSecrets;

namespace AddressSecrets {

// Registers with `secrets` (the global registry unless given) the password
// of the address's user information ("http://bob:hunter2@host/" registers
// "hunter2"); an address the reader refuses or without a password
// registers nothing.
GM_EXPORT void registerPassword(const QString& address);
GM_EXPORT void registerPassword(const QString& address, KnownSecrets& secrets);

// The address without the password of its user information, in the
// reader's shown form ("http://bob:hunter2@host/a" gives
// "http://bob@host/a"); an address the reader refuses or without a
// password as given.
GM_EXPORT QString withoutPassword(const QString& address);

}  // namespace AddressSecrets
