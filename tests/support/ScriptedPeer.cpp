/*
 * Runs a local TCP or TLS server whose side of each connection follows a prepared list of steps.
 * Accept pairs a socket with a record and a script, OnData collects bytes until the request is
 * whole and may swap the script through m_choose, and Advance runs steps until one has to wait or
 * ends the connection. A pause resumes through a timer and a hold through Release, both by calling
 * Advance again, so Step must be right before each return. The listener at the end works on raw
 * sockets instead, to keep connection attempts waiting.
 */
#include "ScriptedPeer.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Returns the script itself so that calls chain: Send(a).Pause(50).Close() stores three steps, run
// in that order.
TPeerScript& TPeerScript::Send(const QByteArray& bytes)
{
    Steps.append({ TStep::Send, bytes, 0 });
    return *this;
}

TPeerScript& TPeerScript::Pause(int milliseconds)
{
    Steps.append({ TStep::Pause, {}, milliseconds });
    return *this;
}

TPeerScript& TPeerScript::Hold()
{
    Steps.append({ TStep::Hold, {}, 0 });
    return *this;
}

TPeerScript& TPeerScript::Close()
{
    Steps.append({ TStep::Close, {}, 0 });
    return *this;
}

TPeerScript& TPeerScript::Reset()
{
    Steps.append({ TStep::Reset, {}, 0 });
    return *this;
}

TPeerScript& TPeerScript::Stall()
{
    Steps.append({ TStep::Stall, {}, 0 });
    return *this;
}

TPeerScript& TPeerScript::Immediately()
{
    // Accept then starts the steps without waiting for the request, so m_choose is not asked for
    // this connection.
    AwaitRequest = false;
    return *this;
}

TScriptedPeer::TScriptedPeer(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
}

TScriptedPeer::~TScriptedPeer()
{
    // The sockets belong to the server, which goes after the connections' records: nothing they
    // say while they close may reach those records.
    for (const auto& connection : m_connections) {
        if (connection->Socket)
            connection->Socket->disconnect(this);
    }
}

qint64 TScriptedPeer::RequestArrivedMs(int index) const
{
    if (index < 0 || index >= Connections())
        return -1;
    return m_connections[static_cast<size_t>(index)]->ArrivedMs;
}

int TScriptedPeer::MostOpenAtOnce(const QByteArray& pathPrefix) const
{
    // Replays the order of opening and closing, counting the connections whose request path
    // begins with the prefix.
    int open = 0;
    int most = 0;
    for (const int event : m_openClose) {
        // Events are one-based because 0 could carry no sign: 2 opens the connection at index 1
        // and -2 closes it. If all requests match, the events 1, 2, -1, 3 give 1, 2, 1, 2 open and
        // a result of 2.
        const int index = std::abs(event) - 1;
        const QByteArray& request = m_connections[static_cast<size_t>(index)]->Received;
        if (!request.startsWith("GET " + pathPrefix))
            continue;
        open += event > 0 ? 1 : -1;
        most = std::max(most, open);
    }
    return most;
}

void TScriptedPeer::Closed(TConnection& connection)
{
    // Keeps m_open right by counting each connection's end once.
    if (!connection.Open)
        return;
    connection.Open = false;
    --m_open;
    for (size_t i = 0; i < m_connections.size(); ++i) {
        if (m_connections[i].get() == &connection)
            m_openClose << -int(i + 1);
    }
}

bool TScriptedPeer::Listen(const QHostAddress& address)
{
    m_server = std::make_unique<QTcpServer>();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TScriptedPeer::Accept);
    return m_server->listen(address, 0);
}

bool TScriptedPeer::ListenTls(const QSslConfiguration& configuration)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // A handshake that fails on the client's side fails here too; the test looks at the client.
    server->setHandshakeTimeout(5000);
    m_server = std::move(server);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TScriptedPeer::Accept);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void TScriptedPeer::PresentTls(const QSslConfiguration& configuration)
{
    // Does nothing for a plain TCP server or before listening; otherwise it affects connections
    // that come later.
    if (auto* server = qobject_cast<QSslServer*>(m_server.get()))
        server->setSslConfiguration(configuration);
}

