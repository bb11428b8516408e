#include "TlsSocket.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSslError>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// What one call to OpenSSL decrypts at most: one TLS record.
constexpr int DecryptChunkBytes = 16 * 1024;

// The words Qt's TLS layer has for OpenSSL's verdicts on a certificate, so that reasons read as
// they always did and callers that look for an unknown issuer (IssuerUnknown) find it.
QString CertificateErrorText(int code)
{
    QSslError::SslError error = QSslError::UnspecifiedError;
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        error = QSslError::UnableToGetIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        error = QSslError::UnableToDecryptCertificateSignature;
        break;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        error = QSslError::UnableToDecodeIssuerPublicKey;
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        error = QSslError::CertificateSignatureFailed;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        error = QSslError::CertificateNotYetValid;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        error = QSslError::CertificateExpired;
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        error = QSslError::InvalidNotBeforeField;
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        error = QSslError::InvalidNotAfterField;
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        error = QSslError::SelfSignedCertificate;
        break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        error = QSslError::SelfSignedCertificateInChain;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        error = QSslError::UnableToGetLocalIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        error = QSslError::UnableToVerifyFirstCertificate;
        break;
    case X509_V_ERR_CERT_REVOKED:
        error = QSslError::CertificateRevoked;
        break;
    case X509_V_ERR_INVALID_CA:
        error = QSslError::InvalidCaCertificate;
        break;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        error = QSslError::PathLengthExceeded;
        break;
    case X509_V_ERR_INVALID_PURPOSE:
        error = QSslError::InvalidPurpose;
        break;
    case X509_V_ERR_CERT_UNTRUSTED:
        error = QSslError::CertificateUntrusted;
        break;
    case X509_V_ERR_CERT_REJECTED:
        error = QSslError::CertificateRejected;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        error = QSslError::HostNameMismatch;
        break;
    default:
        // OpenSSL's own words where Qt has none of its own.
        return QString::fromLatin1(X509_verify_cert_error_string(code));
    }
    return QSslError(error).errorString();
}

// The first error OpenSSL noted for the thread, in its words; the rest are dropped.
QString OpenSslErrorText()
{
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    if (error == 0)
        return {};
    std::array<char, 256> text {};
    ERR_error_string_n(error, text.data(), text.size());
    return QString::fromLatin1(text.data());
}

} // namespace

TTlsSocket::TTlsSocket(std::shared_ptr<const TTlsTrust> trust, const QByteArray& host,
    TTlsSession session, QObject* parent)
    : TClientSocket(parent)
    , m_trust(std::move(trust))
    , m_host(host)
    , m_offered(std::move(session))
{
    connect(&m_plain, &TClientSocket::connected, this, [this] {
        m_state = TState::Connected;
        emit connected();
    });
    connect(&m_plain, &TClientSocket::readyRead, this, &TTlsSocket::Pump);
    connect(&m_plain, &TClientSocket::bytesWritten, this, &TTlsSocket::Flushed);
    connect(&m_plain, &TClientSocket::errorOccurred, this, &TTlsSocket::PlainEnded);
    // A connection that ends on its own ends as a whole: the plain socket's disconnected comes
    // right after its error (PlainEnded), for a connection that was open.
    connect(&m_plain, &TClientSocket::disconnected, this, &TClientSocket::disconnected);
}

TTlsSocket::~TTlsSocket()
{
    FreeSsl();
}

void TTlsSocket::ConnectToHost(const QHostAddress& address, quint16 port)
{
    m_plain.ConnectToHost(address, port);
}

bool TTlsSocket::IsUnconnected() const
{
    return m_state == TState::Ended || m_plain.IsUnconnected();
}

QString TTlsSocket::ErrorString() const
{
    return m_errorString.isEmpty() ? m_plain.ErrorString() : m_errorString;
}

void TTlsSocket::SetReadBufferSize(qint64 bytes)
{
    m_readBufferSize = bytes;
    m_plain.SetReadBufferSize(bytes);
}

