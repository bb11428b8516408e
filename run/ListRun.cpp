/*
 * Takes a list's pairs of engine and site from their choice to their rows in the results.
 * TakePairs fixes which pairs go, and Begin then opens the results and the history with its count
 * and its unchanged pairs, so the two are called in that order. After that a pair goes through
 * PairAt and then Record or SendOnceMore, while an IndexNow engine goes through BulkPlan and the
 * batch records. Every row is made in Add, which writes the results first, then the history, and
 * then tells OnRecord.
 */
#include "ListRun.h"

#include "ChangedPages.h"

#include "IndexNowKey.h"
#include "IndexNowList.h"
#include "RunHistory.h"
#include "RunResults.h"
#include "SubmissionUrl.h"

#include <QDateTime>
#include <QSet>

#include <memory>
#include <optional>

#include <utility>

TListRun::TListRun(const TSubmissionList& list, TRunResults& results)
    : m_list(list)
    , m_results(results)
{
}

// The count is taken before the unchanged pairs are looked for, so it includes them: with 2
// engines, 3 sites, no filter and one pair found unchanged, this returns 6 while NextSite yields
// 5. An earlier run's unchanged pairs are dropped even when no check is set.
qint64 TListRun::TakePairs(TPairFilter filter)
{
    m_pairs = std::move(filter);
    m_planned = m_pairs.Count(m_list);
    m_unchanged.clear();
    if (!m_changed)
        return m_planned;
    // Only pairs that would go out are left out: an engine without an address is skipped as ever.
    auto leftOut = std::make_shared<QSet<std::pair<int, int>>>();
    for (int n = 1; n <= m_list.EngineCount; ++n) {
        if (!Sends(n) && !SendsInBulk(n))
            continue;
        for (int k = m_pairs.NextSite(m_list, n, 1); k != 0;
             k = m_pairs.NextSite(m_list, n, k + 1)) {
            if (std::optional<QString> why = m_changed->Unchanged(n, k, m_changedLanguage)) {
                m_unchanged.push_back({ n, k, std::move(*why) });
                leftOut->insert({ n, k });
            }
        }
    }
    if (!leftOut->isEmpty()) {
        // The filter taken moves into the new one, which asks it first and then the set, so a pair
        // must pass both. The set is shared because a std::function may be copied; the copies then
        // use one set.
        m_pairs = TPairFilter([taken = std::move(m_pairs), leftOut](int engine, int site) {
            return taken.Admits(engine, site) && !leftOut->contains({ engine, site });
        });
    }
    return m_planned;
}

void TListRun::Begin()
{
    m_controlFiles.Clear();
    // The planned count still holds the unchanged pairs, since each of them gets a row of its own
    // in RecordUnchanged.
    m_results.BeginRun(m_planned);
    const QDateTime started = QDateTime::currentDateTime();
    m_results.NameRun(m_list.Path, started);
    if (m_history)
        m_history->Begin(m_list.Path, started);
    RecordUnchanged();
}

void TListRun::RecordUnchanged()
{
    if (m_history)
        m_history->BeginGroup();
    for (const TUnchanged& unchanged : m_unchanged) {
        const TPair pair
            = PairOf(unchanged.Engine, unchanged.Site, m_list.AddressOf(unchanged.Engine));
        TExchangeOutcome outcome;
        outcome.End = TExchangeEnd::Unchanged;
        outcome.Detail = unchanged.Why;
        // The kind is passed on since Add would otherwise record an IndexNow engine's page as a
        // Get. No control file name is claimed for these pairs, so none has to be released.
        Add(pair, outcome, {}, m_list.KindOf(unchanged.Engine));
    }
    if (m_history)
        m_history->EndGroup();
}

void TListRun::End()
{
    m_results.EndRun();
    if (m_history)
        m_history->Flush();
}

// Copies the names and texts out of the list, so the pair stays as it is when the list changes.
// Url and ControlFile stay empty; only PairAt fills them.
TListRun::TPair TListRun::PairOf(int engine, int site, const QByteArray& address) const
{
    TPair pair;
    pair.Engine = engine;
    pair.Site = site;
    pair.EngineName = m_list.EngineNames[size_t(engine)];
    pair.EngineUrl = address;
    pair.SiteText = m_list.Sites[size_t(site)];
    pair.Encoding = m_list.Encoding;
    return pair;
}

TListRun::TPair TListRun::PairAt(int engine, int site)
{
    TPair pair = PairOf(engine, site, m_list.EngineUrls[size_t(engine)]);
    pair.Url = SubmissionUrl(pair.EngineUrl, pair.SiteText);
    // The stem is measured on the converted name, not on the list's bytes, because the conversion
    // can change its length. Every claim made here needs a later Record or SendOnceMore, or the
    // name is kept from other pairs until the next run begins.
    pair.ControlFile
        = m_controlFiles.Claim(ControlFileName(pair.EngineName, pair.SiteText, pair.Encoding),
            ControlFileStem(pair.EngineName, pair.Encoding).size());
    return pair;
}

