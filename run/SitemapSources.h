#pragma once

// The sitemaps of a run, read before its first request: the list's [SITEMAPS] and those the
// command line adds, walked (TSitemapWalk) over files read from disk and addresses fetched with
// the program's own exchange, several at a time. Their pages join the list's sites after the
// list's own, each site once, or the run is refused when it would hold more sites than a counter
// shows. The window waits for the reading in a local loop that pumps its messages; the batch run
// waits the same way before its engines start.

#include "Language.h"
#include "SitemapWalk.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TExchange;
class TSubmissionList;

// Whether a sitemap is named by an address (http:// or https://, in any case) rather than a file.
bool IsSitemapAddress(const QString& source);

// The sitemaps a run of the list reads, in order: the list's own (a file relative to the list's
// folder, an address as written), then extra (files already made absolute by the caller, from
// where the program was started).
QStringList SitemapSourcesOf(const TSubmissionList& list, const QStringList& extra = {});

// What joining the pages of a walk to a list came to.
struct TSitemapJoin {
    qsizetype Found = 0;  // distinct pages the sitemaps named
    qsizetype Joined = 0; // of them, those added after the list's own sites
    qsizetype Total = 0;  // the sites of the run: the list's own and those joined
    bool AtLeast = false; // the walk stopped at the bound: there may be more than Total
    bool Refused = false; // Total passes MaxShownCount: nothing was joined
};

// Joins the walk's pages to the list's own sites (ListedSiteCount), after them, as the bytes the
// list's encoding writes them in, with their <lastmod>. Each site once: a page whose bytes equal a
// site before it exactly is not added again (no case folding, no trailing "/" or escape made
// alike: the engines receive exactly these bytes, and two sites that differ in a byte are two
// submissions). A run that would hold more than MaxShownCount sites is refused whole: the list
// keeps its own sites alone, never a silently cut part of the pages.
TSitemapJoin JoinSitemapSites(TSubmissionList& list, const TSitemapWalk& walk);

// Why a run is refused when Refused: "with its sitemaps it holds at least 10001 sites, a run takes
// at most 9999" / "Die Liste und ihre Sitemaps nennen ... Seiten; ein Lauf sendet höchstens 9999."
QString TooManySitesText(const TSitemapJoin& join, TLanguage language);

// What the walk did not read, one line per sitemap ("<source>: refused: ..."), in language: a
// sitemap that could not be fetched, was refused, lay too deep, or an index whose further
// sitemaps were left. Empty when every sitemap was read.
QStringList SitemapProblems(const TSitemapWalk& walk, TLanguage language);

// Reads the sitemaps of a run: files at once, addresses with one exchange each (the program's
// own, with its bounds), at most MaxAtOnce at the same time and MaxPerHost to one host. It reports
// its end once, by ReadingFinished, from the message loop.
class TSitemapReader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSitemapReader)

public:
    // A few connections, as a browser opens to a site, and never more than two to one host: a
    // site's server is not to be hurried by its own owner's tool.
    static constexpr int MaxAtOnce = 6;
    static constexpr int MaxPerHost = 2;

    // sources: as SitemapSourcesOf gives them. siteBound: the walk stops fetching once the pages
    // found pass it. Fetch failures are worded in language.
    TSitemapReader(const QStringList& sources, qsizetype siteBound, TLanguage language,
        QObject* parent = nullptr);
    ~TSitemapReader() override;

    // Begins reading; ReadingFinished follows from the loop, also when there is nothing to read.
    void Start();
    // Gives up every fetch in flight and starts none: ReadingFinished follows once they have
    // ended. What was read is then not the whole.
    void Abandon();
    bool Finished() const { return m_finished; }
    bool Abandoned() const { return m_abandoned; }
    const TSitemapWalk& Walk() const { return m_walk; }

    // When set, no address is fetched: each fails with these words at once, and only files are
    // read (a check that stays off the network).
    std::optional<QString> AddressesNotFetched;
    // Each exchange, once made, before its request: tests set their seams here.
    std::function<void(TExchange& exchange)> OnExchangeMade;

    // Runs a local message loop until the reader has finished: the window's thin wait, which
    // serves its messages meanwhile. False when the application quit meanwhile (the reader is then
    // abandoned).
    bool Await();

signals:
    void ReadingFinished();

private:
    class TDownload;

    void Advance();
    void Ended(TDownload& download);
    int OpenTo(const QString& host) const;

    TSitemapWalk m_walk;
    const TLanguage m_language;
    QStringList m_waiting; // handed out by the walk, not started yet
    std::vector<std::unique_ptr<TDownload>> m_downloads;
    std::vector<std::unique_ptr<TDownload>> m_retired; // ended; destroyed from the loop
    QTimer m_advance;
    bool m_started = false;
    bool m_finished = false;
    bool m_abandoned = false;
};