void TTlsSocket::StartHandshake()
{
    if (m_state != TState::Connected || !m_trust->Context())
        return Fail(QStringLiteral("TLS is not available"));
    m_ssl = SSL_new(m_trust->Context());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        m_in = m_out = nullptr;
        return Fail(QStringLiteral("TLS is not available"));
    }
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_connect_state(m_ssl);
    SSL_set_app_data(m_ssl, this);
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, &TTlsSocket::CertificateChecked);
    // The name the certificate must bear: an address as an address (without the interface a
    // link-local one names), a name as a name, and a name is told to the server (SNI) so that it
    // presents the right certificate. Where the name cannot be set, no certificate is accepted.
    const QHostAddress address(QString::fromLatin1(m_host));
    bool named = false;
    if (!address.isNull()) {
        QHostAddress bare(address);
        bare.setScopeId({});
        named = X509_VERIFY_PARAM_set1_ip_asc(
                    SSL_get0_param(m_ssl), bare.toString().toLatin1().constData())
            == 1;
    } else {
        SSL_set_tlsext_host_name(m_ssl, m_host.constData());
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named = SSL_set1_host(m_ssl, m_host.constData()) == 1;
    }
    if (!named)
        return Fail(
            QStringLiteral("The host name cannot be checked: %1").arg(QString::fromLatin1(m_host)));
    if (m_offered)
        SSL_set_session(m_ssl, m_offered.get());
    m_state = TState::Handshaking;
    Pump();
}

int TTlsSocket::CertificateChecked(int preverified, x509_store_ctx_st* context)
{
    // Every fault is noted and the check goes on, so that the connection can say all of them; the
    // handshake's end refuses a certificate with any (Handshake).
    if (preverified)
        return 1;
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TTlsSocket*>(SSL_get_app_data(ssl)) : nullptr;
    if (self) {
        const QPair<int, int> fault { X509_STORE_CTX_get_error(context),
            X509_STORE_CTX_get_error_depth(context) };
        if (!self->m_certificateErrorCodes.contains(fault))
            self->m_certificateErrorCodes += fault;
    }
    return 1;
}

void TTlsSocket::Pump()
{
    m_pumpQueued = false;
    if (m_state == TState::Handshaking) {
        TakeEncrypted();
        Handshake();
    } else if (m_state == TState::Encrypted) {
        TakeEncrypted();
        const QPointer<TTlsSocket> self(this);
        const bool came = Decrypt();
        if (!self)
            return;
        SendEncrypted();
        if (came && m_state == TState::Encrypted)
            emit readyRead();
    }
}

void TTlsSocket::TakeEncrypted()
{
    if (!m_in || !HasRoom())
        return;
    const QByteArray encrypted = m_plain.ReadAll();
    if (!encrypted.isEmpty())
        BIO_write(m_in, encrypted.constData(), int(encrypted.size()));
}

void TTlsSocket::Handshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
    const QPointer<TTlsSocket> self(this);
    if (result != 1) {
        SendEncrypted();
        if (!self || m_state != TState::Handshaking)
            return;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return;
        const QString why = OpenSslErrorText();
        return Fail(QStringLiteral("Error during SSL handshake: %1")
                        .arg(why.isEmpty() ? QStringLiteral("the peer ended it") : why));
    }
    if (!m_certificateErrorCodes.isEmpty()) {
        // As Qt lists them: the chain's faults first, the name's last.
        std::stable_partition(m_certificateErrorCodes.begin(), m_certificateErrorCodes.end(),
            [](const QPair<int, int>& fault) {
                return fault.first != X509_V_ERR_HOSTNAME_MISMATCH
                    && fault.first != X509_V_ERR_IP_ADDRESS_MISMATCH;
            });
        for (const QPair<int, int>& fault : std::as_const(m_certificateErrorCodes)) {
            const QString text = CertificateErrorText(fault.first);
            if (!m_certificateErrors.contains(text))
                m_certificateErrors += text;
        }
        return Fail(QStringLiteral("The certificate of the peer is not trusted"));
    }
    // The handshake's last message leaves together with the request, which the client usually
    // writes as it hears of the handshake's end: two small pieces one after the other would wait
    // for the peer's acknowledgement of the first (Nagle), a good 40 ms each time.
    m_state = TState::Encrypted;
    emit encrypted();
    if (!self || m_state != TState::Encrypted)
        return;
    if (!m_pendingPlain.isEmpty())
        Write(std::exchange(m_pendingPlain, {}));
    if (!self || m_state != TState::Encrypted)
        return;
    SendEncrypted();
    if (!self || m_state != TState::Encrypted)
        return;
    // The answer may have come with the end of the handshake.
    if (BIO_ctrl_pending(m_in) > 0 || SSL_pending(m_ssl) > 0)
        Pump();
}

