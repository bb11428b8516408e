#pragma once

#include "Exception.h"
#include "Exchange.h"
#include "ExchangeOutcome.h"
#include "HttpParsing.h"
#include "TlsSessions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

class QEventLoop;
class TClientSocket;
class TPlainSocket;
class TControlFile;

// Network failures of the client: no connection, a lost connection, a name that does not resolve.
class ESockError : public Exception {
public:
    using Exception::Exception;
};

// A wait that the client gave up: a time-out, or the application quitting meanwhile.
class EAbortError final : public ESockError {
public:
    using ESockError::ESockError;
};

// An HTTP/1.0 client that performs one blocking GET at a time on the window's thread. Every wait
// runs a nested event loop, so the window, its timers and its handlers go on while Get waits; the
// events are raised from within Get, in the order the exchange produces them. The client must
// outlive every Get in progress: a handler may not destroy it.
class THttpClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpClient)

public:
    explicit THttpClient(QObject* parent = nullptr);
    ~THttpClient() override;

    // Settings.
    int TimeOut = HttpBounds::DefaultTimeOutMs; // ms, for the name lookup and for the connection
    int Port = 0; // the port when the URL names none; 0 is the scheme's own (80, https 443)
    // The control file name in InputFileMode, in the file system's encoding (UTF-8); otherwise,
    // after a Get, the answer's body.
    QByteArray Body = "Default.htm";
    QByteArray Header;          // the last answer's header, status line included
    bool InputFileMode = false; // write the body into the file named by Body

    // Values that the status texts show.
    qint64 SentBytes = 0;
    qint64 ReceivedBytes = 0;
    qint64 ExpectedBytes = 0;

    // Events, raised on the calling thread from inside Get.
    std::function<void()> OnAboutToSend;
    std::function<void()> OnConnect;
    std::function<void()> OnConnectionFailed;
    std::function<void()> OnDisconnect;
    std::function<void()> OnPacketRecvd;
    std::function<void()> OnSuccess;
    std::function<void()> OnFailure;

    // Requests url and follows its redirections. Returns after the last answer's OnSuccess or
    // OnFailure; raises ESockError, EAbortError or Exception when the request cannot be carried
    // out, and passes on an exception that an event handler raised. Not re-entrant: a call while
    // another one runs raises at once.
    void Get(const QByteArray& url);

    // What the last Get came to, filled in as it went: how it ended, the last answer's status,
    // where the redirections led, the failing layer's own words, bytes and time.
    const TExchangeOutcome& Outcome() const { return m_outcome; }

    // Gives up the Get in progress, if any, at its next step: its next wait or the next piece of
    // the answer. Get then closes the connection as after a time-out and raises EAbortError. A
    // later Get is not affected.
    void Abort();

    // Test seams: a shorter bound for the whole exchange; another name lookup than the system's.
    void SetExchangeBound(int milliseconds);
    void SetNameLookup(TNameLookup lookup);

private:
    enum WaitResult { Woken = 1, TimedOut = 2 };

    std::optional<QByteArray> Request(const QByteArray& url);
    // How one connection attempt to one address ended.
    struct TAttempt {
        enum { Open, FailedAtStart, Failed, TimedOut } Result = FailedAtStart;
        // How the attempt ended for the outcome, in the words of the layer that knew.
        TExchangeEnd End = TExchangeEnd::ConnectFailed;
        QString Detail;
    };

    QList<QHostAddress> Resolve(const QByteArray& host);
    void Connect(const THttpTarget& target, const QList<QHostAddress>& addresses);
    TAttempt TryConnect(const THttpTarget& target, const QHostAddress& address);
    void Send(const QByteArray& request);
    QByteArray ReadHeader(QByteArray& firstPiece);
    void ReadBody(const QByteArray& firstPiece);
    void TakeBodyPiece(const QByteArray& piece, TControlFile* file);

    // Waits until a piece of the answer or the connection's end can be taken; false once the
    // exchange's bound has passed and what had come by then has been taken.
    bool AwaitPiece();
    bool PieceWaiting() const;
    // The next piece: what has come and not been taken, at most one socket buffer's worth; empty
    // when nothing is left.
    QByteArray TakePiece();
    // Runs a step of the control file; its failure settles the outcome as the file's.
    template <typename Step> void WithControlFile(Step&& step);
    void CloseConnection();
    // The socket for plain connections, made at the first one.
    TPlainSocket* PlainSocket();
    // Lets the exchange hear what a socket says.
    void Follow(TClientSocket* socket);
    // Closes a connection without any event, and gives up the socket unless it serves again.
    void DropSocket(TClientSocket* socket);

    // Runs the message loop until done() holds or deadline passes; woken by the socket's signals.
    bool WaitUntil(const std::function<bool()>& done, QDeadlineTimer deadline);
    // Sees that the wait is woken at deadline at the latest.
    void ArmWaitBound(QDeadlineTimer deadline);
    void WakeWaiter();

    // Raises an event; an exception from its handler is kept for RethrowHandlerError.
    void Raise(const std::function<void()>& event);
    bool HandlerFailed() const { return static_cast<bool>(m_handlerError); }
    void RethrowHandlerError();

    QDeadlineTimer BoundedBy(int milliseconds) const;
    // The bound that BoundedBy(milliseconds) applies now, for the words of a time-out.
    int BoundMs(int milliseconds) const;

    // Notes how the exchange ended: the first failure stays, and only a success can give way to
    // one (a handler that failed after the answer).
    void Settle(TExchangeEnd end, const QString& detail = {});
    // Settles the outcome and gives the exception to throw, in the words of its end.
    template <typename E> E Failed(TExchangeEnd end, const QString& detail = {});
    // Keeps what the socket held when the connection ended, counted as received.
    void TakeReceived(const QByteArray& bytes);

    int m_exchangeBoundMs = HttpBounds::ExchangeMs;
    TNameLookup m_lookup;

    bool m_running = false;
    bool m_aborted = false;
    QDeadlineTimer m_exchangeDeadline;
    QPointer<TClientSocket> m_socket;
    TPlainSocket* m_plainSocket = nullptr;
    // What the socket held when the connection ended, not yet taken by the exchange.
    QByteArray m_leftOver;
    // Once the exchange's bound has passed: what had come by then and is not taken yet.
    std::optional<qint64> m_inHandAfterBound;
    bool m_tcpOpen = false;
    bool m_tlsOpen = false;
    bool m_peerClosed = false;
    bool m_socketFailed = false;
    QEventLoop* m_waiter = nullptr;
    QTimer m_waitBound;
    QDeadlineTimer m_waitBoundDue;
    std::exception_ptr m_handlerError;

    TExchangeOutcome m_outcome;
    QElapsedTimer m_clock;
    QStringList m_tlsErrors; // what the TLS layer found wrong with the certificate
    // The engine of the TLS connection in hand, and the sessions it may resume.
    QString m_tlsHost;
    quint16 m_tlsPort = 0;
    QString m_tlsTrust;
    TTlsSessions m_tlsSessions;
};
