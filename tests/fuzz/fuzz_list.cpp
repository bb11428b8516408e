// Feeds arbitrary bytes to the list reader, read after read into one list as the program does when
// the user opens list after list; and plans the POSTs of every IndexNow engine it reads.
#include "IndexNowList.h"
#include "SubmissionList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Every site of the engine lies in one batch or among those set aside; no batch passes the bound
// or mixes hosts; each body is JSON that carries the batch's sites.
bool PlanHolds(const TSubmissionList& list, int engine)
{
    const TIndexNowPlan plan = IndexNowPlanOf(list, engine);
    std::vector<int> seen(size_t(list.SiteCount) + 1, 0);
    for (const TSetAside& site : plan.SetAside)
        ++seen[size_t(site.Site)];
    for (const TIndexNowBatch& batch : plan.Batches) {
        if (batch.Sites.empty() || batch.Sites.size() > size_t(IndexNowBounds::MaxUrlsPerPost))
            return false;
        for (const int site : batch.Sites) {
            const std::optional<TPageUrl> page = SplitPageUrl(list.Sites[size_t(site)]);
            if (!page || page->Host != batch.Host)
                return false;
            ++seen[size_t(site)];
        }
        const QJsonDocument body = QJsonDocument::fromJson(IndexNowBodyOf(list, engine, batch));
        if (body.object().value(QStringLiteral("urlList")).toArray().size()
            != qsizetype(batch.Sites.size()))
            return false;
    }
    for (int k = 1; k <= list.SiteCount; ++k) {
        if (seen[size_t(k)] != 1)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TSubmissionList list;
    const int result = list.LoadIniBytes(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    const bool resultKnown
        = result == TSubmissionList::ReadOk || result == TSubmissionList::ReadFailed;
    const bool countsInRange = list.EngineCount >= 0
        && list.EngineCount <= TSubmissionList::MaxEngines && list.SiteCount >= 0
        && list.SiteCount <= TSubmissionList::MaxSites;
    const bool arraysKept = list.EngineNames.size() == TSubmissionList::MaxEngines + 1
        && list.EngineUrls.size() == TSubmissionList::MaxEngines + 1
        && list.EngineSettings.size() == TSubmissionList::MaxEngines + 1
        && list.Sites.size() == TSubmissionList::MaxSites + 1;
    // A failed read says why; a good one leaves no reason behind.
    const bool reasonGiven
        = (result == TSubmissionList::ReadOk) == (list.LastError.Problem == TListProblem::None);
    if (!resultKnown || !countsInRange || !arraysKept || !reasonGiven)
        std::abort();
    // An IndexNow engine has no prefix: a run that sends one GET per site must find none.
    for (int n = 1; n <= list.EngineCount; ++n) {
        if (list.IsIndexNow(n) && (list.HasOwnPrefix(n) || !PlanHolds(list, n)))
            std::abort();
    }
    return 0;
}
