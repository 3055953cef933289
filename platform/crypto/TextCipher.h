// The text cipher of stored connection strings: AES-256-GCM with the fixed
// key (SHA-256 of the key text), a fresh random 12-byte nonce per call, the
// clear text as UTF-8, and the cipher text as upper-case hex of
// nonce || ciphertext || 16-byte tag. Stateless and thread-safe.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace crypto {

// Throws Failure (number -2147467259, source "CCrypto") when OpenSSL fails.
GM_EXPORT QString encryptText(const QString& clearText);
// "" for anything that is not a cipher text of encryptText: bad hex, a short
// or odd length, a tag that does not verify.
GM_EXPORT QString decryptText(const QString& cipherText) noexcept;

}  // namespace crypto
