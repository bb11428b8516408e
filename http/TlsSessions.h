#pragma once

#include "TlsTrust.h"

#include <QHash>
#include <QString>

#include <memory>

struct ssl_session_st;

// A TLS session an engine gave the client, to be offered on the next connection to it (an
// SSL_SESSION, freed with the last holder).
using TTlsSession = std::shared_ptr<ssl_session_st>;

// Takes over a reference the caller holds to an SSL_SESSION.
TTlsSession AdoptTlsSession(ssl_session_st* session);

// What the client keeps of its TLS connections to each engine: the session it may resume.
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
    // The session to offer on the next connection to host at port under trust; none for a full
    // handshake.
    TTlsSession For(const QString& host, quint16 port, const TTlsTrust& trust) const;
    // After a handshake that succeeded: the newest session the engine gave, if it gave one.
    void Opened(
        const QString& host, quint16 port, const TTlsTrust& trust, const TTlsSession& session);
    // After a handshake that failed: its session is not offered again.
    void Failed(const QString& host, quint16 port, const TTlsTrust& trust);

private:
    static QString Key(const QString& host, quint16 port, const TTlsTrust& trust);

    // A run names a few engines; the bound only keeps a long-lived client from collecting.
    static constexpr qsizetype MostKept = 256;
    QHash<QString, TTlsSession> m_sessions;
};
