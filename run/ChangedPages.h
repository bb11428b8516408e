#pragma once

// Which pairs a run that sends only what changed leaves out. An engine is told of a page again
// only when the history holds no success of that engine with that site, or the page changed since
// that success:
//
//   - the sitemap gives the page a <lastmod>: it is newer than the one recorded with the success
//     (or, where none was recorded, than the success itself);
//   - otherwise the page is fetched once for the whole run, conditionally where an earlier
//     success recorded its ETag or Last-Modified, and the answer decides: a 304 says the page is
//     the one asked about, a whole answer brings its ETag, its Last-Modified and the hash of its
//     body, compared in that order with what the engine's success recorded.
//
// A page that cannot be checked (no answer, an error status, nothing to compare) is sent:
// announcing a page once too often costs the engine a request, never announcing a change costs
// the site owner the change. Whatever the check found is what the history records with the pair,
// so that the next run compares with it.

#include "ExchangeOutcome.h"
#include "HistoryStore.h"
#include "Language.h"
#include "SubmissionList.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// One page to fetch before the run, and how.
struct TPageCheckRequest {
    int Site = 0;
    QByteArray Url; // the site as the list holds it: an address without a scheme is http's
    // "If-None-Match: ..." and "If-Modified-Since: ..." where an earlier success recorded them.
    QList<QByteArray> HeaderLines;
};

class TChangedPages final {
public:
    // The last success of every engine of list that sends, with every site, from the history.
    // No history, or an unavailable one, holds none: every pair is then sent.
    TChangedPages(const TSubmissionList& list, THistoryStore* history);

    // The pages to fetch: those without a sitemap <lastmod>, in list order.
    QList<TPageCheckRequest> Checks() const;
    // What fetching site's page brought: the exchange's outcome, the last answer's header and the
    // hash of its body (empty when none came whole).
    void Checked(int site, const TExchangeOutcome& outcome, const QByteArray& header,
        const QByteArray& bodyHash);

    // Whether engine's pair with site is left out, its page unchanged since the engine's last
    // success; and if so, how that is known, in language.
    std::optional<QString> Unchanged(int engine, int site, TLanguage language) const;
    // What is known of site's page now, as the history records it with each of its pairs.
    TPageFacts FactsOf(int site) const;

private:
    enum class TCheck : quint8 {
        NotFetched,  // a <lastmod> decides, or nothing was fetched
        Failed,      // no whole answer below 300 and no 304: the page is sent
        Fetched,     // a whole answer below 300; Now holds what it said
        NotModified, // 304: the page is the one asked about; Now holds what was asked with
    };
    struct TPage {
        QByteArray Site;
        QString LastModText;
        QDateTime LastMod; // invalid without a usable <lastmod>
        TCheck Check = TCheck::NotFetched;
        TPageFacts Now;
        TPageFacts AskedWith; // the facts of the success the conditional GET asked about
    };

    // The newest success of any engine with the site that recorded an ETag or a Last-Modified.
    std::optional<TPageFacts> NewestValidators(const QByteArray& site) const;

    const TSubmissionList& m_list;
    std::vector<TPage> m_pages; // by the list's site numbers; entry 0 unused
    // By engine number: the engine's last success with each site; empty for an engine that does
    // not send.
    std::vector<QHash<QByteArray, THistoryLastSuccess>> m_successes;
};
