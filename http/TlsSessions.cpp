/*
 * Keeps the latest session per host, port and trust in a hash table, shared by reference count
 * with whoever holds it.
 */
#include "TlsSessions.h"

#include <openssl/ssl.h>

TTlsSession AdoptTlsSession(ssl_session_st* session)
{
    return TTlsSession(session, [](ssl_session_st* held) { SSL_SESSION_free(held); });
}

TTlsSession TTlsSessions::For(const QString& host, quint16 port, const TTlsTrust& trust) const
{
    return m_sessions.value(Key(host, port, trust));
}

void TTlsSessions::Opened(
    const QString& host, quint16 port, const TTlsTrust& trust, const TTlsSession& session)
{
    // Without a new session, the one kept earlier stays.
    if (!session)
        return;
    const QString key = Key(host, port, trust);
    // At 256 entries a new key empties the whole table; a known key only replaces its own.
    if (m_sessions.size() >= MostKept && !m_sessions.contains(key))
        m_sessions.clear();
    m_sessions.insert(key, session);
}

void TTlsSessions::Failed(const QString& host, quint16 port, const TTlsTrust& trust)
{
    m_sessions.remove(Key(host, port, trust));
}

QString TTlsSessions::Key(const QString& host, quint16 port, const TTlsTrust& trust)
{
    // Example.org and example.org on 443 share "example.org:443" before the line break.
    return host.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('\n')
        + trust.Key();
}
