#pragma once

#include "Exception.h"
#include "Exchange.h"
#include "ExchangeOutcome.h"

#include <QByteArray>
#include <QObject>

#include <exception>
#include <functional>

class QEventLoop;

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

// The window's HTTP client: one blocking GET at a time, a thin wait over one exchange (TExchange).
// Get starts the exchange and runs a local event loop until it has ended, so the window, its
// timers and its handlers go on meanwhile; the exchange's events are raised as they happen, and
// the outcome's (OnSuccess or OnFailure, the closing OnDisconnect, or the exception) once the wait
// is over, so a box that a handler holds open holds them too. Only the window's run waits so: it
// sends one submission at a time. The client must outlive every Get in progress: a handler may not
// destroy it.
class THttpClient final : public QObject, private TExchangeEvents {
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
    // Sends body, of the given Content-Type, to url by POST, with the events, exceptions and
    // values of a Get; its redirection is not followed (see TExchange::StartPost). The answer's
    // body is kept in Body whatever InputFileMode says: an answer to a POST speaks of many sites
    // at once, and no control file is named for it.
    void Post(const QByteArray& url, const QByteArray& contentType, const QByteArray& body);

    // What the last Get came to, filled in as it went: how it ended, the last answer's status,
    // where the redirections led, the failing layer's own words, bytes and time.
    const TExchangeOutcome& Outcome() const { return m_outcome; }

    // Gives up the Get in progress, if any, at its next step. Get then closes the connection as
    // after a time-out and raises EAbortError. A later Get is not affected.
    void Abort();

    // Test seams: a shorter bound for the whole exchange; another name lookup than the system's.
    void SetExchangeBound(int milliseconds) { m_exchangeBoundMs = milliseconds; }
    void SetNameLookup(TNameLookup lookup) { m_exchange.SetNameLookup(std::move(lookup)); }

private:
    // The exchange's events.
    void AboutToSend() override;
    void Connected() override;
    void ConnectionFailed() override;
    void Disconnected() override;
    void PacketReceived() override;
    void Ended() override;

    // Get and Post: start runs the exchange, which keeps its body (keepBody) or writes it into
    // the control file named by Body.
    void Request(bool keepBody, const std::function<void()>& start);
    // Runs the local loop until the exchange has ended.
    void Await();
    // Raises what the outcome calls for, now that the wait is over.
    void Conclude();
    // Raises the answer's event and the closing OnDisconnect after it.
    void Answered(const std::function<void()>& event);
    // Raises an event; the first exception of a handler is kept, and ends the exchange at its
    // step. Exceptions cannot cross the event loop between here and the caller of Get.
    void Raise(const std::function<void()>& event);
    // Takes the values of the exchange that the status texts and the caller read.
    void TakeValues();
    // A handler failed after the exchange's end: a success gives way to the program's error.
    void SettleProgramError(const std::exception_ptr& error);

    TExchange m_exchange;
    int m_exchangeBoundMs = HttpBounds::ExchangeMs;
    bool m_running = false;
    QEventLoop* m_waiter = nullptr;
    std::exception_ptr m_handlerError;
    TExchangeOutcome m_outcome;
};
