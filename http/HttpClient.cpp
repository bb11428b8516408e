#include "HttpClient.h"

#include "AnswerReading.h"
#include "ClientSocket.h"
#include "ControlFile.h"
#include "TlsTrust.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>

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

} // namespace

THttpClient::THttpClient(QObject* parent)
    : QObject(parent)
    , m_lookup(SystemNameLookup)
{
    m_waitBound.setSingleShot(true);
    m_waitBound.setTimerType(Qt::PreciseTimer);
    connect(&m_waitBound, &QTimer::timeout, this, [this] {
        if (m_waiter)
            m_waiter->exit(TimedOut);
    });
}

THttpClient::~THttpClient()
{
    if (m_waiter)
        m_waiter->exit(0);
    delete m_socket;
}

void THttpClient::Abort()
{
    if (!m_running)
        return;
    m_aborted = true;
    WakeWaiter();
}

void THttpClient::SetExchangeBound(int milliseconds)
{
    m_exchangeBoundMs = milliseconds;
}

void THttpClient::SetNameLookup(TNameLookup lookup)
{
    m_lookup = lookup ? std::move(lookup) : TNameLookup(SystemNameLookup);
}

void THttpClient::Get(const QByteArray& url)
{
    // The waits below run the message loop, so a handler may call Get again; that call must not
    // touch the socket and buffers of the one in progress.
    if (m_running)
        throw Exception(ReasonText(TExchangeEnd::ProgramError, -1, {},
            QStringLiteral("Get während einer Anfrage"), TLanguage::German));
    m_running = true;
    m_aborted = false;
    m_handlerError = nullptr;
    const auto done = qScopeGuard([this] {
        m_running = false;
        m_handlerError = nullptr;
    });

    m_outcome = {};
    m_clock.start();
    m_exchangeDeadline = QDeadlineTimer(m_exchangeBoundMs, Qt::PreciseTimer);
    QByteArray next = url;
    try {
        for (int redirections = 0;; ++redirections) {
            m_outcome.LastUrl = KeptUrl(next);
            const std::optional<QByteArray> location = Request(next);
            if (!location)
                return;
            if (redirections == HttpBounds::MaxRedirections)
                throw Failed<Exception>(TExchangeEnd::TooManyRedirections);
            next = *location;
        }
    } catch (const Exception& e) {
        // The client's own failures are settled where they arise; what is left is a handler's.
        Settle(TExchangeEnd::ProgramError, e.Message());
        throw;
    } catch (const std::exception& e) {
        Settle(TExchangeEnd::ProgramError, QString::fromLocal8Bit(e.what()));
        throw;
    } catch (...) {
        Settle(TExchangeEnd::ProgramError);
        throw;
    }
}

