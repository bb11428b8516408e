// The page checks before a run that sends only what changed, against real peers: a site's server
// sees no more than a few connections at once, the question asked is the one the history allows,
// and a body is hashed whole as it streams, whatever its length.

#include "ChangedPages.h"
#include "PageChecks.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

class tst_PageChecks : public QObject {
    Q_OBJECT

private slots:
    void fewConnectionsPerHost();
    void bodyHashedWhole();
};

void tst_PageChecks::fewConnectionsPerHost()
{
    // Five pages on each of two hosts whose servers hold every answer: each sees two
    // connections, not five, until the first answers come; then the rest follow, every page is
    // checked once.
    TScriptedPeer first;
    TScriptedPeer second;
    QVERIFY(first.Listen());
    QVERIFY(second.Listen());
    for (TScriptedPeer* peer : { &first, &second })
        peer->Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\npage"));
    QByteArray list = "[Alpha]\r\nURL=127.0.0.1:1/add?url=\r\n[SITES]\r\n";
    for (int page = 1; page <= 5; ++page) {
        list += first.Url("/a" + QByteArray::number(page)) + "\r\n";
        list += second.Url("/b" + QByteArray::number(page)) + "\r\n";
    }
    TSubmissionList submissionList;
    QCOMPARE(submissionList.LoadIniBytes(list), TSubmissionList::ReadOk);
    TChangedPages pages(submissionList, nullptr);
    TPageChecks checks;
    QSignalSpy finished(&checks, &TPageChecks::Finished);
    checks.Start(pages, pages.Checks());

    QTRY_COMPARE(first.Connections() + second.Connections(), 4);
    QTest::qWait(200);
    QCOMPARE(first.Connections(), TPageChecks::MaxPerHost);
    QCOMPARE(second.Connections(), TPageChecks::MaxPerHost);
    QVERIFY(checks.Running());

    for (int round = 0; round < 5 && finished.isEmpty(); ++round) {
        first.Release();
        second.Release();
        QTest::qWait(100);
    }
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(first.Connections(), 5);
    QCOMPARE(second.Connections(), 5);
    QCOMPARE(checks.Done(), 10);
    QCOMPARE(pages.FactsOf(10).BodyHash,
        TPageChecks::HashText(QCryptographicHash::hash("page", QCryptographicHash::Sha256)));
}

void tst_PageChecks::bodyHashedWhole()
{
    // A page of 3 MiB, more than any body the exchange keeps: the hash is that of every byte.
    QByteArray body;
    for (int k = 0; body.size() < 3 * 1024 * 1024; ++k)
        body += QByteArray::number(k) + '\n';
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\nETag: \"big\"\r\n\r\n" + body));
    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes("[Alpha]\r\nURL=127.0.0.1:1/add?url=\r\n[SITES]\r\n"
                 + peer.Url("/big.html") + "\r\n"),
        TSubmissionList::ReadOk);
    TChangedPages pages(list, nullptr);
    TPageChecks checks;
    QSignalSpy finished(&checks, &TPageChecks::Finished);
    checks.Start(pages, pages.Checks());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);

    const TPageFacts facts = pages.FactsOf(1);
    QCOMPARE(facts.BodyHash,
        TPageChecks::HashText(QCryptographicHash::hash(body, QCryptographicHash::Sha256)));
    QCOMPARE(facts.ETag, QByteArray("\"big\""));
    // Without a history nothing is asked conditionally.
    QVERIFY(!peer.Received(0).contains("If-None-Match"));
}

QTEST_GUILESS_MAIN(tst_PageChecks)
#include "tst_PageChecks.moc"
