#include "HttpClient.h"

#include <QEventLoop>
#include <QScopeGuard>

#include <utility>

namespace {

// What the local loop returns when the exchange has ended; anything else means the application
// is quitting, and no further wait would ever end.
constexpr int Woken = 1;

// The words of a handler's exception.
QString MessageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return {};
}

} // namespace

THttpClient::THttpClient(QObject* parent)
    : QObject(parent)
    , m_exchange(*this)
{
}

THttpClient::~THttpClient()
{
    if (m_waiter)
        m_waiter->exit(0);
}

void THttpClient::Abort()
{
    if (m_running)
        m_exchange.Abort();
}

void THttpClient::Get(const QByteArray& url)
{
    Request(!InputFileMode, [this, &url] {
        m_exchange.Start(url, InputFileMode ? std::optional<QByteArray>(Body) : std::nullopt);
    });
}

void THttpClient::Post(const QByteArray& url, const QByteArray& contentType, const QByteArray& body)
{
    Request(
        true, [this, &url, &contentType, &body] { m_exchange.StartPost(url, contentType, body); });
}

void THttpClient::Request(bool keepBody, const std::function<void()>& start)
{
    // The wait below runs the message loop, so a handler may call Get again; that call must not
    // touch the exchange in progress.
    if (m_running)
        throw Exception(ReasonText(TExchangeEnd::ProgramError, -1, {},
            QStringLiteral("Get während einer Anfrage"), TLanguage::German));
    m_running = true;
    m_handlerError = nullptr;
    const auto done = qScopeGuard([this] {
        m_running = false;
        m_handlerError = nullptr;
    });

    m_exchange.TimeOut = TimeOut;
    m_exchange.Port = Port;
    m_exchange.ExchangeBoundMs = m_exchangeBoundMs;
    m_exchange.QuickAnswerMs = HttpBounds::QuickAnswerMs;
    m_exchange.KeepBody = keepBody;
    start();
    Await();
    m_outcome = m_exchange.Outcome();
    TakeValues();
    Header = m_exchange.Header();
    if (keepBody)
        Body = m_exchange.TakeBody();
    Conclude();
}

void THttpClient::Await()
{
    while (m_exchange.Running()) {
        QEventLoop loop;
        m_waiter = &loop;
        const int code = loop.exec();
        m_waiter = nullptr;
        if (code != Woken)
            m_exchange.Abort();
    }
}

void THttpClient::Conclude()
{
    // A handler failed while the exchange ran: it ended at that step, and the handler's exception
    // is what leaves Get, after the closing step when the request had begun.
    if (m_handlerError) {
        const std::exception_ptr error = m_handlerError;
        if (m_exchange.CloseDue())
            Raise(OnDisconnect);
        std::rethrow_exception(error);
    }

    const TExchangeEnd end = m_outcome.End;
    switch (OutcomeOf(end)) {
    case TOutcome::Success:
        Answered(OnSuccess);
        return;
    case TOutcome::Failure:
        Answered(OnFailure);
        return;
    case TOutcome::TimeOut:
    case TOutcome::Skipped: // no end of an exchange
    case TOutcome::Unchanged:
        break;
    }

    // The closing step runs whatever happened since the connection opened; the exchange's failure
    // is what leaves Get.
    if (m_exchange.CloseDue())
        Raise(OnDisconnect);
    const QString text = ReasonText(end, -1, {}, m_outcome.Detail, TLanguage::German);
    // A URL that does not split (or a port setting that is no port) fails before any event.
    if (!m_exchange.Announced())
        throw Exception(text);
    const TCause cause = CauseOf(end);
    if (cause == TCause::TimeBound || cause == TCause::Stopped)
        throw EAbortError(text);
    if (cause == TCause::TooManyRedirections || cause == TCause::ControlFile
        || cause == TCause::ProgramError)
        throw Exception(text);
    throw ESockError(text);
}

void THttpClient::Answered(const std::function<void()>& event)
{
    // The exchange is over, so nothing can cut it short any more: the outcome's handlers may play
    // a sound or open a box for as long as they like, and the submission is still counted once.
    try {
        if (event)
            event();
    } catch (...) {
        SettleProgramError(std::current_exception());
        Raise(OnDisconnect);
        throw;
    }
    // Raised also when the server has closed already: this is the client's own end.
    Raise(OnDisconnect);
    if (m_handlerError) {
        SettleProgramError(m_handlerError);
        std::rethrow_exception(m_handlerError);
    }
}

void THttpClient::Raise(const std::function<void()>& event)
{
    if (!event)
        return;
    try {
        event();
    } catch (...) {
        if (!m_handlerError) {
            m_handlerError = std::current_exception();
            m_exchange.Cancel(MessageOf(m_handlerError));
        }
    }
}

void THttpClient::TakeValues()
{
    SentBytes = m_exchange.SentBytes();
    ReceivedBytes = m_exchange.ReceivedBytes();
    ExpectedBytes = m_exchange.ExpectedBytes();
}

void THttpClient::SettleProgramError(const std::exception_ptr& error)
{
    // The first failure stays; only a success gives way to the program's.
    if (m_outcome.End != TExchangeEnd::Success)
        return;
    m_outcome.End = TExchangeEnd::ProgramError;
    m_outcome.Detail = MessageOf(error);
}

void THttpClient::AboutToSend()
{
    TakeValues();
    Raise(OnAboutToSend);
}

void THttpClient::Connected()
{
    Raise(OnConnect);
}

void THttpClient::ConnectionFailed()
{
    Raise(OnConnectionFailed);
}

void THttpClient::Disconnected()
{
    Raise(OnDisconnect);
}

void THttpClient::PacketReceived()
{
    TakeValues();
    Raise(OnPacketRecvd);
}

void THttpClient::Ended()
{
    if (m_waiter)
        m_waiter->exit(Woken);
}
