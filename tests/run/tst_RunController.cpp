#include "RecordingWindow.h"
#include "ScriptedPeer.h"
#include "SmallDigitComp.h"
#include "SubmissionRun.h"

#include <QTcpServer>
#include <QTest>

#include <functional>

namespace {

QString Fixture(const char* name)
{
    return QStringLiteral(SITEHERD_FIXTURES "/") + QLatin1String(name);
}

// A run against the recording window, with a stand-in for the single submission that records
// each submission into the window's call list, counts it as a success and shows the count, as the
// real one would. A test acts inside a submission through DuringSubmission (called with the
// 1-based number of the submission in this run).
struct TRun {
    TSubmissionList list;
    TRunState state;
    TRecordingWindow window;
    std::function<void(int submission)> DuringSubmission;
    QByteArrayList Urls;
    QByteArrayList ControlFileNames;
    int Submissions = 0;
    int Depth = 0;
    int DeepestNesting = 0;
    TSubmissionRun controller { list, state, window };

    TRun()
    {
        controller.SetSubmissionStep(
            [this](const QByteArray& url, const QByteArray& controlFileName) {
                AddUrl(url, controlFileName);
            });
    }

    void AddUrl(const QByteArray& url, const QByteArray& controlFileName)
    {
        ++Depth;
        DeepestNesting = std::max(DeepestNesting, Depth);
        window.Calls << QStringLiteral("addurl %1 | %2")
                            .arg(QString::fromLatin1(url), QString::fromLatin1(controlFileName));
        Urls << url;
        ControlFileNames << controlFileName;
        const int submission = ++Submissions;
        if (DuringSubmission)
            DuringSubmission(submission);
        ++state.DoneCount;
        window.ShowCount(TDigitDisplay::WebSitesDone, state.DoneCount);
        --Depth;
    }

    void Start()
    {
        Submissions = 0;
        controller.BtnStartClick();
    }
};

// The lines one submission of the stand-in leaves, up to the pump after it.
QStringList Submission(const char* url, const char* controlFileName, int done, int progress)
{
    return {
        QStringLiteral("addurl %1 | %2").arg(QLatin1String(url), QLatin1String(controlFileName)),
        QStringLiteral("count WebSitesDone %1").arg(done),
        QStringLiteral("gauge progress %1").arg(progress), QStringLiteral("pump")
    };
}

QStringList StartLines(int sites, int gaugeMax)
{
    return { QStringLiteral("count WebSites %1").arg(sites), "count WebSitesDone 0",
        "count Timer 0", "count TimeOuts 0", "count Fehler 0", "gauge min 0",
        QStringLiteral("gauge max %1").arg(gaugeMax), "button BtnStart off", "button BtnStop on" };
}

const QStringList StopLines { "button BtnStart on", "button BtnStop off", "status OK" };
// A Stop during a run: Start stays off until the run has returned.
const QStringList StopInRunLines { "button BtnStop off", "status OK" };

QStringList NaturalEnd(bool sound)
{
    return StopLines
        + QStringList { sound ? "sound jipie.wav on nowait" : "sound jipie.wav off nowait" };
}

} // namespace

Q_DECLARE_METATYPE(TDigitDisplay)

class TestRunController : public QObject {
    Q_OBJECT

private slots:
    void exampleListRunsEveryPairInOrder();
    void runsWithoutSubmissions_data();
    void runsWithoutSubmissions();
    void stopDuringSubmission_data();
    void stopDuringSubmission();
    void startWhileStoppedRunWaitsIsIgnored_data();
    void startWhileStoppedRunWaitsIsIgnored();
    void tooManySitesFailsBeforeAnythingChanges();
    void listOpenedDuringRun();
    void tenThousandSitesOpenedDuringRun_data();
    void tenThousandSitesOpenedDuringRun();
    void secondStartKeepsGaugeUntilFirstSubmission_data();
    void secondStartKeepsGaugeUntilFirstSubmission();
    void listEncodings_data();
    void listEncodings();
    void engineWithoutPrefixIsSkipped();
    void lastPathPart_data();
    void lastPathPart();
    void realSubmissionsAgainstLocalPeers();
};

