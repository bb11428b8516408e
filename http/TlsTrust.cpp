#include "TlsTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>

#include <optional>
#include <utility>

namespace {

QList<QSslCertificate> CertificatesInFile(const QString& path)
{
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

// Every certificate in the PEM files of the folders. OpenSSL itself reads only files named after
// a certificate's hash there; a folder prepared for it (c_rehash) holds each one twice, which does
// no harm.
QList<QSslCertificate> CertificatesInFolders(const QString& folders)
{
    QList<QSslCertificate> certificates;
    for (const QString& folder : folders.split(u':', Qt::SkipEmptyParts)) {
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& file : files)
            certificates += CertificatesInFile(file.filePath());
    }
    return certificates;
}

// The value, or nothing when it names the system's own bundle or folder: many desktops and
// containers set the variables so for tools that have no default, and loading the system's
// authorities eagerly would only cost the first connection a good tenth of a second.
QString NamedBesidesSystem(const QString& value, const QStringList& systemPaths)
{
    const QString canonical = QFileInfo(value).canonicalFilePath();
    for (const QString& systemPath : systemPaths) {
        if (!canonical.isEmpty() && canonical == QFileInfo(systemPath).canonicalFilePath())
            return {};
    }
    return value;
}

// Each certificate once, in the order first seen: the system's authorities come both from its
// bundle and from its folder, and a named folder may hold each twice.
QList<QSslCertificate> Distinct(const QList<QSslCertificate>& certificates)
{
    QList<QSslCertificate> distinct;
    distinct.reserve(certificates.size());
    QSet<QSslCertificate> seen;
    for (const QSslCertificate& certificate : certificates) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            distinct += certificate;
        }
    }
    return distinct;
}

// A distinguished name as one string, to find a certificate's issuer among authorities by its
// subject; empty for an empty name, which names no one.
QString NameKey(const QSslCertificate& certificate, bool issuer)
{
    QString key;
    const QList<QByteArray> attributes
        = issuer ? certificate.issuerInfoAttributes() : certificate.subjectInfoAttributes();
    for (const QByteArray& attribute : attributes) {
        const QStringList values
            = issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        key += QString::fromLatin1(attribute) + u'=' + values.join(QChar(0x1f)) + QChar(0x1e);
    }
    return key;
}

} // namespace

TTlsTrust::TTlsTrust(QString key, const QString& file, const QString& folders)
    : m_key(std::move(key))
    , m_file(NamedBesidesSystem(file,
          { QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
              QStringLiteral("/usr/lib/ssl/cert.pem") }))
    , m_folders(NamedBesidesSystem(
          folders, { QStringLiteral("/etc/ssl/certs"), QStringLiteral("/usr/lib/ssl/certs") }))
{
    // Qt's default configuration, so that its lookup of the system's authorities stays on: the
    // authorities are touched only when the user names others.
    m_base = QSslConfiguration::defaultConfiguration();
    // A session the engine gave us before is offered again (see TlsSessions.h).
    m_base.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    m_isList = !m_file.isEmpty() || !m_folders.isEmpty();
    if (!m_isList) {
        m_whole = m_base;
        m_named = m_base;
        return;
    }
    if (!m_file.isEmpty())
        m_namedAuthorities += CertificatesInFile(m_file);
    if (!m_folders.isEmpty())
        m_namedAuthorities += CertificatesInFolders(m_folders);
    m_namedAuthorities = Distinct(m_namedAuthorities);
    m_named = Only(m_namedAuthorities);
    // With one variable alone the system's authorities of the other kind stand beside the named
    // ones. Where the variables name none, the named part can decide nothing, and the whole trust
    // is asked at once.
    if (m_file.isEmpty() || m_folders.isEmpty())
        m_hasNamedPart = !m_namedAuthorities.isEmpty();
    else
        m_whole = m_named;
}

const QSslConfiguration& TTlsTrust::Whole() const
{
    // The named authorities as they were read at first, not as their files are now: the named
    // part and the whole trust stay one trust.
    if (!m_whole)
        m_whole = Only(Distinct(QSslConfiguration::systemCaCertificates() + m_namedAuthorities));
    return *m_whole;
}

QSslConfiguration TTlsTrust::Only(const QList<QSslCertificate>& authorities) const
{
    QSslConfiguration configuration = m_base;
    configuration.setCaCertificates(authorities);
    return configuration;
}

std::shared_ptr<const TTlsTrust> CurrentTlsTrust()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    const QString key = file + QLatin1Char('\n') + folders;

    // A program runs under one trust, or a few when the variables change while it runs (tests do):
    // each is kept, and the bound only keeps a long-lived program from collecting. A trust that
    // goes from here lives on with whoever still holds it.
    static QHash<QString, std::shared_ptr<const TTlsTrust>> built;
    if (const auto found = built.constFind(key); found != built.constEnd())
        return found.value();
    if (built.size() >= 8)
        built.clear();
    auto trust = std::make_shared<const TTlsTrust>(key, file, folders);
    built.insert(key, trust);
    return trust;
}

QList<QSslCertificate> IssuersOfChain(
    const QList<QSslCertificate>& chain, const QList<QSslCertificate>& trusted)
{
    QSet<QString> wanted;
    for (const QSslCertificate& certificate : chain) {
        const QString issuer = NameKey(certificate, true);
        if (!issuer.isEmpty())
            wanted.insert(issuer);
    }
    QStringList subjects;
    subjects.reserve(trusted.size());
    for (const QSslCertificate& authority : trusted)
        subjects += NameKey(authority, false);
    // Every authority whose name is wanted as an issuer, and in turn the issuer of each that is
    // not its own: whatever a check against the whole list could have taken on the way.
    QList<QSslCertificate> issuers;
    QList<bool> taken(trusted.size(), false);
    for (bool more = true; more;) {
        more = false;
        for (qsizetype i = 0; i < trusted.size(); ++i) {
            if (taken[i] || subjects[i].isEmpty() || !wanted.contains(subjects[i]))
                continue;
            taken[i] = true;
            issuers += trusted[i];
            const QString issuer = NameKey(trusted[i], true);
            if (!trusted[i].isSelfSigned() && !issuer.isEmpty() && !wanted.contains(issuer)) {
                wanted.insert(issuer);
                more = true;
            }
        }
    }
    return issuers;
}

bool IssuerUnknown(const QString& tlsErrors)
{
    for (const QSslError::SslError error :
        { QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
            QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain }) {
        if (tlsErrors.contains(QSslError(error).errorString()))
            return true;
    }
    return false;
}
