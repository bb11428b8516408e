// The address a submission requests, checked as an engine reads it: a scripted engine receives
// each site after a prefix that ends in a query value (the IndexNow form) and after one that does
// not, and the test parses what arrived with Qt's query parser, as an engine's would. Before, a
// site with "&" arrived cut in two, "+" as a blank, and a non-ASCII letter as raw bytes.

#include "HttpParsing.h"
#include "ParallelRun.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"
#include "SubmissionUrl.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class tst_SubmissionUrl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void queryValuePrefix_data();
    void queryValuePrefix();
    void sitesAsEnginesReadThem_data();
    void sitesAsEnginesReadThem();

private:
    std::unique_ptr<TScratchDirectory> m_dir;
};

void tst_SubmissionUrl::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_SubmissionUrl::cleanup()
{
    m_dir.reset();
}

void tst_SubmissionUrl::queryValuePrefix_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("queryValue");

    QTest::newRow("IndexNow form") << QByteArray("https://e.example/indexnow?key=K&url=") << true;
    QTest::newRow("one parameter") << QByteArray("e.example/add?url=") << true;
    QTest::newRow("a path") << QByteArray("e.example/ping/") << false;
    QTest::newRow("an equals sign in the path, no query") << QByteArray("e.example/a=") << false;
    QTest::newRow("a query that does not end in a value")
        << QByteArray("e.example/add?url=x&then") << false;
    QTest::newRow("a bare question mark") << QByteArray("e.example/add?") << false;
}

void tst_SubmissionUrl::queryValuePrefix()
{
    QFETCH(QByteArray, prefix);
    QTEST(EndsInQueryValue(prefix), "queryValue");
    // After any other prefix the site follows as written.
    if (!EndsInQueryValue(prefix))
        QCOMPARE(SubmissionUrl(prefix, "a&b+c d%e\xC3\xA4"), prefix + "a&b+c d%e\xC3\xA4");
}

void tst_SubmissionUrl::sitesAsEnginesReadThem_data()
{
    QTest::addColumn<QByteArray>("site");        // as the list's bytes hold it
    QTest::addColumn<QByteArray>("asValue");     // what follows "url=" in the request
    QTest::addColumn<QByteArray>("engineReads"); // the value a query parser decodes

    const auto row = [](const char* name, const QByteArray& site, const QByteArray& asValue,
                         const QByteArray& engineReads) {
        QTest::newRow(name) << site << asValue << engineReads;
    };
    row("a plain site", "https://www.my-shop.example/", "https://www.my-shop.example/",
        "https://www.my-shop.example/");
    row("a query of its own with &", "https://shop.example/produkt?id=7&lang=de",
        "https://shop.example/produkt?id=7%26lang=de", "https://shop.example/produkt?id=7&lang=de");
    row("+ is no blank", "https://shop.example/a+b", "https://shop.example/a%2Bb",
        "https://shop.example/a+b");
    row("# would end the query", "https://shop.example/#angebot", "https://shop.example/%23angebot",
        "https://shop.example/#angebot");
    row("UTF-8 letters as their bytes", "https://shop.example/k\xC3\xA4se",
        "https://shop.example/k%C3%A4se", "https://shop.example/k\xC3\xA4se");
    row("Windows-1252 letters as their bytes", "https://shop.example/k\xE4se",
        "https://shop.example/k%E4se", "https://shop.example/k\xE4se");
    row("a blank", "https://shop.example/my page", "https://shop.example/my%20page",
        "https://shop.example/my page");
    row("a tab", "https://shop.example/a\tb", "https://shop.example/a%09b",
        "https://shop.example/a\tb");
    row("a lone % at the end", "https://shop.example/100%", "https://shop.example/100%25",
        "https://shop.example/100%");
    row("% before what is no hex", "https://shop.example/50%off", "https://shop.example/50%25off",
        "https://shop.example/50%off");
    // An escape the list's writer made stays one: the engine decodes it.
    row("an escape written in the list", "https://shop.example/a%20b", "https://shop.example/a%20b",
        "https://shop.example/a b");
    row("= / ? : stay", "https://shop.example/?q=a=b/c:d", "https://shop.example/?q=a=b/c:d",
        "https://shop.example/?q=a=b/c:d");
}

void tst_SubmissionUrl::sitesAsEnginesReadThem()
{
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, asValue);
    QFETCH(QByteArray, engineReads);

    const QByteArray queryPrefix = "https://e.example/indexnow?key=K&url=";
    QCOMPARE(SubmissionUrl(queryPrefix, site), queryPrefix + asValue);
    // "#" starts a comment in a list: no list can hold such a site.
    if (site.contains('#'))
        return;

    // Two engines on one peer: one takes the site as a query value, one after a path.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes("[Query]\r\nURL=" + peer.Url("/indexnow?key=K&url=")
                 + "\r\n[Path]\r\nURL=" + peer.Url("/ping/") + "\r\n[SITES]\r\n" + site + "\r\n"),
        TSubmissionList::ReadOk);
    TRunResults results;
    TParallelRun run(list, results, TPacing(), 1, false);
    run.Run();
    QCOMPARE(results.Totals().Done, 2);

    const QByteArrayList paths = peer.RequestPaths();
    QCOMPARE(paths.size(), 2);
    QCOMPARE(paths[0], "/indexnow?key=K&url=" + asValue);
    // What the engine's query parser makes of it: two parameters, the second exactly the site.
    const QUrlQuery query(QString::fromLatin1(paths[0].mid(paths[0].indexOf('?') + 1)));
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue(QStringLiteral("key")), QStringLiteral("K"));
    QCOMPARE(QByteArray::fromPercentEncoding(
                 query.queryItemValue(QStringLiteral("url"), QUrl::FullyEncoded).toLatin1()),
        engineReads);
    if (list.Encoding == TListEncoding::Utf8)
        QCOMPARE(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
            QString::fromUtf8(engineReads));
    // After a path the site goes as written, but for what would break the request line.
    QCOMPARE(paths[1], "/ping/" + EncodeRequestPath(site));
    // The results show the address requested.
    QCOMPARE(results.At(0).FirstUrl, peer.Url("/indexnow?key=K&url=") + asValue);
}

QTEST_GUILESS_MAIN(tst_SubmissionUrl)
#include "tst_SubmissionUrl.moc"
