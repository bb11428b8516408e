#include "SubmissionRun.h"

#include "Exception.h"
#include "IndexNowBody.h"
#include "IndexNowList.h"

#include <QScopeGuard>

TSubmissionRun::TSubmissionRun(
    TSubmissionList& list, TRunState& state, TRunCarrier carrier, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_exceptions(carrier.Exceptions)
    , m_listRun(list, m_results)
    , m_submission(state, carrier, m_http, m_timerCounter)
    , m_controller(list, state, carrier, m_listRun, RealSubmission())
{
    m_http.setObjectName(QStringLiteral("HTTP"));
    m_timerCounter.setObjectName(QStringLiteral("TimerCounter"));
    m_timerCounter.setInterval(1000);
    // A coarse timer drifts by up to 5 % per tick; the display counts seconds.
    m_timerCounter.setTimerType(Qt::PreciseTimer);
    connect(&m_timerCounter, &QTimer::timeout, this, &TSubmissionRun::TimerCounterTimer);
    m_listRun.OnRecord = [this](qint64 index) {
        if (OnRecord)
            OnRecord(index);
    };
    m_controller.SetBatchStep(RealBatch());
}

void TSubmissionRun::BtnStartClick()
{
    // A Start ignored because a run is still active must not end that run's results.
    if (Active())
        return;
    const auto ended = qScopeGuard([this] { m_listRun.End(); });
    m_controller.BtnStartClick();
}

void TSubmissionRun::Abandon()
{
    if (m_controller.Active())
        m_controller.BtnStopClick();
    m_http.Abort();
}

void TSubmissionRun::SetSubmissionStep(TRunController::TAddUrl step)
{
    m_controller.SetSubmissionStep(step ? std::move(step) : RealSubmission());
}

TRunController::TAddUrl TSubmissionRun::RealSubmission()
{
    return [this](const QByteArray& url, const QByteArray&) {
        // The pair as it is now (a list opened while the submission waits changes the arrays),
        // with its control file name numbered within the run; url is its URL, formed by the
        // controller from the same arrays a moment ago.
        const TListRun::TPair pair
            = m_listRun.PairAt(m_controller.CurrentEngine(), m_controller.CurrentSite());
        AddUrl(url, pair.ControlFile);
        m_listRun.Record(pair, m_http.Outcome(), m_http.InputFileMode);
    };
}

TRunController::TSendBatch TSubmissionRun::RealBatch()
{
    return [this](int engine, const TIndexNowBatch& batch) {
        // The settings as they are now; the batch was planned from the same list as the engine
        // began.
        const TEngineSettings settings = m_list.EngineSettings[size_t(engine)];
        const QString found = m_submission.FetchKeyFile(batch.KeyFileUrl, settings.Key);
        // Given up while the key file came (the program ends): the batch ends as a submission
        // stopped so does.
        if (CauseOf(m_http.Outcome().End) == TCause::Stopped) {
            m_listRun.RecordBatch(engine, batch, m_http.Outcome());
            return;
        }
        if (!found.isEmpty()) {
            m_listRun.RecordKeyFileWrong(engine, batch, found, m_http.Outcome().LastUrl);
            return;
        }
        m_submission.AddPost(settings.Endpoint, IndexNowContentType,
            IndexNowBodyOf(m_list, engine, batch), int(batch.Sites.size()));
        m_listRun.RecordBatch(engine, batch, m_http.Outcome());
    };
}

void TSubmissionRun::TimerCounterTimer()
{
    // The tick comes from the event loop, which cannot carry an exception on.
    try {
        m_submission.TimerCounterTimer();
    } catch (const Exception& e) {
        m_exceptions.ShowExceptionBox(e.Message());
    } catch (const std::exception& e) {
        m_exceptions.ShowExceptionBox(QString::fromLocal8Bit(e.what()));
    }
}