void TestRunController::exampleListRunsEveryPairInOrder()
{
    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);

    run.Start();

    QStringList expected = StartLines(4, 8);
    expected << "engine Alpha"
             << "pump";
    expected << Submission("engine-alpha.example/add?url=shop.example/", "Alpha_", 1, 1)
             << Submission("engine-alpha.example/add?url=my%20site.example/index.html",
                    "Alpha_index.html", 2, 2)
             << Submission("engine-alpha.example/add?url=blog.example/posts/", "Alpha_", 3, 3)
             << Submission("engine-alpha.example/add?url=[Delta]", "Alpha_[Delta]", 4, 4);
    // The new engine's counts start again at 1; the display shows 4 until then.
    expected << "engine Beta Search"
             << "pump";
    expected << Submission(
        "engine-beta.example/cgi/submit?site=shop.example/", "Beta Search_", 1, 5)
             << Submission("engine-beta.example/cgi/submit?site=my%20site.example/index.html",
                    "Beta Search_index.html", 2, 6)
             << Submission(
                    "engine-beta.example/cgi/submit?site=blog.example/posts/", "Beta Search_", 3, 7)
             << Submission(
                    "engine-beta.example/cgi/submit?site=[Delta]", "Beta Search_[Delta]", 4, 8);
    expected << NaturalEnd(true);
    QCOMPARE(run.window.Calls, expected);

    QCOMPARE(run.state.Running, false);
    QCOMPARE(run.state.SubmitCount, 8);
    QCOMPARE(run.window.Gauge.Progress(), 8);
    QCOMPARE(run.window.Gauge.MaxValue(), 8);
    QCOMPARE(run.window.StartEnabled, true);
    QCOMPARE(run.window.StopEnabled, false);
}

void TestRunController::runsWithoutSubmissions_data()
{
    QTest::addColumn<int>("engineCount");
    QTest::addColumn<int>("siteCount");
    QTest::addColumn<bool>("stopAtFirstPump");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no engine counted")
        << 0 << 4 << false << true << StartLines(4, 0) + NaturalEnd(true);
    QTest::newRow("no engine counted, sound unchecked")
        << 0 << 4 << false << false << StartLines(4, 0) + NaturalEnd(false);
    const QStringList engines { "engine Alpha", "pump", "engine Beta Search", "pump" };
    QTest::newRow("no site: every engine is shown")
        << 2 << 0 << false << true << StartLines(0, 0) + engines + NaturalEnd(true);
    // Without a submission Running is never tested, so a Stop cannot keep the run from its end.
    QTest::newRow("no site, Stop while the first engine is shown")
        << 2 << 0 << true << true
        << StartLines(0, 0) + QStringList { "engine Alpha", "pump" } + StopInRunLines
            + QStringList { "engine Beta Search", "pump" } + NaturalEnd(true);
}

void TestRunController::runsWithoutSubmissions()
{
    QFETCH(int, engineCount);
    QFETCH(int, siteCount);
    QFETCH(bool, stopAtFirstPump);
    QFETCH(bool, sound);
    QFETCH(QStringList, expected);

    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);
    run.list.EngineCount = engineCount;
    run.list.SiteCount = siteCount;
    run.window.Sound = sound;
    if (stopAtFirstPump) {
        run.window.OnPump = [&run] {
            run.window.OnPump = nullptr;
            run.controller.BtnStopClick();
        };
    }

    run.Start();

    QCOMPARE(run.window.Calls, expected);
    QCOMPARE(run.Submissions, 0);
    QCOMPARE(run.state.Running, false);
}

void TestRunController::stopDuringSubmission_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("endsNaturally");

    QTest::newRow("first submission") << 1 << false;
    QTest::newRow("third submission") << 3 << false;
    QTest::newRow("first of the second engine") << 5 << false;
    // Nothing is left to test Running against: the run ends as if not stopped.
    QTest::newRow("last submission") << 8 << true;
}

