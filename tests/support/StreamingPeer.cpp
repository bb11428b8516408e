#include "StreamingPeer.h"

#include "ScriptedPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

namespace {

constexpr qint64 Period = 251;
constexpr qsizetype ChunkBytes = 64 * 1024;

} // namespace

TStreamingPeer::TStreamingPeer(QByteArray header, qint64 bodyBytes, int stopAfterMs)
    : m_header(std::move(header))
    , m_bodyBytes(bodyBytes)
    , m_stopAfterMs(stopAfterMs)
{
    m_listener = ListenOnLoopback(1, m_port);
    if (m_listener >= 0)
        m_thread = std::thread([this] { Serve(); });
}

TStreamingPeer::~TStreamingPeer()
{
    // Wakes a blocked accept or send: the thread then finds the connection gone and ends.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (const int connection = m_connection; connection >= 0)
        ::shutdown(connection, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only now, so that no other descriptor can take its number while the lines above
    // still use it.
    if (m_connection >= 0)
        ::close(m_connection);
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray TStreamingPeer::Url(const QByteArray& path) const
{
    return "127.0.0.1:" + QByteArray::number(m_port) + path;
}

char TStreamingPeer::BodyByte(qint64 position)
{
    return static_cast<char>('a' + position % Period % 26);
}

void TStreamingPeer::Serve()
{
    const int connection = ::accept(m_listener, nullptr, nullptr);
    if (connection < 0) {
        m_finished = true;
        return;
    }
    m_connection = connection;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    bool ok = ::send(connection, m_header.constData(), size_t(m_header.size()), MSG_NOSIGNAL)
        == ssize_t(m_header.size());
    // Every chunk is a window into one buffer, starting at the sent count's place in the period.
    std::string pattern(size_t(ChunkBytes + Period), '\0');
    for (qsizetype i = 0; i < qsizetype(pattern.size()); ++i)
        pattern[size_t(i)] = BodyByte(i);
    const auto start = std::chrono::steady_clock::now();
    const auto timeLeft = [&] {
        return m_stopAfterMs <= 0
            || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(m_stopAfterMs);
    };
    while (ok && (m_bodyBytes == Endless || m_sent < m_bodyBytes) && timeLeft()) {
        // While the client takes nothing, look at the clock now and then instead of blocking.
        pollfd writable { connection, POLLOUT, 0 };
        if (::poll(&writable, 1, 100) == 0)
            continue;
        const qint64 size = m_bodyBytes == Endless
            ? ChunkBytes
            : std::min<qint64>(ChunkBytes, m_bodyBytes - m_sent);
        const char* chunk = pattern.data() + m_sent % Period;
        const ssize_t put = ::send(connection, chunk, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        ok = put > 0;
        m_sent += ok ? put : 0;
    }
    // The client sees the end; the descriptor itself is closed by the destructor.
    ::shutdown(connection, SHUT_RDWR);
    m_finished = true;
}
