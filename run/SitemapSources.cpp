#include "SitemapSources.h"

#include "Counts.h"
#include "Exchange.h"
#include "SubmissionList.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

// The bytes a page's address stands as in a list of this encoding. A UTF-8 list takes it as it
// is; a Windows-1252 list takes ASCII as it stands and any other character as the %XX of its
// UTF-8, the form the sitemap protocol asks addresses to be written in anyway and the one an
// engine decodes back to the same address.
QByteArray SiteBytes(const QString& loc, TListEncoding encoding)
{
    const QByteArray utf8 = loc.toUtf8();
    if (encoding == TListEncoding::Utf8)
        return utf8;
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            bytes.append(c);
        } else {
            bytes.append('%');
            bytes.append(QByteArray::number(byte, 16).toUpper());
        }
    }
    return bytes;
}

// A sitemap file's bytes, read as a list is read (only a regular file, within the protocol's
// bound), or why not.
TSitemapFetch ReadSitemapFile(const QString& path, TLanguage language)
{
    const auto tooLarge = [language] {
        return TSitemapFetch::Failure(RefusalText(
            TSitemapRefusal::TooLarge, QString::number(SitemapBounds::MaxDocumentBytes), language));
    };
    const TOpenedFile opened = OpenRegularFile(path, SitemapBounds::MaxDocumentBytes);
    if (opened.Descriptor < 0) {
        if (opened.Error.Problem == TListProblem::TooLarge)
            return tooLarge();
        return TSitemapFetch::Failure(ListErrorText(opened.Error, language));
    }
    const int fd = opened.Descriptor;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    // One byte beyond the bound tells a file that grew past it while it was read.
    QByteArray bytes(std::min<qint64>(opened.Size, SitemapBounds::MaxDocumentBytes) + 1, '\0');
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > SitemapBounds::MaxDocumentBytes)
                return tooLarge();
            bytes.resize(std::min<qsizetype>(filled * 2, SitemapBounds::MaxDocumentBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return TSitemapFetch::Failure(ListErrorText(
                { TListProblem::NotReadable, 0, qt_error_string(errno), {} }, language));
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return TSitemapFetch::Document(std::move(bytes));
}

// The host and port an address connects to, as the bound per host counts connections.
QString HostOf(const QString& address)
{
    const QUrl url(address);
    return url.host().toLower() + u':'
        + QString::number(url.port(
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

bool IsSitemapAddress(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QStringList SitemapSourcesOf(const TSubmissionList& list, const QStringList& extra)
{
    const QDir folder = QFileInfo(list.Path).absoluteDir();
    QStringList sources;
    for (const QByteArray& sitemap : list.Sitemaps) {
        const QString source = AnsiToDisplay(sitemap, list.Encoding);
        sources << (IsSitemapAddress(source) ? source : QDir::cleanPath(folder.filePath(source)));
    }
    return sources + extra;
}

TSitemapJoin JoinSitemapSites(TSubmissionList& list, const TSitemapWalk& walk)
{
    TSitemapJoin join;
    const int listed = list.ListedSiteCount;
    list.SiteCount = listed;
    QSet<QByteArray> known;
    for (int k = 1; k <= listed; ++k)
        known.insert(list.Sites[size_t(k)]);
    const QList<TSitemapEntry> pages = walk.Sites();
    join.Found = pages.size();
    join.AtLeast = walk.SiteBoundReached();
    std::vector<std::pair<QByteArray, QString>> joined;
    for (const TSitemapEntry& page : pages) {
        QByteArray site = SiteBytes(page.Loc, list.Encoding);
        if (known.contains(site))
            continue;
        known.insert(site);
        joined.emplace_back(std::move(site), page.LastModText);
    }
    join.Joined = qsizetype(joined.size());
    join.Total = listed + join.Joined;
    if (join.Total > MaxShownCount || join.AtLeast) {
        join.Refused = true;
        return join;
    }
    int k = listed;
    for (auto& [site, lastMod] : joined) {
        ++k;
        list.Sites[size_t(k)] = std::move(site);
        list.SiteLines[size_t(k)] = 0;
        list.SiteLastMods[size_t(k)] = lastMod;
    }
    list.SiteCount = k;
    return join;
}

QString TooManySitesText(const TSitemapJoin& join, TLanguage language)
{
    if (language == TLanguage::German)
        return QStringLiteral("Die Liste und ihre Sitemaps nennen %1%2 Seiten; ein Lauf sendet "
                              "höchstens %3.")
            .arg(join.AtLeast ? QStringLiteral("mindestens ") : QString(),
                QString::number(join.Total), QString::number(MaxShownCount));
    return QStringLiteral("with its sitemaps it holds %1%2 sites, a run takes at most %3")
        .arg(join.AtLeast ? QStringLiteral("at least ") : QString(), QString::number(join.Total),
            QString::number(MaxShownCount));
}

QStringList SitemapProblems(const TSitemapWalk& walk, TLanguage language)
{
    QStringList problems;
    for (const TSitemapAccount& account : walk.Accounts()) {
        const bool notRead = account.Status == TSitemapStatus::Refused
            || account.Status == TSitemapStatus::FetchFailed
            || account.Status == TSitemapStatus::TooDeep;
        if (notRead || (account.Status == TSitemapStatus::Read && account.NotFollowed > 0))
            problems << account.Source + QStringLiteral(": ") + AccountText(account, language);
    }
    return problems;
}

// One sitemap fetched over the network: an exchange that keeps the document's body.
class TSitemapReader::TDownload final : public TExchangeEvents {
public:
    TDownload(TSitemapReader& reader, QString source, QString host)
        : Source(std::move(source))
        , Host(std::move(host))
        , m_reader(reader)
    {
        Exchange.KeepBody = true;
        // One byte beyond the protocol's bound tells a document that is larger.
        Exchange.KeepBodyBytes = SitemapBounds::MaxDocumentBytes + 1;
    }

    void Ended() override { m_reader.Ended(*this); }

    const QString Source;
    const QString Host;
    TExchange Exchange { *this };

private:
    TSitemapReader& m_reader;
};

TSitemapReader::TSitemapReader(
    const QStringList& sources, qsizetype siteBound, TLanguage language, QObject* parent)
    : QObject(parent)
    , m_walk(sources, siteBound)
    , m_language(language)
{
    m_advance.setSingleShot(true);
    m_advance.setInterval(0);
    connect(&m_advance, &QTimer::timeout, this, &TSitemapReader::Advance);
}

TSitemapReader::~TSitemapReader() = default;

void TSitemapReader::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_advance.start();
}

void TSitemapReader::Abandon()
{
    if (m_abandoned || m_finished)
        return;
    m_abandoned = true;
    m_waiting.clear();
    for (const std::unique_ptr<TDownload>& download : m_downloads)
        download->Exchange.Abort();
    m_advance.start();
}

int TSitemapReader::OpenTo(const QString& host) const
{
    return int(std::count_if(m_downloads.begin(), m_downloads.end(),
        [&host](const std::unique_ptr<TDownload>& download) { return download->Host == host; }));
}

void TSitemapReader::Advance()
{
    m_retired.clear();
    if (m_finished)
        return;
    if (!m_abandoned) {
        // Files are read at once; each may open the walk's next level, so the walk is asked again
        // until nothing more can start now.
        for (bool again = true; again;) {
            again = false;
            while (const std::optional<QString> source = m_walk.NextFetch())
                m_waiting << *source;
            for (qsizetype i = 0; i < m_waiting.size();) {
                const QString source = m_waiting[i];
                if (m_walk.SiteBoundReached()) {
                    // The run is refused anyway: no further document of up to 50 MB for it.
                    m_waiting.removeAt(i);
                    m_walk.Fetched(source,
                        TSitemapFetch::Failure(m_language == TLanguage::German
                                ? QStringLiteral("schon vorher zu viele Seiten gefunden")
                                : QStringLiteral("too many pages found before it")));
                    again = true;
                    continue;
                }
                if (IsSitemapAddress(source) && AddressesNotFetched) {
                    m_waiting.removeAt(i);
                    m_walk.Fetched(source, TSitemapFetch::Failure(*AddressesNotFetched));
                    again = true;
                    continue;
                }
                if (!IsSitemapAddress(source)) {
                    m_waiting.removeAt(i);
                    m_walk.Fetched(source, ReadSitemapFile(source, m_language));
                    again = true;
                    continue;
                }
                const QString host = HostOf(source);
                if (qsizetype(m_downloads.size()) < MaxAtOnce && OpenTo(host) < MaxPerHost) {
                    m_waiting.removeAt(i);
                    auto download = std::make_unique<TDownload>(*this, source, host);
                    TDownload& started = *download;
                    m_downloads.push_back(std::move(download));
                    if (OnExchangeMade)
                        OnExchangeMade(started.Exchange);
                    // An exchange ends from the loop, never inside Start.
                    started.Exchange.Start(source.toUtf8());
                    continue;
                }
                ++i;
            }
        }
    }
    if (m_downloads.empty() && (m_abandoned || (m_walk.Finished() && m_waiting.isEmpty()))) {
        m_finished = true;
        emit ReadingFinished();
    }
}

void TSitemapReader::Ended(TDownload& download)
{
    if (!m_abandoned) {
        const TExchangeOutcome& outcome = download.Exchange.Outcome();
        if (outcome.End != TExchangeEnd::Success) {
            // A redirection is followed by the exchange; anything else but a success is no
            // document: an error page is not read as a sitemap.
            m_walk.Fetched(download.Source,
                TSitemapFetch::Failure(ReasonText(outcome.End, outcome.Status,
                    QString::fromLatin1(outcome.StatusText), outcome.Detail, m_language)));
        } else {
            QByteArray body = download.Exchange.TakeBody();
            m_walk.Fetched(download.Source,
                body.size() > SitemapBounds::MaxDocumentBytes
                    ? TSitemapFetch::Failure(RefusalText(TSitemapRefusal::TooLarge,
                        QString::number(SitemapBounds::MaxDocumentBytes), m_language))
                    : TSitemapFetch::Document(std::move(body)));
        }
    }
    // The exchange may not be destroyed inside its own notification's unwinding: it goes from
    // the loop, where the next fetches start too.
    const auto place = std::find_if(m_downloads.begin(), m_downloads.end(),
        [&download](const std::unique_ptr<TDownload>& held) { return held.get() == &download; });
    if (place != m_downloads.end()) {
        m_retired.push_back(std::move(*place));
        m_downloads.erase(place);
    }
    m_advance.start();
}

bool TSitemapReader::Await()
{
    constexpr int Woken = 1;
    while (!m_finished) {
        QEventLoop loop;
        connect(this, &TSitemapReader::ReadingFinished, &loop, [&loop] { loop.exit(Woken); });
        if (loop.exec() != Woken) {
            // The application is quitting: no wait would end any more.
            Abandon();
            return false;
        }
    }
    return true;
}
