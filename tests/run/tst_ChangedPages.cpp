// Which pairs a run that sends only what changed leaves out, decided against a real history file:
// a page is left out only when something it says now matches what the engine's last success
// recorded, and sent whenever the run cannot tell.

#include "ChangedPages.h"
#include "HistoryStore.h"
#include "ScratchDirectory.h"
#include "SubmissionList.h"

#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(TPageFacts)
Q_DECLARE_METATYPE(TExchangeEnd)

namespace {

const QByteArray Alpha = "127.0.0.1:1/add?url=";
const QByteArray Beta = "127.0.0.1:2/submit?site=";
const QByteArray Page = "shop.example/angebote.html";
const QDateTime LastSuccessAt(QDate(2026, 12, 1), QTime(3, 15), Qt::UTC);

// What the page's check brought: none for a page not fetched.
struct TCheckAnswer {
    TExchangeEnd End = TExchangeEnd::Success;
    int Status = 200;
    QByteArray Header;
    QByteArray BodyHash;
};

} // namespace

Q_DECLARE_METATYPE(std::optional<TCheckAnswer>)
Q_DECLARE_METATYPE(std::optional<TPageFacts>)

class tst_ChangedPages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void decisions_data();
    void decisions();
    void conditionalRequestFromTheNewestSuccess();
    void enginesDecidedEachByItsOwnSuccess();

private:
    // A list of the two engines and the page, the page with sitemapLastMod.
    void LoadList(const QString& sitemapLastMod);
    void RecordSuccess(const QByteArray& engine, const QDateTime& at, const TPageFacts& page);

    std::unique_ptr<TScratchDirectory> m_dir;
    std::unique_ptr<THistoryStore> m_history;
    TSubmissionList m_list;
    qint64 m_run = 0;
};

void tst_ChangedPages::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
    m_history = std::make_unique<THistoryStore>(m_dir->FilePath(QStringLiteral("history.sqlite")));
    QVERIFY(m_history->Available());
    m_run = m_history->BeginRun(
        { QStringLiteral("/lists/shop.ini"), LastSuccessAt, THistoryRunKind::Batch });
    QVERIFY(m_run > 0);
}

void tst_ChangedPages::cleanup()
{
    m_history.reset();
    m_dir.reset();
}

void tst_ChangedPages::LoadList(const QString& sitemapLastMod)
{
    QCOMPARE(m_list.LoadIniBytes("[Alpha]\r\nURL=" + Alpha + "\r\n[Beta]\r\nURL=" + Beta
                 + "\r\n[SITES]\r\n" + Page + "\r\n"),
        TSubmissionList::ReadOk);
    m_list.SiteLastMods[1] = sitemapLastMod;
}

void tst_ChangedPages::RecordSuccess(
    const QByteArray& engine, const QDateTime& at, const TPageFacts& page)
{
    THistoryRecord record;
    record.EngineName = engine == Alpha ? "Alpha" : "Beta";
    record.EnginePrefix = engine;
    record.Site = Page;
    record.At = at;
    record.Outcome = THistoryOutcome::Success;
    record.Status = 200;
    record.Page = page;
    QVERIFY(m_history->Record(m_run, record));
}

