#include "TlsSessions.h"

QByteArray TTlsSessions::For(const QString& host, quint16 port, const QString& trust) const
{
    return m_tickets.value(Key(host, port, trust));
}

void TTlsSessions::Keep(
    const QString& host, quint16 port, const QString& trust, const QByteArray& ticket)
{
    if (ticket.isEmpty())
        return;
    if (m_tickets.size() >= MostKept)
        m_tickets.clear();
    m_tickets.insert(Key(host, port, trust), ticket);
}

void TTlsSessions::Forget(const QString& host, quint16 port, const QString& trust)
{
    m_tickets.remove(Key(host, port, trust));
}

QString TTlsSessions::Key(const QString& host, quint16 port, const QString& trust)
{
    return host.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('\n') + trust;
}
