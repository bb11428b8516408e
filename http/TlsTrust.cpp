#include "TlsTrust.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>

#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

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

// Each certificate once, in the order first seen: a named file and folder may hold the same one,
// and a folder prepared for OpenSSL holds each twice.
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

} // namespace

TTlsTrust::TTlsTrust(QString key, const QString& file, const QString& folders)
    : m_key(std::move(key))
{
    const QString namedFile = NamedBesidesSystem(file,
        { QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
            QStringLiteral("/usr/lib/ssl/cert.pem") });
    const QString namedFolders = NamedBesidesSystem(
        folders, { QStringLiteral("/etc/ssl/certs"), QStringLiteral("/usr/lib/ssl/certs") });

    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        return;
    // What browsers and curl speak today; older versions are refused.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Every certificate is checked; the connection records what was wrong (TlsSocket.h).
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);

    X509_STORE* const store = SSL_CTX_get_cert_store(m_context);
    QList<QSslCertificate> named;
    if (!namedFile.isEmpty())
        named += CertificatesInFile(namedFile);
    if (!namedFolders.isEmpty())
        named += CertificatesInFolders(namedFolders);
    for (const QSslCertificate& certificate : Distinct(named)) {
        const QByteArray der = certificate.toDer();
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* const x509 = d2i_X509(nullptr, &bytes, long(der.size()))) {
            X509_STORE_add_cert(store, x509);
            X509_free(x509);
        }
    }
    // Where only one variable names authorities, or none, the system's stand beside them.
    if (namedFile.isEmpty() || namedFolders.isEmpty()) {
        if (X509_LOOKUP* const folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
            for (const char* path : { "/etc/ssl/certs", X509_get_default_cert_dir() })
                X509_LOOKUP_add_dir(folder, path, X509_FILETYPE_PEM);
        }
    }
    // Errors of lookups that found nothing are no news to anyone.
    ERR_clear_error();
}

TTlsTrust::~TTlsTrust()
{
    SSL_CTX_free(m_context);
}

std::shared_ptr<const TTlsTrust> CurrentTlsTrust()
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    const QString key = file + QLatin1Char('\n') + folders;

    // A program runs under one trust, or a few when the variables change while it runs (tests do):
    // each is kept, and the bound only keeps a long-lived program from collecting. A trust that
    // goes from here lives on with whoever still holds it.
    // OpenSSL is set up before the first trust is kept, so that its clean-up at the program's end
    // comes after the trusts' contexts are freed.
    OPENSSL_init_ssl(0, nullptr);
    static QHash<QString, std::shared_ptr<const TTlsTrust>> built;
    if (const auto found = built.constFind(key); found != built.constEnd())
        return found.value();
    if (built.size() >= 8)
        built.clear();
    auto trust = std::make_shared<const TTlsTrust>(key, file, folders);
    built.insert(key, trust);
    return trust;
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
