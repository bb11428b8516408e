/*
 * Decides for each pair of engine and site whether the page is unchanged since that engine's last
 * success. The constructor loads the sitemap dates and the recorded successes; Checks then names
 * the pages to fetch, and Checked takes in each answer. Only after that can Unchanged judge the
 * pages without a date and FactsOf give what is to be recorded. The successes stay as loaded, so
 * Checked finds the same validators that Checks asked with.
 */
#include "ChangedPages.h"

#include "HttpParsing.h"
#include "SitemapReading.h"

namespace {

// The value of the last header line named name (case-insensitively); empty without one.
QByteArray HeaderValue(const QByteArray& header, QByteArrayView name)
{
    // A later line of the same name overwrites an earlier one. Trimming also removes the carriage
    // return that splitting at the newline leaves.
    QByteArray value;
    for (const QByteArray& line : header.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (const auto split = SplitHeaderLine(trimmed);
            split && split->Name.compare(name, Qt::CaseInsensitive) == 0)
            value = split->Value.toByteArray();
    }
    return value;
}

QString Words(TLanguage language, const char* german, const char* english)
{
    return QString::fromUtf8(language == TLanguage::German ? german : english);
}

QString TimeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

// Sites and engines are numbered from 1, hence one entry more than the count in both tables.
TChangedPages::TChangedPages(const TSubmissionList& list, THistoryStore* history)
    : m_list(list)
    , m_pages(size_t(list.SiteCount) + 1)
    , m_successes(size_t(list.EngineCount) + 1)
{
    for (int k = 1; k <= list.SiteCount; ++k) {
        TPage& page = m_pages[size_t(k)];
        page.Site = list.Sites[size_t(k)];
        page.LastModText = list.SiteLastMods[size_t(k)];
        page.LastMod = ParseW3cDateTime(page.LastModText);
    }
    // One query per engine: a run of thousands of sites must not ask the history per pair.
    QHash<QByteArray, int> asked;
    for (int n = 1; n <= list.EngineCount; ++n) {
        // Its successes stay empty, so Unchanged finds nothing for this engine and leaves out none
        // of its pairs.
        if (!list.HasOwnAddress(n))
            continue;
        const QByteArray& address = list.AddressOf(n);
        // An address not yet asked about gives 0, which is no engine's number. If engines 2 and 5
        // share an address, 5 copies what was read for 2.
        if (const int earlier = asked.value(address); earlier > 0)
            m_successes[size_t(n)] = m_successes[size_t(earlier)];
        else if (history)
            m_successes[size_t(n)] = history->LastSuccesses(address);
        asked.insert(address, n);
    }
}

std::optional<TPageFacts> TChangedPages::NewestValidators(const QByteArray& site) const
{
    std::optional<THistoryLastSuccess> newest;
    for (const QHash<QByteArray, THistoryLastSuccess>& successes : m_successes) {
        const auto found = successes.constFind(site);
        if (found == successes.constEnd())
            continue;
        const TPageFacts& page = found->Page;
        // A success without validators cannot make a request conditional, so an older one with an
        // ETag is preferred to a newer one with only a body hash.
        if (page.ETag.isEmpty() && page.LastModified.isEmpty())
            continue;
        if (!newest || found->At > newest->At)
            newest = *found;
    }
    return newest ? std::optional<TPageFacts>(newest->Page) : std::nullopt;
}

QList<TPageCheckRequest> TChangedPages::Checks() const
{
    QList<TPageCheckRequest> checks;
    for (int k = 1; k < int(m_pages.size()); ++k) {
        const TPage& page = m_pages[size_t(k)];
        if (page.LastMod.isValid() || page.Site.isEmpty())
            continue;
        // The site's number travels with the request, as Checked needs it to file the answer.
        // Without validators the header lines stay empty and the GET is unconditional.
        TPageCheckRequest request { k, page.Site, {} };
        // One conditional GET serves every engine: they were told of the page together, and an
        // engine told of another version is compared with what the answer says the page is now.
        if (const std::optional<TPageFacts> asked = NewestValidators(page.Site)) {
            if (!asked->ETag.isEmpty())
                request.HeaderLines << "If-None-Match: " + asked->ETag;
            if (!asked->LastModified.isEmpty())
                request.HeaderLines << "If-Modified-Since: " + asked->LastModified;
        }
        checks << request;
    }
    return checks;
}

void TChangedPages::Checked(
    int site, const TExchangeOutcome& outcome, const QByteArray& header, const QByteArray& bodyHash)
{
    if (site <= 0 || site >= int(m_pages.size()))
        return;
    TPage& page = m_pages[size_t(site)];
    // The status alone is not enough: a 304 whose end has another cause is judged by its end
    // below.
    if (outcome.Status == 304 && CauseOf(outcome.End) == TCause::Redirection) {
        // Asked about the newest validators; the page is still the one they describe.
        const std::optional<TPageFacts> asked = NewestValidators(page.Site);
        if (!asked) {
            page.Check = TCheck::Failed; // a 304 to a question never asked says nothing
            return;
        }
        page.Check = TCheck::NotModified;
        page.AskedWith = *asked;
        // The recorded body hash comes along, since a 304 brings no body. An engine whose success
        // holds only a hash can thus still be compared, and the hash can be recorded again.
        page.Now = *asked;
        page.Now.SitemapLastMod.clear();
        return;
    }
    // Only a whole answer describes the page: a body cut by a bound hashes to nothing it is.
    if (outcome.End != TExchangeEnd::Success) {
        page.Check = TCheck::Failed;
        return;
    }
    // A header the answer lacks leaves its field empty, and Unchanged then passes on to the next
    // kind of evidence.
    page.Check = TCheck::Fetched;
    page.Now.ETag = HeaderValue(header, "ETag");
    page.Now.LastModified = HeaderValue(header, "Last-Modified");
    page.Now.BodyHash = bodyHash;
}

std::optional<QString> TChangedPages::Unchanged(int engine, int site, TLanguage language) const
{
    if (engine <= 0 || engine >= int(m_successes.size()) || site <= 0
        || site >= int(m_pages.size()))
        return std::nullopt;
    const TPage& page = m_pages[size_t(site)];
    const auto found = m_successes[size_t(engine)].constFind(page.Site);
    if (found == m_successes[size_t(engine)].constEnd())
        return std::nullopt;
    const THistoryLastSuccess& last = *found;

    // A valid lastmod settles the matter within this block, so what a fetch found is used only for
    // pages without one.
    if (page.LastMod.isValid()) {
        const QDateTime recorded = ParseW3cDateTime(last.Page.SitemapLastMod);
        if (recorded.isValid()) {
            // Only a later date sends the page; an equal or earlier one counts as unchanged.
            if (page.LastMod > recorded)
                return std::nullopt;
            return Words(
                language, "lastmod %1 wie beim letzten Erfolg", "lastmod %1 as at the last success")
                .arg(page.LastModText);
        }
        if (page.LastMod > last.At)
            return std::nullopt;
        return Words(language, "lastmod %1 vor dem letzten Erfolg %2",
            "lastmod %1 before the last success %2")
            .arg(page.LastModText, TimeText(last.At));
    }

    if (page.Check != TCheck::Fetched && page.Check != TCheck::NotModified)
        return std::nullopt;
    // In the order the page's server is asked: its ETag, then its Last-Modified; the hash of the
    // body where the server gives neither. Nothing to compare: the page is sent.
    const TPageFacts& now = page.Now;
    const TPageFacts& then = last.Page;
    const bool notModified = page.Check == TCheck::NotModified;
    // The first kind of evidence that both sides have is final: differing ETags send the page even
    // if the body hashes agree. The bytes are compared as they stand, so W/"x" and "x" differ.
    if (!then.ETag.isEmpty() && !now.ETag.isEmpty()) {
        if (then.ETag != now.ETag)
            return std::nullopt;
        return notModified
            ? Words(language, "304 auf If-None-Match %1", "304 to If-None-Match %1")
                  .arg(QString::fromLatin1(now.ETag))
            : Words(language, "ETag %1 wie beim letzten Erfolg", "ETag %1 as at the last success")
                  .arg(QString::fromLatin1(now.ETag));
    }
    if (!then.LastModified.isEmpty() && !now.LastModified.isEmpty()) {
        // Compared as text, not as dates, so an earlier date or another spelling also sends the
        // page.
        if (then.LastModified != now.LastModified)
            return std::nullopt;
        return Words(language, "Last-Modified %1 wie beim letzten Erfolg",
            "Last-Modified %1 as at the last success")
            .arg(QString::fromLatin1(now.LastModified));
    }
    if (!then.BodyHash.isEmpty() && !now.BodyHash.isEmpty()) {
        if (then.BodyHash != now.BodyHash)
            return std::nullopt;
        return Words(language, "gleicher Inhalt wie beim letzten Erfolg",
            "same content as at the last success");
    }
    return std::nullopt;
}

TPageFacts TChangedPages::FactsOf(int site) const
{
    if (site <= 0 || site >= int(m_pages.size()))
        return {};
    const TPage& page = m_pages[size_t(site)];
    TPageFacts facts;
    // Kept as the list wrote it, even if it did not parse. The other facts stay empty unless a
    // check succeeded, so that nothing unconfirmed is recorded.
    facts.SitemapLastMod = page.LastModText;
    if (page.Check == TCheck::Fetched || page.Check == TCheck::NotModified) {
        facts.ETag = page.Now.ETag;
        facts.LastModified = page.Now.LastModified;
        facts.BodyHash = page.Now.BodyHash;
    }
    return facts;
}
