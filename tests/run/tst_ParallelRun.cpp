// The batch run's way through a list against scripted engines: pauses that an engine asks for,
// engines given up, several engines at once with one connection each, and the spacing between
// submissions. The times checked are lower bounds only: a request can come late, never early.

#include "ParallelRun.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionList.h"
#include "TestCertificates.h"
#include "TestList.h"

#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

namespace {

QByteArray Ok(const QByteArray& body = "Danke")
{
    return "HTTP/1.0 200 OK\r\n\r\n" + body;
}

quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class tst_ParallelRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pauseAskedForIsKept();
    void pauseLongerThanARunWaits();
    void busyWithoutRetryAfterIsAFailure();
    void deadEngineGivenUp_data();
    void deadEngineGivenUp();
    void enginesAtOnce_data();
    void enginesAtOnce();
    void spacingBetweenSubmissions();
    void onlyThePairsAskedFor();
    void controlFilesOfExchangesAtOnce();

private:
    std::unique_ptr<TScratchDirectory> m_dir;
    TSubmissionList m_list;
    TRunResults m_results;
};

void tst_ParallelRun::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_ParallelRun::cleanup()
{
    m_dir.reset();
}

void tst_ParallelRun::pauseAskedForIsKept()
{
    // Busy answers the first request with 429 and Retry-After: 1. Nothing reaches it within that
    // second; the same site goes out once more then and is counted once. Calm goes on meanwhile.
    TScriptedPeer busy;
    QVERIFY(busy.Listen());
    busy.Answer(TPeerScript().Send("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\n\r\n"));
    busy.Answer(TPeerScript().Send(Ok()));
    TScriptedPeer calm;
    QVERIFY(calm.Listen());
    calm.Answer(TPeerScript().Send(Ok()));
    QVERIFY(LoadEngines(m_list,
        { { "Busy", busy.Url("/add?url=") }, { "Calm", calm.Url("/add?url=") } },
        { "a/", "b/", "c/" }));

    TParallelRun run(m_list, m_results, TPacing(), 2, false);
    run.Run();

    QCOMPARE(busy.RequestPaths(),
        QByteArrayList({ "/add?url=a/", "/add?url=a/", "/add?url=b/", "/add?url=c/" }));
    QVERIFY2(busy.RequestArrivedMs(1) - busy.RequestArrivedMs(0) >= 1000,
        qPrintable(QString::number(busy.RequestArrivedMs(1) - busy.RequestArrivedMs(0))));
    // The other engine did not wait for the pause.
    QCOMPARE(calm.Connections(), 3);
    QVERIFY(calm.RequestArrivedMs(2) < busy.RequestArrivedMs(1));
    QCOMPARE(m_results.Count(), 6);
    QCOMPARE(m_results.Totals().Done, 6);
    QCOMPARE(m_results.EngineTally(0).Total(), 3);
}

void tst_ParallelRun::pauseLongerThanARunWaits()
{
    TScriptedPeer busy;
    QVERIFY(busy.Listen());
    busy.Answer(
        TPeerScript().Send("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 3600\r\n\r\n"));
    QVERIFY(LoadEngines(m_list, { { "Busy", busy.Url("/add?url=") } }, { "a/", "b/", "c/" }));
    TPacing pacing;
    pacing.MaxPauseMs = 60 * 1000;

    TParallelRun run(m_list, m_results, pacing, 1, false);
    run.Run();

    QCOMPARE(busy.Connections(), 1);
    QCOMPARE(m_results.Count(), 3);
    QCOMPARE(m_results.At(0).Status, 503);
    QVERIFY(m_results.At(1).Outcome == TOutcome::Skipped);
    QCOMPARE(m_results.ReasonOf(2, TLanguage::English),
        QStringLiteral(
            "not sent: the engine asked for a pause of 3600 s, longer than a run waits"));
}

void tst_ParallelRun::busyWithoutRetryAfterIsAFailure()
{
    TScriptedPeer busy;
    QVERIFY(busy.Listen());
    busy.Answer(TPeerScript().Send("HTTP/1.1 429 Too Many Requests\r\n\r\n"));
    QVERIFY(LoadEngines(m_list, { { "Busy", busy.Url("/add?url=") } }, { "a/", "b/" }));
    TParallelRun run(m_list, m_results, TPacing(), 1, false);
    run.Run();
    QCOMPARE(busy.Connections(), 2);
    QCOMPARE(m_results.Totals().Failed, 2);
}

