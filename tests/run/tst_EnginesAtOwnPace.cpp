// The batch run with engines unlike each other, as on the internet: a silent one, a slow one, one
// whose TLS handshake stalls, beside engines that answer at once. Each engine goes at its own pace:
// the order in which the peers received their requests, and in which the run recorded its rows,
// show that no exchange waited for another. Nothing here measures how fast anything is.

#include "ParallelRun.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"
#include "TestCertificates.h"
#include "TestList.h"

#include <QTest>

#include <memory>

namespace {

QByteArray Ok()
{
    return "HTTP/1.0 200 OK\r\n\r\nDanke";
}

// The numbers of the results' records of one engine, in the order they were made.
QList<qint64> RecordsOf(const TRunResults& results, const QByteArray& engine)
{
    QList<qint64> records;
    for (qint64 i = 0; i < results.Count(); ++i) {
        if (results.At(i).EngineName == engine)
            records << i;
    }
    return records;
}

} // namespace

class tst_EnginesAtOwnPace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void silentBesideFast_data();
    void silentBesideFast();
    void eachAtItsOwnPace_data();
    void eachAtItsOwnPace();
    void tlsBesideStalledHandshake();

private:
    std::unique_ptr<TTestCertificates> m_certificates;
    std::unique_ptr<TScratchDirectory> m_dir;
    TSubmissionList m_list;
    std::unique_ptr<TRunResults> m_results;
};

void tst_EnginesAtOwnPace::initTestCase()
{
    m_certificates = std::make_unique<TTestCertificates>();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
}

void tst_EnginesAtOwnPace::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
    m_results = std::make_unique<TRunResults>();
}

void tst_EnginesAtOwnPace::cleanup()
{
    m_results.reset();
    m_dir.reset();
}

void tst_EnginesAtOwnPace::silentBesideFast_data()
{
    QTest::addColumn<bool>("silentFirst");

    QTest::newRow("silent engine listed first") << true;
    QTest::newRow("silent engine listed last") << false;
}

void tst_EnginesAtOwnPace::silentBesideFast()
{
    // One engine accepts and never answers; the other answers at once. Every fast row is the fast
    // engine's own exchange: all of them are done, and recorded, while the silent engine's first
    // exchange still waits for its bound, and none of them took as long as that bound.
    QFETCH(bool, silentFirst);
    constexpr int BoundMs = 3000;

    TScriptedPeer silent;
    QVERIFY(silent.Listen());
    silent.Answer(TPeerScript().Stall());
    TScriptedPeer fast;
    QVERIFY(fast.Listen());
    fast.Answer(TPeerScript().Send(Ok()));
    const QByteArrayList silentEngine { "Silent", silent.Url("/add?url=") };
    const QByteArrayList fastEngine { "Fast", fast.Url("/add?url=") };
    QVERIFY(LoadEngines(m_list,
        silentFirst ? QList<QByteArrayList> { silentEngine, fastEngine }
                    : QList<QByteArrayList> { fastEngine, silentEngine },
        { "a/", "b/", "c/", "d/", "e/" }));
    TPacing pacing;
    pacing.GiveUpAfter = 1;

    TParallelRun run(m_list, *m_results, pacing, 2, false);
    run.OnExchangeMade = [](TExchange& exchange) { exchange.ExchangeBoundMs = BoundMs; };
    run.Run();

    const QList<qint64> fastRows = RecordsOf(*m_results, "Fast");
    const QList<qint64> silentRows = RecordsOf(*m_results, "Silent");
    QCOMPARE(fastRows.size(), 5);
    QCOMPARE(silentRows.size(), 5);
    QCOMPARE(fast.Connections(), 5);
    QCOMPARE(silent.Connections(), 1);
    // The fast engine's last row came before the silent engine's first.
    QVERIFY(fastRows.last() < silentRows.first());
    for (const qint64 row : fastRows) {
        const TRunResults::TResult result = m_results->At(row);
        QVERIFY(result.Outcome == TOutcome::Success);
        QVERIFY2(result.Milliseconds < BoundMs, qPrintable(QString::number(result.Milliseconds)));
    }
    QCOMPARE(m_results->At(silentRows.first()).End, TExchangeEnd::AnswerTimedOut);
    QCOMPARE(m_results->At(silentRows.last()).End, TExchangeEnd::GivenUp);
}