// One request and its answer. Returns the URL to follow for a redirection.
std::optional<QByteArray> THttpClient::Request(const QByteArray& url)
{
    // Split the URL and build the request; a URL that cannot be split raises before any event.
    if (Port < 0 || Port > 65535) {
        throw Failed<Exception>(
            TExchangeEnd::BadUrl, QStringLiteral("Ungültiger Port: %1").arg(Port));
    }
    const TUrlSplit split = SplitUrl(url, static_cast<quint16>(Port));
    if (!split.Target)
        throw Failed<Exception>(TExchangeEnd::BadUrl, split.Error);
    const THttpTarget& target = *split.Target;
    const QByteArray request = split.Unreachable.isEmpty() ? BuildGetRequest(target) : QByteArray();

    Raise(OnAboutToSend);
    RethrowHandlerError();

    // A host that no lookup can find, or a port that no connection can use, fails where the
    // lookup and the connection would: after the announcement, without OnConnectionFailed.
    if (!split.Unreachable.isEmpty())
        throw Failed<ESockError>(TExchangeEnd::BadUrl, split.Unreachable);

    // Open the connection. Its failures raise here, without the closing step.
    Connect(target, Resolve(target.Host));

    std::exception_ptr failure;
    std::optional<QByteArray> redirect;
    try {
        Send(request);
        QByteArray firstPiece;
        Header = ReadHeader(firstPiece);
        const TAnswerHeader answer = ParseAnswerHeader(Header);
        ExpectedBytes = answer.ContentLength;
        m_outcome.Status = answer.Status.value_or(-1);
        m_outcome.StatusText = ParseReasonPhrase(Header.left(Header.indexOf('\n') + 1))
                                   .left(HttpBounds::MaxStatusTextBytes);
        ReadBody(firstPiece);

        // The last wait of this answer is over, so nothing can cut the exchange short any more: the
        // outcome's handlers may play a sound or open a box for as long as they like, and the
        // submission is still counted once.
        if (!answer.Status) {
            // Nothing in an answer without a status code says that it succeeded.
            Settle(TExchangeEnd::NoStatusLine,
                QString::fromLatin1(answer.StatusLine.left(HttpBounds::MaxStatusTextBytes)));
            Raise(OnFailure);
        } else if (*answer.Status < 300) {
            Settle(TExchangeEnd::Success);
            Raise(OnSuccess);
        } else if (*answer.Status >= 400) {
            Settle(TExchangeEnd::HttpFailure);
            Raise(OnFailure);
        } else if (!answer.Location) {
            // A redirection that names no new place is a failed answer, not a lost one.
            Settle(TExchangeEnd::RedirectWithoutTarget);
            Raise(OnFailure);
        } else if (const TRedirect next = ResolveRedirect(target, *answer.Location);
                   next.OtherScheme) {
            // Only HTTP is spoken here: fetching an ftp: or mailto: place over HTTP would count
            // whatever answered there as the engine's.
            Settle(TExchangeEnd::RedirectToOtherScheme, QString::fromUtf8(next.Url));
            Raise(OnFailure);
        } else {
            redirect = next.Url;
        }
        RethrowHandlerError();
    } catch (...) {
        failure = std::current_exception();
    }

    // The closing step runs whatever happened since the connection opened.
    CloseConnection();
    if (failure)
        std::rethrow_exception(failure);
    RethrowHandlerError();
    return redirect;
}

QList<QHostAddress> THttpClient::Resolve(const QByteArray& host)
{
    if (const std::optional<QHostAddress> literal = DottedQuad(host))
        return { *literal };
    // So is an IPv6 address: the system's lookup would ask the resolver for its name.
    if (const std::optional<QHostAddress> literal = Ipv6Literal(host))
        return { *literal };

    struct TLookupState {
        bool Answered = false;
        QList<QHostAddress> Addresses;
    };
    const auto state = std::make_shared<TLookupState>();
    // Destroying the context when the wait ends drops an answer that comes too late.
    QObject context;
    const QPointer<THttpClient> self(this);
    m_lookup(QString::fromLatin1(host), &context, [state, self](const QList<QHostAddress>& found) {
        state->Answered = true;
        state->Addresses = found;
        if (self)
            self->WakeWaiter();
    });
    const int boundMs = BoundMs(TimeOut);
    if (!WaitUntil([&] { return state->Answered; }, BoundedBy(TimeOut)))
        throw Failed<EAbortError>(TExchangeEnd::LookupTimedOut, BoundText(boundMs));
    if (state->Addresses.isEmpty())
        throw Failed<ESockError>(TExchangeEnd::HostNotFound);
    return state->Addresses;
}

void THttpClient::Connect(const THttpTarget& target, const QList<QHostAddress>& addresses)
{
    // A name may stand for addresses that cannot all be reached (an IPv6 address on a machine
    // without an IPv6 route, a server that is down): each is tried in the order the lookup gave
    // them, each with the whole TimeOut, and the first that opens serves the request.
    TAttempt last;
    bool anyBegan = false;
    for (const QHostAddress& address : addresses) {
        last = TryConnect(target, address);
        if (last.Result == TAttempt::Open)
            break;
        anyBegan = anyBegan || last.Result != TAttempt::FailedAtStart;
        if (m_exchangeDeadline.hasExpired())
            break;
    }
    if (last.Result != TAttempt::Open) {
        // The last attempt's end is the outcome's: the one the user would try again.
        Settle(last.End, last.Detail);
        // An error that the system reported at the very start of every attempt raises without
        // the event.
        if (anyBegan) {
            Raise(OnConnectionFailed);
            RethrowHandlerError();
        }
        if (last.Result == TAttempt::TimedOut)
            throw Failed<EAbortError>(last.End, last.Detail);
        throw Failed<ESockError>(last.End, last.Detail);
    }

    Raise(OnConnect);
    if (HandlerFailed()) {
        // The request has not begun, so the connection is dropped without the closing step.
        DropSocket(m_socket);
        RethrowHandlerError();
    }
}