void tst_ParallelRun::deadEngineGivenUp_data()
{
    QTest::addColumn<int>("giveUpAfter");
    QTest::addColumn<int>("attempts");
    // How the engine is dead: it refuses connections, its certificate comes from an authority
    // nobody trusts, or it accepts and closes (or resets) without a status line. Then every site
    // fails alike, and sending them all only delays the run.
    QTest::addColumn<QString>("dead");
    QTest::addColumn<int>("end"); // of each submission sent to it

    const int refused = int(TExchangeEnd::Refused);
    const int untrusted = int(TExchangeEnd::TlsUntrusted);
    const int lost = int(TExchangeEnd::ConnectionLost);
    QTest::newRow("after 3 without an answer") << 3 << 3 << "refuses" << refused;
    QTest::newRow("after 1") << 1 << 1 << "refuses" << refused;
    QTest::newRow("never") << 0 << 5 << "refuses" << refused;
    QTest::newRow("after 3 untrusted certificates") << 3 << 3 << "untrusted" << untrusted;
    QTest::newRow("untrusted certificates, never") << 0 << 5 << "untrusted" << untrusted;
    QTest::newRow("after 2 closed at once") << 2 << 2 << "closes" << lost;
    QTest::newRow("after 2 reset at once") << 2 << 2 << "resets" << lost;
    QTest::newRow("after 2 held and closed") << 2 << 2 << "holds and closes" << lost;
}

void tst_ParallelRun::deadEngineGivenUp()
{
    QFETCH(int, giveUpAfter);
    QFETCH(int, attempts);
    QFETCH(QString, dead);
    QFETCH(int, end);

    TScriptedPeer alive;
    QVERIFY(alive.Listen());
    alive.Answer(TPeerScript().Send(Ok()));
    QByteArray deadPrefix = "127.0.0.1:" + QByteArray::number(ClosedPort()) + "/add?url=";
    std::optional<TTestCertificates> certificates;
    TScriptedPeer tls;
    TScriptedPeer silent;
    if (dead == "untrusted") {
        certificates.emplace();
        QVERIFY2(certificates->IsReady(), qPrintable(certificates->ErrorText()));
        QVERIFY(tls.ListenTls(certificates->Server(TTestCertificates::TKind::Good)));
        tls.Answer(TPeerScript().Send(Ok()));
        deadPrefix = "https://" + tls.Url("/add?url=");
    } else if (dead != "refuses") {
        QVERIFY(silent.Listen());
        if (dead == "closes")
            silent.Answer(TPeerScript().Close());
        else if (dead == "resets")
            silent.Answer(TPeerScript().Reset());
        else
            silent.Answer(TPeerScript().Pause(300).Close());
        deadPrefix = silent.Url("/add?url=");
    }
    QVERIFY(LoadEngines(m_list, { { "Dead", deadPrefix }, { "Alive", alive.Url("/add?url=") } },
        { "a/", "b/", "c/", "d/", "e/" }));
    TPacing pacing;
    pacing.GiveUpAfter = giveUpAfter;

    TParallelRun run(m_list, m_results, pacing, 2, false);
    run.Run();

    QCOMPARE(alive.Connections(), 5);
    // The results number the engines in the order their first record came.
    int deadEngine = 0;
    while (m_results.EngineName(deadEngine) != "Dead")
        ++deadEngine;
    const TRunResults::TTally& tally = m_results.EngineTally(deadEngine);
    QCOMPARE(tally.TimedOut, attempts);
    QCOMPARE(tally.Skipped, 5 - attempts);
    QCOMPARE(tls.Connections(), 0); // no handshake ever succeeded
    if (dead != "refuses" && dead != "untrusted")
        QCOMPARE(silent.Connections(), attempts);
    for (qint64 i = 0; i < m_results.Count(); ++i) {
        if (m_results.EngineOf(i) == deadEngine && m_results.OutcomeOf(i) == TOutcome::TimeOut)
            QCOMPARE(int(m_results.EndOf(i)), end);
        if (m_results.EndOf(i) == TExchangeEnd::GivenUp)
            QCOMPARE(m_results.ReasonOf(i, TLanguage::English),
                QStringLiteral("not sent: engine unreachable after %1 attempts").arg(giveUpAfter));
    }
}

void tst_ParallelRun::enginesAtOnce_data()
{
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("mostOpen");

    QTest::newRow("three at once") << 3 << 3;
    QTest::newRow("one at a time") << 1 << 1;
}