void tst_EnginesAtOwnPace::eachAtItsOwnPace_data()
{
    QTest::addColumn<bool>("slowFirst");

    QTest::newRow("slow engine listed first") << true;
    QTest::newRow("slow engine listed last") << false;
}

void tst_EnginesAtOwnPace::eachAtItsOwnPace()
{
    // A slow engine (a second per answer) and a quick one (a twentieth): the quick engine's
    // requests all reach it before the slow engine has its second. The peers are made one right
    // after the other, so their clocks agree to well within the slow engine's second.
    QFETCH(bool, slowFirst);

    TScriptedPeer slow;
    QVERIFY(slow.Listen());
    TScriptedPeer quick;
    QVERIFY(quick.Listen());
    slow.Answer(TPeerScript().Pause(1000).Send(Ok()));
    quick.Answer(TPeerScript().Pause(50).Send(Ok()));
    const QByteArrayList slowEngine { "Slow", slow.Url("/add?url=") };
    const QByteArrayList quickEngine { "Quick", quick.Url("/add?url=") };
    QVERIFY(LoadEngines(m_list,
        slowFirst ? QList<QByteArrayList> { slowEngine, quickEngine }
                  : QList<QByteArrayList> { quickEngine, slowEngine },
        { "a/", "b/", "c/", "d/" }));

    TParallelRun run(m_list, *m_results, TPacing(), 2, false);
    run.Run();

    QCOMPARE(slow.Connections(), 4);
    QCOMPARE(quick.Connections(), 4);
    QVERIFY2(quick.RequestArrivedMs(3) < slow.RequestArrivedMs(1),
        qPrintable(QStringLiteral("quick's fourth at %1 ms, slow's second at %2 ms")
                       .arg(quick.RequestArrivedMs(3))
                       .arg(slow.RequestArrivedMs(1))));
    // The rows say the same: the quick engine was done before the slow one's second answer.
    const QList<qint64> quickRows = RecordsOf(*m_results, "Quick");
    const QList<qint64> slowRows = RecordsOf(*m_results, "Slow");
    QVERIFY(quickRows.last() < slowRows[1]);
    QCOMPARE(m_results->Totals().Done, 8);
}

void tst_EnginesAtOwnPace::tlsBesideStalledHandshake()
{
    // An HTTPS engine that answers at once, listed before an engine whose TLS handshake never
    // ends (it takes the connection and says nothing): the first gets all its answers, none of
    // them held until the second's connection bound.
    const TTrustTestAuthority trust(*m_certificates);
    TScriptedPeer secure;
    QVERIFY(secure.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    secure.Answer(TPeerScript().Send(Ok()));
    TScriptedPeer stalled;
    QVERIFY(stalled.Listen());
    stalled.Answer(TPeerScript().Immediately().Stall());
    QVERIFY(LoadEngines(m_list,
        { { "Secure", "https://" + secure.Url("/add?url=") },
            { "Stalled", "https://" + stalled.Url("/add?url=") } },
        { "a/", "b/", "c/" }));
    TPacing pacing;
    pacing.GiveUpAfter = 1;

    TParallelRun run(m_list, *m_results, pacing, 2, false);
    run.OnExchangeMade = [](TExchange& exchange) { exchange.TimeOut = 3000; };
    run.Run();

    const QList<qint64> secureRows = RecordsOf(*m_results, "Secure");
    const QList<qint64> stalledRows = RecordsOf(*m_results, "Stalled");
    QCOMPARE(secureRows.size(), 3);
    QCOMPARE(secure.Connections(), 3);
    for (const qint64 row : secureRows) {
        QVERIFY2(m_results->At(row).Outcome == TOutcome::Success,
            qPrintable(m_results->ReasonOf(row, TLanguage::English)));
    }
    QVERIFY(secureRows.last() < stalledRows.first());
    QCOMPARE(m_results->At(stalledRows.first()).End, TExchangeEnd::ConnectTimedOut);
}

QTEST_GUILESS_MAIN(tst_EnginesAtOwnPace)
#include "tst_EnginesAtOwnPace.moc"
