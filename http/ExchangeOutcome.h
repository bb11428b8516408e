#pragma once

#include <QByteArray>
#include <QString>

// How one Get of the HTTP client ended, as the client itself saw it. The client's events say what
// happens in order; this one value says afterwards what came of it and, when no answer counted,
// why: the words of the layer that knew (the socket, the TLS layer, the file system), not a guess
// made from the exception that left Get.

// How the exchange ended. The order groups them: a success, the two kinds of counted failure, the
// exchanges that never got a countable answer, then those a time bound ended.
enum class TExchangeEnd : quint8 {
    Pending,                // Get has not ended yet, or never ran
    Success,                // the last answer's status is below 300
    HttpFailure,            // the last answer's status is 400 or more
    RedirectWithoutTarget,  // a 3xx answer without a Location line
    RedirectToOtherScheme,  // a 3xx answer whose Location has another scheme; Detail is where
    BadUrl,                 // the URL cannot be requested; Detail says why
    HostNotFound,           // the name lookup found no address
    Refused,                // the server refused the connection
    ConnectFailed,          // the connection failed otherwise; Detail has the system's words
    TlsUntrusted,           // the server's certificate is not trusted; Detail has the TLS errors
    TlsFailed,              // the TLS handshake failed otherwise; Detail has its words
    ConnectionLost,         // the connection broke before the answer's header was complete
    HeaderTooLong,          // the answer's header passed the client's bound
    TooManyRedirections,    // the redirections passed the client's bound
    ControlFileRefused,     // the control file could not be created or written; Detail says why
    ControlFileNameRefused, // the control file's name holds "/" or NUL; Detail is the name
    ProgramError,           // a handler of the program failed; Detail has its message
    Quit,                   // the application ended, or abandoned the exchange, while it ran
    LookupTimedOut,         // the name lookup took longer than its bound; Detail is the bound
    ConnectTimedOut,        // the connection was not open within its bound; Detail is the bound
    SendTimedOut,           // the request was not sent within the exchange's bound
    AnswerTimedOut,         // no complete header within the exchange's bound
    BodyTimedOut,           // the body had not ended within the exchange's bound
};

// The three kinds of result a submission is reported as: an answer that counts as a success, a
// failure (an error answer, or no answer for a reason other than time), or a time bound that ran
// out.
enum class TOutcome : quint8 { Success, Failure, TimeOut };

TOutcome OutcomeOf(TExchangeEnd end);

struct TExchangeOutcome {
    TExchangeEnd End = TExchangeEnd::Pending;
    // The status of the last answer the exchange received, redirections included; -1 when no
    // answer came.
    int Status = -1;
    // The words after the status on that answer's first line, cut to a sane length.
    QByteArray StatusText;
    // The URL of the last request begun: the first URL, or where the redirections led.
    QByteArray LastUrl;
    // What the layer that failed said, in its own words; empty when there is nothing to add.
    QString Detail;
    // Every byte received over the exchange, headers and redirections included.
    qint64 BytesReceived = 0;
    // From the start of Get to the moment its end was known: the outcome's own handlers (a sound
    // played to its end) are not part of it.
    qint64 Milliseconds = 0;
};

// The languages the program speaks: the window German, the command line English.
enum class TLanguage { German, English };

// The reason in words for anything but a success (empty for a success): "Verbindung abgelehnt",
// "HTTP 429 Too Many Requests", "Keine Antwort nach 60 s" and so on.
QString ReasonText(TExchangeEnd end, int status, const QString& statusText, const QString& detail,
    TLanguage language);

// A time bound in the words of a reason: whole seconds as "60 s", anything else as "300 ms".
QString BoundText(int milliseconds);
