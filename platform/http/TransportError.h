// The failures of the HTTP transport, with the numbers and texts that the
// request object has always raised (source "WinHttp.WinHttpRequest"), and
// the mapping of libcurl's result codes onto them.
#pragma once

#include <QString>
#include <QStringList>
#include <curl/curl.h>

#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

namespace http {

namespace transport_error {
inline constexpr qint32 kUnrecognizedScheme = qint32(0x80072EE6u);
inline constexpr qint32 kInvalidUrl = qint32(0x80072EE5u);
inline constexpr qint32 kNameNotResolved = qint32(0x80072EE7u);
inline constexpr qint32 kCannotConnect = qint32(0x80072EFDu);
inline constexpr qint32 kTimeout = qint32(0x80072EE2u);
inline constexpr qint32 kSecureFailure = qint32(0x80072F8Fu);
inline constexpr qint32 kConnectionAborted = qint32(0x80072EFEu);
inline constexpr qint32 kNotYetAvailable = qint32(0x8000000Au);
}  // namespace transport_error

// The failure for one of the numbers above.
Failure transportFailure(qint32 number);
// The failure for a libcurl result other than CURLE_OK.
Failure transportFailureFor(CURLcode code);
// Whether a libcurl result is a failed check of the server's certificate.
bool isCertificateFailure(CURLcode code);
// The failure of a send that carried a secret to a server whose certificate
// did not verify (kind CertificateUntrusted): the certificate's problem as
// the TLS library read it, why nothing was sent, and how a user trusts an
// authority of their own, with or without administrator rights.
GM_EXPORT Failure unverifiedCertificateFailure(const QString& problem);
// Whether a failure's description is that of unverifiedCertificateFailure:
// the same certificate meets the same refusal on every try.
GM_EXPORT bool isUnverifiedCertificateDescription(const QString& description);
// The failure of a transfer stopped because its body passed limit bytes
// (kind BodyTooLarge).
GM_EXPORT Failure bodyLimitFailure(qint64 limit);
// Whether a failure's description is that of bodyLimitFailure: a body past
// its limit fails the same way every time it is asked for.
GM_EXPORT bool isBodyLimitDescription(const QString& description);
// The fixed sentences of these failures (the masker leaves them whole).
GM_EXPORT QStringList ownSentences();

}  // namespace http