quint16 TScriptedPeer::Port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QByteArray TScriptedPeer::Url(const QByteArray& path) const
{
    return "127.0.0.1:" + QByteArray::number(Port()) + path;
}

void TScriptedPeer::Answer(const TPeerScript& script)
{
    m_scripts.append(script);
}

void TScriptedPeer::AnswerBy(
    std::function<std::optional<TPeerScript>(const QByteArray& request)> choose)
{
    m_choose = std::move(choose);
}

void TScriptedPeer::Release()
{
    for (const auto& connection : m_connections) {
        if (connection->Held) {
            connection->Held = false;
            // Hold left Step on itself, so it must move on or Advance would stop at the same step
            // again.
            ++connection->Step;
            Advance(*connection);
        }
    }
}

QByteArray TScriptedPeer::Received(int index) const
{
    if (index < 0 || index >= Connections())
        return {};
    return m_connections[static_cast<size_t>(index)]->Received;
}

QByteArrayList TScriptedPeer::RequestPaths() const
{
    QByteArrayList paths;
    for (int i = 0; i < Connections(); ++i) {
        const QByteArray request = Received(i);
        const qsizetype begin = request.indexOf(' ') + 1;
        // For "GET /a HTTP/1.0" the path begins at 4 and the version at 6, which leaves the two
        // characters "/a".
        paths << request.mid(begin, request.indexOf(" HTTP/1.0") - begin);
    }
    return paths;
}

// Adds the empty line but no Content-Length; a caller that wants one passes it in headerLines.
QByteArray TScriptedPeer::Reply(
    const QByteArray& statusLine, const QList<QByteArray>& headerLines, const QByteArray& body)
{
    QByteArray reply = statusLine + "\r\n";
    for (const QByteArray& line : headerLines)
        reply += line + "\r\n";
    return reply + "\r\n" + body;
}

void TScriptedPeer::Accept()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        auto connection = std::make_unique<TConnection>();
        connection->Socket = socket;
        // Scripts go out in order of connection and the last one repeats: with two scripts, the
        // third connection takes index min(2, 1) = 1. This must come before the record is added,
        // which would shift the count.
        if (!m_scripts.isEmpty())
            connection->Script = m_scripts[std::min(Connections(), int(m_scripts.size()) - 1)];
        // The record lives on the heap, so this pointer stays good for the callbacks when
        // m_connections grows.
        TConnection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        m_openClose << int(m_connections.size());
        m_mostOpen = std::max(m_mostOpen, ++m_open);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { OnData(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { Closed(*raw); });
        if (!raw->Script.AwaitRequest) {
            raw->Started = true;
            Advance(*raw);
        }
        // Bytes that came before readyRead was connected raise no signal here, so they are fetched
        // by hand.
        OnData(*raw);
    }
}

