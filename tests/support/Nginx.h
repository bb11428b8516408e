#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private nginx on a free loopback port, for tests and benchmarks, configured from
// nginx.conf.in beside this file: /ok answers 200 with a short body, /moved redirects to /ok with
// a relative Location, /busy answers 429, every other path answers 404. It runs from construction
// to destruction.
class TNginx final {
public:
    TNginx();
    ~TNginx();
    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    bool IsRunning() const { return m_running; }
    QString ErrorText() const { return m_error; }
    quint16 Port() const { return m_port; }
    // "127.0.0.1:<port>" followed by path.
    QByteArray Url(const QByteArray& path) const;

private:
    bool StartOnFreePort();
    void Stop();

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};
