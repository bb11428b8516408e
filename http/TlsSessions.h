#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The TLS sessions that the client may resume, one per engine.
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
class TTlsSessions final {
public:
    // trust: the key of the trust the connection checks the certificate against (TlsTrust.h).

    // The ticket to offer when connecting to host at port; empty when there is none.
    QByteArray For(const QString& host, quint16 port, const QString& trust) const;
    // Keeps the ticket of a connection whose handshake succeeded; an empty one is not kept.
    void Keep(const QString& host, quint16 port, const QString& trust, const QByteArray& ticket);
    // Forgets the ticket for host at port, after a handshake there failed.
    void Forget(const QString& host, quint16 port, const QString& trust);

private:
    static QString Key(const QString& host, quint16 port, const QString& trust);

    // A run names a few engines; the bound only keeps a long-lived client from collecting.
    static constexpr qsizetype MostKept = 256;
    QHash<QString, QByteArray> m_tickets;
};