THttpClient::TAttempt THttpClient::TryConnect(
    const THttpTarget& target, const QHostAddress& address)
{
    // TimeOut counts afresh from here and covers the TLS handshake as well.
    const QDeadlineTimer deadline = BoundedBy(TimeOut);
    const int boundMs = BoundMs(TimeOut);
    m_tlsErrors.clear();

    // Plain HTTP on the system's socket directly, one socket object for every connection; TLS
    // through Qt, a new socket each time.
    TTlsSocket* tls = target.Tls ? new TTlsSocket(this) : nullptr;
    if (tls) {
        m_tlsHost = QString::fromLatin1(target.Host);
        m_tlsPort = target.Port;
    }
    TClientSocket* socket = tls ? static_cast<TClientSocket*>(tls) : PlainSocket();
    if (tls)
        Follow(tls);
    m_socket = socket;
    m_leftOver.clear();
    m_inHandAfterBound.reset();
    m_peerClosed = false;
    m_socketFailed = false;
    m_tcpOpen = false;
    m_tlsOpen = false;

    if (tls) {
        connect(&tls->Ssl(), &QSslSocket::encrypted, this, [this] {
            m_tlsOpen = true;
            WakeWaiter();
        });
        connect(&tls->Ssl(), &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            for (const QSslError& error : errors)
                m_tlsErrors << error.errorString();
        });
        // The socket's own configuration, so that Qt's lookup of the system's authorities stays
        // on: the authorities are touched only when the user names others, since any list given
        // to the configuration ends that lookup (see TlsTrust.h).
        QSslConfiguration configuration = tls->Ssl().sslConfiguration();
        if (const std::optional<QList<QSslCertificate>> authorities = AuthoritiesFromEnvironment())
            configuration.setCaCertificates(*authorities);
        // A session the engine gave us before is offered again (see TlsSessions.h).
        configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        configuration.setSessionTicket(m_tlsSessions.For(m_tlsHost, m_tlsPort));
        tls->Ssl().setSslConfiguration(configuration);
        // The address was looked up here, so tell the socket which name the certificate must bear.
        tls->Ssl().setPeerVerifyName(QString::fromLatin1(target.Host));
    }

    socket->SetReadBufferSize(HttpBounds::SocketBufferBytes);
    socket->ConnectToHost(address, target.Port);
    if (socket->IsUnconnected()) {
        // Refused by the system before the attempt began.
        const QString reason = socket->ErrorString();
        DropSocket(socket);
        return { TAttempt::FailedAtStart, TExchangeEnd::ConnectFailed, reason };
    }

    // A peer that accepts and closes at once did open the connection; its close shows later.
    const auto closed = [this] { return m_socketFailed || m_peerClosed; };
    bool waited = false;
    bool opened = false;
    try {
        waited = WaitUntil([&] { return m_tcpOpen || closed(); }, deadline);
        opened = m_tcpOpen;
        if (waited && opened && tls) {
            tls->Ssl().startClientEncryption();
            waited = WaitUntil([&] { return m_tlsOpen || closed(); }, deadline);
            opened = m_tlsOpen;
        }
    } catch (...) {
        // The wait was given up before the connection was the exchange's: none is left behind.
        DropSocket(socket);
        throw;
    }
    if (waited && opened)
        return { TAttempt::Open, TExchangeEnd::Pending, {} };

    const bool timedOut = !waited;
    TAttempt failed { timedOut ? TAttempt::TimedOut : TAttempt::Failed, TExchangeEnd::ConnectFailed,
        socket->ErrorString() };
    if (timedOut) {
        failed.End = TExchangeEnd::ConnectTimedOut;
        failed.Detail = BoundText(boundMs);
    } else if (tls && m_tcpOpen && !m_tlsErrors.isEmpty()) {
        failed.End = TExchangeEnd::TlsUntrusted;
        failed.Detail = m_tlsErrors.join(QStringLiteral("; "));
    } else if (tls && m_tcpOpen) {
        failed.End = TExchangeEnd::TlsFailed;
    } else if (socket->Refused()) {
        failed.End = TExchangeEnd::Refused;
        failed.Detail.clear();
    }
    // A session that led to a failed handshake is not offered again.
    if (tls)
        m_tlsSessions.Forget(m_tlsHost, m_tlsPort);
    DropSocket(socket);
    return failed;
}