void TestRunController::stopDuringSubmission()
{
    QFETCH(int, stopAt);
    QFETCH(bool, endsNaturally);

    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);
    run.DuringSubmission = [&run, stopAt](int submission) {
        if (submission != stopAt)
            return;
        run.controller.BtnStopClick();
        QCOMPARE(run.window.Status, QStringLiteral("OK"));
        // Start would be a click into nothing while the submission goes on.
        QCOMPARE(run.window.StartEnabled, false);
        QCOMPARE(run.window.StopEnabled, false);
        // What the submission still reports afterwards replaces the "OK".
        run.window.ShowStatus(QStringLiteral("Verbindung beendet"));
    };

    run.Start();

    // The stopped submission is completed and counted; none follows it.
    QCOMPARE(run.Submissions, endsNaturally ? 8 : stopAt);
    QCOMPARE(run.state.SubmitCount, run.Submissions);
    QCOMPARE(run.window.Gauge.Progress(), run.Submissions);
    QCOMPARE(run.window.Count(TDigitDisplay::WebSitesDone), (stopAt - 1) % 4 + 1);
    QCOMPARE(run.window.Calls.count(QStringLiteral("status OK")), endsNaturally ? 2 : 1);
    // Only a run that ended by itself plays the closing jingle after its own Stop.
    QCOMPARE(run.window.CallsStartingWith("sound jipie.wav").size(), endsNaturally ? 1 : 0);
    QCOMPARE(run.window.CallsStartingWith("sound").size(), endsNaturally ? 1 : 0);
    if (endsNaturally) {
        QCOMPARE(run.window.Calls.mid(run.window.Calls.size() - 4), NaturalEnd(true));
        QCOMPARE(run.window.Status, QStringLiteral("OK"));
    } else {
        // The run left at its test of Running, right after the pump that follows the submission,
        // and only then gave Start back.
        QCOMPARE(run.window.Calls.mid(run.window.Calls.size() - 2),
            QStringList({ "pump", "button BtnStart on" }));
        QCOMPARE(run.window.Status, QStringLiteral("Verbindung beendet"));
    }
    QCOMPARE(run.state.Running, false);
    QCOMPARE(run.window.StartEnabled, true);
    QCOMPARE(run.window.StopEnabled, false);
}

// A stopped run still waits inside AddUrl, where messages are pumped. Start is disabled meanwhile,
// but a Start that comes all the same (from a caller of the run) must not begin a second run
// inside the first.
void TestRunController::startWhileStoppedRunWaitsIsIgnored_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<int>("submissions");

    QTest::newRow("pairs remain") << 2 << 2;
    QTest::newRow("last pair") << 8 << 8;
}

void TestRunController::startWhileStoppedRunWaitsIsIgnored()
{
    QFETCH(int, stopAt);
    QFETCH(int, submissions);

    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);
    run.DuringSubmission = [&run, stopAt](int submission) {
        if (submission != stopAt)
            return;
        run.controller.BtnStopClick();
        const qsizetype callsBefore = run.window.Calls.size();
        run.controller.BtnStartClick();
        QCOMPARE(run.window.Calls.size(), callsBefore);
        QCOMPARE(run.state.Running, false);
        QCOMPARE(run.window.StartEnabled, false);
    };

    run.Start();

    QCOMPARE(run.Submissions, submissions);
    QCOMPARE(run.DeepestNesting, 1);
    QCOMPARE(run.window.CallsStartingWith("count WebSites ").size(), 1);

    // Once the stopped run has returned, Start works again.
    run.DuringSubmission = nullptr;
    run.window.Calls.clear();
    run.Start();
    QCOMPARE(run.Submissions, 8);
    QCOMPARE(run.window.Calls.first(), QStringLiteral("count WebSites 4"));
    QCOMPARE(run.window.Calls.mid(run.window.Calls.size() - 4), NaturalEnd(true));
}

void TestRunController::tooManySitesFailsBeforeAnythingChanges()
{
    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);
    run.list.SiteCount = TSubmissionList::MaxSites;

    QString message;
    try {
        run.Start();
    } catch (const Exception& e) {
        message = e.Message();
    }
    // The words of the display that could not show the count.
    QCOMPARE(message, EInvalidDigitValue(10000).Message());
    QCOMPARE(run.window.Calls, QStringList());
    QCOMPARE(run.state.Running, false);
    QCOMPARE(run.state.SubmitCount, 0);
    QCOMPARE(run.window.Gauge.MaxValue(), 100);

    // The failed Start leaves nothing behind that would block the next one.
    run.list.SiteCount = 4;
    run.Start();
    QCOMPARE(run.Submissions, 8);
}

