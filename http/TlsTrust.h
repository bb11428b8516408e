#pragma once

#include <QSslConfiguration>
#include <QString>

// The certificate authorities that the client's TLS connections trust, and the configuration every
// connection starts from.
//
// By default the system's: Debian's Qt looks them up in the system's certificate folder
// (/etc/ssl/certs) whenever a handshake needs one, but only while the connection's configuration
// has been given no list of its own. Any list takes their place, an empty one included, and then
// no public engine can be trusted. So the configuration is left alone unless the user asks for
// other authorities.
//
// The user asks as for OpenSSL's own tools and curl: SSL_CERT_FILE names a file of PEM
// certificates that takes the place of the system's bundle, SSL_CERT_DIR names folders (separated
// by ":") whose PEM files take the place of the system's folder. Either one alone keeps the
// system's authorities of the other kind (on Debian the bundle and the folder hold the same
// authorities); both together trust exactly what they name. So an intranet engine's private
// authority can be trusted without touching the system's store.
struct TTlsTrust {
    // Names the trust: the two variables as they were read. A TLS session is resumed only under
    // the trust its certificate was checked against (TlsSessions.h).
    QString Key;
    // What every connection under this trust copies and adds its session to.
    QSslConfiguration Configuration;
};

// The trust the environment names now. The variables are read at every call; the configuration
// is built the first time a pair of values is seen and kept for it, since a file of authorities
// can take seconds to load. An exchange asks for it before its bounds begin, so that the loading
// is never counted against a connection.
const TTlsTrust& CurrentTlsTrust();

// Whether the TLS layer's words for a certificate that is not trusted (the detail of
// TExchangeEnd::TlsUntrusted) say that its authority is unknown here, as a private authority's is
// until SSL_CERT_FILE or SSL_CERT_DIR names it.
bool IssuerUnknown(const QString& tlsErrors);