void TListRun::Record(const TPair& pair, const TExchangeOutcome& outcome, bool controlFiles)
{
    const TOutcome counted = OutcomeOf(outcome.End);
    // An answer of either outcome keeps the name held for the rest of the run, so no later pair
    // can write over its file. In the other cases the name is freed and the row names no file.
    const bool written
        = controlFiles && (counted == TOutcome::Success || counted == TOutcome::Failure);
    if (!written)
        m_controlFiles.Release(pair.ControlFile);
    Add(pair, outcome, written ? pair.ControlFile : QByteArray());
}

void TListRun::SendOnceMore(const TPair& pair)
{
    // No row is added, so the pair is still counted once. The next PairAt claims a name afresh.
    m_controlFiles.Release(pair.ControlFile);
}

void TListRun::RecordNotSent(int engine, int site, TExchangeEnd end, const QString& detail)
{
    const TPair pair = PairOf(engine, site, m_list.EngineUrls[size_t(engine)]);
    TExchangeOutcome notSent;
    notSent.End = end;
    notSent.Detail = detail;
    Add(pair, notSent, {});
}

// The planner gets a dense array whose slot 0 is unused, with numbers as the way back. If the run
// sends sites 3, 7 and 9, they are planned as 1, 2 and 3, and a batch that holds 2 is given back
// 7. Without any site the range is 1 to 0, which is empty.
TIndexNowPlan TListRun::BulkPlan(int engine, int maxPerPost) const
{
    // The sites this run sends, numbered afresh from 1, then given back their list numbers.
    std::vector<QByteArray> sites(1);
    std::vector<int> numbers(1);
    for (int k = NextSite(engine, 1); k != 0; k = NextSite(engine, k + 1)) {
        sites.push_back(m_list.Sites[size_t(k)]);
        numbers.push_back(k);
    }
    TIndexNowPlan plan = PlanIndexNow(
        IndexNowSettingsOf(m_list, engine), sites, 1, int(sites.size()) - 1, maxPerPost);
    for (TIndexNowBatch& batch : plan.Batches) {
        for (int& site : batch.Sites)
            site = numbers[size_t(site)];
    }
    for (TSetAside& setAside : plan.SetAside)
        setAside.Site = numbers[size_t(setAside.Site)];
    return plan;
}

void TListRun::RecordBatch(int engine, const TIndexNowBatch& batch, const TExchangeOutcome& outcome)
{
    for (const int site : batch.Sites)
        AddBulk(engine, site, outcome);
}

void TListRun::RecordKeyFileWrong(
    int engine, const TIndexNowBatch& batch, const QString& found, const QByteArray& keyFileUrl)
{
    TExchangeOutcome notSent;
    notSent.End = TExchangeEnd::KeyFileWrong;
    notSent.Detail = found;
    notSent.LastUrl = keyFileUrl;
    RecordBatch(engine, batch, notSent);
}

// The site must carry its list number, as BulkPlan returns it; a number from the dense plan would
// put the reason on another site's row.
void TListRun::RecordSetAside(int engine, const TSetAside& setAside, TLanguage language)
{
    TExchangeOutcome notSent;
    notSent.End = TExchangeEnd::NotAnnounceable;
    notSent.Detail = SetAsideText(m_list, engine, setAside, language);
    AddBulk(engine, setAside.Site, notSent);
}

void TListRun::RecordBatchNotSent(
    int engine, const TIndexNowBatch& batch, TExchangeEnd end, const QString& detail)
{
    TExchangeOutcome notSent;
    notSent.End = end;
    notSent.Detail = detail;
    RecordBatch(engine, batch, notSent);
}

void TListRun::AddBulk(int engine, int site, const TExchangeOutcome& outcome)
{
    Add(PairOf(engine, site, m_list.AddressOf(engine)), outcome, {}, TEngineKind::IndexNow);
}

void TListRun::Add(const TPair& pair, const TExchangeOutcome& outcome,
    const QByteArray& controlFile, TEngineKind kind)
{
    // The row must be in the results before the history or OnRecord hears of it, as both are given
    // its index, Count() - 1.
    m_results.Add(
        pair.EngineName, pair.EngineUrl, pair.SiteText, outcome, pair.Encoding, controlFile, kind);
    if (m_history) {
        // What is known of the page: the sitemap's <lastmod>, and what a check found.
        TPageFacts page;
        if (m_changed)
            page = m_changed->FactsOf(pair.Site);
        else if (pair.Site > 0 && pair.Site <= TSubmissionList::MaxSites)
            page.SitemapLastMod = m_list.SiteLastMods[size_t(pair.Site)];
        m_history->Record(m_results, m_results.Count() - 1, page);
    }
    if (OnRecord)
        OnRecord(m_results.Count() - 1);
}

QString KeyFileFound(const TExchangeOutcome& outcome, const QByteArray& body, const QByteArray& key,
    TLanguage language)
{
    // Only a whole answer tells what the file holds: a body cut by a time bound might be the key
    // by chance.
    if (outcome.End != TExchangeEnd::Success && outcome.End != TExchangeEnd::HttpFailure)
        return ReasonText(outcome.End, outcome.Status, {}, outcome.Detail, language);
    // An HTTP failure comes this far too, since a 404 is a whole answer that the check can
    // describe. The callers read an empty text as a key that holds.
    const TKeyFileCheck check = CheckKeyFile(outcome.Status, outcome.StatusText, body, key);
    return check.Holds() ? QString() : KeyFileFoundText(check, language);
}
