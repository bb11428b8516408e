/*
 * Runs TSitemapWalk on known sitemaps and compares what it found, written as lines of text, with
 * the lines expected. A walk does no fetching itself: the test takes sources from NextFetch(),
 * gets their bytes, hands each answer to Fetched() and repeats until Finished(), since the answer
 * to an index can bring new sources. Index() and Pages() build the documents; SiteLines() and
 * AccountLines() turn the pages and the account of each sitemap back into text. The table of cases
 * and the test of the sitemap limit answer from memory through Walk(), the last test over HTTP
 * from a local nginx.
 */
#include "GzipData.h"
#include "Nginx.h"
#include "SitemapWalk.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

using TDocuments = QMap<QString, QByteArray>;

// A fetch that fails: the document's bytes start so in a table of documents.
const QByteArray Fails = "FAIL:";

// The addresses go into the XML without escaping, so a caller must not pass one that holds & or <.
QByteArray Index(const QStringList& sitemaps)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex "
                     "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& sitemap : sitemaps)
        xml += "  <sitemap><loc>" + sitemap.toUtf8() + "</loc></sitemap>\n";
    return xml + "</sitemapindex>\n";
}

// Pages as "address" or "address lastmod".
QByteArray Pages(const QStringList& pages)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset "
                     "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& page : pages) {
        const QStringList parts = page.split(u' ');
        xml += "  <url><loc>" + parts[0].toUtf8() + "</loc>";
        if (parts.size() > 1)
            xml += "<lastmod>" + parts[1].toUtf8() + "</lastmod>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

// Writes each page in the form that Pages() takes, so the same strings can serve as input and as
// expected result. The lastmod is the text the walk kept, not a normalised date.
QStringList SiteLines(const TSitemapWalk& walk)
{
    QStringList lines;
    for (const TSitemapEntry& site : walk.Sites())
        lines << (site.LastModText.isEmpty() ? site.Loc : site.Loc + u' ' + site.LastModText);
    return lines;
}

QStringList AccountLines(const TSitemapWalk& walk)
{
    QStringList lines;
    for (const TSitemapAccount& account : walk.Accounts())
        lines << QStringLiteral("%1 L%2 %3")
                     .arg(account.Source)
                     .arg(account.Level)
                     .arg(AccountText(account, TLanguage::English));
    return lines;
}

// Drives a walk over documents held in memory: everything the walk hands out is fetched at once,
// and the answers come back in the order given or the reverse, as fetches of different speed
// would bring them.
void Walk(TSitemapWalk& walk, const TDocuments& documents, bool reversed)
{
    // The limit of 100 rounds keeps a walk that never finishes from hanging the test: the loop
    // ends and the caller's check of Finished() fails instead. Sitemaps named by an index can be
    // handed out only in a later round than the index itself.
    for (int round = 0; round < 100 && !walk.Finished(); ++round) {
        QStringList started;
        while (std::optional<QString> source = walk.NextFetch())
            started << *source;
        if (reversed)
            std::reverse(started.begin(), started.end());
        for (const QString& source : std::as_const(started)) {
            // A source missing from the table is answered as a failure too, so a document that a
            // row forgot shows up in the accounts. For bytes that start with Fails, mid(5) drops
            // that mark: "FAIL:HTTP 404 Not Found" becomes the reason "HTTP 404 Not Found".
            const auto document = documents.constFind(source);
            if (document == documents.cend())
                walk.Fetched(source, TSitemapFetch::Failure(QStringLiteral("no such file")));
            else if (document->startsWith(Fails))
                walk.Fetched(source, TSitemapFetch::Failure(QString::fromUtf8(document->mid(5))));
            else
                walk.Fetched(source, TSitemapFetch::Document(*document));
        }
    }
}

} // namespace

class tst_SitemapWalk final : public QObject {
    Q_OBJECT

private slots:
    void walks_data();
    void walks();
    void boundOfSitemaps();
    void nestedGzipSitemapsOverNginx();
};

