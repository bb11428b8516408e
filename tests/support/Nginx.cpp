/*
 * Runs a real nginx process out of a temporary directory. Each start picks a port, fills the
 * placeholders of the configuration template, launches nginx and polls the port until it accepts a
 * connection. The directory holds the configuration, logs and served files, so it must outlive the
 * process. A failed start leaves its reason in m_error.
 */
#include "Nginx.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

TNginx::TNginx(std::optional<TNginxTls> tls)
    : m_tls(std::move(tls))
{
    // Another process may take the free port between our probe and nginx's bind; try again then.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt)
        m_running = StartOnFreePort();
}

TNginx::~TNginx()
{
    // Runs before the members are destroyed, so nginx is gone before m_dir removes the files it
    // uses.
    Stop();
}

QByteArray TNginx::Url(const QByteArray& path) const
{
    return "127.0.0.1:" + QByteArray::number(m_port) + path;
}

QList<bool> TNginx::SessionsResumed() const
{
    QFile log(m_dir.filePath(QStringLiteral("sessions.log")));
    QList<bool> resumed;
    if (!log.open(QIODevice::ReadOnly))
        return resumed;
    // Each non-empty line stands for one request, and "r" marks a resumed session. Without a log,
    // as over plain HTTP, the list is empty.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            resumed << (line == "r");
    }
    return resumed;
}

bool TNginx::PutFile(const QByteArray& host, const QString& path, const QByteArray& content)
{
    const QString file
        = m_dir.filePath(QStringLiteral("www/") + QString::fromLatin1(host) + u'/' + path);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QFile out(file);
    // The explicit flush makes a late write error show in the result instead of passing unnoticed
    // when the file closes.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && out.write(content) == content.size() && out.flush();
}

bool TNginx::StartOnFreePort()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // which frees the port for nginx to bind.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = probe.errorString();
            return false;
        }
        m_port = probe.serverPort();
    }

    if (!QDir(m_dir.path()).mkpath(QStringLiteral("files"))) {
        m_error = QStringLiteral("cannot make ") + FilesFolder();
        return false;
    }
    QFile templateFile(QStringLiteral(SITEHERD_SUPPORT_DIR) + QStringLiteral("/nginx.conf.in"));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read ") + templateFile.fileName();
        return false;
    }
    QByteArray config = templateFile.readAll();
    config.replace("@DIR@", QFile::encodeName(m_dir.path()));
    config.replace("@PORT@", QByteArray::number(m_port));
    config.replace("@LISTEN_TLS@", m_tls ? " ssl" : "");
    // Without a certificate both TLS placeholders become empty, so no sessions.log is configured
    // here.
    config.replace("@TLS@",
        m_tls ? "ssl_certificate " + QFile::encodeName(m_tls->CertificateFile)
                + ";\n        ssl_certificate_key " + QFile::encodeName(m_tls->KeyFile)
                + ";\n        access_log " + QFile::encodeName(m_dir.path())
                + "/sessions.log resumed;"
              : "");
    QFile configFile(m_dir.filePath(QStringLiteral("nginx.conf")));
    if (!configFile.open(QIODevice::WriteOnly) || configFile.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write ") + configFile.fileName();
        return false;
    }
    // Closed before the start so that nginx finds the whole configuration on disk.
    configFile.close();

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("nginx"),
        { QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), configFile.fileName(),
            QStringLiteral("-e"), m_dir.filePath(QStringLiteral("error.log")) });
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("nginx does not start: ") + m_process.errorString();
        return false;
    }

    // Ready when it accepts a connection; gone when it could not bind.
    const QDeadlineTimer deadline(5000);
    // An nginx that exits early ends the wait without using up the five seconds.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    QFile log(m_dir.filePath(QStringLiteral("error.log")));
    m_error = QStringLiteral("nginx is not listening on port %1").arg(m_port);
    if (log.open(QIODevice::ReadOnly))
        m_error += QStringLiteral(": ") + QString::fromLocal8Bit(log.readAll());
    // The process must be down before the constructor's next attempt, because a QProcess that is
    // still running cannot be started again.
    Stop();
    return false;
}

void TNginx::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // nginx gets five seconds to end by itself, then is killed; at worst this blocks for about ten
    // seconds.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
