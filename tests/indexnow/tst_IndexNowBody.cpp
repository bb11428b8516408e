// What one POST carries, read back the way an engine reads it: with a JSON parser, as the scripted
// engine reads it.

#include "IndexNowBody.h"
#include "IndexNowEngine.h"
#include "IndexNowList.h"
#include "SubmissionList.h"

#include <QTest>

// body() hands plain strings to IndexNowBody, and bodyOfAList() goes the whole way from a list's
// bytes through the plan to the body. Both read the result back with a parser, which hides blanks
// and ways of escaping, so bytesAsTheEngineReceivesThem() compares the raw bytes.
class tst_IndexNowBody : public QObject {
    Q_OBJECT

private slots:
    void body_data();
    void body();
    void bytesAsTheEngineReceivesThem();
    void bodyOfAList_data();
    void bodyOfAList();
};

void tst_IndexNowBody::body_data()
{
    QTest::addColumn<QString>("keyLocation");
    QTest::addColumn<QStringList>("urls");

    // The empty keyLocation must leave the member out altogether, not send it as an empty string.
    QTest::newRow("without KEYLOCATION")
        << QString()
        << QStringList { "https://shop.example/a.html", "https://shop.example/b.html" };
    QTest::newRow("with KEYLOCATION") << QStringLiteral("https://shop.example/catalog/key.txt")
                                      << QStringList { "https://shop.example/catalog/a.html" };
    // A quote and a backslash, then two control characters that JSON forbids in raw form, then
    // letters beyond ASCII. After parsing they must be the same texts again.
    QTest::newRow("texts JSON must escape")
        << QString()
        << QStringList { QStringLiteral("https://shop.example/say\"hi\"\\there"),
               QStringLiteral("https://shop.example/\x01\t"),
               QStringLiteral("https://shop.example/käse?ü=€") };
    // urlList must be present even when it is empty, since body() expects its name among the keys.
    QTest::newRow("no URLs at all") << QString() << QStringList();
}

void tst_IndexNowBody::body()
{
    QFETCH(QString, keyLocation);
    QFETCH(QStringList, urls);

    const TIndexNowEngine::TPost read = TIndexNowEngine::ReadBody(IndexNowBody(
        QStringLiteral("shop.example"), QStringLiteral("8f3b2c9d41e7a6f0"), keyLocation, urls));
    QVERIFY(read.IsJson);
    QStringList keys { "host", "key", "urlList" };
    if (!keyLocation.isEmpty())
        keys << QStringLiteral("keyLocation");
    // Lists are compared position by position, and keyLocation was appended last. Sorted, the four
    // names are host, key, keyLocation, urlList.
    keys.sort();
    QCOMPARE(read.Keys, keys);
    QCOMPARE(read.Host, QStringLiteral("shop.example"));
    QCOMPARE(read.Key, QStringLiteral("8f3b2c9d41e7a6f0"));
    // Checked apart from the value, because value_or() below turns an absent member into the same
    // empty string that an empty member would give.
    QCOMPARE(read.KeyLocation.has_value(), !keyLocation.isEmpty());
    QCOMPARE(read.KeyLocation.value_or(QString()), keyLocation);
    QCOMPARE(read.Urls, urls);
}

// Compact, UTF-8, "/" as it is: what the protocol's own examples show, without their blanks.
void tst_IndexNowBody::bytesAsTheEngineReceivesThem()
{
    QCOMPARE(IndexNowBody(QStringLiteral("shop.example"), QStringLiteral("8f3b2c9d41e7a6f0"),
                 QStringLiteral("https://shop.example/k.txt"),
                 { QStringLiteral("https://shop.example/käse"),
                     QStringLiteral("https://shop.example/\"") }),
        QStringLiteral("{\"host\":\"shop.example\",\"key\":\"8f3b2c9d41e7a6f0\","
                       "\"keyLocation\":\"https://shop.example/k.txt\","
                       "\"urlList\":[\"https://shop.example/käse\",\"https://shop.example/\\\"\"]}")
            .toUtf8());
    QCOMPARE(QByteArray(IndexNowContentType), QByteArray("application/json; charset=utf-8"));
}

