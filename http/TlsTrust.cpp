#include "TlsTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>

#include <optional>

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

// The authorities to trust instead of the system's on-demand ones; nothing when the variables
// name none besides the system's, and the configuration is to be left as Qt makes it.
std::optional<QList<QSslCertificate>> Authorities(
    const QString& fileValue, const QString& folderValue)
{
    const QString file = NamedBesidesSystem(fileValue,
        { QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
            QStringLiteral("/usr/lib/ssl/cert.pem") });
    const QString folders = NamedBesidesSystem(
        folderValue, { QStringLiteral("/etc/ssl/certs"), QStringLiteral("/usr/lib/ssl/certs") });
    if (file.isEmpty() && folders.isEmpty())
        return std::nullopt;
    QList<QSslCertificate> certificates;
    if (file.isEmpty() || folders.isEmpty())
        certificates = QSslConfiguration::systemCaCertificates();
    if (!file.isEmpty())
        certificates += CertificatesInFile(file);
    if (!folders.isEmpty())
        certificates += CertificatesInFolders(folders);
    // Each once: the system's authorities come both from its bundle and from its folder, and a
    // named folder may hold each twice. Every TLS connection builds its own store of them, and
    // that store's cost grows faster than their number.
    QList<QSslCertificate> distinct;
    distinct.reserve(certificates.size());
    QSet<QSslCertificate> seen;
    for (const QSslCertificate& certificate : std::as_const(certificates)) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            distinct += certificate;
        }
    }
    return distinct;
}

TTlsTrust Build(const QString& key, const QString& file, const QString& folders)
{
    // Qt's default configuration, so that its lookup of the system's authorities stays on: the
    // authorities are touched only when the user names others.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (const std::optional<QList<QSslCertificate>> authorities = Authorities(file, folders))
        configuration.setCaCertificates(*authorities);
    // A session the engine gave us before is offered again (see TlsSessions.h).
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return { key, configuration };
}

} // namespace

const TTlsTrust& CurrentTlsTrust()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    const QString key = file + QLatin1Char('\n') + folders;

    // A program runs under one trust, or a few when the variables change while it runs (tests do):
    // each is kept, and the bound only keeps a long-lived program from collecting.
    static QHash<QString, TTlsTrust> built;
    if (const auto found = built.constFind(key); found != built.constEnd())
        return found.value();
    if (built.size() >= 8)
        built.clear();
    return *built.insert(key, Build(key, file, folders));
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