void tst_SitemapWalk::walks_data()
{
    QTest::addColumn<TDocuments>("documents");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<qsizetype>("siteBound");
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("accounts");

    // No list of sites can be longer than this, so walks() expects SiteBoundReached() to be false
    // in the rows that use it.
    const qsizetype unbounded = std::numeric_limits<qsizetype>::max();
    QTest::newRow("one sitemap")
        << TDocuments { { "s.xml",
               Pages({ "https://a.example/ 2024-05-01", "https://a.example/b 2024-05-03" }) } }
        << QStringList { "s.xml" } << unbounded
        << QStringList { "https://a.example/ 2024-05-01", "https://a.example/b 2024-05-03" }
        << QStringList { "s.xml L1 2 URLs, newest lastmod 2024-05-03T00:00:00Z" };
    QTest::newRow("an index's sitemaps in its order")
        << TDocuments { { "index.xml",
                            Index({ "https://a.example/s2.xml", "https://a.example/s1.xml" }) },
               { "https://a.example/s1.xml",
                   Pages({ "https://a.example/1", "https://a.example/2" }) },
               { "https://a.example/s2.xml", Pages({ "https://a.example/3" }) } }
        << QStringList { "index.xml" } << unbounded
        << QStringList { "https://a.example/3", "https://a.example/1", "https://a.example/2" }
        << QStringList { "index.xml L1 index of 2 sitemaps", "https://a.example/s2.xml L2 1 URL",
               "https://a.example/s1.xml L2 2 URLs" };
    // Pages come depth first: the sitemaps of sections.xml.gz take its place in the outer index,
    // so a1 and b1 stand before c1. Order of arrival would not give this, since c.xml is known
    // before a.xml.gz and b.xml are.
    QTest::newRow("nested, gzip-compressed index")
        << TDocuments { { "index.xml",
                            Index({ "https://a.example/sections.xml.gz",
                                "https://a.example/c.xml" }) },
               { "https://a.example/sections.xml.gz",
                   Gzip(Index({ "https://a.example/a.xml.gz", "https://a.example/b.xml" })) },
               { "https://a.example/a.xml.gz", Gzip(Pages({ "https://a.example/a1" })) },
               { "https://a.example/b.xml", Pages({ "https://a.example/b1" }) },
               { "https://a.example/c.xml", Pages({ "https://a.example/c1" }) } }
        << QStringList { "index.xml" } << unbounded
        << QStringList { "https://a.example/a1", "https://a.example/b1", "https://a.example/c1" }
        << QStringList { "index.xml L1 index of 2 sitemaps",
               "https://a.example/sections.xml.gz L2 index of 2 sitemaps, gzip",
               "https://a.example/a.xml.gz L3 1 URL, gzip", "https://a.example/b.xml L3 1 URL",
               "https://a.example/c.xml L2 1 URL" };
    // A names B, and B names A and itself. Each address is read once and has one account. B still
    // reports the 3 sitemaps it lists, although s2.xml is the only new one among them.
    QTest::newRow("indexes that name each other end")
        << TDocuments { { "https://a.example/A.xml",
                            Index({ "https://a.example/B.xml", "https://a.example/s1.xml" }) },
               { "https://a.example/B.xml",
                   Index({ "https://a.example/A.xml", "https://a.example/s2.xml",
                       "https://a.example/B.xml" }) },
               { "https://a.example/s1.xml", Pages({ "https://a.example/1" }) },
               { "https://a.example/s2.xml", Pages({ "https://a.example/2" }) } }
        << QStringList { "https://a.example/A.xml" } << unbounded
        << QStringList { "https://a.example/2", "https://a.example/1" }
        << QStringList { "https://a.example/A.xml L1 index of 2 sitemaps",
               "https://a.example/B.xml L2 index of 3 sitemaps",
               "https://a.example/s2.xml L3 1 URL", "https://a.example/s1.xml L2 1 URL" };
    // The fourth document is in the table, so a walk that fetched it would show the page "deep".
    // It still gets an account, with the reason it was left.
    QTest::newRow("nesting deeper than three levels is not followed")
        << TDocuments { { "https://a.example/1.xml", Index({ "https://a.example/2.xml" }) },
               { "https://a.example/2.xml", Index({ "https://a.example/3.xml" }) },
               { "https://a.example/3.xml", Index({ "https://a.example/4.xml" }) },
               { "https://a.example/4.xml", Pages({ "https://a.example/deep" }) } }
        << QStringList { "https://a.example/1.xml" } << unbounded << QStringList {}
        << QStringList { "https://a.example/1.xml L1 index of 1 sitemap",
               "https://a.example/2.xml L2 index of 1 sitemap",
               "https://a.example/3.xml L3 index of 1 sitemap",
               "https://a.example/4.xml L4 not read: nested deeper than 3 levels" };
    // x has the dates 2024-01-01, 2023-12-31 and 2024-03-01T12:00Z: it stays first and takes the
    // last one, the newest. The "soon" of y is no date and is dropped. The accounts count entries,
    // repeats included, hence 3 URLs for the two different pages of s1.xml. That sitemap is given
    // twice as a source but accounted for once.
    QTest::newRow("a page in two sitemaps: its first place, its newest lastmod")
        << TDocuments { { "s1.xml",
                            Pages({ "https://a.example/x 2024-01-01", "https://a.example/y",
                                "https://a.example/x 2023-12-31" }) },
               { "s2.xml",
                   Pages({ "https://a.example/z", "https://a.example/x 2024-03-01T12:00Z",
                       "https://a.example/y soon" }) } }
        << QStringList { "s1.xml", "s2.xml", "s1.xml" } << unbounded
        << QStringList { "https://a.example/x 2024-03-01T12:00Z", "https://a.example/y",
               "https://a.example/z" }
        << QStringList { "s1.xml L1 3 URLs, newest lastmod 2024-01-01T00:00:00Z",
               "s2.xml L1 3 URLs, newest lastmod 2024-03-01T12:00:00Z" };
    // A sitemap that fails does not stop the ones after it: ok.xml still gives its page. Its other
    // two entries, a relative address and an ftp one, are left out and counted. The big document
    // has 52428801 bytes, one more than the 52428800 allowed, so it tests the limit just past its
    // edge.
    QTest::newRow("what could not be fetched or read is accounted for")
        << TDocuments { { "index.xml",
                            Index({ "https://a.example/gone.xml", "https://a.example/laughs.xml",
                                "https://a.example/ok.xml", "https://a.example/big.xml" }) },
               { "https://a.example/gone.xml", Fails + "HTTP 404 Not Found" },
               { "https://a.example/laughs.xml",
                   "<!DOCTYPE urlset [<!ENTITY a \"ha\">]><urlset><url><loc>https://a.example/&a;"
                   "</loc></url></urlset>" },
               { "https://a.example/ok.xml",
                   Pages({ "https://a.example/ok", "/relative", "ftp://a.example/file" }) },
               { "https://a.example/big.xml", QByteArray(52428801, ' ') } }
        << QStringList { "index.xml" } << unbounded << QStringList { "https://a.example/ok" }
        << QStringList { "index.xml L1 index of 4 sitemaps",
               "https://a.example/gone.xml L2 not fetched: HTTP 404 Not Found",
               "https://a.example/laughs.xml L2 refused: holds a document type declaration "
               "(<!DOCTYPE urlset>), which no sitemap has; not read further",
               "https://a.example/ok.xml L2 1 URL, 2 entries without a usable <loc> left out",
               "https://a.example/big.xml L2 refused: larger than 52428800 bytes (50 MB) "
               "uncompressed" };
    // The bound of 2 does not cut a sitemap short: all 3 pages of s.xml are kept. It stops further
    // fetching, so index.xml, given as a source, is read, but more.xml, which it names, gets an
    // account and no fetch.
    QTest::newRow("past the bound of sites nothing more is fetched")
        << TDocuments { { "s.xml",
                            Pages({ "https://a.example/1", "https://a.example/2",
                                "https://a.example/3" }) },
               { "index.xml", Index({ "https://a.example/more.xml" }) },
               { "https://a.example/more.xml", Pages({ "https://a.example/4" }) } }
        << QStringList { "s.xml", "index.xml" } << qsizetype(2)
        << QStringList { "https://a.example/1", "https://a.example/2", "https://a.example/3" }
        << QStringList { "s.xml L1 3 URLs", "index.xml L1 index of 1 sitemap",
               "https://a.example/more.xml L2 not read: too many pages found before it" };
    QTest::newRow("no sources") << TDocuments {} << QStringList {} << unbounded << QStringList {}
                                << QStringList {};
}

