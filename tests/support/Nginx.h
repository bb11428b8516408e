#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// What a TNginx needs to speak HTTPS: its certificate and key, PEM files.
struct TNginxTls {
    QString CertificateFile;
    QString KeyFile;
};

// A private nginx on a free loopback port, for tests and benchmarks, configured from
// nginx.conf.in beside this file: /ok answers 200 with a short body, /moved redirects to /ok with
// a relative Location, /busy answers 429, /files/NAME serves the file NAME of FilesFolder() (and
// NAME.gz for NAME with Content-Encoding: gzip) with its ETag and Last-Modified, /generated/NAME
// serves the same file without either, a file put there with PutFile is served as it
// stands for its host, and every other path answers 404. Given a certificate, it speaks HTTPS
// instead, resumes TLS sessions as public engines do, and notes for each request
// whether its connection resumed one. It runs from construction to destruction.
class TNginx final {
public:
    explicit TNginx(std::optional<TNginxTls> tls = std::nullopt);
    ~TNginx();
    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    bool IsRunning() const { return m_running; }
    QString ErrorText() const { return m_error; }
    quint16 Port() const { return m_port; }
    // Where the files that /files/ serves lie; a test writes them while nginx runs.
    QString FilesFolder() const { return m_dir.filePath(QStringLiteral("files")); }
    // "127.0.0.1:<port>" followed by path.
    QByteArray Url(const QByteArray& path) const;
    // Over HTTPS: for each request so far, in order, whether its connection resumed a session.
    QList<bool> SessionsResumed() const;
    // Serves content at path ("/8f3b2c9d41e7a6f0.txt", "/catalog/key.txt") to requests whose Host
    // names host ("127.0.0.1", "localhost"), as a site serves its IndexNow key file; a file ending
    // in .txt as text/plain. False when the file cannot be written.
    bool PutFile(const QByteArray& host, const QString& path, const QByteArray& content);

private:
    bool StartOnFreePort();
    void Stop();

    std::optional<TNginxTls> m_tls;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};
