#include "ClientSocket.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What one read from the system takes at most when the buffer has no bound.
constexpr qint64 ReadChunkBytes = 64 * 1024;

// The system's form of address and port; false for an address that is neither IPv4 nor IPv6.
bool SystemAddress(
    const QHostAddress& address, quint16 port, sockaddr_storage& out, socklen_t& length)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *v4;
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        // A link-local address names its interface, by name or by number.
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool isNumber = false;
            v6->sin6_scope_id = scope.toUInt(&isNumber);
            if (!isNumber)
                v6->sin6_scope_id = if_nametoindex(scope.toLocal8Bit().constData());
        }
        length = sizeof *v6;
        return true;
    }
    return false;
}

// What the system has received on a socket and not yet given to the program.
qint64 QueuedInSystem(qintptr descriptor)
{
    int queued = 0;
    if (descriptor < 0 || ::ioctl(int(descriptor), FIONREAD, &queued) < 0)
        return 0;
    return queued;
}

// What QTcpSocket says for the same end, so that a reason reads the same whichever socket met it.
QString ErrorText(int error)
{
    switch (error) {
    case 0: // the peer closed the connection
    case ECONNRESET:
    case EPIPE:
        return QStringLiteral("The remote host closed the connection");
    case ECONNREFUSED:
        return QStringLiteral("Connection refused");
    case ETIMEDOUT:
        return QStringLiteral("Connection timed out");
    case ENETUNREACH:
        return QStringLiteral("Network unreachable");
    case EHOSTUNREACH:
        return QStringLiteral("Host unreachable");
    case EADDRNOTAVAIL:
        return QStringLiteral("The address is not available");
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return QStringLiteral("The protocol type is not supported by this platform");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    default:
        return qt_error_string(error);
    }
}

} // namespace

QByteArray TakeFront(QByteArray& buffer, qint64 maxBytes)
{
    if (maxBytes >= buffer.size())
        return std::exchange(buffer, {});
    QByteArray piece = buffer.left(maxBytes);
    buffer.remove(0, maxBytes);
    return piece;
}

// --- Plain TCP --------------------------------------------------------------------------------

TPlainSocket::TPlainSocket(QObject* parent)
    : TClientSocket(parent)
{
}

TPlainSocket::~TPlainSocket()
{
    CloseDescriptor();
}

void TPlainSocket::ConnectToHost(const QHostAddress& address, quint16 port)
{
    Abort();
    m_error = 0;
    m_errorString.clear();
    sockaddr_storage peer;
    socklen_t length = 0;
    if (!SystemAddress(address, port, peer, length)) {
        Failed(EAFNOSUPPORT);
        return;
    }
    m_descriptor = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        Failed(errno);
        return;
    }
    int result;
    do
        result = ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&peer), length);
    while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINPROGRESS) {
        // Refused by the system before the attempt began: no signal, as with QTcpSocket.
        Failed(errno);
        CloseDescriptor();
        return;
    }
    // On loopback the handshake is usually over before connect returns: then the connection is
    // open at once, as QTcpSocket reports a connection that opened within its call. A failure
    // is always reported from the message loop, as QTcpSocket reports it.
    pollfd state { m_descriptor, POLLOUT, 0 };
    if (result == 0 || (::poll(&state, 1, 0) == 1 && state.revents == POLLOUT)) {
        Opened();
        return;
    }
    m_state = TState::Connecting;
    Watch(m_writeNotifier, QSocketNotifier::Write, true);
}

void TPlainSocket::Opened()
{
    m_state = TState::Connected;
    Watch(m_writeNotifier, QSocketNotifier::Write, !m_writeBuffer.isEmpty());
    ResumeReading();
    const QPointer<TPlainSocket> self(this);
    emit connected();
    if (self && m_state == TState::Connected && !m_writeBuffer.isEmpty())
        SendPending();
}

void TPlainSocket::Watch(QSocketNotifier*& notifier, QSocketNotifier::Type type, bool enabled)
{
    (type == QSocketNotifier::Read ? m_wantRead : m_wantWrite) = enabled;
    // Each change of what GLib's message loop watches wakes the loop up once: a write to its
    // wake-up descriptor, and a read and a turn of the loop after it, three calls to the system
    // beside the eight of a request on loopback. So a notifier is made only when it is first needed
    // and switched only when its state changes, and it serves every later connection too: only an
    // unwatched notifier is turned to another socket. With deferred watching the caller waits for
    // the socket alone first, and a loopback answer usually comes within that wait: the loop is
    // told only when the caller goes back to it (Arm), and a connection that ends before then
    // never touches it. Stopping to watch is never deferred: the descriptor may be closed next.
    if (enabled && m_deferred)
        return;
    if (!notifier) {
        if (!enabled)
            return;
        notifier = new QSocketNotifier(type, this);
        connect(notifier, &QSocketNotifier::activated, this,
            type == QSocketNotifier::Read ? &TPlainSocket::Readable : &TPlainSocket::Writable);
    }
    if (notifier->socket() != m_descriptor) {
        if (!enabled)
            return;
        notifier->setSocket(m_descriptor);
    }
    if (notifier->isEnabled() != enabled)
        notifier->setEnabled(enabled);
}

