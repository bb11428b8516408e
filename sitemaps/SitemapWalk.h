#pragma once

// The walk over sitemaps and sitemap indexes, as a state object that is told what each fetch
// brought: it never fetches anything itself. Whoever drives it (the run over the program's
// exchange, a test with a fetcher of its own) asks NextFetch for the sitemaps to fetch, fetches
// them in any order, as many at a time as it likes, and hands each document back to Fetched:
//
//   TSitemapWalk walk(sources, MaxShownCount);
//   start:      while (auto source = walk.NextFetch()) StartFetch(*source);
//   fetch done: walk.Fetched(source, result); then start again; when walk.Finished(), read
//               walk.Sites() and walk.Accounts().
//
// The walk goes level by level: the sitemaps an index names are handed out once every sitemap of
// the index's level has come back. Which sitemap is met first, and so where its sites stand, is
// then the documents' order, never the order in which fetches happened to end.

#include "SitemapReading.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <vector>

// What fetching one sitemap brought: its bytes as they came (gzip or not), or why there are none.
struct TSitemapFetch {
    bool Ok = false;
    QByteArray Bytes;
    QString Error; // the fetcher's words, when Ok is false

    static TSitemapFetch Document(QByteArray bytes) { return { true, std::move(bytes), {} }; }
    static TSitemapFetch Failure(QString error) { return { false, {}, std::move(error) }; }
};

// What became of one sitemap of a walk.
enum class TSitemapStatus : quint8 {
    Pending,          // not fetched yet (only before the walk has finished)
    Fetching,         // handed out by NextFetch, not back yet
    Read,             // fetched and read
    Refused,          // fetched, and refused as a document: Refusal and Detail say why
    FetchFailed,      // not fetched: Detail has the fetcher's words
    TooDeep,          // named by an index on the deepest level followed: not fetched
    SiteBoundReached, // not fetched: the sites found before it already passed the bound
};

// One sitemap of a walk, as --check tells it.
struct TSitemapAccount {
    QString Source;  // the address or file, as given or as the index wrote it
    QString NamedBy; // the index that named it first; empty for a sitemap the walk was given
    int Level = 1;   // 1 for a sitemap the walk was given, 2 for one its index names, ...
    TSitemapStatus Status = TSitemapStatus::Pending;
    TSitemapRefusal Refusal = TSitemapRefusal::None;
    QString Detail;
    // Of a sitemap read: what it is and what it holds.
    TSitemapKind Kind = TSitemapKind::UrlSet;
    bool Compressed = false;
    qsizetype Entries = 0; // pages of a <urlset>, sitemaps of a <sitemapindex>
    qsizetype Ignored = 0; // entries left out (no usable <loc>)
    QDateTime NewestLastMod;
    // Of an index: sitemaps it names that the walk did not take, being past MaxSitemaps.
    qsizetype NotFollowed = 0;
};

// What the account says of its sitemap, without its name: "1200 URLs, newest lastmod
// 2024-05-01T10:00:00Z", "refused: not well-formed XML: ...", "not fetched: ...".
QString AccountText(const TSitemapAccount& account, TLanguage language);

class TSitemapWalk final {
public:
    // An index names sitemaps, and the protocol stops there; sites do nest one index in another
    // (an index of sections, each an index of its sitemaps), and tools that read sitemaps follow
    // that one step more. Three levels take the given index, a nested index and its sitemaps.
    // Deeper nesting is a generator's loop rather than a site's layout, and every level multiplies
    // the fetches.
    static constexpr int MaxLevels = 3;
    // Sitemaps met in one walk, whatever became of them. A site whose pages fit into a run needs
    // a handful; an index that names thousands is far past what a run sends, and each would be a
    // fetch of up to 50 MB.
    static constexpr qsizetype MaxSitemaps = 1000;

    // sources: addresses (http:// or https://) or file paths, in the order the list names them;
    // one named twice is walked once. Once the walk holds more than siteBound distinct sites, it
    // hands out no further fetch: the run it feeds cannot take them, and the count found so far
    // is what it is refused with.
    explicit TSitemapWalk(
        const QStringList& sources, qsizetype siteBound = std::numeric_limits<qsizetype>::max());

    // The next sitemap to fetch, or none for now: either the walk waits for fetches under way
    // (the next level opens when they are back) or it has finished. Each sitemap is handed out
    // once.
    std::optional<QString> NextFetch();
    // What fetching source brought. Call once for each source that NextFetch handed out; a source
    // it did not hand out, or a second answer for one, is passed over.
    void Fetched(const QString& source, const TSitemapFetch& fetched);
    // Nothing left to hand out and nothing under way.
    bool Finished() const { return m_outstanding == 0 && m_pending == 0; }

    // Every page of the sitemaps read, each address once, in document order: the sitemaps as the
    // sources and indexes name them, each at its first place, and the pages in each as it lists
    // them. A page listed twice keeps its first place and the newer of its <lastmod>s.
    QList<TSitemapEntry> Sites() const;
    // Distinct pages found so far; past siteBound once SiteBoundReached.
    qsizetype SitesFound() const { return m_sitesSeen.size(); }
    bool SiteBoundReached() const { return m_boundReached; }
    // One account per sitemap met, in the same order as the sites: an index before the sitemaps
    // it names.
    QList<TSitemapAccount> Accounts() const;

private:
    struct TNode {
        TSitemapAccount Account;
        QList<TSitemapEntry> Entries; // of a sitemap read: its pages, or the sitemaps it names
        QList<int> Children;          // of an index: the sitemaps it names, in its order
    };

    int AddNode(const QString& source, const QString& namedBy, int level);
    // When the current level has nothing out and nothing left to hand out: opens the next one,
    // or ends the walk.
    void Advance();
    template <typename Visit> void InDocumentOrder(Visit visit) const;

    std::vector<TNode> m_nodes; // level by level, each level in document order
    QHash<QString, int> m_bySource;
    int m_roots = 0;
    qsizetype m_levelBegin = 0; // the first node of the current level
    qsizetype m_cursor = 0;     // the next node NextFetch looks at
    qsizetype m_outstanding = 0;
    qsizetype m_pending = 0;
    QSet<QString> m_sitesSeen;
    qsizetype m_siteBound;
    bool m_boundReached = false;
};
