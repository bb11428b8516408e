/*
 * Reads the sitemaps of a list and those added on the command line, and turns the result into
 * lines, a warning flag and perhaps an error for CheckList to print. A TSitemapReader is started
 * and awaited before its accounts are looked at, and each account gives one line. The pages found
 * are then joined to the list, which yields the closing totals or, when refused, the error.
 */
#include "SitemapCheck.h"

#include "BatchSitemaps.h"
#include "Counts.h"
#include "ListCheck.h"
#include "SitemapSources.h"
#include "SubmissionList.h"

#include <QHash>

namespace {

// Serves as text and as a mark: the reader gets it as the reason for addresses left alone, and
// CheckSitemaps compares Detail with it.
const QString NotOnline = QStringLiteral("addresses are fetched with --check --online");

} // namespace

TSitemapCheck CheckSitemaps(
    TSubmissionList& list, const QString& listPath, const QStringList& extra, bool online)
{
    TSitemapCheck check;
    const QStringList own = SitemapSourcesOf(list);
    const QStringList sources = own + SitemapArguments(extra);
    if (sources.isEmpty())
        return check;
    // The line that names each sitemap of the list; one that --sitemap adds has none.
    QHash<QString, int> lineOf;
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (!lineOf.contains(own[i]))
            lineOf.insert(own[i], list.SitemapLines[size_t(i)]);
    }

    TSitemapReader reader(sources, MaxShownCount, TLanguage::English);
    if (!online)
        reader.AddressesNotFetched = NotOnline;
    reader.Start();
    reader.Await();

    // A sitemap an index names is told with that index, and under the line of the list's
    // sitemap it came from.
    QHash<QString, QString> namedBy;
    const QList<TSitemapAccount> accounts = reader.Walk().Accounts();
    for (const TSitemapAccount& account : accounts)
        namedBy.insert(account.Source, account.NamedBy);
    bool addressesLeft = false;
    for (const TSitemapAccount& account : accounts) {
        QString root = account.Source;
        // Climbs from a nested sitemap to the one it came from: Level 3 takes two steps, Level 1
        // none. Counting levels also ends the climb when indexes name each other.
        for (int level = 1; level < account.Level && namedBy.contains(root); ++level)
            root = namedBy.value(root);
        const int line = lineOf.value(root, 0);
        const QString where
            = line > 0 ? QStringLiteral("%1:%2").arg(listPath, QString::number(line)) : listPath;
        // An address skipped for want of --online is a note, not a warning, so it does not change
        // the exit status.
        const bool offline
            = account.Status == TSitemapStatus::FetchFailed && account.Detail == NotOnline;
        addressesLeft = addressesLeft || offline;
        const bool problem = !offline
            && (account.Status == TSitemapStatus::Refused
                || account.Status == TSitemapStatus::FetchFailed
                || account.Status == TSitemapStatus::TooDeep || account.NotFollowed > 0);
        check.Warnings = check.Warnings || problem;
        const QString source = account.NamedBy.isEmpty()
            ? account.Source
            : QStringLiteral("%1 (in %2)").arg(account.Source, account.NamedBy);
        check.Lines << QStringLiteral("%1: %2: sitemap %3: %4")
                           .arg(where, problem ? QStringLiteral("warning") : QStringLiteral("note"),
                               source, AccountText(account, TLanguage::English));
    }

    const TSitemapJoin join = JoinSitemapSites(list, reader.Walk());
    // The lines collected so far are kept, so the sitemaps are still told before the error.
    if (join.Refused) {
        check.Error = QStringLiteral("%1: error: %2")
                          .arg(listPath, TooManySitesText(join, TLanguage::English));
        return check;
    }
    // With 120 pages found and 100 joined, the text says 20 were already the list's own.
    check.Lines << QStringLiteral(
        "%1: note: %2 of its own and %3 from its sitemaps (%4, %5 of them already "
        "its own), %6 in all; a run takes at most %7%8")
                       .arg(listPath, CountText(list.ListedSiteCount, "site"),
                           QString::number(join.Joined), CountText(join.Found, "page"),
                           QString::number(join.Found - join.Joined), QString::number(join.Total),
                           QString::number(MaxShownCount),
                           addressesLeft ? QStringLiteral(" (without the sitemaps at addresses: ")
                                   + NotOnline + u')'
                                         : QString());
    return check;
}