void TPlainSocket::Arm()
{
    if (!m_deferred || m_descriptor < 0)
        return;
    m_deferred = false;
    Watch(m_readNotifier, QSocketNotifier::Read, m_wantRead);
    Watch(m_writeNotifier, QSocketNotifier::Write, m_wantWrite);
    m_deferred = true;
}

void TPlainSocket::Writable()
{
    if (m_state != TState::Connecting) {
        SendPending();
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error == EINPROGRESS || error == EALREADY)
        return;
    if (error != 0)
        End(error);
    else
        Opened();
}

void TPlainSocket::Write(const QByteArray& bytes)
{
    m_writeBuffer += bytes;
    if (m_state == TState::Connected)
        SendPending();
}

void TPlainSocket::SendPending()
{
    qint64 sent = 0;
    while (!m_writeBuffer.isEmpty()) {
        const ssize_t put = ::send(
            m_descriptor, m_writeBuffer.constData(), size_t(m_writeBuffer.size()), MSG_NOSIGNAL);
        if (put > 0) {
            m_writeBuffer.remove(0, put);
            sent += put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        End(put < 0 ? errno : EPIPE);
        return;
    }
    Watch(m_writeNotifier, QSocketNotifier::Write, !m_writeBuffer.isEmpty());
    if (sent > 0)
        emit bytesWritten(sent);
}

void TPlainSocket::Readable()
{
    // Takes what the system holds, up to the bound, and looks once more after the last bytes: a
    // server that closes after its answer has usually closed by now, and seeing that here spares
    // the exchange a turn of the message loop that would find only the end.
    const qint64 room
        = m_readBufferSize > 0 ? m_readBufferSize - m_readBuffer.size() : ReadChunkBytes;
    qint64 got = 0;
    int ended = -1; // the system error that ended the connection; 0 when the peer closed it
    // Read through a buffer of the socket's own, made once: growing the read buffer by a whole
    // chunk for every read, most of it never filled, cost an allocation of 64 KiB per answer.
    if (!m_chunk)
        m_chunk = std::make_unique<char[]>(size_t(ReadChunkBytes));
    while (got < room) {
        ssize_t piece;
        do
            piece = ::recv(
                m_descriptor, m_chunk.get(), size_t(std::min(room - got, ReadChunkBytes)), 0);
        while (piece < 0 && errno == EINTR);
        const int error = errno;
        if (piece > 0) {
            m_readBuffer.append(m_chunk.get(), piece);
            got += piece;
            continue;
        }
        if (piece < 0 && (error == EAGAIN || error == EWOULDBLOCK))
            break;
        ended = piece == 0 ? 0 : error;
        break;
    }
    if (m_readBufferSize > 0 && m_readBuffer.size() >= m_readBufferSize) {
        // Full: the peer waits until the client has taken some.
        Watch(m_readNotifier, QSocketNotifier::Read, false);
    }
    if (got > 0) {
        const QPointer<TPlainSocket> self(this);
        emit readyRead();
        if (!self || m_state != TState::Connected)
            return;
    }
    if (ended >= 0)
        End(ended);
}

void TPlainSocket::AwaitReadable(int milliseconds)
{
    // Only while reading is wanted: a full buffer is the client's to empty first.
    if (m_state != TState::Connected || !m_wantRead)
        return;
    pollfd state { m_descriptor, POLLIN, 0 };
    int ready;
    do
        ready = ::poll(&state, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready == 1)
        Readable();
}

qint64 TPlainSocket::BytesInHand() const
{
    return m_readBuffer.size() + QueuedInSystem(m_descriptor);
}

QByteArray TPlainSocket::Read(qint64 maxBytes)
{
    QByteArray piece = TakeFront(m_readBuffer, maxBytes);
    ResumeReading();
    return piece;
}

QByteArray TPlainSocket::ReadAll()
{
    return Read(m_readBuffer.size());
}

void TPlainSocket::ResumeReading()
{
    if (m_state == TState::Connected
        && (m_readBufferSize <= 0 || m_readBuffer.size() < m_readBufferSize))
        Watch(m_readNotifier, QSocketNotifier::Read, true);
}

void TPlainSocket::End(int error)
{
    const bool wasOpen = m_state == TState::Connected;
    Failed(error);
    CloseDescriptor();
    // As QTcpSocket: the error first, then, for a connection that was open, its end.
    const QPointer<TPlainSocket> self(this);
    emit errorOccurred();
    if (self && wasOpen)
        emit disconnected();
}

void TPlainSocket::Failed(int error)
{
    m_error = error;
    m_errorString = ErrorText(error);
}

void TPlainSocket::Abort()
{
    CloseDescriptor();
    m_readBuffer.clear();
    m_writeBuffer.clear();
}

void TPlainSocket::CloseDescriptor()
{
    for (QSocketNotifier* notifier : { m_readNotifier, m_writeNotifier }) {
        if (notifier)
            notifier->setEnabled(false);
    }
    m_wantRead = false;
    m_wantWrite = false;
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_state = TState::Unconnected;
}
