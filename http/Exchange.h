#pragma once

#include "AnswerReading.h"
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

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TClientSocket;
class TControlFile;
class TPlainSocket;
class TTlsSocket;

// The limits of one exchange, kept together so that they can be read and changed in one place.
namespace HttpBounds {
// Default of TimeOut: bounds the name lookup and, separately, the opening of the connection.
inline constexpr int DefaultTimeOutMs = 6000;
// The whole of one exchange, redirections included, from its start to the end of the last body.
// Long enough for any engine that answers at all, short enough that a silent peer cannot hold a
// run.
inline constexpr int ExchangeMs = 60000;
// An answer's header, status line and empty line included. Far above what any server sends, and
// low enough that a peer sending header lines without end cannot fill the memory.
inline constexpr qsizetype MaxHeaderBytes = 64 * 1024;
// Redirections followed by one exchange; the next one ends it.
inline constexpr int MaxRedirections = 20;
// What the socket may hold that the exchange has not taken yet. The socket stops reading from the
// system beyond it, so a fast peer cannot outrun a window that is busy painting or playing a cue.
inline constexpr qint64 SocketBufferBytes = 256 * 1024;
// How long the window's exchange waits for the next piece of an answer on its own socket alone,
// before it waits in the message loop. A server nearby answers within it, and the window is not
// kept from its messages for longer than a pump leaves them waiting. Exchanges that share the loop
// with others (the batch run) never wait so.
inline constexpr int QuickAnswerMs = 1;
// Without a control file, the body kept in memory holds this much of an answer; the rest is
// counted, not kept.
inline constexpr qsizetype MaxBodyInMemory = 1024 * 1024;
// The reason phrase kept for the outcome; a longer one is cut, so that a run of hostile answers
// cannot fill the results with junk.
inline constexpr qsizetype MaxStatusTextBytes = 100;
// Where the redirections led, and the words of a failure, as the outcome keeps them: a longer one
// is cut and ends in "...". An engine chooses its Location freely, up to the header's bound, and a
// run keeps every distinct one; an engine that sends each request on to a URL of its own must not
// cost 64 KiB per submission. Far longer than any address a person reads.
inline constexpr qsizetype MaxLastUrlBytes = 2048;
// A temporary file (control file or report, see TemporaryFiles.h) that has not changed for this
// long belongs to a run that was killed: a live exchange writes to its temporary as the answer
// comes, within the exchange's bound. Ten times that, since a box in the window may hold an
// exchange's handlers for longer.
inline constexpr qint64 StaleTemporaryMs = 10 * qint64(ExchangeMs);
} // namespace HttpBounds

// A name lookup: resolves host and calls done with the addresses found (none on failure). done must
// be called on the exchange's thread, at most once; a call after context was destroyed is dropped
// (the exchange destroys it when it stops waiting).
using TLookupDone = std::function<void(const QList<QHostAddress>& addresses)>;
using TNameLookup
    = std::function<void(const QString& host, QObject* context, const TLookupDone& done)>;

// What an exchange tells whoever watches it, as it goes. Every call comes from the message loop's
// notifications (or from Start), on the exchange's thread. A handler may Abort or Cancel the
// exchange; it then ends at the step it has reached.
class TExchangeEvents {
public:
    // A request is built and its connection about to be opened: once per hop, redirections
    // included.
    virtual void AboutToSend() { }
    // The connection is open (for TLS: the handshake is done); the request goes next.
    virtual void Connected() { }
    // The last attempt to connect failed, right before the exchange ends for it. Not told when
    // every attempt failed at its very start.
    virtual void ConnectionFailed() { }
    // The server closed the connection (the end of an answer or of a broken one), or the exchange
    // closed a redirection's connection before the next hop.
    virtual void Disconnected() { }
    // A piece of an answer's body has been taken; ReceivedBytes() has grown by it.
    virtual void PacketReceived() { }
    // The exchange has ended; Outcome() says how. Told exactly once per Start, as the last thing
    // the exchange does: it may be destroyed from here, but not started again (a socket may still
    // be unwinding its own notification): start the next one from the loop.
    virtual void Ended() = 0;

protected:
    ~TExchangeEvents() = default;
};

// One HTTP/1.0 GET with its redirections (or one POST, see StartPost), over plain TCP or TLS, that
// never waits: one call starts it, and from then on only its socket's, its name lookup's and its
// timer's notifications move it on, one state at a time, as curl's multi interface and
// QNetworkReply do:
//
//   Hop        split the URL, build the request, tell AboutToSend
//   Lookup     the host's addresses (skipped for a dotted address)
//   Connecting a TCP connection to each address in turn until one opens
//   Handshake  TLS, for an https URL
//   Sending    the request
//   Header     the answer's header, up to its empty line
//   Body       the body, until the server closes
//   NextHop    a redirection: the next hop begins from the loop
//
// Any number of exchanges share one message loop and none waits for another; a blocking call,
// where a caller's rules need one, is a thin wait over the same object (THttpClient). Every bound
// below is the exchange's own and measured on its own clock from its start; a failure is a value,
// the outcome, never an exception.
class TExchange final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExchange)

