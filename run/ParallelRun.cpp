#include "ParallelRun.h"

#include "IndexNowBody.h"
#include "IndexNowList.h"
#include "RunResults.h"
#include "TlsTrust.h"

#include <QHash>

#include <QEventLoop>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

struct TParallelRun::TEngine final : TExchangeEvents {
    TEngine(TParallelRun& run, int number)
        : Run(run)
        , Number(number)
    {
    }

    void Ended() override { Run.Settle(*this); }

    TParallelRun& Run;
    int Number = 0; // in the list
    int Site = 0;   // the next site to send; 0 when none is left
    std::unique_ptr<TExchange> Exchange;
    TListRun::TPair InFlight; // the pair of the submission under way
    bool Working = false;     // holds one of the places
    bool Sending = false;     // a submission of it is under way
    int WithoutAnswer = 0;    // submissions in a row that got no answer at all
    int SentOnceMore = 0;     // the site being sent again after the pause its engine asked for
    QDeadlineTimer NotBefore; // a pause asked for, or the spacing between submissions

    // An IndexNow engine: its sites go in the plan's batches, one after the other, and Site is
    // the first site of the batch in hand.
    bool Bulk = false;
    TIndexNowPlan Plan;
    size_t Batch = 0;
    bool FetchingKeyFile = false; // the exchange under way fetches the batch's key file
    // What each host's key file was found to hold, once fetched: empty where it holds the key.
    QHash<QByteArray, QString> KeyFiles;

    const TIndexNowBatch& InHand() const { return Plan.Batches[Batch]; }
    // Moves on to the next batch; Site is 0 when none is left.
    void NextBatch()
    {
        ++Batch;
        Site = Batch < Plan.Batches.size() ? Plan.Batches[Batch].Sites.front() : 0;
    }
};

namespace {

// Ends of a submission that got no answer at all, or none to trust: the engine may be down.
bool NoAnswer(TExchangeEnd end)
{
    // A connection that ends before a status line came brought no answer either, as a refusal
    // brings none: an engine that accepts and closes at once is as dead as one that refuses.
    if (end == TExchangeEnd::ConnectionLost)
        return true;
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
    case TCause::PageUnchanged:
        return false;
    }
    return false;
}

bool IsHttpsPrefix(const QByteArray& prefix)
{
    return prefix.size() >= 8 && qstrnicmp(prefix.constData(), 8, "https://", 8) == 0;
}

} // namespace

