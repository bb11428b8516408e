#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <memory>

class QHostAddress;

// The connection that the HTTP client speaks over: plain TCP on a socket of the system, or TLS
// over such a socket (TlsSocket.h). Both offer the client the same few operations and signals, with
// QTcpSocket's meaning:
//   connected      the connection is open (for TLS: the TCP connection; encrypted follows);
//   readyRead      new bytes wait in the socket's buffer;
//   bytesWritten   bytes of the request have left for the peer;
//   errorOccurred  the attempt failed or the connection ended (also when the peer closed it);
//   disconnected   an open connection has ended; what the buffer holds can still be read.
class TClientSocket : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TClientSocket)

public:
    using QObject::QObject;

    // Begins to connect. A failure that the system reports at once leaves the socket unconnected
    // and emits nothing; any later one emits errorOccurred.
    virtual void ConnectToHost(const QHostAddress& address, quint16 port) = 0;
    virtual bool IsUnconnected() const = 0;
    // Why the last attempt or the connection failed, and whether the peer refused the attempt.
    virtual QString ErrorString() const = 0;
    virtual bool Refused() const = 0;

    // The most the socket takes from the system before the client has read it; 0 is no bound.
    virtual void SetReadBufferSize(qint64 bytes) = 0;
    // Sends as much as the system takes at once and the rest as it takes more.
    virtual void Write(const QByteArray& bytes) = 0;
    virtual qint64 BytesToWrite() const = 0;
    virtual qint64 BytesAvailable() const = 0;
    // Everything the peer has sent that the client has not read: the socket's buffer and what the
    // system holds for it (for TLS still encrypted, so at least what it will decrypt to).
    virtual qint64 BytesInHand() const = 0;
    virtual QByteArray Read(qint64 maxBytes) = 0;
    virtual QByteArray ReadAll() = 0;
    // Closes the connection at once, without a signal.
    virtual void Abort() = 0;
    // Waits up to milliseconds for the socket alone, without the message loop, and takes what
    // comes with the signals it brings. Does nothing where the socket cannot be watched alone.
    virtual void AwaitReadable(int milliseconds) { Q_UNUSED(milliseconds) }
    // For a caller that waits for the socket alone first (AwaitReadable): the message loop starts
    // to watch the socket only at Arm, when the caller is about to wait in the loop. Off, the loop
    // watches whatever the socket waits for at once. Only where the socket can be watched alone.
    virtual void SetDeferredWatching(bool deferred) { Q_UNUSED(deferred) }
    virtual void Arm() { }

signals:
    void connected();
    void readyRead();
    void bytesWritten(qint64 bytes);
    void errorOccurred();
    void disconnected();
};

// Takes up to maxBytes from the front of a socket's read buffer, without copying when it takes
// the whole buffer.
QByteArray TakeFront(QByteArray& buffer, qint64 maxBytes);

// Plain TCP on a non-blocking socket of the system, watched by two socket notifiers. A request
// on loopback costs about what it costs a small C program, where QTcpSocket's machinery (socket
// engine, state signals, ring buffers, extra calls to the system) took as much again.
class TPlainSocket final : public TClientSocket {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlainSocket)

public:
    explicit TPlainSocket(QObject* parent = nullptr);
    ~TPlainSocket() override;

    void ConnectToHost(const QHostAddress& address, quint16 port) override;
    bool IsUnconnected() const override { return m_state == TState::Unconnected; }
    QString ErrorString() const override { return m_errorString; }
    bool Refused() const override { return m_error == ECONNREFUSED; }
    void SetReadBufferSize(qint64 bytes) override { m_readBufferSize = bytes; }
    void Write(const QByteArray& bytes) override;
    qint64 BytesToWrite() const override { return m_writeBuffer.size(); }
    qint64 BytesAvailable() const override { return m_readBuffer.size(); }
    qint64 BytesInHand() const override;
    QByteArray Read(qint64 maxBytes) override;
    QByteArray ReadAll() override;
    void Abort() override;
    void AwaitReadable(int milliseconds) override;
    void SetDeferredWatching(bool deferred) override { m_deferred = deferred; }
    void Arm() override;

private:
    enum class TState { Unconnected, Connecting, Connected };

    void Opened();
    void Watch(QSocketNotifier*& notifier, QSocketNotifier::Type type, bool enabled);
    void Writable();
    void Readable();
    void SendPending();
    void ResumeReading();
    // Ends the connection for the system error given (0: the peer closed it) and says so.
    void End(int error);
    void Failed(int error);
    void CloseDescriptor();

    int m_descriptor = -1;
    TState m_state = TState::Unconnected;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    // What the socket waits for, whether the loop watches it yet or not (deferred watching).
    bool m_wantRead = false;
    bool m_wantWrite = false;
    bool m_deferred = false;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    std::unique_ptr<char[]> m_chunk; // what one read from the system goes into first
    qint64 m_readBufferSize = 0;
    int m_error = 0; // of the system, for the last failure
    QString m_errorString;
};
