#include "TlsSessions.h"

QByteArray TTlsSessions::For(const QString& host, quint16 port) const
{
    return m_tickets.value(Key(host, port));
}

void TTlsSessions::Keep(const QString& host, quint16 port, const QByteArray& ticket)
{
    if (ticket.isEmpty())
        return;
    if (m_tickets.size() >= MostKept)
        m_tickets.clear();
    m_tickets.insert(Key(host, port), ticket);
}

void TTlsSessions::Forget(const QString& host, quint16 port)
{
    m_tickets.remove(Key(host, port));
}

QString TTlsSessions::Key(const QString& host, quint16 port)
{
    // The variables as they stand, read at every call: the trust they name is what the first
    // handshake checked the certificate against.
    return host.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('\n')
        + qEnvironmentVariable("SSL_CERT_FILE") + QLatin1Char('\n')
        + qEnvironmentVariable("SSL_CERT_DIR");
}