TPlainSocket* THttpClient::PlainSocket()
{
    if (!m_plainSocket) {
        m_plainSocket = new TPlainSocket(this);
        Follow(m_plainSocket);
    }
    return m_plainSocket;
}

void THttpClient::Follow(TClientSocket* socket)
{
    // The exchange reads the socket itself, one piece whenever it is ready for the next: what it
    // has not taken stays in the socket's bounded buffer, and the peer is held back behind it
    // however long a box or a slow disk keeps the exchange from taking more.
    connect(socket, &TClientSocket::readyRead, this, [this] { WakeWaiter(); });
    connect(socket, &TClientSocket::bytesWritten, this, [this](qint64 bytes) {
        SentBytes += bytes;
        WakeWaiter();
    });
    connect(socket, &TClientSocket::connected, this, [this] {
        m_tcpOpen = true;
        WakeWaiter();
    });
    // What the socket still holds when the connection ends is kept for the exchange: no more than
    // the socket's buffer, which was not full, or the end would not have been seen.
    connect(socket, &TClientSocket::disconnected, this, [this, socket] {
        TakeReceived(socket->ReadAll());
        m_peerClosed = true;
        WakeWaiter();
    });
    connect(socket, &TClientSocket::errorOccurred, this, [this, socket] {
        TakeReceived(socket->ReadAll());
        m_socketFailed = true;
        WakeWaiter();
    });
}

void THttpClient::DropSocket(TClientSocket* socket)
{
    // A plain socket says nothing once aborted and serves the next connection; a TLS socket may
    // still speak while it closes, so it is not heard any more, and goes.
    if (socket == m_plainSocket) {
        socket->Abort();
    } else {
        // The session the engine may have sealed in a ticket, for the next connection to it.
        if (auto* tls = qobject_cast<TTlsSocket*>(socket); tls && tls->Ssl().isEncrypted())
            m_tlsSessions.Keep(m_tlsHost, m_tlsPort, tls->Ssl().sslConfiguration().sessionTicket());
        socket->disconnect(this);
        socket->Abort();
        delete socket;
    }
    if (m_socket == socket)
        m_socket = nullptr;
}

void THttpClient::Send(const QByteArray& request)
{
    SentBytes = 0;
    m_socket->Write(request);
    const QPointer<TClientSocket> socket = m_socket;
    const bool sent = WaitUntil(
        [&] { return !socket || m_socketFailed || m_peerClosed || socket->BytesToWrite() == 0; },
        m_exchangeDeadline);
    if (!sent)
        throw Failed<EAbortError>(TExchangeEnd::SendTimedOut, BoundText(m_exchangeBoundMs));
    if (!socket)
        throw Failed<ESockError>(TExchangeEnd::ConnectionLost);
    // A peer may answer and close as soon as it has read the request, so its close is no failure
    // here; only bytes that never left are.
    if (socket->BytesToWrite() > 0)
        throw Failed<ESockError>(TExchangeEnd::ConnectionLost, socket->ErrorString());
}

