/*
 * Encrypts and decrypts short texts with OpenSSL's EVP interface. Both directions share one cached
 * key and the same byte layout, so a change to either side makes texts already stored unreadable.
 * They differ in how they fail: encryption throws a Failure, while decryption answers every
 * problem with an empty string.
 */
#include "platform/crypto/TextCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <array>
#include <memory>

#include "platform/runtime/Failure.h"

namespace crypto {

namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr qint32 kCipherFailure = qint32(0x80004005u);

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// SHA-256 of the fixed key text; computed once.
const std::array<unsigned char, 32>& cipherKey()
{
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k{};
        static const char text[] = "&7*9(1PlMoKnIjUhYgTfRdEs";
        // The size less one leaves the terminating zero out of the hash; including it would give a
        // different key.
        SHA256(reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1, k.data());
        return k;
    }();
    return key;
}

[[noreturn]] void raise(const char* what)
{
    throw Failure(kCipherFailure, QStringLiteral("CCrypto"),
                  QStringLiteral("The text cipher failed: %1.").arg(QLatin1String(what)));
}

bool isUpperHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

}  // namespace

QString encryptText(const QString& clearText)
{
    const QByteArray clear = clearText.toUtf8();
    // GCM keeps the length of the text, so the whole result can be laid out at once: 6 bytes of
    // text need 12 + 6 + 16 = 34 bytes, or 68 hex digits.
    QByteArray out(kNonceBytes + clear.size() + kTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // The nonce is written straight to the front of the result, from where the cipher setup below
    // reads it.
    if (RAND_bytes(bytes, kNonceBytes) != 1)
        raise("no random nonce");

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        raise("no cipher context");
    int len = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce handed over.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, cipherKey().data(), bytes) != 1)
        raise("initialisation");
    // An empty text skips this step and leaves len at 0; the tag is still made, which gives 28
    // bytes or 56 digits.
    if (!clear.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), bytes + kNonceBytes, &len,
                             reinterpret_cast<const unsigned char*>(clear.constData()), int(clear.size())) != 1)
        raise("encryption");
    int tail = 0;
    // In GCM this adds no bytes, but it completes the tag, which cannot be read before.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceBytes + len, &tail) != 1)
        raise("encryption");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes + kNonceBytes + clear.size()) != 1)
        raise("tag");
    return QString::fromLatin1(out.toHex().toUpper());
}

QString decryptText(const QString& cipherText) noexcept
{
    try {
        // 56 digits is the least that holds a nonce and a tag, so bodyLen below cannot be
        // negative.
        if (cipherText.size() % 2 != 0 || cipherText.size() < 2 * (kNonceBytes + kTagBytes))
            return {};
        // Has to come before fromHex, which skips characters that are not hex and accepts lower
        // case.
        for (QChar c : cipherText)
            if (!isUpperHex(c))
                return {};
        const QByteArray raw = QByteArray::fromHex(cipherText.toLatin1());
        const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
        const int bodyLen = int(raw.size()) - kNonceBytes - kTagBytes;

        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        if (!ctx)
            return {};
        QByteArray clear(bodyLen, '\0');
        auto* out = reinterpret_cast<unsigned char*>(clear.data());
        int len = 0;
        if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
            || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, cipherKey().data(), bytes) != 1)
            return {};
        if (bodyLen > 0 && EVP_DecryptUpdate(ctx.get(), out, &len, bytes + kNonceBytes, bodyLen) != 1)
            return {};
        // The tag is not const in OpenSSL's signature; hand it a copy.
        std::array<unsigned char, kTagBytes> tag{};
        std::copy(bytes + kNonceBytes + bodyLen, bytes + raw.size(), tag.begin());
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
            return {};
        int tail = 0;
        // The tag is verified here, so the bytes already in clear must not be returned before this
        // succeeds.
        if (EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) != 1)
            return {};
        // An encrypted empty text also ends up here and compares equal to the result of a refusal.
        return QString::fromUtf8(clear);
    } catch (...) {
        // Without this, an exception such as a failed allocation would end the program, because
        // the function is noexcept.
        return {};
    }
}

}  // namespace crypto
