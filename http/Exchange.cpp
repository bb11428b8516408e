#include "Exchange.h"

#include "ClientSocket.h"
#include "ControlFile.h"
#include "TlsSocket.h"
#include "TlsTrust.h"

#include <QDateTime>
#include <QHostInfo>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

void SystemNameLookup(const QString& host, QObject* context, const TLookupDone& done)
{
    QHostInfo::lookupHost(host, context, [done](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

// A host written as four decimal numbers separated by dots is used as it stands, without a lookup.
std::optional<QHostAddress> DottedQuad(const QByteArray& host)
{
    quint32 address = 0;
    qsizetype begin = 0;
    for (int part = 0; part < 4; ++part) {
        // The last number runs to the end: a further dot there is no digit.
        const qsizetype end = part < 3 ? host.indexOf('.', begin) : host.size();
        if (end - begin < 1 || end - begin > 3)
            return std::nullopt;
        uint value = 0;
        for (qsizetype k = begin; k < end; ++k) {
            if (host[k] < '0' || host[k] > '9')
                return std::nullopt;
            value = value * 10 + uint(host[k] - '0');
        }
        if (value > 255)
            return std::nullopt;
        address = address << 8 | value;
        begin = end + 1;
    }
    return QHostAddress(address);
}

bool IsHttps(const QByteArray& url)
{
    return url.size() >= 8 && qstrnicmp(url.constData(), 8, "https://", 8) == 0;
}

// The control file goes into the current directory and nowhere else: a name with a directory
// separator or a NUL byte is refused like any name the file system cannot take.
bool IsPlainFileName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0');
}

// A URL as the outcome keeps it: at most MaxLastUrlBytes, and "..." where it was cut, never inside
// a character of a UTF-8 address.
QByteArray KeptUrl(const QByteArray& url)
{
    if (url.size() <= HttpBounds::MaxLastUrlBytes)
        return url;
    qsizetype end = HttpBounds::MaxLastUrlBytes - 3;
    for (int back = 0; back < 3 && (static_cast<uchar>(url[end]) & 0xC0) == 0x80; ++back)
        --end;
    return url.left(end) + "...";
}

// The words of a failure as the outcome keeps them, cut as a URL is: they may quote one.
QString KeptWords(const QString& words)
{
    if (words.size() <= HttpBounds::MaxLastUrlBytes)
        return words;
    qsizetype end = HttpBounds::MaxLastUrlBytes - 3;
    if (words[end - 1].isHighSurrogate())
        --end;
    return words.left(end) + QStringLiteral("...");
}

TExchangeEnd EndOf(TUrlFault fault)
{
    switch (fault) {
    case TUrlFault::None: // a URL without a fault does not end an exchange
    case TUrlFault::Empty:
        return TExchangeEnd::EmptyUrl;
    case TUrlFault::BadPort:
        return TExchangeEnd::BadPort;
    case TUrlFault::NoHost:
        return TExchangeEnd::UrlWithoutHost;
    case TUrlFault::HostCharacter:
        return TExchangeEnd::BadHostCharacter;
    case TUrlFault::BadIpv6:
        return TExchangeEnd::BadIpv6Address;
    }
    return TExchangeEnd::EmptyUrl;
}

} // namespace

TExchange::TExchange(TExchangeEvents& events, QObject* parent)
    : QObject(parent)
    , m_events(events)
    , m_lookup(SystemNameLookup)
{
    m_bound.setSingleShot(true);
    m_bound.setTimerType(Qt::PreciseTimer);
    connect(&m_bound, &QTimer::timeout, this, &TExchange::Drive);
}

TExchange::~TExchange() = default;

void TExchange::SetNameLookup(TNameLookup lookup)
{
    m_lookup = lookup ? std::move(lookup) : TNameLookup(SystemNameLookup);
}

bool TExchange::Running() const
{
    return m_state != TState::Idle && m_state != TState::Ended;
}

void TExchange::Start(const QByteArray& url, std::optional<QByteArray> controlFile)
{
    if (Running() || m_driving)
        return;
    m_post.reset();
    Begin(url, std::move(controlFile));
}

void TExchange::StartPost(const QByteArray& url, const QByteArray& contentType,
    const QByteArray& body, std::optional<QByteArray> controlFile)
{
    if (Running() || m_driving)
        return;
    m_post = TPost { contentType, body };
    Begin(url, std::move(controlFile));
}

void TExchange::Begin(const QByteArray& url, std::optional<QByteArray> controlFile)
{
    // The TLS sockets of earlier exchanges are gone for good now: none of them can be on the
    // stack any more.
    for (const QPointer<TTlsSocket>& socket : std::exchange(m_retiredTls, {}))
        delete socket.data();
    // An https URL's trust is ready before the exchange's time begins: loading a file of
    // authorities is no wait for the engine.
    if (IsHttps(url))
        CurrentTlsTrust();

    m_timeOutMs = TimeOut;
    m_port = Port;
    m_boundMs = ExchangeBoundMs;
    m_quickMs = QuickAnswerMs;
    m_keepBody = KeepBody;
    m_keepBodyBytes = KeepBodyBytes;
    m_headerLines.clear();
    for (const QByteArray& line : RequestHeaderLines)
        if (!line.contains('\r') && !line.contains('\n') && !line.contains('\0'))
            m_headerLines.append(line);
    m_bodySink = BodySink;
    m_controlFileName = std::move(controlFile);
    m_outcome = {};
    m_aborted = false;
    m_cancelled = false;
    m_cancelDetail.clear();
    m_announced = false;
    m_requestBegun = false;
    m_closeDue = false;
    m_endTold = false;
    m_redirections = 0;
    m_header.clear();
    m_body.clear();
    m_sent = 0;
    m_received = 0;
    m_expected = 0;
    m_nextUrl = url;
    m_clock.start();
    m_exchangeDeadline = QDeadlineTimer(m_boundMs, Qt::PreciseTimer);
    m_state = TState::Hop;
    Drive();
}

void TExchange::Abort()
{
    if (!Running())
        return;
    m_aborted = true;
    Drive();
}

void TExchange::Cancel(const QString& why)
{
    if (!Running())
        return;
    if (!m_cancelled)
        m_cancelDetail = why;
    m_cancelled = true;
    Drive();
}

void TExchange::Drive()
{
    // A handler that the exchange tells may turn the message loop, and the notifications it
    // handles come back here: the exchange is in the middle of a step, so they are only noted,
    // and the step in hand looks again when it is done.
    if (m_driving) {
        m_again = true;
        return;
    }
    if (!Running())
        return;
    m_driving = true;
    do {
        m_again = false;
        Advance();
    } while (m_again && Running());
    m_driving = false;
    if (m_state == TState::Ended) {
        if (!std::exchange(m_endTold, true))
            m_events.Ended();
        return;
    }
    // The exchange waits in the message loop from here on: the loop watches its socket now.
    if (m_socket)
        m_socket->Arm();
    ArmBound();
}

void TExchange::Advance()
{
    for (;;) {
        if (!Running())
            return;
        if (m_cancelled || m_aborted) {
            FinishInterrupted();
            return;
        }
        bool moved = false;
        switch (m_state) {
        case TState::Hop:
            moved = BeginHop();
            break;
        case TState::Lookup:
            moved = StepLookup();
            break;
        case TState::Connecting:
            moved = StepConnect();
            break;
        case TState::Handshake:
            moved = StepHandshake();
            break;
        case TState::Sending:
            moved = StepSend();
            break;
        case TState::Header:
            moved = StepHeader();
            break;
        case TState::Body:
            moved = StepBody();
            break;
        case TState::Idle:
        case TState::NextHop:
        case TState::Ended:
            break;
        }
        if (!moved)
            return;
    }
}

// Hop: split the URL and build the request; a URL that cannot be split ends the exchange before
// anything is announced.
bool TExchange::BeginHop()
{
    const QByteArray url = std::exchange(m_nextUrl, {});
    m_outcome.LastUrl = KeptUrl(url);
    m_requestBegun = false;
    if (m_port < 0 || m_port > 65535)
        return Finish(TExchangeEnd::BadPort, QString::number(m_port));
    const TUrlSplit split = SplitUrl(url, static_cast<quint16>(m_port));
    // Of the faults of a URL, only a port and an IPv6 address have words of their own: what the URL
    // writes there.
    const auto detailOf = [&split](TUrlFault fault) {
        return fault == TUrlFault::BadPort || fault == TUrlFault::BadIpv6
            ? QString::fromLatin1(split.Detail)
            : QString();
    };
    if (!split.Target)
        return Finish(EndOf(split.Error), detailOf(split.Error));
    m_target = *split.Target;
    const bool reachable = split.Unreachable == TUrlFault::None;
    if (!reachable)
        m_request.clear();
    else if (m_post)
        m_request = BuildPostRequest(m_target, m_post->ContentType, m_post->Body);
    else
        m_request = BuildGetRequest(m_target, m_headerLines);

    m_announced = true;
    if (!Tell(&TExchangeEvents::AboutToSend))
        return true;
    // A host that no lookup can find, or a port that no connection can use, fails where the
    // lookup and the connection would: after the announcement, without ConnectionFailed.
    if (!reachable)
        return Finish(EndOf(split.Unreachable), detailOf(split.Unreachable));
    if (const std::optional<QHostAddress> literal = DottedQuad(m_target.Host)) {
        m_addresses = { *literal };
        return BeginAttempts();
    }
    // So is an IPv6 address: the system's lookup would ask the resolver for its name.
    if (const std::optional<QHostAddress> literal = Ipv6Literal(m_target.Host)) {
        m_addresses = { *literal };
        return BeginAttempts();
    }
    LookUp();
    return true;
}

// Lookup: bounded by TimeOut from here, and by the exchange.
void TExchange::LookUp()
{
    m_state = TState::Lookup;
    m_lookupAnswered = false;
    m_addresses.clear();
    m_phaseDeadline = BoundedBy(m_timeOutMs);
    m_phaseBoundMs = BoundMs(m_timeOutMs);
    // Destroying the context when the exchange stops waiting drops an answer that comes too late.
    QObject* context = new QObject(this);
    m_lookupContext = context;
    m_lookup(QString::fromLatin1(m_target.Host), context,
        [this, context](const QList<QHostAddress>& found) {
            if (context != m_lookupContext)
                return;
            m_lookupAnswered = true;
            m_addresses = found;
            Drive();
        });
}

bool TExchange::StepLookup()
{
    if (m_lookupAnswered) {
        DropLookup();
        if (m_addresses.isEmpty())
            return Finish(TExchangeEnd::HostNotFound);
        return BeginAttempts();
    }
    if (m_phaseDeadline.hasExpired())
        return Finish(TExchangeEnd::LookupTimedOut, BoundText(m_phaseBoundMs));
    return false;
}

// Connecting: a name may stand for addresses that cannot all be reached (an IPv6 address on a
// machine without an IPv6 route, a server that is down): each is tried in the order the lookup gave
// them, each with the whole TimeOut counted afresh, and the first that opens serves the request.
bool TExchange::BeginAttempts()
{
    m_attempt = -1;
    m_last = {};
    m_anyBegan = false;
    return NextAttempt();
}

bool TExchange::NextAttempt()
{
    while (++m_attempt < m_addresses.size()) {
        if (m_attempt > 0 && m_exchangeDeadline.hasExpired())
            break;
        if (BeginAttempt(m_addresses[m_attempt]))
            return true;
    }
    // The last attempt's end is the outcome's: the one the user would try again. An error that the
    // system reported at the very start of every attempt ends it without the event.
    Settle(m_last.End, m_last.Detail);
    if (m_anyBegan)
        Tell(&TExchangeEvents::ConnectionFailed);
    return Finish(m_last.End, m_last.Detail);
}

bool TExchange::BeginAttempt(const QHostAddress& address)
{
    m_tcpOpen = false;
    m_tlsOpen = false;
    m_peerClosed = false;
    m_socketFailed = false;
    m_quickTried = false;
    m_leftOver.clear();

    // Plain HTTP on the system's socket directly, one socket object for every connection; TLS on
    // a new socket each time, over a plain one of its own.
    TClientSocket* socket = m_target.Tls ? static_cast<TClientSocket*>(NewTlsSocket())
                                         : static_cast<TClientSocket*>(PlainSocket());
    m_socket = socket;
    // TimeOut counts afresh from here and covers the TLS handshake as well.
    m_phaseDeadline = BoundedBy(m_timeOutMs);
    m_phaseBoundMs = BoundMs(m_timeOutMs);
    m_state = TState::Connecting;
    socket->SetReadBufferSize(HttpBounds::SocketBufferBytes);
    // An exchange that waits for its answer on the socket alone first has the loop watch the
    // socket only when it goes back to the loop (Drive): an answer that comes within the quick
    // wait then costs the loop nothing.
    socket->SetDeferredWatching(m_quickMs > 0);
    socket->ConnectToHost(address, m_target.Port);
    if (socket->IsUnconnected()) {
        // Refused by the system before the attempt began.
        m_last = { TExchangeEnd::ConnectFailed, socket->ErrorString() };
        DropSocket();
        return false;
    }
    return true;
}

bool TExchange::StepConnect()
{
    if (m_tcpOpen) {
        if (!m_target.Tls)
            return Opened();
        // A peer that accepts and closes at once did open the connection, but there is nothing
        // left to shake hands with.
        if (Closed() || m_socket->IsUnconnected())
            return AttemptFailed(false);
        m_state = TState::Handshake;
        static_cast<TTlsSocket*>(m_socket)->StartHandshake();
        return true;
    }
    if (Closed())
        return AttemptFailed(false);
    if (m_phaseDeadline.hasExpired())
        return AttemptFailed(true);
    return false;
}

bool TExchange::StepHandshake()
{
    if (m_tlsOpen)
        return Opened();
    if (Closed() || m_socket->IsUnconnected())
        return AttemptFailed(false);
    if (m_phaseDeadline.hasExpired())
        return AttemptFailed(true);
    return false;
}

bool TExchange::AttemptFailed(bool timedOut)
{
    TAttempt failed { TExchangeEnd::ConnectFailed, m_socket->ErrorString() };
    // What the TLS layer found wrong with the certificate, if anything.
    const QStringList tlsErrors
        = m_target.Tls ? static_cast<TTlsSocket*>(m_socket)->CertificateErrors() : QStringList();
    if (timedOut) {
        failed.End = TExchangeEnd::ConnectTimedOut;
        failed.Detail = BoundText(m_phaseBoundMs);
    } else if (m_target.Tls && m_tcpOpen && !tlsErrors.isEmpty()) {
        failed.End = TExchangeEnd::TlsUntrusted;
        failed.Detail = tlsErrors.join(QStringLiteral("; "));
    } else if (m_target.Tls && m_tcpOpen) {
        failed.End = TExchangeEnd::TlsFailed;
    } else if (m_socket->Refused()) {
        failed.End = TExchangeEnd::Refused;
        failed.Detail.clear();
    }
    // A session that led to a failed handshake is not offered again.
    if (m_target.Tls)
        m_tlsSessions.Failed(m_tlsHost, m_tlsPort, *m_tlsTrust);
    m_last = failed;
    m_anyBegan = true;
    DropSocket();
    return NextAttempt();
}

bool TExchange::Opened()
{
    m_state = TState::Sending;
    const bool goOn = Tell(&TExchangeEvents::Connected);
    if (m_cancelled) {
        // The request has not begun, so the connection is dropped without a word of closing.
        DropSocket();
        return Finish(TExchangeEnd::ProgramError, m_cancelDetail);
    }
    m_requestBegun = true;
    if (!goOn)
        return true;
    // Sending: the system usually takes the whole request at once.
    m_sent = 0;
    m_socket->Write(m_request);
    return true;
}

bool TExchange::StepSend()
{
    // A peer may answer and close as soon as it has read the request, so its close is no failure
    // here; only bytes that never left are.
    if (m_socket->BytesToWrite() == 0) {
        m_state = TState::Header;
        m_received = 0;
        m_expected = 0;
        m_headerReader.emplace(HttpBounds::MaxHeaderBytes);
        return true;
    }
    if (Closed())
        return Finish(TExchangeEnd::ConnectionLost, m_socket->ErrorString(), true);
    if (m_exchangeDeadline.hasExpired())
        return Finish(TExchangeEnd::SendTimedOut, BoundText(m_boundMs), true);
    return false;
}

bool TExchange::StepHeader()
{
    for (;;) {
        if (m_exchangeDeadline.hasExpired())
            return Finish(TExchangeEnd::AnswerTimedOut, BoundText(m_boundMs), true);
        const QByteArray piece = TakePiece();
        if (piece.isEmpty()) {
            if (!Closed()) {
                if (QuickWait())
                    continue;
                return false;
            }
            // Without the empty line there is no answer to count, only a broken exchange.
            const QString detail = m_socket ? m_socket->ErrorString() : QString();
            Settle(TExchangeEnd::ConnectionLost, detail);
            Tell(&TExchangeEvents::Disconnected);
            return Finish(TExchangeEnd::ConnectionLost, detail, true);
        }
        switch (m_headerReader->Feed(piece)) {
        case THeaderReader::Incomplete:
            break;
        case THeaderReader::TooLong:
            return Finish(TExchangeEnd::HeaderTooLong, {}, true);
        case THeaderReader::Complete:
            return HeaderComplete();
        }
    }
}

bool TExchange::HeaderComplete()
{
    m_header = m_headerReader->Header();
    const QByteArray firstPiece = m_headerReader->FirstBodyPiece();
    m_headerReader.reset();
    m_answer = ParseAnswerHeader(m_header);
    m_expected = m_answer.ContentLength;
    m_outcome.Status = m_answer.Status.value_or(-1);
    m_outcome.StatusText = ParseReasonPhrase(m_header.left(m_header.indexOf('\n') + 1))
                               .left(HttpBounds::MaxStatusTextBytes);
    m_outcome.RetryAfterMs = m_answer.RetryAfter
        ? RetryAfterMs(*m_answer.RetryAfter, QDateTime::currentDateTimeUtc())
        : std::nullopt;
    return EnterBody(firstPiece);
}

// Body: the control file is made when the body begins, and stands under its name only once the
// body is complete; until then its temporary is removed whatever ends the exchange.
bool TExchange::EnterBody(const QByteArray& firstPiece)
{
    m_state = TState::Body;
    if (m_controlFileName) {
        if (!IsPlainFileName(*m_controlFileName))
            return Finish(
                TExchangeEnd::ControlFileNameRefused, QString::fromUtf8(*m_controlFileName), true);
        try {
            m_file = std::make_unique<TControlFile>(*m_controlFileName);
        } catch (const EControlFile& e) {
            return Finish(TExchangeEnd::ControlFileRefused, e.Detail(), true);
        }
    } else {
        m_body.clear();
    }
    // Body bytes that came with the header are the first piece.
    if (!firstPiece.isEmpty())
        TakeBodyPiece(firstPiece);
    return true;
}

bool TExchange::StepBody()
{
    // The body ends when the server closes, whatever Content-Length said; a reset ends it too.
    for (;;) {
        if (m_exchangeDeadline.hasExpired())
            return Finish(TExchangeEnd::BodyTimedOut, BoundText(m_boundMs), true);
        const QByteArray piece = TakePiece();
        if (piece.isEmpty()) {
            if (Closed())
                return AnswerComplete();
            if (QuickWait())
                continue;
            return false;
        }
        if (!TakeBodyPiece(piece))
            return true;
    }
}

bool TExchange::TakeBodyPiece(const QByteArray& piece)
{
    if (m_file) {
        try {
            m_file->Write(piece);
        } catch (const EControlFile& e) {
            Finish(TExchangeEnd::ControlFileRefused, e.Detail(), true);
            return false;
        }
    } else {
        if (m_keepBody)
            KeepBodyPiece(m_body, piece, m_keepBodyBytes);
        if (m_bodySink)
            m_bodySink(piece);
    }
    m_received += piece.size();
    return Tell(&TExchangeEvents::PacketReceived);
}

bool TExchange::AnswerComplete()
{
    if (!Tell(&TExchangeEvents::Disconnected))
        return true;
    if (m_file) {
        try {
            m_file->Commit();
        } catch (const EControlFile& e) {
            return Finish(TExchangeEnd::ControlFileRefused, e.Detail(), true);
        }
        m_file.reset();
    }

    // Nothing in an answer without a status code says that it succeeded.
    if (!m_answer.Status) {
        return Finish(TExchangeEnd::NoStatusLine,
            QString::fromLatin1(m_answer.StatusLine.left(HttpBounds::MaxStatusTextBytes)), true);
    }
    const int status = *m_answer.Status;
    if (status < 300)
        return Finish(TExchangeEnd::Success, {}, true);
    if (status >= 400)
        return Finish(TExchangeEnd::HttpFailure, {}, true);
    // A POST's redirection is not followed (see StartPost); its words say where it led, so that
    // the address can be corrected.
    if (m_post) {
        const QString target = m_answer.Location
            ? QString::fromUtf8(ResolveRedirect(m_target, *m_answer.Location).Url)
            : QString();
        return Finish(TExchangeEnd::PostRedirected, target, true);
    }
    // A redirection that names no new place is a failed answer, not a lost one.
    if (!m_answer.Location)
        return Finish(TExchangeEnd::RedirectWithoutTarget, {}, true);
    // Only HTTP is spoken here: fetching an ftp: or mailto: place over HTTP would count whatever
    // answered there as the engine's.
    const TRedirect next = ResolveRedirect(m_target, *m_answer.Location);
    if (next.OtherScheme)
        return Finish(TExchangeEnd::RedirectToOtherScheme, QString::fromUtf8(next.Url), true);

    // The redirection's connection is closed before the next hop begins.
    CloseConnection();
    m_requestBegun = false;
    if (!Tell(&TExchangeEvents::Disconnected))
        return true;
    if (m_redirections == HttpBounds::MaxRedirections)
        return Finish(TExchangeEnd::TooManyRedirections);
    ++m_redirections;
    m_nextUrl = next.Url;
    // From the loop: this may run inside a notification of the socket that the next hop would
    // use again.
    m_state = TState::NextHop;
    ScheduleNextHop();
    return false;
}

bool TExchange::Tell(void (TExchangeEvents::*event)())
{
    (m_events.*event)();
    return !m_cancelled && !m_aborted;
}

bool TExchange::Finish(TExchangeEnd end, const QString& detail, bool closeDue)
{
    Settle(end, detail);
    m_closeDue = closeDue;
    CloseConnection();
    m_file.reset();
    m_headerReader.reset();
    DropLookup();
    m_state = TState::Ended;
    return true;
}

bool TExchange::FinishInterrupted()
{
    if (m_cancelled)
        return Finish(TExchangeEnd::ProgramError, m_cancelDetail, m_requestBegun);
    return Finish(TExchangeEnd::Quit, {}, m_requestBegun);
}

void TExchange::Settle(TExchangeEnd end, const QString& detail)
{
    if (m_outcome.End != TExchangeEnd::Pending)
        return;
    m_outcome.Milliseconds = m_clock.elapsed();
    m_outcome.End = end;
    m_outcome.Detail = KeptWords(detail);
}

TPlainSocket* TExchange::PlainSocket()
{
    if (!m_plainSocket) {
        m_plainSocket = new TPlainSocket(this);
        Follow(m_plainSocket);
    }
    return m_plainSocket;
}

TTlsSocket* TExchange::NewTlsSocket()
{
    // The trust's context, built once for it, and the session the engine gave us before under the
    // same trust (TlsSessions.h). The address was looked up here, so the socket is told which
    // name the certificate must bear.
    m_tlsTrust = CurrentTlsTrust();
    m_tlsHost = QString::fromLatin1(m_target.Host);
    m_tlsPort = m_target.Port;
    auto* tls = new TTlsSocket(
        m_tlsTrust, m_target.Host, m_tlsSessions.For(m_tlsHost, m_tlsPort, *m_tlsTrust), this);
    Follow(tls);
    const TClientSocket* const socket = tls;
    connect(tls, &TTlsSocket::encrypted, this, [this, socket] {
        if (m_socket != socket)
            return;
        m_tlsOpen = true;
        Drive();
    });
    return tls;
}

void TExchange::Follow(TClientSocket* socket)
{
    // The exchange reads the socket itself, one piece whenever it is ready for the next: what it
    // has not taken stays in the socket's bounded buffer, and the peer is held back behind it
    // however long a box or a slow disk keeps the exchange from taking more. A socket that no
    // longer serves the exchange is not heard.
    connect(socket, &TClientSocket::readyRead, this, [this, socket] {
        if (m_socket == socket)
            Drive();
    });
    connect(socket, &TClientSocket::bytesWritten, this, [this, socket](qint64 bytes) {
        if (m_socket != socket)
            return;
        m_sent += bytes;
        Drive();
    });
    connect(socket, &TClientSocket::connected, this, [this, socket] {
        if (m_socket != socket)
            return;
        m_tcpOpen = true;
        Drive();
    });
    // What the socket still holds when the connection ends is kept for the exchange: no more than
    // the socket's buffer, which was not full, or the end would not have been seen.
    connect(socket, &TClientSocket::disconnected, this, [this, socket] {
        if (m_socket != socket)
            return;
        TakeReceived(socket->ReadAll());
        m_peerClosed = true;
        Drive();
    });
    connect(socket, &TClientSocket::errorOccurred, this, [this, socket] {
        if (m_socket != socket)
            return;
        TakeReceived(socket->ReadAll());
        m_socketFailed = true;
        Drive();
    });
}

void TExchange::CloseConnection()
{
    if (m_socket) {
        // Received all the same, though the exchange ended before it took them.
        m_outcome.BytesReceived += m_socket->BytesAvailable();
        DropSocket();
    }
    m_leftOver.clear();
}

void TExchange::DropSocket()
{
    TClientSocket* const socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // A plain socket says nothing once aborted and serves the next connection.
    if (socket == m_plainSocket) {
        socket->Abort();
        return;
    }
    // A TLS socket may still speak while it closes, and this may run inside one of its own
    // notifications: it is not heard any more, and goes when the loop comes back (or at the next
    // start, whichever is first).
    auto* tls = static_cast<TTlsSocket*>(socket);
    // The session the engine may have sealed in a ticket, for the next connection to it.
    if (m_tlsOpen)
        m_tlsSessions.Opened(m_tlsHost, m_tlsPort, *m_tlsTrust, tls->Session());
    tls->disconnect(this);
    tls->Abort();
    tls->deleteLater();
    m_retiredTls.emplace_back(tls);
}

void TExchange::DropLookup()
{
    if (m_lookupContext)
        std::exchange(m_lookupContext, nullptr)->deleteLater();
}

bool TExchange::PieceWaiting() const
{
    return !m_leftOver.isEmpty() || (m_socket && m_socket->BytesAvailable() > 0);
}

QByteArray TExchange::TakePiece()
{
    QByteArray piece;
    if (!m_leftOver.isEmpty()) {
        piece = std::exchange(m_leftOver, {});
    } else if (m_socket) {
        piece = m_socket->Read(HttpBounds::SocketBufferBytes);
        m_outcome.BytesReceived += piece.size();
    }
    if (!piece.isEmpty())
        m_quickTried = false;
    return piece;
}

void TExchange::TakeReceived(const QByteArray& bytes)
{
    m_outcome.BytesReceived += bytes.size();
    m_leftOver += bytes;
}

bool TExchange::QuickWait()
{
    if (m_quickMs <= 0 || m_quickTried || !m_socket)
        return false;
    m_quickTried = true;
    m_socket->AwaitReadable(m_quickMs);
    return PieceWaiting() || Closed();
}

QDeadlineTimer TExchange::BoundedBy(int milliseconds) const
{
    const QDeadlineTimer own(std::max(0, milliseconds), Qt::PreciseTimer);
    return own < m_exchangeDeadline ? own : m_exchangeDeadline;
}

int TExchange::BoundMs(int milliseconds) const
{
    const QDeadlineTimer own(std::max(0, milliseconds), Qt::PreciseTimer);
    return own < m_exchangeDeadline ? std::max(0, milliseconds) : m_boundMs;
}

void TExchange::ArmBound()
{
    QDeadlineTimer due;
    switch (m_state) {
    case TState::Lookup:
    case TState::Connecting:
    case TState::Handshake:
        due = m_phaseDeadline;
        break;
    case TState::Sending:
    case TState::Header:
    case TState::Body:
        due = m_exchangeDeadline;
        break;
    case TState::Idle:
    case TState::Hop:
    case TState::NextHop:
    case TState::Ended:
        return;
    }
    // The exchanges of a run, each bounded a minute ahead, mostly end long before: the timer is
    // set only when an earlier bound than the one it waits for comes, and a timer due too early
    // finds the bound not passed and is set again.
    if (m_bound.isActive() && m_boundDue <= due)
        return;
    m_boundDue = due;
    const qint64 nanoseconds = std::max<qint64>(0, due.remainingTimeNSecs());
    m_bound.start(std::chrono::milliseconds((nanoseconds + 999'999) / 1'000'000));
}

void TExchange::ScheduleNextHop()
{
    if (!m_nextHop) {
        m_nextHop = std::make_unique<QTimer>();
        m_nextHop->setSingleShot(true);
        connect(m_nextHop.get(), &QTimer::timeout, this, [this] {
            if (m_state != TState::NextHop)
                return;
            m_state = TState::Hop;
            Drive();
        });
    }
    m_nextHop->start(0);
}