bool TTlsSocket::Decrypt()
{
    bool came = false;
    std::array<char, DecryptChunkBytes> chunk;
    while (!m_peerDone && HasRoom()) {
        const int want = m_readBufferSize > 0
            ? int(std::min<qint64>(m_readBufferSize - m_readBuffer.size(), DecryptChunkBytes))
            : DecryptChunkBytes;
        ERR_clear_error();
        const int got = SSL_read(m_ssl, chunk.data(), want);
        if (got > 0) {
            m_readBuffer.append(chunk.data(), got);
            came = true;
            // What the plain socket holds beyond what OpenSSL has, while there is room.
            if (BIO_ctrl_pending(m_in) == 0 && SSL_pending(m_ssl) == 0)
                TakeEncrypted();
            continue;
        }
        const int error = SSL_get_error(m_ssl, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Every encrypted byte is spent: more from the plain socket, if it holds any.
            if (m_plain.BytesAvailable() > 0) {
                TakeEncrypted();
                continue;
            }
            break;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            // The peer closed its side as TLS says; the TCP connection's end follows.
            m_peerDone = true;
            break;
        }
        // A record that does not decrypt: nothing after it can be believed.
        const QString why = OpenSslErrorText();
        const QPointer<TTlsSocket> self(this);
        if (came)
            emit readyRead();
        if (self)
            Fail(why.isEmpty() ? QStringLiteral("TLS error") : why);
        return false;
    }
    return came;
}

void TTlsSocket::SendEncrypted()
{
    if (!m_out)
        return;
    const auto pending = qint64(BIO_ctrl_pending(m_out));
    if (pending <= 0)
        return;
    QByteArray encrypted(pending, Qt::Uninitialized);
    const int taken = BIO_read(m_out, encrypted.data(), int(pending));
    if (taken > 0) {
        encrypted.truncate(taken);
        m_plain.Write(encrypted);
    }
}

void TTlsSocket::Write(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_state != TState::Encrypted) {
        m_pendingPlain += bytes;
        return;
    }
    // With memory buffers OpenSSL takes the whole piece at once.
    ERR_clear_error();
    if (SSL_write(m_ssl, bytes.constData(), int(bytes.size())) <= 0)
        return Fail(OpenSslErrorText());
    m_unconfirmed += bytes.size();
    SendEncrypted();
}

void TTlsSocket::Flushed()
{
    // The request counts as sent once everything encrypted for it has left.
    if (m_state == TState::Encrypted && m_unconfirmed > 0 && m_plain.BytesToWrite() == 0)
        emit bytesWritten(std::exchange(m_unconfirmed, 0));
}

void TTlsSocket::PlainEnded()
{
    // What the peer sent before it closed is read out first.
    const QPointer<TTlsSocket> self(this);
    if (m_state == TState::Encrypted) {
        // The bound is for a connection that goes on; this one has ended.
        m_readBufferSize = 0;
        TakeEncrypted();
        Decrypt();
        if (!self)
            return;
    }
    if (m_state == TState::Ended)
        return;
    m_state = TState::Ended;
    emit errorOccurred();
}

void TTlsSocket::Fail(const QString& why)
{
    if (m_state == TState::Ended)
        return;
    const bool wasOpen = m_state != TState::Unconnected;
    m_errorString = why;
    m_state = TState::Ended;
    m_plain.Abort();
    const QPointer<TTlsSocket> self(this);
    emit errorOccurred();
    if (self && wasOpen)
        emit disconnected();
}

qint64 TTlsSocket::BytesInHand() const
{
    return m_readBuffer.size() + (m_in ? qint64(BIO_ctrl_pending(m_in)) : 0)
        + (m_ssl ? SSL_pending(m_ssl) : 0) + m_plain.BytesInHand();
}

QByteArray TTlsSocket::Read(qint64 maxBytes)
{
    const bool wasFull = !HasRoom();
    QByteArray piece = TakeFront(m_readBuffer, maxBytes);
    // Reading stopped at the bound: it goes on from the loop, never inside the caller's read.
    if (wasFull && HasRoom() && !m_pumpQueued && m_state == TState::Encrypted) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &TTlsSocket::Pump, Qt::QueuedConnection);
    }
    return piece;
}

QByteArray TTlsSocket::ReadAll()
{
    return Read(m_readBuffer.size());
}

TTlsSession TTlsSocket::Session() const
{
    if (!m_ssl)
        return {};
    SSL_SESSION* const session = SSL_get1_session(m_ssl);
    if (session && SSL_SESSION_is_resumable(session))
        return AdoptTlsSession(session);
    SSL_SESSION_free(session);
    return {};
}

void TTlsSocket::Abort()
{
    m_plain.Abort();
    if (m_state != TState::Unconnected)
        m_state = TState::Ended;
    m_readBuffer.clear();
    m_pendingPlain.clear();
}

void TTlsSocket::FreeSsl()
{
    if (!m_ssl)
        return;
    // A connection that ended without a fault is left without a word to the peer, as a closed
    // socket is; its session stays good for the next connection.
    if (m_state == TState::Encrypted
        || (m_state == TState::Ended && m_certificateErrors.isEmpty() && m_errorString.isEmpty()))
        SSL_set_shutdown(m_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(m_ssl);
    m_ssl = nullptr;
    m_in = m_out = nullptr;
}
