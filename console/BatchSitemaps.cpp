/*
 * Collects the sitemap sources, reads them to the end and only then joins their pages to the list,
 * so that a signal during the reading leaves the list's sites as they were. The result either
 * carries an exit status that RunBatch returns at once, or lets the run go on with the enlarged
 * list. What the reader walked serves twice, first for its problems and then for its pages.
 */
#include "BatchSitemaps.h"

#include "BatchRun.h"
#include "Counts.h"
#include "FileNames.h"
#include "ListCheck.h"
#include "SignalNotifier.h"
#include "SitemapSources.h"
#include "StandardStreams.h"
#include "SubmissionList.h"

#include <csignal>

namespace {

void Say(const QString& text)
{
    WriteStandard(stderr, (QStringLiteral("siteherd: ") + Printable(text) + u'\n').toUtf8());
}

} // namespace

QStringList SitemapArguments(const QStringList& given)
{
    QStringList sources;
    // Resolved while the starting folder is still current: RunBatch enters the list's folder only
    // after the sitemaps are read.
    for (const QString& source : given)
        sources << (IsSitemapAddress(source) ? source : AbsoluteFileName(source));
    return sources;
}

TBatchSitemaps ReadBatchSitemaps(
    TSubmissionList& list, const QString& listPath, const QStringList& extra)
{
    TBatchSitemaps read;
    const QStringList sources = SitemapSourcesOf(list, SitemapArguments(extra));
    if (sources.isEmpty())
        return read;

    TSitemapReader reader(sources, MaxShownCount, TLanguage::English);
    // Nothing has been sent yet: a signal ends the reading, and the run with it.
    int stoppedBy = 0;
    // Declared after the reader and stoppedBy, which its handler refers to, so it is destroyed
    // before them.
    TSignalNotifier signalNotifier({ SIGINT, SIGTERM, SIGHUP });
    QObject::connect(&signalNotifier, &TSignalNotifier::Received, [&](int signalNumber) {
        if (stoppedBy == 0) {
            stoppedBy = signalNumber;
            reader.Abandon();
        }
    });
    reader.Start();
    reader.Await();
    // Tested before the join, since an abandoned reading may lack pages. SIGTERM, number 15, gives
    // exit status 143.
    if (stoppedBy != 0) {
        Say(QStringLiteral("stopped by signal %1 while the sitemaps were read; nothing was sent")
                .arg(stoppedBy));
        read.Exit = 128 + stoppedBy;
        return read;
    }

    const QStringList problems = SitemapProblems(reader.Walk(), TLanguage::English);
    // Said before the join, so that a refused list still shows them.
    for (const QString& problem : problems)
        Say(QStringLiteral("sitemap ") + problem);
    read.Incomplete = !problems.isEmpty();
    const TSitemapJoin join = JoinSitemapSites(list, reader.Walk());
    if (join.Refused) {
        Say(QStringLiteral("cannot run the list %1: %2")
                .arg(listPath, TooManySitesText(join, TLanguage::English)));
        read.Exit = BatchExit::CannotRun;
        return read;
    }
    Say(QStringLiteral("the sitemaps name %1; %2 join the %3 of the list, %4 in all%5")
            .arg(CountText(join.Found, "page"), QString::number(join.Joined),
                CountText(list.ListedSiteCount, "site"), QString::number(join.Total),
                read.Incomplete ? QStringLiteral(" (not every sitemap could be read)")
                                : QString()));
    return read;
}
