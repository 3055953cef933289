// The text cipher of the library's public interface: enciphers the rules
// connection string and the output connection strings that datasets and
// document sources store. A cipher text is upper-case hex (so it never
// contains "rovider") and only decrypts with this cipher. Stateless.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT CCrypto {
public:
    // Raises (reported) when the cipher fails.
    QString EncryptText(const QString& ClearText);
    // The clear text, or "" for anything that is no cipher text. Never raises.
    QString DecryptText(const QString& CipherText) noexcept;
};
