/*
 * Forwards to the crypto text functions; encrypting goes through the error handler, while an
 * exception escaping DecryptText would end the program.
 */
#include "shared/rulesdb/CCrypto.h"

#include "errors/ExceptionHandler.h"
#include "platform/crypto/TextCipher.h"

QString CCrypto::EncryptText(const QString& ClearText)
{
    GM_TRY
    {
        return crypto::encryptText(ClearText);
    }
    GM_CATCH("CCrypto.EncryptText(ClearText)", ClearText)
}

QString CCrypto::DecryptText(const QString& CipherText) noexcept
{
    return crypto::decryptText(CipherText);
}
