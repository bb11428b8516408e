#pragma once

#include "EngineKind.h"
#include "Language.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How one exchange (TExchange, and so one Get of the HTTP client) ended, as it saw it itself. Its
// events say what happens in order; this one value says afterwards what came of it and, when no
// answer counted, why: the words of the layer that knew (the socket, the TLS layer, the file
// system), not a guess made from an exception.
//
// Every end is one row of one table (RowOf): which of the window's counters takes it, its cause
// for the results, and its words in both languages. The window's counting, the results, the CSV,
// the batch run and the client's own exceptions all read that row. The switches over an end have
// no default, so a new end without its row does not build.

// How the exchange ended. The order groups them: a success, the counted failures, the exchanges
// that never got a countable answer, then those a time bound ended.
enum class TExchangeEnd : quint8 {
    Pending,                // the exchange has not ended yet, or never ran
    Success,                // the last answer's status is below 300
    HttpFailure,            // the last answer's status is 400 or more
    RedirectWithoutTarget,  // a 3xx answer without a Location line
    RedirectToOtherScheme,  // a 3xx answer whose Location has another scheme; Detail is where
    PostRedirected,         // a 3xx answer to a POST, which is not followed; Detail is where
    NoStatusLine,           // the answer's first line holds no status code; Detail is that line
    EmptyUrl,               // the URL is empty
    BadPort,                // the URL's port, or the port setting, is no port; Detail is the port
    UrlWithoutHost,         // the URL names no host
    BadHostCharacter,       // the URL's host holds a blank or a control byte
    BadIpv6Address,         // the URL's brackets hold no IPv6 address; Detail is what they hold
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
    Skipped,                // nothing was sent: the engine has no prefix of its own in the list
    GivenUp,                // not sent: the engine gave no answer several times; Detail: how often
    PauseTooLong,           // not sent: the engine asked for a longer pause than a run waits
    // Of IndexNow engines, before any POST:
    KeyFileWrong,    // not sent: the host's key file is missing or holds no key; Detail: what it
                     // held (KeyFileFoundText), or why it could not be fetched
    NotAnnounceable, // not sent: the key may not announce the site; Detail: why
                     // (NotAnnounceableText)
    // Of runs that send only what changed:
    Unchanged, // not sent: the page has not changed since its last success with the engine;
               // Detail: how that is known (PageSameText)
};

// The window's three counters, and so the kinds of result a submission is reported as
// everywhere: the client's success event (an answer below 300), its failure event (an answer of
// 400 or more, one without a status code, or a redirection that leads nowhere it goes), or an
// exception, whatever its cause: no answer to count, so a time-out. A pair that was not submitted
// at all is skipped, and counted on no counter; so is a pair left out because its page had not
// changed, which is no fault of anyone's and is told apart from the skipped ones.
enum class TOutcome : quint8 { Success, Failure, TimeOut, Skipped, Unchanged };

// Why, in finer classes than the counter tells: what the results show beside the outcome.
enum class TCause : quint8 {
    Answer,              // the engine's answer decided
    Redirection,         // a redirection that leads nowhere the client goes
    InvalidUrl,          // the URL cannot be requested
    NameNotFound,        // the host's name has no address
    Refused,             // the engine refused the connection
    Unreachable,         // the connection failed otherwise
    Tls,                 // the certificate or the TLS handshake
    BrokenAnswer,        // the connection broke, the answer's header was too long, or its first
                         // line held no status code
    TooManyRedirections, // redirections without end
    ControlFile,         // the answer could not be saved
    TimeBound,           // a time bound ran out
    Stopped,             // the program ended the exchange
    ProgramError,        // a handler of the program failed
    NoPrefix,            // the engine has no prefix of its own: nothing was sent
    GivenUp,             // the engine answered nothing several times in a row: not sent
    RateLimited,         // the engine asked for a pause longer than a run waits: not sent
    KeyFile,             // the host's key file is missing or wrong: not sent
    NotAnnounceable,     // the key may not announce the site: not sent
    PageUnchanged,       // the page has not changed since the engine last took it: not sent
};

// The last of each, for whoever walks through all of them (the results window's widths, the test
// that the README names every cause): a new last value is named here once.
inline constexpr TExchangeEnd LastExchangeEnd = TExchangeEnd::Unchanged;
inline constexpr TCause LastCause = TCause::PageUnchanged;

// One end as the table gives it. The words are the reason shown for anything but a success,
// "%1" standing for the detail where there is one.
struct TEndRow {
    TOutcome Outcome;
    TCause Cause;
    const char* German;
    const char* English;
};

TEndRow RowOf(TExchangeEnd end);

inline TOutcome OutcomeOf(TExchangeEnd end)
{
    return RowOf(end).Outcome;
}

inline TCause CauseOf(TExchangeEnd end)
{
    return RowOf(end).Cause;
}

struct TExchangeOutcome {
    TExchangeEnd End = TExchangeEnd::Pending;
    // The status of the last answer the exchange received, redirections included; -1 when no
    // answer came.
    int Status = -1;
    // The words after the status on that answer's first line, cut to a sane length.
    QByteArray StatusText;
    // The URL of the last request begun: the first URL, or where the redirections led; cut to
    // HttpBounds::MaxLastUrlBytes, ending in "...", when longer.
    QByteArray LastUrl;
    // What the layer that failed said, in its own words, cut as LastUrl is; empty when there is
    // nothing to add.
    QString Detail;
    // The pause the last answer asked for in its Retry-After line, in milliseconds.
    std::optional<qint64> RetryAfterMs;
    // Every byte received over the exchange, headers and redirections included.
    qint64 BytesReceived = 0;
    // From the start of the exchange to the moment its end was known: the outcome's own handlers (a
    // sound played to its end) are not part of it.
    qint64 Milliseconds = 0;
};

// The outcome as a word: "Erfolg", "Fehler", "Time out"; "success", "failure", "timeout". The
// English words are also the CSV's, fixed for scripts.
QString OutcomeText(TOutcome outcome, TLanguage language);

// The cause as a word or two: "Antwort", "Verbindung abgelehnt", ...; "answer", "refused", ...
QString CauseText(TCause cause, TLanguage language);

// The reason in words for anything but a success (empty for a success): "Verbindung abgelehnt",
// "HTTP 429 Too Many Requests", "Keine Antwort nach 60 s" and so on. For an engine whose answers
// mean more than their status says, the engine's own words follow the status and its reason
// phrase: "HTTP 403 Forbidden: Schlüssel ungültig ..."; and a success that is not yet one in
// full says so: "HTTP 202 Accepted: empfangen, Schlüsselprüfung ausstehend".
QString ReasonText(TExchangeEnd end, int status, const QString& statusText, const QString& detail,
    TLanguage language, TEngineKind kind = TEngineKind::Get);

// What an answer's status means to an engine of this kind, beyond what every HTTP server means by
// it; empty where it means nothing more. A GET engine's answers are plain HTTP; an IndexNow engine
// says by 202 that it has the URLs but has not yet checked the key, by 403 that the key file is
// missing or does not hold the key, by 422 that a URL is not of the POST's host or the key is not
// of the protocol's form, by 429 that it takes the requests for spam.
QString EngineAnswerWords(TEngineKind kind, int status, TLanguage language);

// A time bound in the words of a reason: whole seconds as "60 s", anything else as "300 ms".
QString BoundText(int milliseconds);
