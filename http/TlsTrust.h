#pragma once

#include <QList>
#include <QSslCertificate>

#include <optional>

// The certificate authorities that the client's TLS connections trust.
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

// The authorities to trust instead of the system's on-demand ones; nothing when neither variable
// is set to a value, and the configuration is to be left as Qt makes it. Read from the
// environment at every call and loaded once for each pair of values.
std::optional<QList<QSslCertificate>> AuthoritiesFromEnvironment();

// Whether the TLS layer's words for a certificate that is not trusted (the detail of
// TExchangeEnd::TlsUntrusted) say that its authority is unknown here, as a private authority's is
// until SSL_CERT_FILE or SSL_CERT_DIR names it.
bool IssuerUnknown(const QString& tlsErrors);
