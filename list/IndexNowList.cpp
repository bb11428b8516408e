/*
 * Joins the list as read to the IndexNow rules: engine is an index into EngineSettings, used
 * unchecked, and a batch's sites are indexes into Sites.
 */
#include "IndexNowList.h"

#include "IndexNowBody.h"
#include "PercentEncoding.h"
#include "SubmissionList.h"

TIndexNowSettings IndexNowSettingsOf(const TSubmissionList& list, int engine)
{
    const TEngineSettings& settings = list.EngineSettings[size_t(engine)];
    return { settings.Key, settings.KeyLocation };
}

TIndexNowPlan IndexNowPlanOf(const TSubmissionList& list, int engine)
{
    // The list's sites begin at 1, so slot 0 is left out, and SiteCount rather than the vector's
    // size ends the range.
    return PlanIndexNow(IndexNowSettingsOf(list, engine), list.Sites, 1, list.SiteCount);
}

QByteArray IndexNowBodyOf(const TSubmissionList& list, int engine, const TIndexNowBatch& batch)
{
    const TEngineSettings& settings = list.EngineSettings[size_t(engine)];
    QStringList urls;
    urls.reserve(qsizetype(batch.Sites.size()));
    // Blanks and controls are escaped on the raw bytes, before the list's encoding turns them into
    // text.
    for (const int site : batch.Sites)
        urls << AnsiToDisplay(EncodeBlanksAndControls(list.Sites[size_t(site)]), list.Encoding);
    return IndexNowBody(AnsiToDisplay(batch.Host, list.Encoding),
        AnsiToDisplay(settings.Key, list.Encoding),
        AnsiToDisplay(settings.KeyLocation, list.Encoding), urls);
}

QString SetAsideText(
    const TSubmissionList& list, int engine, const TSetAside& setAside, TLanguage language)
{
    return NotAnnounceableText(setAside.Reason, IndexNowSettingsOf(list, engine), language);
}
