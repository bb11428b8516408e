/*
 * Supplies certificate files, made by a shell script or taken from a folder the environment names,
 * and turns them into TLS server configurations and a trust setting. Both constructors settle the
 * folder and whether it is ready; the file paths are all derived from that folder, so IsReady()
 * comes before any use of them. The scoped environment remembers old values when made and restores
 * them when destroyed, so nested ones must end in reverse order.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

TTestCertificates::TTestCertificates()
{
    // Set before the check below, because AuthorityFile() builds its path from m_path.
    m_path = qEnvironmentVariable("SITEHERD_SYSTEM_TEST_CA");
    if (!m_path.isEmpty()) {
        m_ready = QFile::exists(AuthorityFile());
        if (!m_ready)
            m_error = QStringLiteral("SITEHERD_SYSTEM_TEST_CA holds no ca.pem: ") + m_path;
        return;
    }
    Make({});
}

TTestCertificates::TTestCertificates(const QString& authorityName)
{
    Make(authorityName);
}

void TTestCertificates::Make(const QString& authorityName)
{
    m_made.emplace();
    m_path = m_made->path();
    const QString script
        = QStringLiteral(SITEHERD_SUPPORT_DIR) + QStringLiteral("/make-test-certs.sh");
    QStringList arguments { script, m_path };
    if (!authorityName.isEmpty())
        arguments << authorityName;
    QProcess make;
    make.start(QStringLiteral("/bin/sh"), arguments);
    // waitForFinished() is also false when the shell cannot start, so that case, a run beyond 30
    // seconds, a crash and a non-zero exit all leave m_ready false.
    if (!make.waitForFinished(30000) || make.exitStatus() != QProcess::NormalExit
        || make.exitCode() != 0) {
        m_error = QStringLiteral("make-test-certs.sh failed: ")
            + QString::fromLocal8Bit(make.readAllStandardError());
        return;
    }
    m_ready = true;
}

QString TTestCertificates::AuthorityFolder() const
{
    return QDir(m_path).filePath(QStringLiteral("authority"));
}

QString TTestCertificates::AuthorityFile() const
{
    return QDir(AuthorityFolder()).filePath(QStringLiteral("ca.pem"));
}

namespace {

QString NameOf(TTestCertificates::TKind kind)
{
    using TKind = TTestCertificates::TKind;
    return kind == TKind::Good   ? QStringLiteral("good")
        : kind == TKind::Expired ? QStringLiteral("expired")
                                 : QStringLiteral("wrongname");
}

} // namespace

QString TTestCertificates::ServerCertificateFile(TKind kind) const
{
    return QDir(m_path).filePath(NameOf(kind) + QStringLiteral(".pem"));
}

QString TTestCertificates::ServerKeyFile(TKind kind) const
{
    return QDir(m_path).filePath(NameOf(kind) + QStringLiteral(".key"));
}

QSslConfiguration TTestCertificates::Server(TKind kind) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // An unreadable file gives an empty list, hence the check before first().
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(ServerCertificateFile(kind));
    if (!chain.isEmpty())
        configuration.setLocalCertificate(chain.first());
    QFile keyFile(ServerKeyFile(kind));
    // The key is parsed as an elliptic-curve one, so the key file must hold that kind.
    if (keyFile.open(QIODevice::ReadOnly))
        configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

TScopedEnvironment::TScopedEnvironment(
    const std::vector<std::pair<const char*, QByteArray>>& values)
{
    for (const auto& [name, value] : values) {
        // Saved before the change. An empty optional means the variable was not set, which differs
        // from set but empty. The name is kept as a pointer, so its characters must outlive this
        // object.
        m_before.emplace_back(
            name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
}

TScopedEnvironment::~TScopedEnvironment()
{
    for (const auto& [name, value] : m_before) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
}

TTrustTestAuthority::TTrustTestAuthority(const TTestCertificates& certificates)
    : m_environment({ { "SSL_CERT_FILE", QFile::encodeName(certificates.AuthorityFile()) },
        { "SSL_CERT_DIR", {} } })
{
}
