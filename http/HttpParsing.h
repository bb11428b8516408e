#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// The bytes of an HTTP/1.0 exchange, apart from any socket: splitting a URL, building the request,
// reading the answer's header and resolving a redirection. TExchange feeds bytes in and reacts to
// the results; tests and the fuzz targets call these functions directly.

// Where a URL sends its request.
struct THttpTarget {
    QByteArray Host; // without port, and an IPv6 address without its brackets
    quint16 Port = 80;
    QByteArray Path;  // percent-encoded as it goes out, never empty
    bool Tls = false; // the URL's scheme is https
};

// Why a URL cannot be requested. A value, not words, so that a reason can be said in either
// language (see TExchangeEnd).
enum class TUrlFault : quint8 {
    None,
    Empty,         // the URL is empty
    BadPort,       // the port is no decimal number, or too large for a port; Port holds it
    NoHost,        // the URL names no host
    HostCharacter, // a blank or control byte in the host
    BadIpv6,       // brackets that hold no IPv6 address, or are not closed; Detail holds them
};

// The outcome of SplitUrl: a target, or the reason why the URL cannot be requested.
struct TUrlSplit {
    std::optional<THttpTarget> Target;
    TUrlFault Error = TUrlFault::None;
    // For a target that split but cannot be reached (no host, a blank or control byte in the host,
    // a port above 65535): why. Such a request is announced like any other and fails where the
    // lookup or the connection would.
    TUrlFault Unreachable = TUrlFault::None;
    // The port, or the bracketed address, as the URL writes it, for a fault of either.
    QByteArray Detail;
};

// Splits "scheme://host[:port]/path" or "host[:port]/path". defaultPort is taken when the URL
// names no port; 0 stands for the scheme's own port (80, or 443 for https). The host may be an IPv6
// address in brackets ("[::1]:8080"), and may follow a "user:password@", which is left out.
TUrlSplit SplitUrl(const QByteArray& url, quint16 defaultPort);

// The address that host is when it is an IPv6 address (as a target holds it, without brackets):
// connected to as it stands, without a name lookup.
std::optional<QHostAddress> Ipv6Literal(const QByteArray& host);

// The host as a URL and the Host line write it: an IPv6 address in brackets.
QByteArray UrlHost(const QByteArray& host);

// Percent-encodes bytes 0..32 and 127 so that nothing in a list line can end the request line or
// start a header line of its own. Every other byte, an existing "%" included, goes out unchanged.
QByteArray EncodeRequestPath(const QByteArray& path);

// The complete GET request for a target, header lines and the empty line included. extraLines are
// added after the program's own, each as given (the caller keeps line ends out of them).
QByteArray BuildGetRequest(const THttpTarget& target, const QList<QByteArray>& extraLines = {});

// The complete POST request for a target: the request line, the Host line as a GET's, the body's
// type and length, the empty line, and the body. An HTTP/1.0 server knows where a body ends only
// by its Content-Length. contentType is the program's own and holds no line end.
QByteArray BuildPostRequest(
    const THttpTarget& target, QByteArrayView contentType, QByteArrayView body);

// Finds the end of an answer's header: the first empty line (LF, or CR LF). scanFrom is the start
// of the first line not yet looked at; it is moved past the complete lines so that a header that
// arrives in many pieces is scanned once. Returns the offset just after the empty line, or -1 while
// the header is incomplete.
qsizetype FindHeaderEnd(const QByteArray& data, qsizetype& scanFrom);

// The status code of an answer's first line ("HTTP/1.1 404 Not Found"): the three digits after the
// version, read as servers write them, with a tab or more than one blank before the code and with
// or without a reason phrase after it. Nothing when the line holds no status code there: a line
// that does not begin with "HTTP/", a code of other than three digits or below 100, or one that
// runs into the next word ("404Not Found"). Such an answer is no HTTP answer, and nothing in it
// says that it succeeded.
std::optional<int> ParseStatusLine(QByteArrayView line);

// The reason phrase of an answer's first line: what follows the status code and the blanks or tabs
// after it, without the line end; empty when there is none, or no status code.
QByteArray ParseReasonPhrase(QByteArrayView line);

// One line of an answer's header as every line is read, whatever its name: the name up to the
// colon, then the value without the blanks (spaces, tabs) around it. Nothing for a line without a
// colon.
struct THeaderLine {
    QByteArrayView Name;
    QByteArrayView Value;
};
std::optional<THeaderLine> SplitHeaderLine(QByteArrayView line);

// What the client reads from a header. Of a name given twice, the last line holds.
struct TAnswerHeader {
    std::optional<int> Status;            // nothing when the first line holds no status code
    QByteArray StatusLine;                // the first line, without its line end
    std::optional<QByteArray> Location;   // the value of the Location line, empty or not
    qint64 ContentLength = 0;             // 0 when absent or no number
    std::optional<QByteArray> RetryAfter; // the value of the Retry-After line
};

// Reads a complete header (as delimited by FindHeaderEnd).
TAnswerHeader ParseAnswerHeader(const QByteArray& header);

// The pause a Retry-After value asks for, in milliseconds: a number of seconds, or an HTTP date
// taken against now (a date past gives 0). Nothing when it reads as neither.
std::optional<qint64> RetryAfterMs(QByteArrayView value, const QDateTime& now);

// The same for a whole header; nothing when it has no Retry-After line.
std::optional<qint64> ParseRetryAfterMs(const QByteArray& header, const QDateTime& now);

// Where a redirection leads.
struct TRedirect {
    QByteArray Url;
    bool OtherScheme = false; // a scheme other than http and https, which the client does not speak
};

// The URL that a Location value leads to from the target that carried it, resolved against the
// request's URL as RFC 3986 (section 5) resolves a reference, as browsers and curl do: "/x" on the
// same host and port, "x" and "../x" beside the request's path, "?q" on the same path, "//host/x"
// with the same scheme, a URL with a scheme as it stands. A fragment is never sent. A scheme other
// than http and https is marked. An empty value is the host's root at the scheme's default port.
TRedirect ResolveRedirect(const THttpTarget& from, const QByteArray& location);
