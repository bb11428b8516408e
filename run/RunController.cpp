#include "RunController.h"
#include "ProgramNames.h"

#include "Counts.h"
#include "Exception.h"
#include "SubmissionUrl.h"

#include <QScopeGuard>

#include <map>

#include <utility>

TRunController::TRunController(
    TSubmissionList& list, TRunState& state, TRunCarrier carrier, TListRun& listRun, TAddUrl addUrl)
    : m_list(list)
    , m_state(state)
    , m_carrier(carrier)
    , m_listRun(listRun)
    , m_addUrl(std::move(addUrl))
{
}

void TRunController::BtnStartClick()
{
    // A stopped run is still here until its submission in progress returns, and AddUrl pumps
    // messages meanwhile. Start stays disabled until then (see BtnStopClick); a Start that comes
    // all the same (from the run's own caller) is ignored rather than queued: a second run inside
    // the first would put two requests in flight, and a queued one would start later on its own.
    if (m_startActive)
        return;
    m_startActive = true;
    const auto release = qScopeGuard([this] {
        m_startActive = false;
        // A Stop during the run left Start disabled while its last submission went on.
        if (std::exchange(m_startWaits, false))
            m_carrier.Display.SetButtonEnabled(TToolButton::BtnStart, true);
    });

    // A run of 10000 sites or more is refused before anything changes: its site count could not
    // be shown.
    if (!FitsDigits(m_list.SiteCount, CountDigits))
        throw Exception(NotShownText(m_list.SiteCount));
    m_carrier.Display.ShowCount(TDigitDisplay::WebSites, m_list.SiteCount);
    m_carrier.Display.ShowCount(TDigitDisplay::WebSitesDone, 0);
    m_carrier.Display.ShowCount(TDigitDisplay::Timer, 0);
    m_carrier.Display.ShowCount(TDigitDisplay::TimeOuts, 0);
    m_carrier.Display.ShowCount(TDigitDisplay::Fehler, 0);

    // A run over some pairs only (the failed ones of the last run) takes its filter once.
    const qint64 planned = m_listRun.TakePairs(std::exchange(m_pairs, {}));
    const TPairFilter& pairs = m_listRun.Pairs();

    // Progress keeps the last run's position (within the new range) until a submission returns.
    m_carrier.Display.SetProgress(TGaugeValue::MinValue, 0);
    m_carrier.Display.SetProgress(TGaugeValue::MaxValue, int(planned));

    m_state.Running = true;
    m_carrier.Display.SetButtonEnabled(TToolButton::BtnStart, false);
    m_carrier.Display.SetButtonEnabled(TToolButton::BtnStop, true);
    m_state.SubmitCount = 0;
    m_engine = 0;
    m_site = 0;
    m_listRun.Begin();

    // The engine count is taken once; the site count per engine; names, prefixes and sites at
    // each submission, so a list opened during the run takes effect as soon as it can.
    //
    // An engine that the list gives no prefix of its own is skipped (TListRun::Sends): each of its
    // pairs is recorded as skipped and counted on no counter; the gauge counts it as done, so that
    // a run that has worked through every pair stands full.
    const int engineCount = m_list.EngineCount;
    // Pairs left out as unchanged have their rows already; the gauge counts them as done.
    int skipped = int(m_listRun.UnchangedCount());
    for (int n = 1; n <= engineCount; ++n) {
        // A run over some pairs passes by the engines it has none of.
        if (pairs.IsSet() && m_listRun.NextSite(n, 1) == 0)
            continue;
        if (m_sendBatch && m_listRun.SendsInBulk(n)) {
            if (!RunBulkEngine(n, skipped))
                return;
            continue;
        }
        if (m_listRun.Sends(n)) {
            // The displays keep the previous engine's counts until this engine's first of each
            // kind.
            m_state.DoneCount = 0;
            m_state.ErrorCount = 0;
            m_state.TimeoutCount = 0;
            m_carrier.Display.ShowEngine(m_list.EngineNames[n]);
            m_carrier.Pump.PumpMessages();
        }

        const int siteCount = m_list.SiteCount;
        for (int k = 1; k <= siteCount; ++k) {
            if (!m_state.Running)
                return;
            if (!pairs.Admits(n, k))
                continue;
            m_engine = n;
            m_site = k;
            if (!m_listRun.Sends(n)) {
                ++skipped;
                m_listRun.RecordNotSent(n, k, TExchangeEnd::Skipped);
                continue;
            }
            ++m_state.SubmitCount;
            const QByteArray& site = m_list.Sites[k];
            const QByteArray controlFileName
                = ControlFileName(m_list.EngineNames[n], site, m_list.Encoding);
            const QByteArray url = SubmissionUrl(m_list.EngineUrls[n], site);
            m_addUrl(url, controlFileName);
            m_carrier.Display.SetProgress(TGaugeValue::Progress, m_state.SubmitCount + skipped);
            m_carrier.Pump.PumpMessages();
        }
        if (!m_listRun.Sends(n)) {
            m_carrier.Display.SetProgress(TGaugeValue::Progress, m_state.SubmitCount + skipped);
            m_carrier.Pump.PumpMessages();
        }
    }

    // The natural end: the same Stop as the button's, run even if the user already pressed it
    // during the last submission and the button is disabled now. Nothing is in flight any more,
    // so Start comes back at once.
    m_startActive = false;
    BtnStopClick();
    m_carrier.Sounds.PlayWavSound(QString::fromLatin1(SoundNames::Jingle),
        m_carrier.Options.OptionChecked(TOption::Sound), false);
}