QByteArray THttpClient::ReadHeader(QByteArray& firstPiece)
{
    ExpectedBytes = 0;
    ReceivedBytes = 0;
    THeaderReader reader(HttpBounds::MaxHeaderBytes);
    for (;;) {
        if (!AwaitPiece())
            throw Failed<EAbortError>(TExchangeEnd::AnswerTimedOut, BoundText(m_exchangeBoundMs));
        const QByteArray piece = TakePiece();
        if (piece.isEmpty()) {
            // Without the empty line there is no answer to count, only a broken exchange.
            const QString detail = m_socket ? m_socket->ErrorString() : QString();
            Settle(TExchangeEnd::ConnectionLost, detail);
            Raise(OnDisconnect);
            RethrowHandlerError();
            throw Failed<ESockError>(TExchangeEnd::ConnectionLost, detail);
        }
        const THeaderReader::TState state = reader.Feed(piece);
        if (state == THeaderReader::Complete) {
            firstPiece = reader.FirstBodyPiece();
            return reader.Header();
        }
        if (state == THeaderReader::TooLong)
            throw Failed<ESockError>(TExchangeEnd::HeaderTooLong);
    }
}

void THttpClient::ReadBody(const QByteArray& firstPiece)
{
    // The control file is made when the body begins and stands under its name only once the body
    // is complete; until then the temporary is removed whatever ends the exchange.
    std::optional<TControlFile> file;
    if (InputFileMode) {
        if (!IsPlainFileName(Body))
            throw Failed<Exception>(TExchangeEnd::ControlFileNameRefused, QString::fromUtf8(Body));
        WithControlFile([&] { file.emplace(Body); });
    } else {
        Body.clear();
    }
    TControlFile* const sink = file ? &*file : nullptr;

    // Body bytes that came with the header are the first piece.
    if (!firstPiece.isEmpty()) {
        TakeBodyPiece(firstPiece, sink);
        RethrowHandlerError();
    }
    // The body ends when the server closes, whatever Content-Length said; a reset ends it too.
    for (;;) {
        if (!AwaitPiece())
            throw Failed<EAbortError>(TExchangeEnd::BodyTimedOut, BoundText(m_exchangeBoundMs));
        const QByteArray piece = TakePiece();
        if (piece.isEmpty())
            break;
        TakeBodyPiece(piece, sink);
        RethrowHandlerError();
    }
    Raise(OnDisconnect);
    RethrowHandlerError();
    if (file)
        WithControlFile([&] { file->Commit(); });
}

