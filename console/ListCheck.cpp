/*
 * Checks a submission list and reports on it through Print, with the result as an exit status.
 * CheckList loads the list, gathers its warnings and the notes of QueryValueNotes and
 * IndexNowNotes, then goes on to the sitemaps and, when online, the key files. An unusable list,
 * too many sites or a sitemap error ends it early. Its returns go through Said, which turns a
 * failed write into Unusable.
 */
#include "ListCheck.h"
#include "OnlineCheck.h"
#include "SitemapCheck.h"

#include "AnsiText.h"
#include "BatchRun.h"
#include "Counts.h"
#include "HttpParsing.h"
#include "IndexNowList.h"
#include "ProgramNames.h"
#include "StandardStreams.h"
#include "SubmissionList.h"
#include "SubmissionUrl.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

void Print(FILE* out, const QString& line)
{
    // After the first failure nothing more: what --check says is whole or it failed.
    if (!StandardStreamFailed())
        WriteStandard(out, (Printable(line) + u'\n').toUtf8());
}

// The status of a check whose lines all reached their reader; 2 when one could not be written,
// saying why where that can still be said.
int Said(int status)
{
    // A failed write replaces the status, even Clean: nobody must take a cut-off report for a
    // whole one.
    if (!StandardStreamFailed())
        return status;
    const QByteArray why = ("siteherd: " + StandardStreamFailure() + u'\n').toUtf8();
    // Written directly, because Print stays silent after the first failure.
    std::fwrite(why.constData(), 1, size_t(why.size()), stderr);
    return CheckExit::Unusable;
}

} // namespace

QString CountText(qint64 count, const char* noun)
{
    // The plural is a bare "s", so the noun must form it that way; 1 gives "1 site", 0 gives "0
    // sites".
    return QStringLiteral("%1 %2%3").arg(count).arg(
        QLatin1String(noun), count == 1 ? QString() : QStringLiteral("s"));
}

QString LinesText(const std::vector<TListWarning>& warnings)
{
    QStringList numbers;
    for (const TListWarning& warning : warnings) {
        const QString number = QString::number(warning.Line);
        if (!numbers.contains(number))
            numbers << number;
    }
    if (numbers.size() == 1)
        return QStringLiteral("line ") + numbers.constFirst();
    const QString last = numbers.takeLast();
    return QStringLiteral("lines %1 and %2").arg(numbers.join(QStringLiteral(", ")), last);
}

