// The authorities the editor's browser trusts beside its own store: those a
// run trusts (the system's, and the user's SSL_CERT_FILE and SSL_CERT_DIR or
// the program's certificate settings, http::trustedAuthorities), so a page
// signed by the user's own authority opens in the browser as it does in a
// run, and a datapage can be marked up on it.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace runtrust {

// Whether a certificate chain the browser's store refused verifies for
// host against the authorities a run trusts. Read anew on each call (a
// refused certificate is rare; a changed variable counts at once).
bool verifies(const QList<QSslCertificate>& chain, const QString& host);

}  // namespace runtrust
