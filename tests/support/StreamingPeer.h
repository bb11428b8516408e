#pragma once

#include <QByteArray>

#include <atomic>
#include <thread>

// A peer on a thread of its own that sends an answer as fast as the connection takes it, whatever
// the client's thread is doing: it reads the request up to its empty line, sends a header, then
// generated body bytes, a given number of them or without end, and closes. Being on its own
// thread, it shows what the client lets pile up while it is busy or blocked.
class TStreamingPeer final {
public:
    static constexpr qint64 Endless = -1;

    // Serves one connection on 127.0.0.1. With stopAfterMs above 0 it closes after that long
    // however far it has come: a test's guard against a client that would never give up.
    explicit TStreamingPeer(QByteArray header, qint64 bodyBytes = Endless, int stopAfterMs = 0);
    ~TStreamingPeer();
    TStreamingPeer(const TStreamingPeer&) = delete;
    TStreamingPeer& operator=(const TStreamingPeer&) = delete;

    // 0 when it could not listen.
    quint16 Port() const { return m_port; }
    // "127.0.0.1:<port>" followed by path.
    QByteArray Url(const QByteArray& path = "/") const;
    // Body bytes the system has taken from the peer so far.
    qint64 Sent() const { return m_sent; }
    // True once the connection has ended, by the body's end or by the client.
    bool Finished() const { return m_finished; }

    // The body byte at a position: a period that no piece size shares, so that a lost or doubled
    // piece shows.
    static char BodyByte(qint64 position);

private:
    void Serve();

    QByteArray m_header;
    qint64 m_bodyBytes;
    int m_stopAfterMs;
    int m_listener = -1;
    std::atomic<int> m_connection = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent = 0;
    std::atomic<bool> m_finished = false;
    std::thread m_thread;
};
