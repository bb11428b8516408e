#include "ParallelRun.h"

#include "HttpParsing.h"
#include "RunResults.h"
#include "SubmissionUrl.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <limits>

struct TParallelRun::TEngine {
    int Number = 0; // in the list
    int Site = 0;   // the next site to send; 0 when none is left
    std::unique_ptr<THttpClient> Client;
    bool Working = false;     // holds one of the places
    bool InFlight = false;    // a submission of it is under way
    bool StartQueued = false; // its next submission waits for the loop
    int WithoutAnswer = 0;    // submissions in a row that got no answer at all
    int SentOnceMore = 0;     // the site being sent again after the pause its engine asked for
    QDeadlineTimer NotBefore; // a pause asked for, or the spacing between submissions
    // Starts the next submission from the message loop. A timer, not a posted call: GLib's loop
    // delivers the posted calls pending at its turn only at the next turn of the outermost loop,
    // so the engines would take turns instead of running at once; a due timer is served by the
    // wait of any engine.
    QTimer Start;
};

namespace {

// Ends of a submission that got no answer at all, or none to trust: the engine may be down.
bool NoAnswer(TExchangeEnd end)
{
    switch (CauseOf(end)) {
    case TCause::NameNotFound:
    case TCause::Refused:
    case TCause::Unreachable:
    case TCause::TimeBound:
    case TCause::Tls:
        return true;
    case TCause::Answer:
    case TCause::Redirection:
    case TCause::InvalidUrl:
    case TCause::BrokenAnswer:
    case TCause::TooManyRedirections:
    case TCause::ControlFile:
    case TCause::Stopped:
    case TCause::ProgramError:
    case TCause::NoPrefix:
    case TCause::GivenUp:
    case TCause::RateLimited:
    case TCause::KeyFile:
    case TCause::NotAnnounceable:
        return false;
    }
    return false;
}

} // namespace

