#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

// What a scripted peer does on one connection, step by step, after it has read the request up to
// its empty line and, where its header gives a Content-Length, its body of that length (or at
// once, with Immediately). A script that runs out closes the connection.
class TPeerScript {
public:
    struct TStep {
        enum Kind { Send, Pause, Hold, Close, Reset, Stall } Kind;
        QByteArray Bytes;
        int Milliseconds = 0;
    };

    TPeerScript& Send(const QByteArray& bytes);
    TPeerScript& Pause(int milliseconds);
    TPeerScript& Hold();        // until the peer's Release()
    TPeerScript& Close();       // orderly, after everything sent has left
    TPeerScript& Reset();       // abortive: the client sees a reset
    TPeerScript& Stall();       // keeps the connection open and silent until the peer ends
    TPeerScript& Immediately(); // do not wait for the request

    QList<TStep> Steps;
    bool AwaitRequest = true;
};
Q_DECLARE_METATYPE(TPeerScript)

// A small server on 127.0.0.1 for tests and benchmarks: it records the exact bytes each connection
// sends and answers with canned pieces, pausing between them where a test needs the order of
// events. Plain TCP, or TLS with a given configuration.
class TScriptedPeer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TScriptedPeer)

public:
    explicit TScriptedPeer(QObject* parent = nullptr);
    ~TScriptedPeer() override;

    // On a free port of address (an IPv4 or IPv6 loopback address).
    bool Listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    bool ListenTls(const QSslConfiguration& configuration);
    // What the TLS connections accepted from now on present, as a server whose certificate was
    // replaced while it runs.
    void PresentTls(const QSslConfiguration& configuration);
    quint16 Port() const;
    // "127.0.0.1:<port>" followed by path.
    QByteArray Url(const QByteArray& path = "/") const;

    // The script of the next connection not yet given one; the last script given serves every
    // further connection.
    void Answer(const TPeerScript& script);
    // Chooses a connection's script by its whole request, body included, once it has come; where
    // choose gives none, the script given by Answer holds. An engine that answers by what a
    // request carries (the host of a POST's JSON) answers so whatever order its requests come in.
    void AnswerBy(std::function<std::optional<TPeerScript>(const QByteArray& request)> choose);
    // Lets every held connection go on with its script.
    void Release();

    int Connections() const { return static_cast<int>(m_connections.size()); }
    // What connection number index (from 0) has sent so far.
    QByteArray Received(int index = 0) const;
    // The path of each connection's request line (whatever its method), in the order the
    // connections came.
    QByteArrayList RequestPaths() const;
    // When connection index's request was whole, in milliseconds since the peer was made.
    qint64 RequestArrivedMs(int index) const;
    // The most connections that were open at the same time; and the same among the connections
    // whose request path begins with pathPrefix, as one engine's would.
    int MostOpenAtOnce() const { return m_mostOpen; }
    int MostOpenAtOnce(const QByteArray& pathPrefix) const;

    // An answer with a status line, header lines and a body, CR LF line ends.
    static QByteArray Reply(const QByteArray& statusLine, const QList<QByteArray>& headerLines,
        const QByteArray& body = {});

private:
    struct TConnection {
        QPointer<QTcpSocket> Socket;
        TPeerScript Script;
        qsizetype Step = 0;
        QByteArray Received;
        bool Started = false;
        bool Held = false;
        qint64 ArrivedMs = -1;
        bool Open = true;
    };

    void Accept();
    void OnData(TConnection& connection);
    void Advance(TConnection& connection);

    void Closed(TConnection& connection);

    std::unique_ptr<QTcpServer> m_server;
    QElapsedTimer m_clock;
    int m_open = 0;
    int m_mostOpen = 0;
    // The order in which connections opened (+index+1) and closed (-index-1).
    QList<int> m_openClose;
    QList<TPeerScript> m_scripts;
    std::function<std::optional<TPeerScript>(const QByteArray&)> m_choose;
    std::vector<std::unique_ptr<TConnection>> m_connections;
};

// A plain POSIX listening socket on 127.0.0.1 and a free port, for peers that must work below Qt
// (on a thread of their own, or with a full accept queue). Returns the descriptor, or -1 with
// port left alone when the system refuses.
int ListenOnLoopback(int backlog, quint16& port);

// A listener that takes no connection: its accept queue is full, so a connection attempt is never
// answered and runs into the client's time-out.
class TUnansweredListener final {
public:
    TUnansweredListener();
    ~TUnansweredListener();
    TUnansweredListener(const TUnansweredListener&) = delete;
    TUnansweredListener& operator=(const TUnansweredListener&) = delete;

    bool IsReady() const { return m_ready; }
    quint16 Port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
    bool m_ready = false;
};