void tst_ParallelRun::enginesAtOnce()
{
    // One peer stands in for three engines, each with its own path, and answers after a pause:
    // the engines overlap, but each has one connection at a time, its sites in list order.
    QFETCH(int, parallel);
    QFETCH(int, mostOpen);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Pause(150).Send(Ok()));
    QVERIFY(LoadEngines(m_list,
        { { "One", peer.Url("/one?u=") }, { "Two", peer.Url("/two?u=") },
            { "Three", peer.Url("/three?u=") } },
        { "a/", "b/", "c/" }));

    TParallelRun run(m_list, m_results, TPacing(), parallel, false);
    run.Run();

    QCOMPARE(peer.Connections(), 9);
    QCOMPARE(peer.MostOpenAtOnce(), mostOpen);
    for (const QByteArray engine : { "/one", "/two", "/three" }) {
        QCOMPARE(peer.MostOpenAtOnce(engine), 1);
        QByteArrayList own;
        for (const QByteArray& path : peer.RequestPaths()) {
            if (path.startsWith(engine))
                own << path.mid(path.indexOf('=') + 1);
        }
        QCOMPARE(own, QByteArrayList({ "a/", "b/", "c/" }));
    }
    QCOMPARE(m_results.Totals().Done, 9);
}

void tst_ParallelRun::spacingBetweenSubmissions()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send(Ok()));
    QVERIFY(LoadEngines(m_list, { { "Slow", peer.Url("/add?url=") } }, { "a/", "b/", "c/" }));
    TPacing pacing;
    pacing.MinIntervalMs = 300;
    TParallelRun run(m_list, m_results, pacing, 1, false);
    run.Run();
    QCOMPARE(peer.Connections(), 3);
    for (int i = 1; i < 3; ++i)
        QVERIFY(peer.RequestArrivedMs(i) - peer.RequestArrivedMs(i - 1) >= 300);
}

void tst_ParallelRun::onlyThePairsAskedFor()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send(Ok()));
    QVERIFY(LoadEngines(
        m_list, { { "A", peer.Url("/a?u=") }, { "B", peer.Url("/b?u=") } }, { "x/", "y/", "z/" }));
    TParallelRun run(m_list, m_results, TPacing(), 1, false);
    run.OnlyPairs([](int engine, int site) { return (engine == 1 && site == 2) || engine == 2; });
    run.Run();
    QCOMPARE(peer.RequestPaths(), QByteArrayList({ "/a?u=y/", "/b?u=x/", "/b?u=y/", "/b?u=z/" }));
    QCOMPARE(m_results.PlannedPairs(), 4);
}

void tst_ParallelRun::controlFilesOfExchangesAtOnce()
{
    // Two engines of one name, and two whose names and sites make the same name ("A_b" with "c",
    // "A" with "b_c"), all in flight at once: each answer under a name of its own.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.AnswerBy([](const QByteArray& request) {
        const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
        return std::optional(TPeerScript().Pause(200).Send(Ok("answer to " + path)));
    });
    QVERIFY(LoadEngines(m_list,
        { { "Dup", peer.Url("/one?u=") }, { "Dup", peer.Url("/two?u=") },
            { "A_b", peer.Url("/ab?u=") }, { "A", peer.Url("/a?u=") } },
        { "a.example/page", "b.example/page", "s.example/c", "s.example/b_c" }));
    TParallelRun run(m_list, m_results, TPacing(), 4, true);
    run.Run();

    QCOMPARE(peer.Connections(), 16);
    QVERIFY(peer.MostOpenAtOnce() > 1);
    QSet<QByteArray> names;
    for (qint64 i = 0; i < m_results.Count(); ++i) {
        const TRunResults::TResult record = m_results.At(i);
        QCOMPARE(m_results.OutcomeOf(i), TOutcome::Success);
        QVERIFY2(!names.contains(record.ControlFile), record.ControlFile.constData());
        names.insert(record.ControlFile);
        QFile file(QString::fromUtf8(record.ControlFile));
        QVERIFY2(file.open(QIODevice::ReadOnly), record.ControlFile.constData());
        const QByteArray firstUrl = record.FirstUrl;
        QCOMPARE(file.readAll(), "answer to " + firstUrl.mid(firstUrl.indexOf('/')));
    }
    QCOMPARE(names.size(), 16);
    QVERIFY(names.contains("Dup_page (4)"));
}

QTEST_GUILESS_MAIN(tst_ParallelRun)
#include "tst_ParallelRun.moc"
