#include "TlsTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QSslError>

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

// The value of a variable, or nothing when it names the system's own bundle or folder: many
// desktops and containers set the variables so for tools that have no default, and loading the
// system's authorities eagerly would only cost the first connection a good tenth of a second.
QString NamedBesidesSystem(const char* variable, const QStringList& systemPaths)
{
    const QString value = qEnvironmentVariable(variable);
    const QString canonical = QFileInfo(value).canonicalFilePath();
    for (const QString& systemPath : systemPaths) {
        if (!canonical.isEmpty() && canonical == QFileInfo(systemPath).canonicalFilePath())
            return {};
    }
    return value;
}

} // namespace

std::optional<QList<QSslCertificate>> AuthoritiesFromEnvironment()
{
    const QString file = NamedBesidesSystem("SSL_CERT_FILE",
        { QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
            QStringLiteral("/usr/lib/ssl/cert.pem") });
    const QString folders = NamedBesidesSystem(
        "SSL_CERT_DIR", { QStringLiteral("/etc/ssl/certs"), QStringLiteral("/usr/lib/ssl/certs") });
    if (file.isEmpty() && folders.isEmpty())
        return std::nullopt;

    // Loading the system's authorities takes a good tenth of a second, so they are loaded once.
    struct TLoaded {
        QString File;
        QString Folders;
        QList<QSslCertificate> Certificates;
    };
    static std::optional<TLoaded> loaded;
    if (loaded && loaded->File == file && loaded->Folders == folders)
        return loaded->Certificates;

    QList<QSslCertificate> certificates;
    if (file.isEmpty() || folders.isEmpty())
        certificates = QSslConfiguration::systemCaCertificates();
    if (!file.isEmpty())
        certificates += CertificatesInFile(file);
    if (!folders.isEmpty())
        certificates += CertificatesInFolders(folders);
    loaded = TLoaded { file, folders, certificates };
    return certificates;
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