std::vector<TQueryValueNote> QueryValueNotes(const TSubmissionList& list)
{
    // The engines that take the site as a query value; the site's form is the same for each.
    QStringList engines;
    // One prefix stands for all the engines collected, so the last one found will do.
    QByteArray prefix;
    for (int n = 1; n <= list.EngineCount; ++n) {
        const QByteArray& url = list.EngineUrls[size_t(n)];
        if (!list.HasOwnPrefix(n) || !EndsInQueryValue(url))
            continue;
        engines << QLatin1Char('[') + AnsiToDisplay(list.EngineNames[size_t(n)], list.Encoding)
                + QLatin1Char(']');
        prefix = url;
    }
    std::vector<TQueryValueNote> notes;
    // Without such an engine there is no prefix to encode with and no name for the text.
    if (engines.isEmpty())
        return notes;
    // Three engines read "[a], [b] and [c]".
    const QString to = engines.size() == 1
        ? engines.constFirst()
        : engines.mid(0, engines.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + engines.constLast();
    for (int k = 1; k <= list.SiteCount; ++k) {
        const QByteArray& site = list.Sites[size_t(k)];
        // The prefix is cut off to leave the site as encoded; this relies on SubmissionUrl putting
        // the prefix unchanged in front.
        const QByteArray sent = SubmissionUrl(prefix, site).sliced(prefix.size());
        // Blanks and control bytes are encoded after any prefix, and warned of as such.
        if (sent == EncodeRequestPath(site))
            continue;
        notes.push_back({ list.SiteLines[size_t(k)],
            QStringLiteral("the site %1 goes to %2 encoded as a query value: %3")
                .arg(AnsiToDisplay(site, list.Encoding), to, QString::fromLatin1(sent)) });
    }
    return notes;
}

std::vector<QString> IndexNowNotes(const TSubmissionList& list)
{
    // Beyond a few hosts, the count says enough.
    constexpr int kHostsNamed = 5;
    std::vector<QString> notes;
    for (int n = 1; n <= list.EngineCount; ++n) {
        if (!list.IsIndexNow(n) || !list.HasOwnAddress(n))
            continue;
        const TIndexNowPlan plan = IndexNowPlanOf(list, n);
        if (plan.Batches.empty())
            continue;
        // The hosts in the order of their first POSTs, each with its sites and POSTs.
        struct THost {
            QByteArray Name;
            QByteArray KeyFile;
            qint64 Sites = 0;
            int Posts = 0;
        };
        std::vector<THost> hosts;
        qint64 sites = 0;
        for (const TIndexNowBatch& batch : plan.Batches) {
            // A linear search keeps the hosts in order of first appearance. A host with batches of
            // 10000 and 2000 sites ends as one entry with Sites 12000 and Posts 2.
            auto host = std::find_if(hosts.begin(), hosts.end(),
                [&batch](const THost& known) { return known.Name == batch.Host; });
            // The insertion may move the elements, so host is taken anew from its result.
            if (host == hosts.end())
                host = hosts.insert(hosts.end(), THost { batch.Host, batch.KeyFileUrl, 0, 0 });
            host->Sites += qint64(batch.Sites.size());
            ++host->Posts;
            sites += qint64(batch.Sites.size());
        }
        QStringList named;
        for (size_t i = 0; i < hosts.size() && i < size_t(kHostsNamed); ++i) {
            const THost& host = hosts[i];
            named << QStringLiteral("%1 (%2%3, key file %4)")
                         .arg(AnsiToDisplay(host.Name, list.Encoding),
                             CountText(host.Sites, "site"),
                             host.Posts > 1 ? QStringLiteral(" in %1 POSTs").arg(host.Posts)
                                            : QString(),
                             AnsiToDisplay(host.KeyFile, list.Encoding));
        }
        // With 7 hosts, five are named and the text ends in "and 2 hosts more".
        if (hosts.size() > size_t(kHostsNamed))
            named << QStringLiteral("and %1 more")
                         .arg(CountText(qint64(hosts.size()) - kHostsNamed, "host"));
        notes.push_back(
            QStringLiteral(
                "[%1] gets %2 in %3 to %4, each host's once its key file holds the key: %5")
                .arg(AnsiToDisplay(list.EngineNames[size_t(n)], list.Encoding),
                    CountText(sites, "site"), CountText(qint64(plan.Batches.size()), "POST"),
                    AnsiToDisplay(list.EngineSettings[size_t(n)].Endpoint, list.Encoding),
                    named.join(QStringLiteral(", "))));
    }
    return notes;
}

QString WarningLine(const QString& path, const TListWarning& warning)
{
    // One arg call fills the three places in a single pass, so a path that contains "%2" is left
    // as it is; chained calls would fill it.
    return QStringLiteral("%1:%2: warning: %3")
        .arg(path, QString::number(warning.Line), ListWarningText(warning, TLanguage::English));
}

int CheckList(const QString& path, bool online, const QStringList& sitemaps)
{
    const QString listPath = path.isEmpty() ? DefaultListName() : path;
    TSubmissionList list;
    // A failed load does not return here: the warnings noted up to then are still printed before
    // the error.
    const bool usable = list.LoadIniFile(listPath) == TSubmissionList::ReadOk;
    // In the order of the lines: the warnings, and (no warnings) what the engines will receive of
    // the sites whose form changes.
    std::vector<std::pair<int, QString>> said;
    for (const TListWarning& warning : list.Warnings)
        said.emplace_back(warning.Line, WarningLine(listPath, warning));
    if (usable) {
        for (const TQueryValueNote& note : QueryValueNotes(list))
            said.emplace_back(note.Line,
                QStringLiteral("%1:%2: note: %3")
                    .arg(listPath, QString::number(note.Line), note.Text));
    }
    // Stable, so that on the same line a warning stays ahead of a note, as they were added.
    std::stable_sort(
        said.begin(), said.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (usable) {
        // Added after the sort, because their 0 would put them first; they concern an engine as a
        // whole and carry no line.
        for (const QString& note : IndexNowNotes(list))
            said.emplace_back(0, QStringLiteral("%1: note: %2").arg(listPath, note));
    }
    for (const auto& entry : said)
        Print(stdout, entry.second);
    if (!usable) {
        const TListError& error = list.LastError;
        // An error whose line is 0 names only the path.
        const QString where = error.Line > 0
            ? QStringLiteral("%1:%2").arg(listPath, QString::number(error.Line))
            : listPath;
        Print(stderr,
            QStringLiteral("%1: error: %2").arg(where, ListErrorText(error, TLanguage::English)));
        return Said(CheckExit::Unusable);
    }
    // Checked before the sitemaps are read, so that a list already over the bound costs no fetch.
    if (list.SiteCount > MaxShownCount) {
        Print(stderr,
            QStringLiteral("%1: error: it holds %2 sites, a run takes at most %3")
                .arg(listPath, QString::number(list.SiteCount), QString::number(MaxShownCount)));
        return Said(CheckExit::Unusable);
    }
    // The list is passed to be changed, so the steps from here on work with it as the call leaves
    // it, while the notes above were made from the list as loaded.
    const TSitemapCheck sitemapCheck = CheckSitemaps(list, listPath, sitemaps, online);
    for (const QString& line : sitemapCheck.Lines)
        Print(stdout, line);
    if (!sitemapCheck.Error.isEmpty()) {
        Print(stderr, sitemapCheck.Error);
        return Said(CheckExit::Unusable);
    }
    // What the engines need on the internet, asked for: each key file, fetched as a run would.
    bool onlineWarnings = false;
    if (online) {
        for (const TOnlineKeyFile& finding : FetchKeyFiles(list)) {
            const QString engine
                = AnsiToDisplay(list.EngineNames[size_t(finding.Engine)], list.Encoding);
            const QString url = AnsiToDisplay(finding.Url, list.Encoding);
            // An empty Found means the file holds the key; otherwise it says what was wrong, and
            // the check ends in Warnings.
            if (finding.Found.isEmpty()) {
                Print(stdout,
                    QStringLiteral("%1: note: the key file %2 of [%3] holds its key")
                        .arg(listPath, url, engine));
            } else {
                onlineWarnings = true;
                Print(stdout,
                    QStringLiteral("%1: warning: the key file %2 of [%3] is missing or wrong (%4); "
                                   "a run sends nothing to [%3] for that host")
                        .arg(listPath, url, engine, finding.Found));
            }
        }
    }
    // Notes do not count: a list with only notes gets the closing line and returns Clean.
    if (!list.Warnings.empty() || onlineWarnings || sitemapCheck.Warnings)
        return Said(CheckExit::Warnings);
    Print(stdout,
        QStringLiteral("%1: %2, %3, nothing to warn of")
            .arg(listPath, CountText(list.EngineCount, "engine"),
                CountText(list.SiteCount, "site")));
    return Said(CheckExit::Clean);
}
