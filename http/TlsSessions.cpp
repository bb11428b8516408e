#include "TlsSessions.h"

QSslConfiguration TTlsSessions::For(
    const QString& host, quint16 port, const TTlsTrust& trust, TTrustPart& part) const
{
    const auto found = m_engines.constFind(Key(host, port, trust));
    const TEngine* const engine = found != m_engines.constEnd() ? &found.value() : nullptr;
    QSslConfiguration configuration;
    if (engine && engine->Issuers) {
        part = TTrustPart::Issuers;
        configuration = *engine->Issuers;
    } else if (trust.HasNamedPart() && !(engine && engine->NamedFailed)) {
        part = TTrustPart::Named;
        configuration = trust.Named();
    } else {
        part = TTrustPart::Whole;
        configuration = trust.Whole();
    }
    configuration.setSessionTicket(engine ? engine->Ticket : QByteArray());
    return configuration;
}

void TTlsSessions::Opened(
    const QString& host, quint16 port, const TTlsTrust& trust, const QSslConfiguration& connection)
{
    TEngine& engine = Engine(Key(host, port, trust));
    if (const QByteArray ticket = connection.sessionTicket(); !ticket.isEmpty())
        engine.Ticket = ticket;
    // The chain was accepted against the authorities the connection was given: whichever of
    // them it led to accept it again alone. Learnt once, and never again after they failed.
    if (trust.IsList() && !engine.Issuers && !engine.IssuersFailed) {
        const QList<QSslCertificate> issuers
            = IssuersOfChain(connection.peerCertificateChain(), connection.caCertificates());
        if (!issuers.isEmpty())
            engine.Issuers = trust.Only(issuers);
    }
}

bool TTlsSessions::Failed(const QString& host, quint16 port, const TTlsTrust& trust,
    TTrustPart part, const QStringList& tlsErrors)
{
    const QString key = Key(host, port, trust);
    if (const auto found = m_engines.find(key); found != m_engines.end())
        found->Ticket.clear();
    if (part == TTrustPart::Whole || !IssuerUnknown(tlsErrors.join(QStringLiteral("; "))))
        return false;
    TEngine& engine = Engine(key);
    if (part == TTrustPart::Issuers) {
        engine.Issuers.reset();
        engine.IssuersFailed = true;
    } else {
        engine.NamedFailed = true;
    }
    return true;
}

TTlsSessions::TEngine& TTlsSessions::Engine(const QString& key)
{
    if (m_engines.size() >= MostKept && !m_engines.contains(key))
        m_engines.clear();
    return m_engines[key];
}

QString TTlsSessions::Key(const QString& host, quint16 port, const TTlsTrust& trust)
{
    return host.toLower() + QLatin1Char(':') + QString::number(port) + QLatin1Char('\n')
        + trust.Key();
}