public:
    explicit TExchange(TExchangeEvents& events, QObject* parent = nullptr);
    ~TExchange() override;

    // Settings, taken when an exchange starts.
    int TimeOut = HttpBounds::DefaultTimeOutMs; // ms, for the lookup and for each connection
    int Port = 0; // the port when the URL names none; 0 is the scheme's own (80, https 443)
    int ExchangeBoundMs = HttpBounds::ExchangeMs; // the whole exchange, redirections included
    int QuickAnswerMs = 0; // see HttpBounds::QuickAnswerMs; 0 for exchanges that share the loop
    bool KeepBody = false; // keep the body in memory (up to KeepBodyBytes) when no file has it
    qsizetype KeepBodyBytes = HttpBounds::MaxBodyInMemory;
    // Header lines a GET carries besides its own ("If-None-Match: \"abc\""), without line ends.
    // A line that holds a CR, an LF or a NUL is left out: nothing a caller passes on from an
    // answer can start a header line of its own.
    QList<QByteArray> RequestHeaderLines;
    // Told every piece of an answer's body that no control file takes, as it comes, kept or not:
    // what reads a body as it streams (a hash) never holds it whole.
    std::function<void(QByteArrayView piece)> BodySink;
    // The name lookup; none given: the system's.
    void SetNameLookup(TNameLookup lookup);

    // Starts a GET of url (the list's bytes). With controlFile, each answer's body is saved in a
    // control file of that name in the current directory (see ControlFile.h). Must not be called
    // while the exchange runs, nor from its Ended.
    void Start(const QByteArray& url, std::optional<QByteArray> controlFile = std::nullopt);
    // Starts a POST of body, of the given Content-Type, to url; otherwise as Start, with every
    // bound of a GET. A redirection is not followed: it ends the exchange as
    // TExchangeEnd::PostRedirected, a counted failure, with where it led as its words. Followed as
    // browsers follow a 301 to 303, by a GET, none of the body would arrive, and whatever answered
    // the GET would count as a success for what was never submitted; followed with the body, as a
    // 307 or 308 asks, the body (an engine's key among it) would go wherever the answer names. The
    // user corrects the address instead.
    void StartPost(const QByteArray& url, const QByteArray& contentType, const QByteArray& body,
        std::optional<QByteArray> controlFile = std::nullopt);
    // From Start until Ended has been told.
    bool Running() const;

    // Gives the exchange up at its next step: it ends as stopped by the program
    // (TExchangeEnd::Quit), its control file's temporary removed. Nothing while it does not run.
    void Abort();
    // A handler of the program failed: the exchange ends at its next step as a program error, with
    // why as its words.
    void Cancel(const QString& why);

    // How the last exchange ended, or how far it has come.
    const TExchangeOutcome& Outcome() const { return m_outcome; }
    // The request was announced (AboutToSend told): the URL split.
    bool Announced() const { return m_announced; }
    // The exchange ended with a connection whose request had begun: the one who closes after the
    // outcome (the window's client) says so then.
    bool CloseDue() const { return m_closeDue; }
    // The last answer's header, status line included; empty before one came.
    const QByteArray& Header() const { return m_header; }
    // The body kept in memory (KeepBody), handed over.
    QByteArray TakeBody() { return std::exchange(m_body, {}); }
    qint64 SentBytes() const { return m_sent; }         // of the current hop's request
    qint64 ReceivedBytes() const { return m_received; } // of the current answer's body
    qint64 ExpectedBytes() const { return m_expected; } // its Content-Length; 0 without one