void tst_ChangedPages::decisions_data()
{
    QTest::addColumn<std::optional<TPageFacts>>("recorded"); // none: the engine never succeeded
    QTest::addColumn<QString>("lastModNow");                 // the sitemap's, this run
    QTest::addColumn<std::optional<TCheckAnswer>>("check");  // none: the page was not fetched
    QTest::addColumn<QString>("why");                        // empty: the pair is sent

    const TPageFacts byEtag { {}, "\"v1\"", "Tue, 01 Dec 2026 01:00:00 GMT", "sha256:aa" };
    const TPageFacts byHash { {}, {}, {}, "sha256:aa" };
    const auto answer = [](const QByteArray& header, const QByteArray& hash = "sha256:bb") {
        return std::optional(TCheckAnswer { TExchangeEnd::Success, 200, header, hash });
    };

    QTest::newRow("never announced") << std::optional<TPageFacts>() << QString()
                                     << answer("HTTP/1.1 200 OK\r\n\r\n") << QString();
    QTest::newRow("lastmod as recorded")
        << std::optional(TPageFacts { "2026-11-30", {}, {}, {} }) << QStringLiteral("2026-11-30")
        << std::optional<TCheckAnswer>() << QStringLiteral("lastmod 2026-11-30 as at the last");
    QTest::newRow("lastmod moved on") << std::optional(TPageFacts { "2026-11-30", {}, {}, {} })
                                      << QStringLiteral("2026-12-01T10:00:00+01:00")
                                      << std::optional<TCheckAnswer>() << QString();
    // Another spelling of the same moment is no change.
    QTest::newRow("lastmod written otherwise")
        << std::optional(TPageFacts { "2026-12-01T10:00:00+01:00", {}, {}, {} })
        << QStringLiteral("2026-12-01T09:00:00Z") << std::optional<TCheckAnswer>()
        << QStringLiteral("lastmod 2026-12-01T09:00:00Z as at");
    QTest::newRow("lastmod before the success, none recorded")
        << std::optional(byHash) << QStringLiteral("2026-11-30T23:00:00Z")
        << std::optional<TCheckAnswer>()
        << QStringLiteral("lastmod 2026-11-30T23:00:00Z before the last success");
    QTest::newRow("lastmod after the success, none recorded")
        << std::optional(byHash) << QStringLiteral("2026-12-01T04:00:00Z")
        << std::optional<TCheckAnswer>() << QString();
    QTest::newRow("304 to the ETag asked")
        << std::optional(byEtag) << QString()
        << std::optional(TCheckAnswer { TExchangeEnd::RedirectWithoutTarget, 304,
               "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n", {} })
        << QStringLiteral("304 to If-None-Match \"v1\"");
    QTest::newRow("another ETag") << std::optional(byEtag) << QString()
                                  << answer("HTTP/1.1 200 OK\r\nETag: \"v2\"\r\n\r\n", "sha256:aa")
                                  << QString();
    // A server that ignores the question but sends the same ETag still says the page is the same.
    QTest::newRow("same ETag in a whole answer")
        << std::optional(byEtag) << QString() << answer("HTTP/1.1 200 OK\r\nEtag:  \"v1\" \r\n\r\n")
        << QStringLiteral("ETag \"v1\" as at the last success");
    QTest::newRow("same Last-Modified, no ETag")
        << std::optional(TPageFacts { {}, {}, "Tue, 01 Dec 2026 01:00:00 GMT", {} }) << QString()
        << answer("HTTP/1.1 200 OK\r\nLast-Modified: Tue, 01 Dec 2026 01:00:00 GMT\r\n\r\n")
        << QStringLiteral("Last-Modified Tue, 01 Dec 2026 01:00:00 GMT as at");
    QTest::newRow("same body") << std::optional(byHash) << QString()
                               << answer("HTTP/1.1 200 OK\r\n\r\n", "sha256:aa")
                               << QStringLiteral("same content as at the last success");
    QTest::newRow("other body") << std::optional(byHash) << QString()
                                << answer("HTTP/1.1 200 OK\r\n\r\n", "sha256:bb") << QString();
    // The validators the page gives now are none the success recorded: nothing to compare.
    QTest::newRow("nothing recorded to compare")
        << std::optional(TPageFacts {}) << QString()
        << answer("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n", "sha256:aa") << QString();
    QTest::newRow("page not found") << std::optional(byHash) << QString()
                                    << std::optional(TCheckAnswer { TExchangeEnd::HttpFailure, 404,
                                           "HTTP/1.1 404 Not Found\r\n\r\n", {} })
                                    << QString();
    QTest::newRow("page unreachable")
        << std::optional(byHash) << QString()
        << std::optional(TCheckAnswer { TExchangeEnd::Refused, -1, {}, {} }) << QString();
    // A body cut by the exchange's bound hashes to nothing the page is.
    QTest::newRow("page cut short") << std::optional(byHash) << QString()
                                    << std::optional(TCheckAnswer { TExchangeEnd::BodyTimedOut, 200,
                                           "HTTP/1.1 200 OK\r\n\r\n", "sha256:aa" })
                                    << QString();
    // No question was asked: a 304 then says nothing of the page.
    QTest::newRow("304 never asked for")
        << std::optional(byHash) << QString()
        << std::optional(TCheckAnswer {
               TExchangeEnd::RedirectWithoutTarget, 304, "HTTP/1.1 304 Not Modified\r\n\r\n", {} })
        << QString();
}

