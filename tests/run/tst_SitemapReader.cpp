// The reader of a run's sitemaps against real sockets: how many fetches it keeps open to one host
// and in all, what a failed fetch says, and that giving it up ends it.

#include "ScriptedPeer.h"
#include "SitemapDocuments.h"
#include "SitemapSources.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

namespace {

QByteArray Ok(const QByteArray& body)
{
    return TScriptedPeer::Reply("HTTP/1.0 200 OK", {}, body);
}

// The path of a request's first line.
QByteArray PathOf(const QByteArray& request)
{
    return request.split(' ').value(1);
}

QStringList Locs(const QList<TSitemapEntry>& entries)
{
    QStringList locs;
    for (const TSitemapEntry& entry : entries)
        locs << entry.Loc;
    return locs;
}

} // namespace

class tst_SitemapReader : public QObject {
    Q_OBJECT

private slots:
    void fewConnectionsPerHost();
    void failedFetchesInTheirWords_data();
    void failedFetchesInTheirWords();
    void abandonedWhileFetching();
};

void tst_SitemapReader::fewConnectionsPerHost()
{
    // An index on one host names eight sitemaps of that host and four of another, each answered
    // after a pause. The reader keeps two fetches open to each host, never more, and gets every
    // page in the index's order whatever order the answers came in.
    TScriptedPeer first;
    TScriptedPeer second;
    QVERIFY(first.Listen());
    QVERIFY(second.Listen());
    QByteArrayList sitemaps;
    QStringList pages;
    for (int i = 0; i < 12; ++i) {
        const TScriptedPeer& host = i % 3 == 2 ? second : first;
        sitemaps << "http://" + host.Url("/s" + QByteArray::number(i));
        pages << QStringLiteral("https://shop.example/%1").arg(i);
    }
    const QByteArray index = SitemapIndex(sitemaps);
    const auto answer = [&index](const QByteArray& request) {
        const QByteArray path = PathOf(request);
        if (path == "/index.xml")
            return std::optional(TPeerScript().Send(Ok(index)));
        // Later sitemaps answer sooner, so that the answers come out of order.
        const int number = path.mid(2).toInt();
        return std::optional(
            TPeerScript()
                .Pause(40 + (12 - number) * 10)
                .Send(Ok(UrlSet({ "https://shop.example/" + QByteArray::number(number) }))));
    };
    first.AnswerBy(answer);
    second.AnswerBy(answer);

    TSitemapReader reader(
        { QStringLiteral("http://") + QString::fromLatin1(first.Url("/index.xml")) }, 9999,
        TLanguage::English);
    reader.Start();
    QVERIFY(reader.Await());
    QCOMPARE(Locs(reader.Walk().Sites()), pages);
    QCOMPARE(first.Connections(), 9);
    QCOMPARE(second.Connections(), 4);
    QCOMPARE(first.MostOpenAtOnce("/s"), TSitemapReader::MaxPerHost);
    QCOMPARE(second.MostOpenAtOnce("/s"), TSitemapReader::MaxPerHost);
    QVERIFY(SitemapProblems(reader.Walk(), TLanguage::English).isEmpty());
}

void tst_SitemapReader::failedFetchesInTheirWords_data()
{
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<bool>("refusedPort");
    QTest::addColumn<QString>("problem"); // after "<address>: "; empty: read

    QTest::newRow("404") << TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nnope") << false
                         << "not fetched: HTTP 404 Not Found";
    QTest::newRow("an error page with a sitemap in it is still an error")
        << TPeerScript().Send(TScriptedPeer::Reply(
               "HTTP/1.0 500 Internal Server Error", {}, UrlSet({ "https://shop.example/x" })))
        << false << "not fetched: HTTP 500 Internal Server Error";
    QTest::newRow("a redirection is followed")
        << TPeerScript().Send("HTTP/1.0 301 Moved\r\nLocation: /there.xml\r\n\r\n") << false
        << QString();
    QTest::newRow("a connection refused")
        << TPeerScript() << true << "not fetched: connection refused";
    QTest::newRow("a document cut short")
        << TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n<urlset xmlns=\"http://www.sitemaps.org/"
                              "schemas/sitemap/0.9\"><url><loc>https://shop.example/x</loc>")
        << false << "refused: not well-formed XML";
}

void tst_SitemapReader::failedFetchesInTheirWords()
{
    QFETCH(TPeerScript, script);
    QFETCH(bool, refusedPort);
    QFETCH(QString, problem);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.AnswerBy([&script](const QByteArray& request) {
        if (PathOf(request) == "/there.xml")
            return std::optional(TPeerScript().Send(Ok(UrlSet({ "https://shop.example/x" }))));
        return std::optional(script);
    });
    QByteArray address = "http://" + peer.Url("/sitemap.xml");
    if (refusedPort) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        address = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/sitemap.xml";
    }
    TSitemapReader reader({ QString::fromLatin1(address) }, 9999, TLanguage::English);
    reader.Start();
    QVERIFY(reader.Await());
    const QStringList problems = SitemapProblems(reader.Walk(), TLanguage::English);
    if (problem.isEmpty()) {
        QCOMPARE(problems, QStringList());
        QCOMPARE(Locs(reader.Walk().Sites()), QStringList { "https://shop.example/x" });
    } else {
        QCOMPARE(problems.size(), 1);
        QVERIFY2(
            problems[0].startsWith(QString::fromLatin1(address) + QStringLiteral(": ") + problem),
            qPrintable(problems[0]));
        QVERIFY(reader.Walk().Sites().isEmpty());
    }
}

void tst_SitemapReader::abandonedWhileFetching()
{
    // A server that never answers: given up, the reader ends at once, and says it was.
    TScriptedPeer silent;
    QVERIFY(silent.Listen());
    silent.Answer(TPeerScript().Stall());
    TSitemapReader reader(
        { QStringLiteral("http://") + QString::fromLatin1(silent.Url("/sitemap.xml")) }, 9999,
        TLanguage::English);
    reader.Start();
    QTimer::singleShot(100, &reader, [&reader] { reader.Abandon(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(reader.Await());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(reader.Finished());
    QVERIFY(reader.Abandoned());
    QCOMPARE(silent.Connections(), 1);
}

QTEST_GUILESS_MAIN(tst_SitemapReader)
#include "tst_SitemapReader.moc"