// Names, prefixes and sites are read at each submission, the site count at each engine, the engine
// count once: a list opened during the first submission shows in exactly those places.
void TestRunController::listOpenedDuringRun()
{
    TRun run;
    QCOMPARE(run.list.LoadIniBytes("[A]\r\nURL=a/\r\n[B]\r\nURL=b/\r\n[SITES]\r\ns1\r\ns2\r\n"), 0);
    run.DuringSubmission = [&run](int submission) {
        if (submission == 1)
            QCOMPARE(run.list.LoadIniBytes("[X]\r\nURL=x/\r\n[SITES]\r\nt1\r\nt2\r\nt3\r\n"), 0);
    };

    run.Start();

    QCOMPARE(run.window.CallsStartingWith("addurl"),
        (QStringList { "addurl a/s1 | A_s1", "addurl x/t2 | X_t2", "addurl b/t1 | B_t1",
            "addurl b/t2 | B_t2", "addurl b/t3 | B_t3" }));
    QCOMPARE(run.window.CallsStartingWith("engine"), (QStringList { "engine A", "engine B" }));
    QCOMPARE(run.window.CallsStartingWith("count WebSites "), QStringList { "count WebSites 2" });
    QCOMPARE(run.window.CallsStartingWith("gauge max"), QStringList { "gauge max 4" });
    QCOMPARE(run.state.SubmitCount, 5);
    QCOMPARE(run.window.Gauge.Progress(), 4);
    QCOMPARE(run.window.Calls.mid(run.window.Calls.size() - 4), NaturalEnd(true));
}

void TestRunController::tenThousandSitesOpenedDuringRun_data()
{
    QTest::addColumn<TPeerScript>("answer"); // empty: the connection is refused
    QTest::addColumn<TDigitDisplay>("display");

    QTest::newRow("all succeed") << TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc")
                                 << TDigitDisplay::WebSitesDone;
    QTest::newRow("all fail") << TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nweg")
                              << TDigitDisplay::Fehler;
    QTest::newRow("all time out") << TPeerScript() << TDigitDisplay::TimeOuts;
}

void TestRunController::tenThousandSitesOpenedDuringRun()
{
    // Start accepts a list of one site. A list of 10000 sites opened during its first submission
    // gives the second engine 10000 submissions, and if they all end alike, the display of that
    // kind cannot show the last one. That one must be counted nowhere, said once in the exception
    // box, and end like every other submission; the run goes on to its natural end.
    QFETCH(TPeerScript, answer);
    QFETCH(TDigitDisplay, display);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(answer);
    quint16 port = peer.Port();
    if (answer.Steps.isEmpty()) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    QByteArray tenThousand = "[A]\r\nURL=a/\r\n[B]\r\nURL=127.0.0.1:" + QByteArray::number(port)
        + "/add?url=\r\n[SITES]\r\n";
    for (int k = 1; k <= 10000; ++k)
        tenThousand += "site" + QByteArray::number(k) + "\r\n";

    TSubmissionList list;
    TRunState state;
    TRecordingWindow window;
    TSubmissionRun run(list, state, window);
    window.WatchRequestTimer(run.TimerCounter());
    QCOMPARE(list.LoadIniBytes("[A]\r\nURL=a/\r\n[B]\r\nURL=b/\r\n[SITES]\r\ns1\r\n"), 0);
    int& count = display == TDigitDisplay::WebSitesDone ? state.DoneCount
        : display == TDigitDisplay::Fehler              ? state.ErrorCount
                                                        : state.TimeoutCount;
    // The first submission opens the new list and the 9999 before the last end as the last will,
    // counted and shown as the real submission would; only the last one is real.
    int submissions = 0;
    run.SetSubmissionStep([&](const QByteArray& url, const QByteArray& controlFileName) {
        ++submissions;
        if (submissions == 1) {
            QCOMPARE(list.LoadIniBytes(tenThousand), 0);
        } else if (submissions <= 10000) {
            ++count;
            window.ShowCount(display, count);
        } else {
            run.AddUrl(url, controlFileName);
        }
    });

    run.BtnStartClick();

    QCOMPARE(submissions, 10001);
    QCOMPARE(count, 9999);
    QCOMPARE(window.Count(display), 9999);
    QCOMPARE(state.DoneCount + state.ErrorCount + state.TimeoutCount, 9999);
    QCOMPARE(window.CallsStartingWith("exception box"),
        QStringList { "exception box 10000 ist kein gültiger Integerwert" });
    // The last submission ended as every one does, and the run reached its natural end.
    const QStringList calls = window.Calls;
    const QStringList afterBox
        = calls.mid(calls.indexOf(window.CallsStartingWith("exception box").constFirst()));
    QVERIFY(afterBox.contains("timer off"));
    QVERIFY(afterBox.contains("count Timer 0"));
    QVERIFY(!run.TimerCounter().isActive());
    QCOMPARE(calls.mid(calls.size() - 4), NaturalEnd(true));
}