void tst_IndexNowBody::bodyOfAList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("keyLocation"); // empty: the body has none
    QTest::addColumn<QStringList>("urls");

    // The [SITES] line is left to the rows, so that one of them can still add KEYLOCATION= to the
    // [Bulk] section.
    const QByteArray engine = "[Bulk]\r\nINDEXNOW=https://engine.example/indexnow\r\n"
                              "KEY=8f3b2c9d41e7a6f0\r\n";
    // The bytes C3 A4 are ä in UTF-8. The host member is in lower case, while the URL keeps its
    // capital S.
    QTest::newRow("UTF-8 list: its letters as they are")
        << engine + "[SITES]\r\nhttps://Shop.example/k\xC3\xA4se.html\r\n"
        << QStringLiteral("shop.example") << QString()
        << QStringList { QStringLiteral("https://Shop.example/käse.html") };
    // E4 is ä and 80 is € in Windows-1252. E4 followed by an s is not valid UTF-8, so these bytes
    // cannot be read the other way.
    QTest::newRow("Windows-1252 list: read in its encoding")
        << engine + "[SITES]\r\nhttps://shop.example/k\xE4se-\x80.html\r\n"
        << QStringLiteral("shop.example") << QString()
        << QStringList { QStringLiteral("https://shop.example/käse-€.html") };
    QTest::newRow("a blank inside a site as %20, as in every request")
        << engine + "[SITES]\r\nhttps://shop.example/my page.html\r\n"
        << QStringLiteral("shop.example") << QString()
        << QStringList { QStringLiteral("https://shop.example/my%20page.html") };
    // The second site lies outside /catalog/ and drops out, so three sites give one batch with two
    // URLs.
    QTest::newRow("KEYLOCATION goes with it, and only its folder's sites")
        << engine
            + "KEYLOCATION=https://shop.example/catalog/key.txt\r\n[SITES]\r\n"
              "https://shop.example/catalog/a.html\r\nhttps://shop.example/other.html\r\n"
              "https://shop.example/catalog/b.html\r\n"
        << QStringLiteral("shop.example") << QStringLiteral("https://shop.example/catalog/key.txt")
        << QStringList { QStringLiteral("https://shop.example/catalog/a.html"),
               QStringLiteral("https://shop.example/catalog/b.html") };
    QTest::newRow("a host with its port")
        << engine + "[SITES]\r\nhttps://127.0.0.1:8443/a\r\nhttps://127.0.0.1:8443/b\r\n"
        << QStringLiteral("127.0.0.1:8443") << QString()
        << QStringList { QStringLiteral("https://127.0.0.1:8443/a"),
               QStringLiteral("https://127.0.0.1:8443/b") };
}

void tst_IndexNowBody::bodyOfAList()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, host);
    QFETCH(QString, keyLocation);
    QFETCH(QStringList, urls);

    TSubmissionList read;
    QCOMPARE(read.LoadIniBytes(list), TSubmissionList::ReadOk);
    // The list has a single INDEXNOW= line, and the calls below address that engine as 1.
    QVERIFY(read.IsIndexNow(1));
    const TIndexNowPlan plan = IndexNowPlanOf(read, 1);
    // front() below needs a batch to exist. More than one would mean that a row's sites had been
    // split.
    QCOMPARE(plan.Batches.size(), size_t(1));
    // A batch holds its sites as numbers, so the list goes in again to supply their addresses.
    const TIndexNowEngine::TPost body
        = TIndexNowEngine::ReadBody(IndexNowBodyOf(read, 1, plan.Batches.front()));
    QVERIFY(body.IsJson);
    QCOMPARE(body.Host, host);
    QCOMPARE(body.Key, QStringLiteral("8f3b2c9d41e7a6f0"));
    QCOMPARE(body.KeyLocation.has_value(), !keyLocation.isEmpty());
    QCOMPARE(body.KeyLocation.value_or(QString()), keyLocation);
    QCOMPARE(body.Urls, urls);
}

QTEST_GUILESS_MAIN(tst_IndexNowBody)
#include "tst_IndexNowBody.moc"
