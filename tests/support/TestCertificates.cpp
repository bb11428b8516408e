#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>

TTestCertificates::TTestCertificates()
{
    const QString script
        = QStringLiteral(SITEHERD_SUPPORT_DIR) + QStringLiteral("/make-test-certs.sh");
    QProcess make;
    make.start(QStringLiteral("/bin/sh"), { script, m_dir.path() });
    if (!make.waitForFinished(30000) || make.exitStatus() != QProcess::NormalExit
        || make.exitCode() != 0) {
        m_error = QStringLiteral("make-test-certs.sh failed: ")
            + QString::fromLocal8Bit(make.readAllStandardError());
        return;
    }
    m_ready = true;
}

QList<QSslCertificate> TTestCertificates::Authority() const
{
    return QSslCertificate::fromPath(m_dir.filePath(QStringLiteral("ca.pem")));
}

QSslConfiguration TTestCertificates::Server(TKind kind) const
{
    const QString name = kind == TKind::Good ? QStringLiteral("good")
        : kind == TKind::Expired             ? QStringLiteral("expired")
                                             : QStringLiteral("wrongname");
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(m_dir.filePath(name + ".pem"));
    if (!chain.isEmpty())
        configuration.setLocalCertificate(chain.first());
    QFile keyFile(m_dir.filePath(name + ".key"));
    if (keyFile.open(QIODevice::ReadOnly))
        configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