TParallelRun::TParallelRun(const TSubmissionList& list, TRunResults& results, TPacing pacing,
    int parallel, bool controlFiles, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_results(results)
    , m_pacing(pacing)
    , m_parallel(std::max(1, parallel))
    , m_controlFiles(controlFiles)
{
    m_wakeUp.setSingleShot(true);
    m_wakeUp.setTimerType(Qt::PreciseTimer);
    connect(&m_wakeUp, &QTimer::timeout, this, &TParallelRun::Advance);
}

TParallelRun::~TParallelRun() = default;

int TParallelRun::NextSite(const TEngine& engine, int from) const
{
    return m_pairs.NextSite(m_list, engine.Number, from);
}

void TParallelRun::Run()
{
    m_stopped = false;
    m_controlFileNames.Clear();
    m_engines.clear();
    m_nextEngine = 0;
    m_working = 0;

    m_results.BeginRun(m_pairs.Count(m_list));
    m_results.NameRun(m_list.Path, QDateTime::currentDateTime());

    // An engine without a prefix of its own is skipped, as in the window's run.
    for (int n = 1; n <= m_list.EngineCount; ++n) {
        auto engine = std::make_unique<TEngine>();
        engine->Number = n;
        engine->Start.setSingleShot(true);
        TEngine* raw = engine.get();
        connect(&engine->Start, &QTimer::timeout, this, [this, raw] {
            raw->StartQueued = false;
            Submit(*raw);
        });
        engine->Site = NextSite(*engine, 1);
        if (engine->Site == 0)
            continue;
        if (!m_list.HasOwnPrefix(n)) {
            GiveUpRest(*engine, TExchangeEnd::Skipped, {});
            continue;
        }
        m_engines.push_back(std::move(engine));
    }
    while (m_working < m_parallel && m_nextEngine < m_engines.size()) {
        m_engines[m_nextEngine++]->Working = true;
        ++m_working;
    }

    if (m_working > 0) {
        QEventLoop loop;
        m_loop = &loop;
        Advance();
        loop.exec();
    }
    m_wakeUp.stop();
    m_results.EndRun();
}

void TParallelRun::Stop()
{
    m_stopped = true;
    Advance();
}

void TParallelRun::Abandon()
{
    m_stopped = true;
    for (const auto& engine : m_engines) {
        if (engine->InFlight && engine->Client)
            engine->Client->Abort();
    }
    Advance();
}

void TParallelRun::Advance()
{
    const bool anyInFlight = std::any_of(m_engines.begin(), m_engines.end(),
        [](const auto& engine) { return engine->InFlight || engine->StartQueued; });
    if (m_working == 0 || (m_stopped && !anyInFlight)) {
        if (m_loop)
            m_loop->quit();
        return;
    }
    if (m_stopped)
        return;

    qint64 earliestMs = -1;
    for (const auto& owned : m_engines) {
        TEngine& engine = *owned;
        if (!engine.Working || engine.InFlight || engine.StartQueued)
            continue;
        if (!engine.NotBefore.hasExpired()) {
            const qint64 remaining = engine.NotBefore.remainingTime();
            earliestMs = earliestMs < 0 ? remaining : std::min(earliestMs, remaining);
            continue;
        }
        // From the loop, not from here: this may run deep inside another engine's wait, and the
        // stack unwinds before the next submission goes out.
        engine.StartQueued = true;
        engine.Start.start(0);
    }
    if (earliestMs >= 0 && (!m_wakeUp.isActive() || m_wakeUp.remainingTime() > earliestMs))
        m_wakeUp.start(int(std::min<qint64>(earliestMs, std::numeric_limits<int>::max())));
}

void TParallelRun::Submit(TEngine& engine)
{
    if (m_stopped || !engine.Working || engine.Site == 0) {
        Advance();
        return;
    }
    if (!engine.Client) {
        engine.Client = std::make_unique<THttpClient>();
        // An answer whose next piece is always there never waits in the loop: the loop is turned
        // after each piece, as the window does after its status text, so that the other engines,
        // their timers and a signal are served meanwhile.
        engine.Client->OnPacketRecvd = [this] { m_pump.Pump(); };
        if (OnClientMade)
            OnClientMade(*engine.Client);
    }
    const int n = engine.Number;
    const int k = engine.Site;
    const QByteArray& engineName = m_list.EngineNames[size_t(n)];
    const QByteArray& site = m_list.Sites[size_t(k)];
    THttpClient& client = *engine.Client;
    client.Body = m_controlFileNames.Unused(ControlFileName(engineName, site, m_list.Encoding),
        ControlFileStem(engineName, m_list.Encoding).size());
    client.InputFileMode = m_controlFiles;

    engine.InFlight = true;
    engine.NotBefore = QDeadlineTimer(m_pacing.MinIntervalMs, Qt::PreciseTimer);
    try {
        client.Get(SubmissionUrl(m_list.EngineUrls[size_t(n)], site));
    } catch (...) {
        // How the exchange ended is in its outcome; the run goes on with the next pair.
    }
    engine.InFlight = false;
    Settle(engine, client.Outcome());
    if (engine.Site == 0)
        Finish(engine);
    Advance();
}

void TParallelRun::Settle(TEngine& engine, const TExchangeOutcome& outcome)
{
    THttpClient& client = *engine.Client;
    if (outcome.End == TExchangeEnd::HttpFailure && (outcome.Status == 429 || outcome.Status == 503)
        && !m_stopped) {
        if (const std::optional<qint64> pause
            = ParseRetryAfterMs(client.Header, QDateTime::currentDateTimeUtc())) {
            if (*pause > m_pacing.MaxPauseMs) {
                Record(engine, engine.Site, outcome);
                engine.Site = NextSite(engine, engine.Site + 1);
                GiveUpRest(engine, TExchangeEnd::PauseTooLong,
                    BoundText(int(std::min<qint64>(*pause, 1000LL * 1000 * 1000))));
                return;
            }
            // No request reaches the engine before the pause it asked for has passed; the
            // submission that was answered so is sent once more then, and counted once.
            engine.NotBefore = QDeadlineTimer(
                std::max<qint64>(*pause, m_pacing.MinIntervalMs), Qt::PreciseTimer);
            if (engine.SentOnceMore != engine.Site) {
                engine.SentOnceMore = engine.Site;
                return;
            }
        }
    }

    const bool written = client.InputFileMode
        && (OutcomeOf(outcome.End) == TOutcome::Success
            || OutcomeOf(outcome.End) == TOutcome::Failure);
    if (written)
        m_controlFileNames.Written(client.Body);
    Record(engine, engine.Site, outcome, written ? client.Body : QByteArray());

    engine.WithoutAnswer = NoAnswer(outcome.End) ? engine.WithoutAnswer + 1 : 0;
    engine.Site = NextSite(engine, engine.Site + 1);
    if (m_pacing.GiveUpAfter > 0 && engine.WithoutAnswer >= m_pacing.GiveUpAfter)
        GiveUpRest(engine, TExchangeEnd::GivenUp, QString::number(engine.WithoutAnswer));
}

void TParallelRun::GiveUpRest(TEngine& engine, TExchangeEnd end, const QString& detail)
{
    TExchangeOutcome notSent;
    notSent.End = end;
    notSent.Detail = detail;
    for (int k = engine.Site; k != 0; k = NextSite(engine, k + 1))
        Record(engine, k, notSent);
    engine.Site = 0;
}

void TParallelRun::Record(
    const TEngine& engine, int site, const TExchangeOutcome& outcome, const QByteArray& controlFile)
{
    const int n = engine.Number;
    m_results.Add(m_list.EngineNames[size_t(n)], m_list.EngineUrls[size_t(n)],
        m_list.Sites[size_t(site)], outcome, m_list.Encoding, controlFile);
    if (OnRecord)
        OnRecord(m_results.Count() - 1);
}

void TParallelRun::Finish(TEngine& engine)
{
    if (!engine.Working)
        return;
    engine.Working = false;
    --m_working;
    // The next engine of the list takes the place.
    while (m_nextEngine < m_engines.size() && m_working < m_parallel) {
        TEngine& next = *m_engines[m_nextEngine++];
        if (next.Site == 0)
            continue;
        next.Working = true;
        ++m_working;
    }
}