bool THttpClient::AwaitPiece()
{
    const auto ready = [this] { return PieceWaiting() || m_peerClosed || m_socketFailed; };
    if (!m_exchangeDeadline.hasExpired()) {
        if (!ready() && !m_aborted && m_socket)
            m_socket->AwaitReadable(HttpBounds::QuickAnswerMs);
        return WaitUntil(ready, m_exchangeDeadline);
    }

    // The bound has passed. It is there for answers that do not end, endless or dripping; an
    // answer that came whole while the exchange was held (a box or a dialog open in one of its
    // waits) has ended all the same. So what had come when the bound was found passed is still
    // taken, without waiting for more: with the server's close among it, the answer is complete.
    // A peer that always has the next piece ready gets no further than that.
    if (m_aborted)
        throw Failed<EAbortError>(TExchangeEnd::Quit);
    if (!m_inHandAfterBound)
        m_inHandAfterBound = m_leftOver.size() + (m_socket ? m_socket->BytesInHand() : 0);
    if (!ready() && m_socket) {
        // What the system holds goes into the socket: the plain socket reads it itself, the TLS
        // socket decrypts it when the message loop hands it over.
        m_socket->AwaitReadable(0);
        if (!ready())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return ready() && (*m_inHandAfterBound > 0 || !PieceWaiting());
}

bool THttpClient::PieceWaiting() const
{
    return !m_leftOver.isEmpty() || (m_socket && m_socket->BytesAvailable() > 0);
}

QByteArray THttpClient::TakePiece()
{
    QByteArray piece;
    if (!m_leftOver.isEmpty()) {
        piece = std::exchange(m_leftOver, {});
    } else if (m_socket) {
        piece = m_socket->Read(HttpBounds::SocketBufferBytes);
        m_outcome.BytesReceived += piece.size();
    }
    if (m_inHandAfterBound)
        *m_inHandAfterBound -= piece.size();
    return piece;
}

void THttpClient::TakeBodyPiece(const QByteArray& piece, TControlFile* file)
{
    if (file)
        WithControlFile([&] { file->Write(piece); });
    else
        KeepBodyPiece(Body, piece, HttpBounds::MaxBodyInMemory);
    ReceivedBytes += piece.size();
    Raise(OnPacketRecvd);
}

template <typename Step> void THttpClient::WithControlFile(Step&& step)
{
    try {
        step();
    } catch (const EControlFile& e) {
        throw Failed<Exception>(TExchangeEnd::ControlFileRefused, e.Detail());
    }
}

void THttpClient::CloseConnection()
{
    if (m_socket) {
        // Received all the same, though the exchange ended before it took them.
        m_outcome.BytesReceived += m_socket->BytesAvailable();
        DropSocket(m_socket);
    }
    m_leftOver.clear();
    // Raised also when the server has closed already: this is the client's own end.
    Raise(OnDisconnect);
}

bool THttpClient::WaitUntil(const std::function<bool()>& done, QDeadlineTimer deadline)
{
    // Before the condition: an exchange whose next piece is always there may never have to wait.
    if (m_aborted)
        throw Failed<EAbortError>(TExchangeEnd::Quit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        ArmWaitBound(deadline);
        QEventLoop loop;
        m_waiter = &loop;
        const int code = loop.exec();
        m_waiter = nullptr;
        // 0 or -1: the application is quitting, and no further wait would ever end.
        if (code != Woken && code != TimedOut)
            throw Failed<EAbortError>(TExchangeEnd::Quit);
        if (m_aborted)
            throw Failed<EAbortError>(TExchangeEnd::Quit);
    }
    return true;
}

void THttpClient::ArmWaitBound(QDeadlineTimer deadline)
{
    // One timer serves every wait, and it is only ever moved to an earlier time. A timer due
    // before the wait's bound wakes the wait, which finds its bound not passed yet and sets the
    // timer again. So the waits of a run, nearly all bounded by exchanges that began a moment
    // apart, do not each set a timer of their own.
    if (m_waitBound.isActive() && m_waitBoundDue <= deadline)
        return;
    m_waitBoundDue = deadline;
    m_waitBound.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

void THttpClient::WakeWaiter()
{
    if (m_waiter)
        m_waiter->exit(Woken);
}

void THttpClient::Raise(const std::function<void()>& event)
{
    if (!event)
        return;
    try {
        event();
    } catch (...) {
        // Exceptions cannot cross the event loop that may sit between here and the caller of Get,
        // so the first one is kept and rethrown from Get at the point its step allows.
        if (!m_handlerError)
            m_handlerError = std::current_exception();
    }
}

void THttpClient::RethrowHandlerError()
{
    if (m_handlerError)
        std::rethrow_exception(std::exchange(m_handlerError, nullptr));
}

QDeadlineTimer THttpClient::BoundedBy(int milliseconds) const
{
    const QDeadlineTimer own(std::max(0, milliseconds), Qt::PreciseTimer);
    return own < m_exchangeDeadline ? own : m_exchangeDeadline;
}

int THttpClient::BoundMs(int milliseconds) const
{
    const QDeadlineTimer own(std::max(0, milliseconds), Qt::PreciseTimer);
    return own < m_exchangeDeadline ? std::max(0, milliseconds) : m_exchangeBoundMs;
}

void THttpClient::Settle(TExchangeEnd end, const QString& detail)
{
    const TExchangeEnd previous = m_outcome.End;
    if (previous != TExchangeEnd::Pending && previous != TExchangeEnd::Success)
        return;
    if (previous == TExchangeEnd::Pending)
        m_outcome.Milliseconds = m_clock.elapsed();
    m_outcome.End = end;
    m_outcome.Detail = KeptWords(detail);
}

template <typename E> E THttpClient::Failed(TExchangeEnd end, const QString& detail)
{
    Settle(end, detail);
    return E(ReasonText(end, -1, {}, detail, TLanguage::German));
}

void THttpClient::TakeReceived(const QByteArray& bytes)
{
    m_outcome.BytesReceived += bytes.size();
    m_leftOver += bytes;
}