private:
    enum class TState {
        Idle,
        Hop,
        Lookup,
        Connecting,
        Handshake,
        Sending,
        Header,
        Body,
        NextHop,
        Ended
    };

    // How the last connection attempt failed.
    struct TAttempt {
        TExchangeEnd End = TExchangeEnd::ConnectFailed;
        QString Detail;
    };

    // A POST's Content-Type and body.
    struct TPost {
        QByteArray ContentType;
        QByteArray Body;
    };
    void Begin(const QByteArray& url, std::optional<QByteArray> controlFile);

    // Moves the exchange on as far as it can go now; re-entered from its own handlers, it only
    // notes that there is more to do.
    void Drive();
    void Advance();
    // The steps: each returns true when the exchange moved on (or ended), false when it waits.
    bool BeginHop();
    void LookUp();
    bool StepLookup();
    bool BeginAttempts();
    bool NextAttempt();
    bool BeginAttempt(const QHostAddress& address);
    bool StepConnect();
    bool StepHandshake();
    bool AttemptFailed(bool timedOut);
    bool Opened();
    bool StepSend();
    bool StepHeader();
    bool HeaderComplete();
    bool EnterBody(const QByteArray& firstPiece);
    bool StepBody();
    bool TakeBodyPiece(const QByteArray& piece);
    bool AnswerComplete();

    // Tells an event; false when a handler has aborted or cancelled the exchange meanwhile.
    bool Tell(void (TExchangeEvents::*event)());
    // Ends the exchange; always true, for the steps' return.
    bool Finish(TExchangeEnd end, const QString& detail = {}, bool closeDue = false);
    bool FinishInterrupted();
    // Notes how the exchange ended, once: the first end stays.
    void Settle(TExchangeEnd end, const QString& detail);

    TPlainSocket* PlainSocket();
    TTlsSocket* NewTlsSocket();
    void Follow(TClientSocket* socket);
    void CloseConnection();
    void DropSocket();
    void DropLookup();
    bool Closed() const { return m_peerClosed || m_socketFailed; }
    bool PieceWaiting() const;
    QByteArray TakePiece();
    void TakeReceived(const QByteArray& bytes);
    // Waits up to QuickAnswerMs on the socket alone, once per piece; true when something came.
    bool QuickWait();

    QDeadlineTimer BoundedBy(int milliseconds) const;
    int BoundMs(int milliseconds) const;
    // Sees that the timer wakes the exchange when the bound of its current wait passes.
    void ArmBound();
    void ScheduleNextHop();

    TExchangeEvents& m_events;
    TNameLookup m_lookup;
    TState m_state = TState::Idle;
    bool m_driving = false;
    bool m_again = false;
    bool m_endTold = true;
    bool m_aborted = false;
    bool m_cancelled = false;
    QString m_cancelDetail;

    // The exchange.
    int m_timeOutMs = HttpBounds::DefaultTimeOutMs;
    int m_port = 0;
    int m_boundMs = HttpBounds::ExchangeMs;
    int m_quickMs = 0;
    bool m_keepBody = false;
    qsizetype m_keepBodyBytes = HttpBounds::MaxBodyInMemory;
    QList<QByteArray> m_headerLines;
    std::function<void(QByteArrayView)> m_bodySink;
    std::optional<QByteArray> m_controlFileName;
    std::optional<TPost> m_post; // none: a GET
    TExchangeOutcome m_outcome;
    QElapsedTimer m_clock;
    QDeadlineTimer m_exchangeDeadline;
    int m_redirections = 0;
    QByteArray m_nextUrl;
    bool m_announced = false;
    bool m_requestBegun = false; // the connection is the request's: its closing is told
    bool m_closeDue = false;

    // The hop.
    THttpTarget m_target;
    QByteArray m_request;
    QList<QHostAddress> m_addresses;
    qsizetype m_attempt = -1;
    TAttempt m_last;
    bool m_anyBegan = false; // an attempt got past its very start
    QObject* m_lookupContext = nullptr;
    bool m_lookupAnswered = false;
    QDeadlineTimer m_phaseDeadline; // of the lookup, or of the connection attempt
    int m_phaseBoundMs = 0;

    // The connection.
    TClientSocket* m_socket = nullptr;
    TPlainSocket* m_plainSocket = nullptr;
    std::vector<QPointer<TTlsSocket>> m_retiredTls;
    bool m_tcpOpen = false;
    bool m_tlsOpen = false;
    bool m_peerClosed = false;
    bool m_socketFailed = false;
    bool m_quickTried = false;
    // What the socket held when the connection ended, not yet taken.
    QByteArray m_leftOver;
    QString m_tlsHost;
    quint16 m_tlsPort = 0;
    std::shared_ptr<const TTlsTrust> m_tlsTrust;
    TTlsSessions m_tlsSessions;

    // The answer.
    std::optional<THeaderReader> m_headerReader;
    TAnswerHeader m_answer;
    QByteArray m_header;
    QByteArray m_body;
    std::unique_ptr<TControlFile> m_file;
    qint64 m_sent = 0;
    qint64 m_received = 0;
    qint64 m_expected = 0;

    // One timer for every bound: it is only ever moved to an earlier time.
    QTimer m_bound;
    QDeadlineTimer m_boundDue;
    std::unique_ptr<QTimer> m_nextHop;
};
