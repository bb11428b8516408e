#pragma once

#include "TlsTrust.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <optional>

// What the client keeps of its TLS connections to each engine: the session it may resume, and
// which authorities of the trust the engine's certificate was checked against.
//
// A full handshake costs both sides a key exchange and the client the check of the engine's
// certificate chain; over a run of hundreds of sites to one engine that is most of a submission's
// cost. An engine that issued a session ticket takes it back on the next connection and skips
// both, as it does for browsers and curl.
//
// A session is resumed only where it was made: the same host name, the same port, and the same
// authorities trusted (SSL_CERT_FILE and SSL_CERT_DIR as they were), since a resumed session
// skips the check of the certificate that the first handshake made under that trust. Only a
// server holding the key that sealed the ticket can take it back; any other server makes a full
// handshake with a full check.
//
// Under a list of authorities every connection is checked against a part of the trust
// (TlsTrust.h): the issuers the engine's chain led to before, or else the named authorities.
// Every certificate, on every connection, is still checked, against authorities of the trust and
// for the engine's name; a certificate of another authority is refused there, and where that
// authority may be in the rest of the trust, the connection is made again against the whole
// trust, which decides. From then on the engine is not checked against that part again.
class TTlsSessions final {
public:
    // The configuration for the next connection to host at port under trust: the session to
    // offer, and the part of the trust that checks the certificate (part tells which).
    QSslConfiguration For(
        const QString& host, quint16 port, const TTlsTrust& trust, TTrustPart& part) const;
    // After a handshake that succeeded with the configuration the connection ended with: keeps
    // its session ticket, and learns which authorities its certificate chain led to.
    void Opened(const QString& host, quint16 port, const TTlsTrust& trust,
        const QSslConfiguration& connection);
    // After a handshake that failed: its session is not offered again. True when the connection
    // is to be made again because its certificate was checked against a part of the trust that
    // did not know its issuer (tlsErrors: what the TLS layer found wrong, if anything).
    bool Failed(const QString& host, quint16 port, const TTlsTrust& trust, TTrustPart part,
        const QStringList& tlsErrors);

private:
    struct TEngine {
        QByteArray Ticket;
        // The authorities the engine's chain led to, and the configuration checking against
        // them alone.
        std::optional<QSslConfiguration> Issuers;
        // Parts of the trust that did not know the issuer of a certificate of the engine's.
        bool IssuersFailed = false;
        bool NamedFailed = false;
    };

    TEngine& Engine(const QString& key);
    static QString Key(const QString& host, quint16 port, const TTlsTrust& trust);

    // A run names a few engines; the bound only keeps a long-lived client from collecting.
    static constexpr qsizetype MostKept = 256;
    QHash<QString, TEngine> m_engines;
};