TParallelRun::TParallelRun(const TSubmissionList& list, TRunResults& results, TPacing pacing,
    int parallel, bool controlFiles, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_listRun(list, results)
    , m_pacing(pacing)
    , m_parallel(std::max(1, parallel))
    , m_controlFiles(controlFiles)
{
    m_advance.setSingleShot(true);
    connect(&m_advance, &QTimer::timeout, this, &TParallelRun::Advance);
    m_wakeUp.setSingleShot(true);
    m_wakeUp.setTimerType(Qt::PreciseTimer);
    connect(&m_wakeUp, &QTimer::timeout, this, &TParallelRun::Advance);
    m_listRun.OnRecord = [this](qint64 index) {
        if (OnRecord)
            OnRecord(index);
    };
}

TParallelRun::~TParallelRun() = default;

void TParallelRun::Start()
{
    if (!m_finished)
        return;
    m_finished = false;
    m_stopped = false;
    m_engines.clear();
    m_nextEngine = 0;
    m_working = 0;

    m_listRun.TakePairs(std::exchange(m_filter, {}));
    m_listRun.Begin();

    // The trust of https engines is loaded now, before any exchange's time begins: a large file
    // of authorities would otherwise hold every engine's exchange while it loads.
    bool anyHttps = false;
    for (int n = 1; n <= m_list.EngineCount; ++n) {
        auto engine = std::make_unique<TEngine>(*this, n);
        engine->Site = m_listRun.NextSite(n, 1);
        if (engine->Site == 0)
            continue;
        if (m_listRun.SendsInBulk(n)) {
            // The sites its key may not announce are settled before anything is sent.
            engine->Bulk = true;
            engine->Plan = m_listRun.BulkPlan(n, std::max(1, MaxUrlsPerPost));
            for (const TSetAside& setAside : engine->Plan.SetAside)
                m_listRun.RecordSetAside(n, setAside, TLanguage::English);
            engine->Batch = 0;
            engine->Site = engine->Plan.Batches.empty() ? 0 : engine->InHand().Sites.front();
            if (engine->Site == 0)
                continue;
            // Key files are https addresses, as the protocol has them.
            anyHttps = true;
            m_engines.push_back(std::move(engine));
            continue;
        }
        if (!m_listRun.Sends(n)) {
            GiveUpRest(*engine, TExchangeEnd::Skipped, {});
            continue;
        }
        anyHttps = anyHttps || IsHttpsPrefix(m_list.EngineUrls[size_t(n)]);
        m_engines.push_back(std::move(engine));
    }
    if (anyHttps)
        CurrentTlsTrust();
    while (m_working < m_parallel && m_nextEngine < m_engines.size()) {
        m_engines[m_nextEngine++]->Working = true;
        ++m_working;
    }
    Advance();
}

void TParallelRun::Run()
{
    Start();
    if (!m_finished) {
        QEventLoop loop;
        connect(this, &TParallelRun::RunFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The application quit meanwhile: no loop runs any more, so nothing is left to wait for.
    if (!m_finished)
        Abandon();
}

void TParallelRun::Stop()
{
    m_stopped = true;
    AdvanceSoon();
}

void TParallelRun::Abandon()
{
    m_stopped = true;
    // Each exchange ends at once, and its engine's record is made as it does.
    for (const auto& engine : m_engines) {
        if (engine->Sending)
            engine->Exchange->Abort();
    }
    Advance();
}

void TParallelRun::AdvanceSoon()
{
    if (!m_finished && !m_advance.isActive())
        m_advance.start(0);
}

void TParallelRun::Advance()
{
    if (m_finished)
        return;
    const bool anySending = std::any_of(
        m_engines.begin(), m_engines.end(), [](const auto& engine) { return engine->Sending; });
    if (m_working == 0 || (m_stopped && !anySending)) {
        m_finished = true;
        m_advance.stop();
        m_wakeUp.stop();
        m_listRun.End();
        emit RunFinished();
        return;
    }
    if (m_stopped)
        return;

    qint64 earliestMs = -1;
    // By number: a submission that ends at once is settled inside Submit, and may hand its place
    // to an engine further on.
    for (size_t i = 0; i < m_engines.size() && !m_stopped; ++i) {
        TEngine& engine = *m_engines[i];
        if (!engine.Working || engine.Sending || engine.Site == 0)
            continue;
        if (!engine.NotBefore.hasExpired()) {
            const qint64 remaining = engine.NotBefore.remainingTime();
            earliestMs = earliestMs < 0 ? remaining : std::min(earliestMs, remaining);
            continue;
        }
        Submit(engine);
    }
    if (earliestMs >= 0 && (!m_wakeUp.isActive() || m_wakeUp.remainingTime() > earliestMs))
        m_wakeUp.start(int(std::min<qint64>(earliestMs, std::numeric_limits<int>::max())));
}

void TParallelRun::Submit(TEngine& engine)
{
    if (!engine.Exchange) {
        engine.Exchange = std::make_unique<TExchange>(engine);
        if (OnExchangeMade)
            OnExchangeMade(*engine.Exchange);
    }
    if (engine.Bulk) {
        SubmitBatch(engine);
        return;
    }
    engine.InFlight = m_listRun.PairAt(engine.Number, engine.Site);
    engine.Sending = true;
    engine.NotBefore = QDeadlineTimer(m_pacing.MinIntervalMs, Qt::PreciseTimer);
    engine.Exchange->Start(engine.InFlight.Url,
        m_controlFiles ? std::optional<QByteArray>(engine.InFlight.ControlFile) : std::nullopt);
}

void TParallelRun::SubmitBatch(TEngine& engine)
{
    const TEngineSettings& settings = m_list.EngineSettings[size_t(engine.Number)];
    const TIndexNowBatch& batch = engine.InHand();
    engine.Sending = true;
    const auto known = engine.KeyFiles.constFind(batch.Host);
    if (known == engine.KeyFiles.constEnd()) {
        // The host's key file first, once per host: the engine checks it before it takes any of
        // the host's URLs, and one that does not hold the key has every one of them refused. It
        // lies on the site's host, not the engine's: no spacing is asked for it.
        engine.FetchingKeyFile = true;
        engine.Exchange->KeepBody = true;
        engine.Exchange->Start(batch.KeyFileUrl);
        return;
    }
    if (!known.value().isEmpty()) {
        // A later batch of a host whose key file was found wrong goes no further than the first.
        engine.Sending = false;
        m_listRun.RecordKeyFileWrong(engine.Number, batch, known.value(), batch.KeyFileUrl);
        engine.NextBatch();
        Finish(engine);
        return;
    }
    engine.FetchingKeyFile = false;
    engine.Exchange->KeepBody = false;
    engine.NotBefore = QDeadlineTimer(m_pacing.MinIntervalMs, Qt::PreciseTimer);
    engine.Exchange->StartPost(
        settings.Endpoint, IndexNowContentType, IndexNowBodyOf(m_list, engine.Number, batch));
}

void TParallelRun::SettleKeyFile(TEngine& engine)
{
    engine.FetchingKeyFile = false;
    const TExchangeOutcome& outcome = engine.Exchange->Outcome();
    const TIndexNowBatch& batch = engine.InHand();
    // Stopped while the key file came: the batch ends as any submission stopped.
    if (CauseOf(outcome.End) == TCause::Stopped) {
        m_listRun.RecordBatch(engine.Number, batch, outcome);
        engine.NextBatch();
        Finish(engine);
        return;
    }
    const QString found = KeyFileFound(outcome, engine.Exchange->TakeBody(),
        m_list.EngineSettings[size_t(engine.Number)].Key, TLanguage::English);
    engine.KeyFiles.insert(batch.Host, found);
    if (!found.isEmpty()) {
        m_listRun.RecordKeyFileWrong(engine.Number, batch, found, outcome.LastUrl);
        engine.NextBatch();
    }
    // The POST, if the key holds, goes from the loop as any next submission.
    Finish(engine);
}

void TParallelRun::Settle(TEngine& engine)
{
    engine.Sending = false;
    if (engine.Bulk && engine.FetchingKeyFile) {
        SettleKeyFile(engine);
        return;
    }
    const TExchangeOutcome& outcome = engine.Exchange->Outcome();
    // The submission in hand is a site, or an IndexNow engine's POST of a batch: its record is a
    // row for each of the batch's sites, and the next is the next batch.
    const auto record = [&] {
        if (engine.Bulk)
            m_listRun.RecordBatch(engine.Number, engine.InHand(), outcome);
        else
            m_listRun.Record(engine.InFlight, outcome, m_controlFiles);
    };
    const auto moveOn = [&] {
        if (engine.Bulk)
            engine.NextBatch();
        else
            engine.Site = m_listRun.NextSite(engine.Number, engine.Site + 1);
    };
    if (outcome.End == TExchangeEnd::HttpFailure && (outcome.Status == 429 || outcome.Status == 503)
        && outcome.RetryAfterMs && !m_stopped) {
        const qint64 pause = *outcome.RetryAfterMs;
        if (pause > m_pacing.MaxPauseMs) {
            record();
            moveOn();
            GiveUpRest(engine, TExchangeEnd::PauseTooLong,
                BoundText(int(std::min<qint64>(pause, 1000LL * 1000 * 1000))));
            Finish(engine);
            return;
        }
        // No request reaches the engine before the pause it asked for has passed; the
        // submission that was answered so is sent once more then, and counted once. A batch is
        // marked by its number counted from 1 below 0, apart from the sites.
        engine.NotBefore
            = QDeadlineTimer(std::max<qint64>(pause, m_pacing.MinIntervalMs), Qt::PreciseTimer);
        const int mark = engine.Bulk ? -int(engine.Batch) - 1 : engine.Site;
        if (engine.SentOnceMore != mark) {
            engine.SentOnceMore = mark;
            if (!engine.Bulk)
                m_listRun.SendOnceMore(engine.InFlight);
            AdvanceSoon();
            return;
        }
    }

    record();
    engine.WithoutAnswer = NoAnswer(outcome.End) ? engine.WithoutAnswer + 1 : 0;
    moveOn();
    if (m_pacing.GiveUpAfter > 0 && engine.WithoutAnswer >= m_pacing.GiveUpAfter)
        GiveUpRest(engine, TExchangeEnd::GivenUp, QString::number(engine.WithoutAnswer));
    Finish(engine);
}

void TParallelRun::GiveUpRest(TEngine& engine, TExchangeEnd end, const QString& detail)
{
    if (engine.Bulk) {
        for (; engine.Batch < engine.Plan.Batches.size(); ++engine.Batch)
            m_listRun.RecordBatchNotSent(engine.Number, engine.InHand(), end, detail);
        engine.Site = 0;
        return;
    }
    for (int k = engine.Site; k != 0; k = m_listRun.NextSite(engine.Number, k + 1))
        m_listRun.RecordNotSent(engine.Number, k, end, detail);
    engine.Site = 0;
}

void TParallelRun::Finish(TEngine& engine)
{
    // Whatever the engine does next, it starts from the loop: this runs as its exchange ends.
    AdvanceSoon();
    if (engine.Site != 0 || !engine.Working)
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
