#pragma once

#include <QString>

#include <memory>

// The certificate authorities that the client's TLS connections trust, and the TLS context every
// connection is made from.
//
// By default the system's: they are looked up in the system's certificate folder (/etc/ssl/certs)
// whenever a handshake needs one, so that a run pays nothing for the authorities it never meets.
//
// The user asks as for OpenSSL's own tools and curl: SSL_CERT_FILE names a file of PEM
// certificates that takes the place of the system's bundle, SSL_CERT_DIR names folders (separated
// by ":") whose PEM files take the place of the system's folder. Either one alone keeps the
// system's authorities beside them (on Debian the bundle and the folder hold the same authorities,
// and the folder is the one looked up); both together trust exactly what they name. So an intranet
// engine's private authority can be trusted without touching the system's store.
//
// One TLS client context is built for each trust and serves every connection under it: its
// certificate store and protocol versions are made once, where a context per connection cost more
// than the rest of a resumed connection. The authorities the variables name are read once, as the
// trust is built.
struct ssl_ctx_st;

class TTlsTrust final {
    Q_DISABLE_COPY_MOVE(TTlsTrust)

public:
    // The trust the two variables' values name; key names the pair.
    TTlsTrust(QString key, const QString& file, const QString& folders);
    ~TTlsTrust();

    // Names the trust: the two variables as they were read. A TLS session is resumed only under
    // the trust its certificate was checked against (TlsSessions.h).
    const QString& Key() const { return m_key; }
    // The context every connection under this trust is made from (an SSL_CTX).
    ssl_ctx_st* Context() const { return m_context; }

private:
    QString m_key;
    ssl_ctx_st* m_context = nullptr;
};

// The trust the environment names now. The variables are read at every call; a trust is built the
// first time a pair of values is seen and kept for it, since a file of authorities can take long
// to load. An exchange asks for it before its bounds begin, so that the loading is never counted
// against a connection. A caller may keep the trust as long as it needs it, whatever the variables
// name meanwhile.
std::shared_ptr<const TTlsTrust> CurrentTlsTrust();

// Whether the TLS layer's words for a certificate that is not trusted (the detail of
// TExchangeEnd::TlsUntrusted) say that its authority is unknown here, as a private authority's is
// until SSL_CERT_FILE or SSL_CERT_DIR names it.
bool IssuerUnknown(const QString& tlsErrors);