void TestRunController::secondStartKeepsGaugeUntilFirstSubmission_data()
{
    QTest::addColumn<int>("secondSiteCount");
    QTest::addColumn<int>("gaugeDuringFirst");

    QTest::newRow("same list") << 4 << 8;
    QTest::newRow("smaller list: limited to the new maximum") << 1 << 2;
}

void TestRunController::secondStartKeepsGaugeUntilFirstSubmission()
{
    QFETCH(int, secondSiteCount);
    QFETCH(int, gaugeDuringFirst);

    TRun run;
    QCOMPARE(run.list.LoadIniFile(Fixture("shop.ini")), 0);
    run.Start();
    run.window.ShowCount(TDigitDisplay::Timer, 3);
    run.window.ShowCount(TDigitDisplay::TimeOuts, 2);
    run.window.ShowCount(TDigitDisplay::Fehler, 1);

    run.list.SiteCount = secondSiteCount;
    int gaugeSeen = -1;
    std::array<int, 5> digitsSeen {};
    run.DuringSubmission = [&](int submission) {
        if (submission == 1) {
            gaugeSeen = run.window.Gauge.Progress();
            digitsSeen = run.window.Digits;
        }
    };
    run.Start();

    QCOMPARE(gaugeSeen, gaugeDuringFirst);
    QCOMPARE(digitsSeen, (std::array<int, 5> { secondSiteCount, 0, 0, 0, 0 }));
    QCOMPARE(
        run.window.CallsStartingWith("gauge progress").at(8), QStringLiteral("gauge progress 1"));
    QCOMPARE(run.window.Gauge.Progress(), 2 * secondSiteCount);
}

void TestRunController::listEncodings_data()
{
    QTest::addColumn<QByteArray>("list");
    // The list's own bytes: a query value, so each byte from 0x80 up as %XX of it.
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("Windows-1252") << QByteArray(
        "[M\xfcller \x80]\r\nURL=e.example/?u=\r\n[SITES]\r\nshop.example/gr\xf6\xdf"
        "e.html\r\n") << QByteArray("e.example/?u=shop.example/gr%F6%DFe.html");
    QTest::newRow("UTF-8 with LF line ends") << QByteArray(
        "[M\xc3\xbcller \xe2\x82\xac]\nURL=e.example/?u=\n[SITES]\n"
        "shop.example/gr\xc3\xb6\xc3\x9f"
        "e.html\n") << QByteArray("e.example/?u=shop.example/gr%C3%B6%C3%9Fe.html");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray(
        "\xef\xbb\xbf[M\xc3\xbcller \xe2\x82\xac]\r\nURL=e.example/?u=\r\n[SITES]\r\n"
        "shop.example/gr\xc3\xb6\xc3\x9f"
        "e.html\r\n") << QByteArray("e.example/?u=shop.example/gr%C3%B6%C3%9Fe.html");
}

// Requests carry the list's bytes (here as a query value); control files are named in UTF-8 either
// way.
void TestRunController::listEncodings()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, url);
    TRun run;
    QCOMPARE(run.list.LoadIniBytes(list), 0);

    run.Start();

    QCOMPARE(run.Urls, QByteArrayList { url });
    QCOMPARE(
        run.ControlFileNames, QByteArrayList { QStringLiteral("Müller €_größe.html").toUtf8() });
}

