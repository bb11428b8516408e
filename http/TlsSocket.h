#pragma once

#include "ClientSocket.h"
#include "TlsSessions.h"
#include "TlsTrust.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct bio_st;
struct ssl_st;

// TLS over a plain socket of the system (TPlainSocket), spoken by OpenSSL through two memory
// buffers: what arrives is handed to OpenSSL, what OpenSSL has to send goes out through the plain
// socket. Every connection is made from its trust's one context (TlsTrust.h), so that a
// connection costs the handshake and nothing more, and a session the engine gave before is offered
// as it was kept, never re-encoded.
//
// The certificate is checked against the trust and for the host name the connection was made
// for. Whatever is wrong with it is recorded (CertificateErrors, in the words QSslError has for
// it), the handshake is finished without a byte of the request, and the connection ends as
// failed. A peer that ends the handshake or closes meanwhile ends it as failed too, without
// certificate errors.
//
// The signals keep TClientSocket's meaning, for the bytes of the request and the answer:
// connected (the TCP connection is open; StartHandshake begins the rest), encrypted (the
// handshake is done and the certificate accepted), readyRead and bytesWritten for the decrypted
// bytes. The read buffer's bound holds for the decrypted bytes and, below them, for the encrypted
// ones: a peer that sends faster than the client reads is held back in the system.
class TTlsSocket final : public TClientSocket {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTlsSocket)

public:
    // A connection under trust to host (a name, or an address as the URL wrote it without
    // brackets), which offers session unless it is empty.
    TTlsSocket(std::shared_ptr<const TTlsTrust> trust, const QByteArray& host, TTlsSession session,
        QObject* parent = nullptr);
    ~TTlsSocket() override;

    // Once connected: begins the handshake.
    void StartHandshake();
    bool IsEncrypted() const { return m_state == TState::Encrypted; }
    // What the check found wrong with the engine's certificate; empty where nothing was.
    const QStringList& CertificateErrors() const { return m_certificateErrors; }
    // The newest session the engine gave on this connection, to offer on the next; empty when it
    // gave none that can be resumed.
    TTlsSession Session() const;

    void ConnectToHost(const QHostAddress& address, quint16 port) override;
    bool IsUnconnected() const override;
    QString ErrorString() const override;
    bool Refused() const override { return m_plain.Refused(); }
    void SetReadBufferSize(qint64 bytes) override;
    void Write(const QByteArray& bytes) override;
    qint64 BytesToWrite() const override { return m_unconfirmed + m_pendingPlain.size(); }
    qint64 BytesAvailable() const override { return m_readBuffer.size(); }
    qint64 BytesInHand() const override;
    QByteArray Read(qint64 maxBytes) override;
    QByteArray ReadAll() override;
    void Abort() override;

signals:
    void encrypted();

private:
    enum class TState { Unconnected, Connected, Handshaking, Encrypted, Ended };

    // What the plain socket brought: hands it to OpenSSL and moves the handshake or the reading on.
    void Pump();
    // Hands OpenSSL what the plain socket holds, while the decrypted bytes have room.
    void TakeEncrypted();
    void Handshake();
    // Decrypts while the buffer has room; true when anything came.
    bool Decrypt();
    // Sends what OpenSSL wrote to its outgoing buffer.
    void SendEncrypted();
    void Flushed();
    void PlainEnded();
    // Ends the connection as failed, with the words why.
    void Fail(const QString& why);
    void FreeSsl();
    bool HasRoom() const { return m_readBufferSize <= 0 || m_readBuffer.size() < m_readBufferSize; }

    static int CertificateChecked(int preverified, struct x509_store_ctx_st* context);

    TPlainSocket m_plain;
    std::shared_ptr<const TTlsTrust> m_trust;
    QByteArray m_host;
    TTlsSession m_offered;
    ssl_st* m_ssl = nullptr;
    bio_st* m_in = nullptr;  // encrypted bytes from the peer, owned by m_ssl
    bio_st* m_out = nullptr; // encrypted bytes for the peer, owned by m_ssl
    TState m_state = TState::Unconnected;
    QByteArray m_readBuffer;
    QByteArray m_pendingPlain; // the request, written before the handshake was done
    qint64 m_unconfirmed = 0;  // bytes of the request whose encryption has not all left yet
    qint64 m_readBufferSize = 0;
    bool m_peerDone = false; // the peer said it sends no more (close_notify)
    bool m_pumpQueued = false;
    QStringList m_certificateErrors;
    QList<QPair<int, int>> m_certificateErrorCodes; // OpenSSL's code and the depth it was met at
    QString m_errorString;
};