void tst_SitemapWalk::walks()
{
    QFETCH(TDocuments, documents);
    QFETCH(QStringList, sources);
    QFETCH(qsizetype, siteBound);
    QFETCH(QStringList, sites);
    QFETCH(QStringList, accounts);

    // The fetches come back in the order they were handed out, or the other way round: what the
    // walk finds is the same.
    for (const bool reversed : { false, true }) {
        TSitemapWalk walk(sources, siteBound);
        Walk(walk, documents, reversed);
        QVERIFY(walk.Finished());
        QVERIFY(!walk.NextFetch());
        QCOMPARE(SiteLines(walk), sites);
        QCOMPARE(AccountLines(walk), accounts);
        // In the row with a bound of 2 and 3 pages, 2 < 3 expects true; in the unbounded rows the
        // comparison is false.
        QCOMPARE(walk.SiteBoundReached(), siteBound < qsizetype(sites.size()));
    }
}

void tst_SitemapWalk::boundOfSitemaps()
{
    // An index of 1200 sitemaps: the walk takes the index and 999 of them, and says how many it
    // left.
    TDocuments documents;
    QStringList sitemaps;
    for (int i = 0; i < 1200; ++i) {
        const QString name = QStringLiteral("https://a.example/s%1.xml").arg(i);
        sitemaps << name;
        documents.insert(name, Pages({ QStringLiteral("https://a.example/p%1").arg(i) }));
    }
    documents.insert(QStringLiteral("index.xml"), Index(sitemaps));

    TSitemapWalk walk({ QStringLiteral("index.xml") });
    // Walk() has 100 rounds for 1000 fetches, so this also needs NextFetch() to hand out many
    // sources in one round.
    Walk(walk, documents, false);
    QVERIFY(walk.Finished());
    const QList<TSitemapAccount> accounts = walk.Accounts();
    QCOMPARE(accounts.size(), TSitemapWalk::MaxSitemaps);
    // The index takes one of the 1000 places, so 999 of its sitemaps are followed and 1200 - 999 =
    // 201 are not. Those 201 have no accounts of their own; the index, as the first account,
    // carries their number.
    QCOMPARE(accounts.constFirst().NotFollowed, 1200 - (TSitemapWalk::MaxSitemaps - 1));
    QVERIFY(AccountText(accounts.constFirst(), TLanguage::English)
                .endsWith(QStringLiteral("201 sitemaps not followed (more than 1000 in all)")));
    QCOMPARE(walk.SitesFound(), TSitemapWalk::MaxSitemaps - 1);
    QCOMPARE(walk.Sites().constLast().Loc, QStringLiteral("https://a.example/p998"));
}

