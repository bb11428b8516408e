#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>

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
//
// Qt builds a new certificate store for every connection from the list it is given, and that
// costs more than linearly in the list: for the system's 140 authorities more than the rest of a
// resumed connection. So a connection under a list is checked against a part of the trust that
// can decide (TTrustPart), and again against the whole trust where that part did not know the
// certificate's issuer (TlsSessions.h). Every part holds authorities of the trust only: a part
// never accepts a certificate that the whole trust refuses.
enum class TTrustPart {
    // The authorities that a certificate chain of the same engine led to when it was checked
    // before.
    Issuers,
    // The authorities the variables name, without the system's beside them.
    Named,
    // Every authority of the trust.
    Whole,
};

class TTlsTrust final {
    Q_DISABLE_COPY_MOVE(TTlsTrust)

public:
    // The trust the two variables' values name; key names the pair.
    TTlsTrust(QString key, const QString& file, const QString& folders);

    // Names the trust: the two variables as they were read. A TLS session is resumed only under
    // the trust its certificate was checked against (TlsSessions.h).
    const QString& Key() const { return m_key; }
    // Whether the trust is a list of authorities, so that a connection can be given a part of it.
    // The system's store is no list: its authorities are looked up only when a handshake needs
    // one, which costs a connection nothing before.
    bool IsList() const { return m_isList; }
    // Whether the named authorities are a part of the trust smaller than the whole: one variable
    // names some, and the system's authorities of the other kind stand beside them.
    bool HasNamedPart() const { return m_hasNamedPart; }

    // What every connection under this trust copies and adds its session to, checking the
    // certificate against the whole trust. Where the system's authorities are part of a list, they
    // are loaded at the first call: that takes a good tenth of a second, which a run whose engines
    // are all under the named authorities never spends.
    const QSslConfiguration& Whole() const;
    // The same, checking the certificate against the named authorities alone (HasNamedPart).
    const QSslConfiguration& Named() const { return m_named; }
    // The same, checking the certificate against the given authorities of this trust alone.
    QSslConfiguration Only(const QList<QSslCertificate>& authorities) const;

private:
    QString m_key;
    QString m_file;
    QString m_folders;
    bool m_isList = false;
    QSslConfiguration m_base;
    QList<QSslCertificate> m_namedAuthorities;
    bool m_hasNamedPart = false;
    QSslConfiguration m_named;
    // Built at the first need (Whole), and kept.
    mutable std::optional<QSslConfiguration> m_whole;
};

// The trust the environment names now. The variables are read at every call; a trust is built the
// first time a pair of values is seen and kept for it, since a file of authorities can take long
// to load. An exchange asks for it before its bounds begin, so that the loading is never counted
// against a connection. A caller may keep the trust as long as it needs it, whatever the variables
// name meanwhile.
std::shared_ptr<const TTlsTrust> CurrentTlsTrust();

// The authorities among trusted that a certificate chain, as a server presents it, leads to: the
// issuers of its certificates, their issuers and so on up to a self-signed one. Checked against
// these alone, that chain is accepted where the whole list accepted it. Empty when none is found.
QList<QSslCertificate> IssuersOfChain(
    const QList<QSslCertificate>& chain, const QList<QSslCertificate>& trusted);

// Whether the TLS layer's words for a certificate that is not trusted (the detail of
// TExchangeEnd::TlsUntrusted) say that its authority is unknown here, as a private authority's is
// until SSL_CERT_FILE or SSL_CERT_DIR names it.
bool IssuerUnknown(const QString& tlsErrors);
