#include "ListRun.h"

#include "RunHistory.h"
#include "RunResults.h"
#include "SubmissionUrl.h"

#include <QDateTime>

#include <utility>

TListRun::TListRun(const TSubmissionList& list, TRunResults& results)
    : m_list(list)
    , m_results(results)
{
}

qint64 TListRun::TakePairs(TPairFilter filter)
{
    m_pairs = std::move(filter);
    m_planned = m_pairs.Count(m_list);
    return m_planned;
}

void TListRun::Begin()
{
    m_controlFiles.Clear();
    m_results.BeginRun(m_planned);
    const QDateTime started = QDateTime::currentDateTime();
    m_results.NameRun(m_list.Path, started);
    if (m_history)
        m_history->Begin(m_list.Path, started);
}

void TListRun::End()
{
    m_results.EndRun();
}

TListRun::TPair TListRun::PairAt(int engine, int site)
{
    TPair pair;
    pair.Engine = engine;
    pair.Site = site;
    pair.EngineName = m_list.EngineNames[size_t(engine)];
    pair.EngineUrl = m_list.EngineUrls[size_t(engine)];
    pair.SiteText = m_list.Sites[size_t(site)];
    pair.Encoding = m_list.Encoding;
    pair.Url = SubmissionUrl(pair.EngineUrl, pair.SiteText);
    pair.ControlFile
        = m_controlFiles.Claim(ControlFileName(pair.EngineName, pair.SiteText, pair.Encoding),
            ControlFileStem(pair.EngineName, pair.Encoding).size());
    return pair;
}

void TListRun::Record(const TPair& pair, const TExchangeOutcome& outcome, bool controlFiles)
{
    const TOutcome counted = OutcomeOf(outcome.End);
    const bool written
        = controlFiles && (counted == TOutcome::Success || counted == TOutcome::Failure);
    if (!written)
        m_controlFiles.Release(pair.ControlFile);
    Add(pair, outcome, written ? pair.ControlFile : QByteArray());
}

void TListRun::SendOnceMore(const TPair& pair)
{
    m_controlFiles.Release(pair.ControlFile);
}

void TListRun::RecordNotSent(int engine, int site, TExchangeEnd end, const QString& detail)
{
    TPair pair;
    pair.EngineName = m_list.EngineNames[size_t(engine)];
    pair.EngineUrl = m_list.EngineUrls[size_t(engine)];
    pair.SiteText = m_list.Sites[size_t(site)];
    pair.Encoding = m_list.Encoding;
    TExchangeOutcome notSent;
    notSent.End = end;
    notSent.Detail = detail;
    Add(pair, notSent, {});
}

void TListRun::Add(
    const TPair& pair, const TExchangeOutcome& outcome, const QByteArray& controlFile)
{
    m_results.Add(
        pair.EngineName, pair.EngineUrl, pair.SiteText, outcome, pair.Encoding, controlFile);
    if (m_history)
        m_history->Record(m_results, m_results.Count() - 1);
    if (OnRecord)
        OnRecord(m_results.Count() - 1);
}