void tst_SitemapWalk::nestedGzipSitemapsOverNginx()
{
    // A site's sitemaps as a web server serves them: an index, a nested index compressed as
    // .xml.gz, compressed and plain sitemaps, one sent with Content-Encoding: gzip, one missing.
    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    const QString base = QStringLiteral("http://127.0.0.1:%1/files/").arg(nginx.Port());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(nginx.FilesFolder() + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QStringList shop;
    // The day is 1 + i % 28, padded to two digits: i = 0 gives 01, i = 27 gives 28, i = 28 gives
    // 01 again. So every date exists, and the newest is 2024-05-28, as the account of shop.xml.gz
    // expects.
    for (int i = 0; i < 300; ++i)
        shop << QStringLiteral("https://shop.example/p/%1 2024-05-%2")
                    .arg(i)
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    QVERIFY(write(
        "index.xml", Index({ base + "sections.xml.gz", base + "blog.xml", base + "missing.xml" })));
    QVERIFY(write("sections.xml.gz", Gzip(Index({ base + "shop.xml.gz", base + "help.xml" }))));
    QVERIFY(write("shop.xml.gz", Gzip(Pages(shop))));
    QVERIFY(write("help.xml", Pages({ "https://shop.example/help", "https://shop.example/" })));
    // Only the compressed file lies there: nginx sends it for blog.xml, as Content-Encoding.
    QVERIFY(write("blog.xml.gz",
        Gzip(Pages({ "https://shop.example/blog/1 2024-06-01T09:00:00+02:00",
            "https://shop.example/ 2024-06-02" }))));

    // The test's own fetcher (the program's exchange takes its place in a run): every sitemap
    // the walk hands out is requested at once, and each answer goes back as it ends. The
    // encoding is asked for by hand, so that Qt leaves the bytes as they came.
    QNetworkAccessManager network;
    TSitemapWalk walk({ base + QStringLiteral("index.xml") });
    QStringList contentEncoded;
    int underWay = 0;
    // A std::function can be called by name from inside its own body, which the handler below
    // needs. It captures the locals by reference, so they must stay alive as long as replies can
    // still arrive.
    const std::function<void()> start = [&] {
        while (std::optional<QString> source = walk.NextFetch()) {
            QNetworkRequest request { QUrl(*source) };
            request.setRawHeader("Accept-Encoding", "gzip");
            QNetworkReply* reply = network.get(request);
            ++underWay;
            // reply and source are copied into the handler, because both loop variables are gone
            // when the reply finishes. The walk and the counters are shared by reference with the
            // other handlers.
            connect(reply, &QNetworkReply::finished, this, [&, reply, source = *source] {
                // deleteLater() frees the reply only after control is back in the event loop, so
                // its headers and body can still be read below.
                reply->deleteLater();
                --underWay;
                if (reply->rawHeader("Content-Encoding") == "gzip")
                    contentEncoded << source.mid(base.size());
                // A request that got no HTTP answer has no status, and toInt() then gives 0. Qt
                // counts the 404 for missing.xml as an error, so it goes to the walk as a failure
                // with its number.
                const int status
                    = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->error() != QNetworkReply::NoError)
                    walk.Fetched(
                        source, TSitemapFetch::Failure(QStringLiteral("HTTP %1").arg(status)));
                else
                    walk.Fetched(source, TSitemapFetch::Document(reply->readAll()));
                start();
            });
        }
    };
    start();
    // The macro runs the event loop while it waits; without that no reply would finish, since
    // start() returns once the first requests are sent.
    QTRY_VERIFY_WITH_TIMEOUT(walk.Finished(), 30000);
    QCOMPARE(underWay, 0);

    QStringList sites = shop;
    // The home page is in help.xml and blog.xml: it keeps its place and takes the blog's lastmod.
    sites << "https://shop.example/help"
          << "https://shop.example/ 2024-06-02"
          << "https://shop.example/blog/1 2024-06-01T09:00:00+02:00";
    QCOMPARE(SiteLines(walk), sites);
    QCOMPARE(contentEncoded, QStringList { "blog.xml" });
    // blog.xml is marked gzip although its name has no .gz. The walk gets only the address and the
    // bytes, so it must recognise the compression from the bytes. The newest lastmod there is
    // 2024-06-02, later than the other page's 09:00+02:00 on the day before.
    QCOMPARE(AccountLines(walk),
        QStringList({ base + "index.xml L1 index of 3 sitemaps",
            base + "sections.xml.gz L2 index of 2 sitemaps, gzip",
            base + "shop.xml.gz L3 300 URLs, newest lastmod 2024-05-28T00:00:00Z, gzip",
            base + "help.xml L3 2 URLs",
            base + "blog.xml L2 2 URLs, newest lastmod 2024-06-02T00:00:00Z, gzip",
            base + "missing.xml L2 not fetched: HTTP 404" }));
}

// The guiless main gives the test an event loop, which the network requests need, but no window
// system. The .moc include follows because the class with Q_OBJECT is defined in this source and
// not in a header.
QTEST_GUILESS_MAIN(tst_SitemapWalk)
#include "tst_SitemapWalk.moc"
