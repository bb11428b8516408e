#include "PairFilter.h"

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
