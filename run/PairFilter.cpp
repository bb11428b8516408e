/*
 * Picks the pairs a run sends, by a predicate asked anew for each pair, and builds the predicate
 * that sends an earlier run's failed pairs again.
 */
#include "PairFilter.h"

#include "RunResults.h"

#include <memory>
#include <set>
#include <tuple>

int TPairFilter::NextSite(const TSubmissionList& list, int engine, int from) const
{
    for (int k = from; k <= list.SiteCount; ++k) {
        if (Admits(engine, k))
            return k;
    }
    return 0;
}

qint64 TPairFilter::Count(const TSubmissionList& list) const
{
    if (!IsSet())
        return qint64(list.EngineCount) * list.SiteCount;
    qint64 count = 0;
    for (int n = 1; n <= list.EngineCount; ++n) {
        for (int k = 1; k <= list.SiteCount; ++k)
            count += Admits(n, k) ? 1 : 0;
    }
    return count;
}

std::function<bool(int engine, int site)> FailedPairs(
    const TRunResults& results, const TSubmissionList& list)
{
    using TPairKey = std::tuple<QByteArray, QByteArray, QByteArray>;
    auto failed = std::make_shared<std::set<TPairKey>>();
    for (qint64 i = 0; i < results.Count(); ++i) {
        // An unchanged page failed nowhere: sending it again is what the run meant to spare.
        if (results.OutcomeOf(i) == TOutcome::Success
            || results.OutcomeOf(i) == TOutcome::Unchanged)
            continue;
        const int engine = results.EngineOf(i);
        // Keyed by name, address and site, not by number, so a pair is still found after the list
        // is renumbered.
        failed->insert(
            { results.EngineName(engine), results.EngineUrl(engine), results.SiteOf(i) });
    }
    // A TPairFilter made from this empty function would admit every pair, so a caller must test
    // for it first.
    if (failed->empty())
        return {};
    // The list is held by reference and must outlive the predicate.
    return [&list, failed](int engine, int site) {
        return failed->contains(
            { list.EngineNames[size_t(engine)], list.AddressOf(engine), list.Sites[size_t(site)] });
    };
}