void TestRunController::engineWithoutPrefixIsSkipped()
{
    // Beta's URL line is misspelt: its sites are recorded as skipped, sent nowhere, counted on no
    // display, and the gauge still ends full.
    TRun run;
    QCOMPARE(run.list.LoadIniBytes(
                 "[Alpha]\nURL=a.example/?u=\n[Beta]\nURl=b.example/?u=\n[Gamma]\nURL=c.example/"
                 "?u=\n[SITES]\none/\ntwo/\n"),
        0);
    run.Start();

    QCOMPARE(run.Urls,
        QByteArrayList({ "a.example/?u=one/", "a.example/?u=two/", "c.example/?u=one/",
            "c.example/?u=two/" }));
    QCOMPARE(run.window.CallsStartingWith(QStringLiteral("engine ")),
        QStringList({ "engine Alpha", "engine Gamma" }));
    QCOMPARE(run.window.Gauge.Progress(), run.window.Gauge.MaxValue());
    QCOMPARE(run.window.Gauge.MaxValue(), 6);
    // The stand-in submissions leave no record; the skipped pairs do.
    const TRunResults& results = run.controller.Results();
    QCOMPARE(results.Count(), 2);
    QCOMPARE(results.Totals().Skipped, 2);
    QCOMPARE(results.At(0).EngineName, QByteArray("Beta"));
    QCOMPARE(results.At(1).Site, QByteArray("two/"));
    QVERIFY(results.At(0).Outcome == TOutcome::Skipped);
    QCOMPARE(results.ReasonOf(0, TLanguage::English),
        QStringLiteral("skipped: the list gives this engine no URL= line of its own"));
}

void TestRunController::lastPathPart_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("lastPart");

    QTest::newRow("no slash") << QByteArray("host.example") << QByteArray("host.example");
    QTest::newRow("scheme") << QByteArray("scheme://host.example") << QByteArray("host.example");
    QTest::newRow("ends with slash") << QByteArray("host.example/dir/") << QByteArray();
    QTest::newRow("page") << QByteArray("host.example/dir/page.html") << QByteArray("page.html");
    QTest::newRow("slash in the query") << QByteArray("page?from=a/b") << QByteArray("b");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("only a slash") << QByteArray("/") << QByteArray();
}

void TestRunController::lastPathPart()
{
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, lastPart);
    QCOMPARE(LastPathPart(site), lastPart);
}

// The controller with the real single submission and HTTP client: one engine whose prefix is the
// loopback address, so each site names its own port.
void TestRunController::realSubmissionsAgainstLocalPeers()
{
    TScriptedPeer accepting;
    TScriptedPeer missing;
    QVERIFY(accepting.Listen());
    QVERIFY(missing.Listen());
    accepting.Answer(
        TPeerScript()
            .Send(TScriptedPeer::Reply("HTTP/1.0 200 OK", { "Content-Type: text/plain" }, "thanks"))
            .Close());
    missing.Answer(TPeerScript()
                       .Send(TScriptedPeer::Reply("HTTP/1.0 404 Not Found",
                           { "Content-Type: text/plain" }, "no such page"))
                       .Close());
    // A port that was just free and is closed again: the connection is refused at once.
    quint16 refusedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        refusedPort = closed.serverPort();
    }

    TSubmissionList list;
    TRunState state;
    TRecordingWindow window;
    TSubmissionRun run(list, state, window);

    list.EngineNames[1] = "Local";
    list.EngineUrls[1] = "127.0.0.1:";
    list.Sites[1] = QByteArray::number(accepting.Port()) + "/add?url=shop.example";
    list.Sites[2] = QByteArray::number(missing.Port()) + "/add?url=shop.example";
    list.Sites[3] = QByteArray::number(refusedPort) + "/add?url=shop.example";
    list.EngineCount = 1;
    list.SiteCount = 3;

    run.BtnStartClick();

    QCOMPARE(accepting.Connections(), 1);
    QCOMPARE(missing.Connections(), 1);
    QVERIFY2(accepting.Received().startsWith("GET /add?url=shop.example HTTP/1.0\r\n"),
        accepting.Received().constData());
    QCOMPARE(window.CallsStartingWith("count"),
        (QStringList { "count WebSites 3", "count WebSitesDone 0", "count Timer 0",
            "count TimeOuts 0", "count Fehler 0", "count WebSitesDone 1", "count Timer 0",
            "count Fehler 1", "count Timer 0", "count TimeOuts 1", "count Timer 0" }));
    QCOMPARE(window.Count(TDigitDisplay::WebSitesDone), 1);
    QCOMPARE(window.Count(TDigitDisplay::Fehler), 1);
    QCOMPARE(window.Count(TDigitDisplay::TimeOuts), 1);
    QCOMPARE(state.SubmitCount, 3);
    QCOMPARE(window.Gauge.Progress(), 3);
    QCOMPARE(window.Calls.last(), QStringLiteral("sound jipie.wav on nowait"));
    QCOMPARE(window.Status, QStringLiteral("OK"));
    QCOMPARE(state.Running, false);
}

QTEST_MAIN(TestRunController)
#include "tst_RunController.moc"