void tst_ChangedPages::decisions()
{
    QFETCH(std::optional<TPageFacts>, recorded);
    QFETCH(QString, lastModNow);
    QFETCH(std::optional<TCheckAnswer>, check);
    QFETCH(QString, why);

    LoadList(lastModNow);
    if (recorded)
        RecordSuccess(Alpha, LastSuccessAt, *recorded);
    TChangedPages pages(m_list, m_history.get());
    const QList<TPageCheckRequest> checks = pages.Checks();
    // Only a page without a sitemap lastmod is fetched.
    QCOMPARE(checks.size(), lastModNow.isEmpty() ? 1 : 0);
    if (check) {
        TExchangeOutcome outcome;
        outcome.End = check->End;
        outcome.Status = check->Status;
        pages.Checked(1, outcome, check->Header, check->BodyHash);
    }

    const std::optional<QString> unchanged = pages.Unchanged(1, 1, TLanguage::English);
    QVERIFY2(unchanged.has_value() == !why.isEmpty(), qPrintable(unchanged.value_or("sent")));
    if (unchanged)
        QVERIFY2(unchanged->startsWith(why), qPrintable(*unchanged));
    // Beta never succeeded with the page: it is told of it whatever the page says.
    QVERIFY(!pages.Unchanged(2, 1, TLanguage::English));
    // What the history records with the pair: the sitemap's lastmod, and what a whole answer said.
    const TPageFacts facts = pages.FactsOf(1);
    QCOMPARE(facts.SitemapLastMod, lastModNow);
    if (check && check->End == TExchangeEnd::Success)
        QCOMPARE(facts.BodyHash, check->BodyHash);
    else if (!check || check->Status != 304)
        QCOMPARE(facts.BodyHash, QByteArray());
}

void tst_ChangedPages::conditionalRequestFromTheNewestSuccess()
{
    // One conditional GET for both engines, asked with what the newest success recorded; a
    // header line never carries what could start another.
    LoadList({});
    RecordSuccess(Alpha, LastSuccessAt.addDays(-7), { {}, "\"old\"", {}, {} });
    RecordSuccess(Beta, LastSuccessAt, { {}, "\"new\"", "Tue, 01 Dec 2026 01:00:00 GMT", {} });
    TChangedPages pages(m_list, m_history.get());
    const QList<TPageCheckRequest> checks = pages.Checks();
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks[0].Site, 1);
    QCOMPARE(checks[0].Url, Page);
    QCOMPARE(checks[0].HeaderLines,
        QList<QByteArray>(
            { "If-None-Match: \"new\"", "If-Modified-Since: Tue, 01 Dec 2026 01:00:00 GMT" }));

    // Without a history every page is fetched plainly, and every pair is sent.
    TChangedPages none(m_list, nullptr);
    QCOMPARE(none.Checks().constFirst().HeaderLines, QList<QByteArray>());
    TExchangeOutcome whole;
    whole.End = TExchangeEnd::Success;
    whole.Status = 200;
    none.Checked(1, whole, "HTTP/1.0 200 OK\r\n\r\n", "sha256:aa");
    QVERIFY(!none.Unchanged(1, 1, TLanguage::English));
}

void tst_ChangedPages::enginesDecidedEachByItsOwnSuccess()
{
    // Beta was told of version "v2", Alpha last of "v1": the 304 to "v2" spares Beta only.
    LoadList({});
    RecordSuccess(Alpha, LastSuccessAt.addDays(-7), { {}, "\"v1\"", {}, {} });
    RecordSuccess(Beta, LastSuccessAt, { {}, "\"v2\"", {}, {} });
    TChangedPages pages(m_list, m_history.get());
    TExchangeOutcome notModified;
    notModified.End = TExchangeEnd::RedirectWithoutTarget;
    notModified.Status = 304;
    pages.Checked(1, notModified, "HTTP/1.1 304 Not Modified\r\n\r\n", {});
    QVERIFY(!pages.Unchanged(1, 1, TLanguage::German));
    QCOMPARE(pages.Unchanged(2, 1, TLanguage::German),
        std::optional<QString>(QStringLiteral("304 auf If-None-Match \"v2\"")));
    QCOMPARE(pages.FactsOf(1).ETag, QByteArray("\"v2\""));
}

QTEST_GUILESS_MAIN(tst_ChangedPages)
#include "tst_ChangedPages.moc"