namespace {

// Where a request's header ends (just after its empty line), or -1 while it has not.
qsizetype RequestHeaderEnd(const QByteArray& request)
{
    const qsizetype crlf = request.indexOf("\r\n\r\n");
    const qsizetype lf = request.indexOf("\n\n");
    // The earlier empty line wins, so a body that contains one in the other style does not move
    // the header's end. "GET / HTTP/1.0" is 14 bytes long, so its header ends at 18 with CRLF and
    // at 16 with bare LF.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

// The Content-Length a request's header gives; 0 where it gives none.
qint64 RequestContentLength(const QByteArray& header)
{
    for (const QByteArray& line : header.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The first matching line decides, and a value that is not a number counts as 0.
        if (colon > 0
            && line.first(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toLongLong();
    }
    return 0;
}

} // namespace

void TScriptedPeer::OnData(TConnection& connection)
{
    if (!connection.Socket)
        return;
    // Collected even after the script has started, so Received holds later bytes too.
    connection.Received += connection.Socket->readAll();
    if (connection.Started)
        return;
    // A 40-byte header with Content-Length 5 makes a whole request at 45 bytes; at 43 this returns
    // and the next readyRead tries again.
    const qsizetype headerEnd = RequestHeaderEnd(connection.Received);
    if (headerEnd < 0)
        return;
    // A request with a body is whole when its body is.
    if (connection.Received.size() - headerEnd
        < RequestContentLength(connection.Received.first(headerEnd)))
        return;
    // Set before the script runs, so that more data cannot start it a second time.
    connection.Started = true;
    connection.ArrivedMs = m_clock.elapsed();
    // When the chooser returns nothing, the script given in Accept stays.
    if (m_choose) {
        if (std::optional<TPeerScript> script = m_choose(connection.Received))
            connection.Script = std::move(*script);
    }
    Advance(connection);
}

// Resumes at connection.Step and runs until a step returns. Send goes straight on to the next
// step; the others leave the loop.
void TScriptedPeer::Advance(TConnection& connection)
{
    using TStep = TPeerScript::TStep;
    for (; connection.Step < connection.Script.Steps.size(); ++connection.Step) {
        QTcpSocket* socket = connection.Socket;
        if (!socket)
            return;
        const TStep& step = connection.Script.Steps[connection.Step];
        switch (step.Kind) {
        case TStep::Send:
            socket->write(step.Bytes);
            socket->flush();
            break;
        case TStep::Pause: {
            TConnection* raw = &connection;
            // The return skips the loop's own increment, so Step moves past the pause here.
            // Otherwise the timer would run the same pause again.
            ++connection.Step;
            QTimer::singleShot(
                step.Milliseconds, Qt::PreciseTimer, this, [this, raw] { Advance(*raw); });
            return;
        }
        case TStep::Hold:
            connection.Held = true;
            return;
        case TStep::Close:
            // Marks the script as finished. disconnectFromHost still sends the bytes waiting in
            // the socket's buffer before it closes.
            connection.Step = connection.Script.Steps.size();
            socket->disconnectFromHost();
            return;
        case TStep::Reset: {
            connection.Step = connection.Script.Steps.size();
            // Hands earlier Send bytes to the system first, since abort() drops what the socket
            // still buffers.
            socket->flush();
            // A zero linger time makes the close send a reset instead of an orderly end.
            const linger abortive { 1, 0 };
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                &abortive, sizeof abortive);
            socket->abort();
            return;
        }
        // Unlike Hold this does not set Held, so Release passes it by and the connection stays
        // open until the client or the peer's destruction ends it.
        case TStep::Stall:
            return;
        }
    }
    // Running out of steps acts like Close, so a script without steps just hangs up.
    if (connection.Socket)
        connection.Socket->disconnectFromHost();
}

// Returns a descriptor the caller must close, or -1 with port left untouched.
int ListenOnLoopback(int backlog, quint16& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still has port 0, so bind picks a free one and getsockname then reads back
    // which.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

TUnansweredListener::TUnansweredListener()
{
    m_listener = ListenOnLoopback(0, m_port);
    if (m_listener < 0)
        return;

    // Connect until an attempt stays unanswered: from then on the queue is full and every new
    // attempt waits like one to a host that does not answer at all.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    for (int i = 0; i < 16; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler < 0)
            return;
        ::fcntl(filler, F_SETFL, ::fcntl(filler, F_GETFL) | O_NONBLOCK);
        // Stored at once so that the destructor closes it whichever way the loop ends.
        m_fillers.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd wait { filler, POLLOUT, 0 };
        // A result of 0 means the connect was still pending after 200 ms. A filler that did
        // connect stays open and keeps its place in the queue, as nothing here accepts it. If all
        // 16 are answered, m_ready is not set.
        if (::poll(&wait, 1, 200) == 0) {
            m_ready = true;
            return;
        }
    }
}

TUnansweredListener::~TUnansweredListener()
{
    for (const int filler : m_fillers)
        ::close(filler);
    if (m_listener >= 0)
        ::close(m_listener);
}