bool TRunController::RunBulkEngine(int n, int& skipped)
{
    m_state.DoneCount = 0;
    m_state.ErrorCount = 0;
    m_state.TimeoutCount = 0;
    m_carrier.Display.ShowEngine(m_list.EngineNames[n]);
    m_carrier.Pump.PumpMessages();

    // The plan is made once, as the engine begins: a list opened meanwhile takes effect with the
    // next engine.
    const TIndexNowPlan plan = m_listRun.BulkPlan(n);
    std::map<int, const TIndexNowBatch*> batchAt;
    for (const TIndexNowBatch& batch : plan.Batches)
        batchAt.emplace(batch.Sites.front(), &batch);
    std::map<int, const TSetAside*> setAsideAt;
    for (const TSetAside& setAside : plan.SetAside)
        setAsideAt.emplace(setAside.Site, &setAside);

    const auto progress = [&] {
        m_carrier.Display.SetProgress(TGaugeValue::Progress, m_state.SubmitCount + skipped);
        m_carrier.Pump.PumpMessages();
    };
    const int siteCount = m_list.SiteCount;
    for (int k = 1; k <= siteCount; ++k) {
        if (!m_state.Running)
            return false;
        m_engine = n;
        m_site = k;
        if (const auto aside = setAsideAt.find(k); aside != setAsideAt.end()) {
            ++skipped;
            m_listRun.RecordSetAside(n, *aside->second, TLanguage::German);
            progress();
            continue;
        }
        const auto batch = batchAt.find(k);
        if (batch == batchAt.end())
            continue; // not in this run, or carried by a POST already sent
        m_state.SubmitCount += int(batch->second->Sites.size());
        m_sendBatch(n, *batch->second);
        progress();
    }
    return true;
}

void TRunController::BtnStopClick()
{
    m_state.Running = false;
    // During a run, its submission in flight goes on until it has ended: Start would be a click
    // into nothing until then, so it comes back only when the run has returned.
    m_startWaits = m_startActive;
    if (!m_startWaits)
        m_carrier.Display.SetButtonEnabled(TToolButton::BtnStart, true);
    m_carrier.Display.SetButtonEnabled(TToolButton::BtnStop, false);
    m_carrier.Display.ShowStatus(QStringLiteral("OK"));
}
