/*
 * Drives whole submission runs, from the text of a list to a click on Start, and checks the
 * records that TRunResults keeps of them. TResultsRun joins list, state, recording window and run;
 * a scripted peer or an nginx gives the answers. BtnStartClick comes back only when the run is
 * over, so the tests read the results right after it, and whatever must happen in the middle of a
 * run is done from the window's OnPump and OnSound hooks. The scripts must be queued and the list
 * loaded before the click. One test fills TRunResults by hand, without a network, to check how
 * last URLs read back.
 */
#include "Nginx.h"
#include "RecordingWindow.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionRun.h"
#include "TestCertificates.h"

#include <QDir>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The list of one engine and the given sites, with CR LF line ends as the reader wants them.
QByteArray ListText(const QByteArray& engine, const QByteArray& prefix, const QByteArrayList& sites)
{
    // Nothing is escaped, so the arguments must hold no line ends. The engine Alpha with one site
    // gives the lines [Alpha], URL=, [SITES] and the site.
    QByteArray text = "[" + engine + "]\r\nURL=" + prefix + "\r\n[SITES]\r\n";
    for (const QByteArray& site : sites)
        text += site + "\r\n";
    return text;
}

// Every byte the scripts send, each script serving one connection.
qint64 Sent(const QList<TPeerScript>& scripts)
{
    // The sum equals the bytes received only when each script is served once and to its end; rows
    // where this does not hold set allBytes to false.
    qint64 bytes = 0;
    for (const TPeerScript& script : scripts) {
        for (const TPeerScript::TStep& step : script.Steps)
            bytes += step.Bytes.size();
    }
    return bytes;
}

// A reason is expected exactly, or, ending in "*", as a beginning with words of the system after.
bool ReasonMatches(const QString& reason, const QString& expected)
{
    if (!expected.endsWith(u'*'))
        return reason == expected;
    // With "Verbindung verloren: *" the reason must begin with the words before the star and go on
    // for at least one character, so a missing system message fails.
    const QString start = expected.chopped(1);
    return reason.startsWith(start) && reason.size() > start.size();
}

// A port on 127.0.0.1 where nobody listens.
quint16 ClosedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port. The server closes when it goes out of scope, after
    // its number has been read.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// A run over the recording window, with the name lookup in the test's hands: "nowhere.test" is
// not found, "stall.test" never answers, and no other name is asked for.
struct TResultsRun {
    // The order of these members matters: run is built from the three before it, so it must be
    // initialised after them, and it is destroyed before them.
    TSubmissionList list;
    TRunState state;
    TRecordingWindow window;
    TSubmissionRun run { list, state, window };

    TResultsRun()
    {
        THttpClient& http = run.HTTP();
        // Both bounds are in milliseconds. TimeOut limits the name lookup and the connection, as
        // the rows with "nach 1 s" show; the exchange bound limits the wait for a complete answer.
        http.TimeOut = 1000;
        http.SetExchangeBound(3000);
        http.SetNameLookup([](const QString& host, QObject* context, const TLookupDone& done) {
            // Returning without a call to done is what makes the lookup hang until TimeOut ends
            // it.
            if (host == QLatin1String("stall.test"))
                return;
            // The empty answer means "not found". It comes from the event loop, after this
            // function has returned, and not at all if context is gone by then. done is captured
            // by copy, as the reference may not outlive the call.
            QTimer::singleShot(0, context, [done] { done({}); });
        });
        window.Sound = false;
    }

    // Can be called again, even during a run, to replace the list.
    bool Load(const QByteArray& text) { return list.LoadIniBytes(text) == TSubmissionList::ReadOk; }
    const TRunResults& Results() const { return run.Results(); }
};

// QTest calls initTestCase once, but init and cleanup around each test and each data row, so the
// certificates are shared while every row starts in a scratch directory of its own.
class tst_RunResults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordOfEachEnd_data();
    void recordOfEachEnd();
    void againstNginx_data();
    void againstNginx();
    void recordsFollowThePairs();
    void listOpenedDuringSubmission();
    void newRunForgetsTheLast();
    void ignoredStartLeavesTheRunOpen();
    void timeLeavesOutTheOutcomeSound();
    void redirectedUrlsShareTheirParts();
    void controlFilesOfOneRunNeverShared();

private:
    std::unique_ptr<TTestCertificates> m_certificates;
    std::unique_ptr<TScratchDirectory> m_dir;
};

void tst_RunResults::initTestCase()
{
    m_certificates = std::make_unique<TTestCertificates>();
    // A failure here ends the whole program's tests, as QTest runs no test function after a failed
    // initTestCase.
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
}

void tst_RunResults::init()
{
    // Control files land in the current directory.
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_RunResults::cleanup()
{
    // Removes the old directory before init makes the next. With the assignment in init alone, the
    // new one would be built while the old one still stood.
    m_dir.reset();
}

void tst_RunResults::recordOfEachEnd_data()
{
    // In prefix, %peer stands for the scripted peer's port, %closed for a port nobody listens on
    // and %unanswered for a listener that never accepts. The peer speaks TLS with the certificate
    // of kind tls (-1: plain TCP), and the client trusts the test authority when trusted is set.
    QTest::addColumn<QByteArray>("engine");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QList<TPeerScript>>("scripts");
    QTest::addColumn<int>("tls");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("controlFiles");
    QTest::addColumn<int>("exchangeMs");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("lastUrl"); // empty: the first URL
    QTest::addColumn<bool>("allBytes");      // every byte the scripts send is counted

    const QByteArray plain = "127.0.0.1:%peer/add?url=";
    const QByteArray secure = "https://127.0.0.1:%peer/add?url=";
    const QByteArray site = "www.site.de/index.html";
    const int none = -1;
    const int good = int(TTestCertificates::TKind::Good);
    // The common case: plain TCP, no control files, a bound of 3000 ms and all bytes counted. For
    // a row without scripts the last point means that the record must show 0 bytes.
    const auto row = [&](const char* name, const QByteArray& prefix, const QByteArray& rowSite,
                         const QList<TPeerScript>& scripts, const QString& outcome, int status,
                         const QString& reason, const QByteArray& lastUrl = {}) {
        QTest::newRow(name) << QByteArray("Alpha") << prefix << rowSite << scripts << none << false
                            << false << 3000 << outcome << status << reason << lastUrl << true;
    };
    const auto answer = [](const QByteArray& bytes) { return TPeerScript().Send(bytes); };

    // The announced length 5 is that of "Danke". With the status line of 17 bytes, the length line
    // of 19 and the empty line of 2, the record must count 43 bytes.
    const QByteArray thanks = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nDanke";
    row("success", plain, site, { answer(thanks) }, "Erfolg", 200, "");
    row("404", plain, site, { answer("HTTP/1.0 404 Not Found\r\n\r\nweg") }, "Fehler", 404,
        "HTTP 404 Not Found");
    row("429", plain, site, { answer("HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n\r\n") },
        "Fehler", 429, "HTTP 429 Too Many Requests");
    // Without a phrase the reason ends at the number, with no blank behind it.
    row("status without reason phrase", plain, site, { answer("HTTP/1.0 503\r\n\r\n") }, "Fehler",
        503, "HTTP 503");
    // An answer did arrive, so this is a failure and not a time-out, although no status could be
    // read from it.
    row("first line without a number", plain, site, { answer("Danke\r\n\r\n") }, "Fehler", -1,
        "Keine gültige Statuszeile: Danke");
    row("refused", "127.0.0.1:%closed/add?url=", site, {}, "Time out", -1, "Verbindung abgelehnt");
    row("host not found", "nowhere.test/add?url=", site, {}, "Time out", -1, "Host nicht gefunden");
    // The 1 s in this reason and in that of the next connection row is the TimeOut of 1000 ms set
    // by TResultsRun.
    row("name lookup without answer", "stall.test/add?url=", site, {}, "Time out", -1,
        "Keine Namensauflösung nach 1 s");
    row("never accepted", "127.0.0.1:%unanswered/add?url=", site, {}, "Time out", -1,
        "Keine Verbindung nach 1 s");
    // The URL is already invalid, so nothing is sent; the window still counts it as a time-out.
    row("port no number", "127.0.0.1:port/add?url=", site, {}, "Time out", -1,
        "Ungültige URL: Ungültiger Port: port");
    // The status line said 200, but the status stays -1 because the header never ended.
    row("closed before the header ended", plain, site, { answer("HTTP/1.0 200 OK\r\n").Close() },
        "Time out", -1, "Verbindung verloren: *");
    row("redirect chain", plain, site,
        { answer("HTTP/1.0 302 Found\r\nLocation: /second\r\n\r\n"),
            answer("HTTP/1.0 301 Moved\r\nLocation: /third?url=www.site.de/index.html\r\n\r\n"),
            answer(thanks) },
        "Erfolg", 200, "", "http://127.0.0.1:%peer/third?url=www.site.de/index.html");
    row("redirect without Location", plain, site, { answer("HTTP/1.0 302 Found\r\n\r\n") },
        "Fehler", 302, "Umleitung ohne Ziel");
    row("redirect to another scheme", plain, site,
        { answer("HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1/f\r\n\r\n") }, "Fehler", 302,
        "Umleitung auf ein anderes Schema: ftp://127.0.0.1/f");
    // The second request gets no answer, which makes the outcome a time-out, but the status stays
    // the 302 received before it. The last URL is the one that was tried in vain.
    row("redirect to a refused port", plain, site,
        { answer("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:%closed/x\r\n\r\n") },
        "Time out", 302, "Verbindung abgelehnt", "http://127.0.0.1:%closed/x");

    // The peer goes on using its last script, so this one answers every hop. It is sent more than
    // once, which is why the bytes are not compared.
    QTest::newRow("too many redirections")
        << QByteArray("Alpha") << plain << site
        << QList<TPeerScript> { answer("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n") } << none
        << false << false << 3000 << "Time out" << 302 << "Zu viele Umleitungen"
        << QByteArray("http://127.0.0.1:%peer/again") << false;
    // The bound of 400 ms lies below the TimeOut of 1000 ms, so the wait for the answer ends by
    // the exchange bound.
    QTest::newRow("no answer in time")
        << QByteArray("Alpha") << plain << site << QList<TPeerScript> { TPeerScript().Stall() }
        << none << false << false << 400 << "Time out" << -1 << "Keine Antwort nach 400 ms"
        << QByteArray() << true;
    // The header is complete, so the status 200 is known when time runs out; the record is a
    // time-out all the same, and the two body bytes count.
    const QByteArray slowHeader = "HTTP/1.0 200 OK\r\n\r\nDa";
    QTest::newRow("body not ended in time")
        << QByteArray("Alpha") << plain << site << QList<TPeerScript> { answer(slowHeader).Stall() }
        << none << false << false << 400 << "Time out" << 200
        << "Antwort nach 400 ms nicht vollständig" << QByteArray() << true;

    // The control file is named Alpha_ and the last part of the site; "Alpha_blocked" is a
    // directory in the test's folder.
    QTest::newRow("control file refused")
        << QByteArray("Alpha") << plain << QByteArray("www.site.de/blocked")
        << QList<TPeerScript> { answer(thanks) } << none << false << true << 3000 << "Time out"
        << 200 << "Kontrolldatei nicht schreibbar: Alpha_blocked: *" << QByteArray() << true;
    // The slash comes from the engine's name, which begins the file name. The exchange itself went
    // well, so the status is 200 and all bytes are counted although the outcome is a time-out.
    QTest::newRow("control file name with a slash")
        << QByteArray("Al/pha") << plain << site << QList<TPeerScript> { answer(thanks) } << none
        << false << true << 3000 << "Time out" << 200
        << "Kontrolldatei nicht schreibbar: Name mit \"/\" oder NUL: Al/pha_index.html"
        << QByteArray() << true;

    // All these rows offer the same good answer, so only the certificate and the trust in its
    // authority decide the outcome.
    const auto tlsRow = [&](const char* name, int kind, bool trusted, const QString& outcome,
                            int status, const QString& reason, bool allBytes) {
        QTest::newRow(name) << QByteArray("Alpha") << secure << site
                            << QList<TPeerScript> { answer(thanks) } << kind << trusted << false
                            << 3000 << outcome << status << reason << QByteArray() << allBytes;
    };
    tlsRow("TLS trusted", good, true, "Erfolg", 200, "", true);
    // The client breaks off before the HTTP answer, so there is no status and the script's bytes
    // are not compared.
    tlsRow("TLS unknown authority", good, false, "Time out", -1,
        "Zertifikat nicht vertrauenswürdig: *", false);
    // The authority is trusted in this row and the next, so that the date or the name alone is the
    // reason for the refusal.
    tlsRow("TLS expired", int(TTestCertificates::TKind::Expired), true, "Time out", -1,
        "Zertifikat nicht vertrauenswürdig: *", false);
    tlsRow("TLS other name", int(TTestCertificates::TKind::WrongName), true, "Time out", -1,
        "Zertifikat nicht vertrauenswürdig: *", false);
}

void tst_RunResults::recordOfEachEnd()
{
    QFETCH(QByteArray, engine);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, site);
    QFETCH(QList<TPeerScript>, scripts);
    QFETCH(int, tls);
    QFETCH(bool, trusted);
    QFETCH(bool, controlFiles);
    QFETCH(int, exchangeMs);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QByteArray, lastUrl);
    QFETCH(bool, allBytes);

    TScriptedPeer peer;
    if (tls < 0)
        QVERIFY(peer.Listen());
    else
        QVERIFY(peer.ListenTls(m_certificates->Server(static_cast<TTestCertificates::TKind>(tls))));
    TUnansweredListener unanswered;
    QVERIFY(unanswered.IsReady());
    // Picked while the peer and the unanswered listener hold their ports, so it cannot be one of
    // theirs.
    const QByteArray closed = QByteArray::number(ClosedPort());
    // Takes the text by value because replace changes it in place. It can be used only after the
    // listeners have their ports.
    const auto fill = [&](QByteArray text) {
        return text.replace("%peer", QByteArray::number(peer.Port()))
            .replace("%closed", closed)
            .replace("%unanswered", QByteArray::number(unanswered.Port()));
    };
    QList<TPeerScript> filled;
    for (TPeerScript script : scripts) {
        for (TPeerScript::TStep& step : script.Steps)
            step.Bytes = fill(step.Bytes);
        peer.Answer(script);
        // The byte count needs the filled scripts: "%closed" has 7 characters but a port such as
        // 40123 only 5, so the row with the refused port would otherwise expect 2 bytes too many.
        filled << script;
    }
    // Made in every row, and possible each time because init gives each row an empty directory.
    QVERIFY(QDir().mkdir(QStringLiteral("Alpha_blocked")));

    TResultsRun run;
    QVERIFY(run.Load(ListText(engine, fill(prefix), { site })));
    run.window.ControlFiles = controlFiles;
    // Replaces the 3000 ms that the constructor of TResultsRun has set.
    run.run.HTTP().SetExchangeBound(exchangeMs);
    // Declared in the test's own scope, not inside the if, so that the trust object lives until
    // the run is over.
    std::optional<TTrustTestAuthority> trust;
    if (trusted)
        trust.emplace(*m_certificates);
    run.run.BtnStartClick();

    const TRunResults& results = run.Results();
    // Checked first, as At(0) needs a record.
    QCOMPARE(results.Count(), 1);
    const TRunResults::TResult result = results.At(0);
    QCOMPARE(result.EngineName, engine);
    QCOMPARE(result.Site, site);
    // The site holds nothing to encode, so the first URL is simply the prefix and the site, with
    // no scheme added.
    QCOMPARE(result.FirstUrl, fill(prefix) + site);
    QCOMPARE(result.LastUrl, lastUrl.isEmpty() ? result.FirstUrl : fill(lastUrl));
    QCOMPARE(OutcomeText(result.Outcome, TLanguage::German), outcome);
    QCOMPARE(result.Status, status);
    const QString words = results.ReasonOf(0, TLanguage::German);
    QVERIFY2(ReasonMatches(words, reason), qPrintable(words));
    if (allBytes)
        QCOMPARE(result.Bytes, Sent(filled));
    // The prefix is the unfilled one here. A row without %peer and without a status waited for a
    // lookup or a connection, at least 1000 ms; the others ran into their exchange bound of 400
    // ms. "body not ended in time" has the status 200 and so takes the 400.
    if (CauseOf(result.End) == TCause::TimeBound)
        QVERIFY(result.Milliseconds >= (status < 0 && !prefix.contains("%peer") ? 1000 : 400));

    // The run's tallies agree with the record, and with the counters of the window.
    const TRunResults::TTally& totals = results.Totals();
    QCOMPARE(totals.Total(), 1);
    QCOMPARE(totals.Done, result.Outcome == TOutcome::Success ? 1 : 0);
    QCOMPARE(totals.TimedOut, result.Outcome == TOutcome::TimeOut ? 1 : 0);
    // The window's counters can be compared with the run's totals because this list has a single
    // engine.
    QCOMPARE(run.window.Count(TDigitDisplay::WebSitesDone), totals.Done);
    QCOMPARE(run.window.Count(TDigitDisplay::Fehler), totals.Failed);
    QCOMPARE(run.window.Count(TDigitDisplay::TimeOuts), totals.TimedOut);
    QCOMPARE(results.EngineTally(0).Total(), 1);
    QVERIFY(!results.Running());
}

void tst_RunResults::againstNginx_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("lastPath"); // empty: the first URL

    QTest::newRow("200") << QByteArray("/ok?url=") << "Erfolg" << 200 << "" << QByteArray();
    QTest::newRow("404") << QByteArray("/add?url=") << "Fehler" << 404 << "HTTP 404 Not Found"
                         << QByteArray();
    QTest::newRow("429") << QByteArray("/busy?url=") << "Fehler" << 429
                         << "HTTP 429 Too Many Requests" << QByteArray();
    // The record holds the status of the page reached, 200, and not the 302. The last URL has no
    // query, so it must come from the redirection and not from the first URL.
    QTest::newRow("302 to /ok") << QByteArray("/moved?url=") << "Erfolg" << 200 << ""
                                << QByteArray("/ok");
}

void tst_RunResults::againstNginx()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QByteArray, lastPath);

    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    TResultsRun run;
    // The scheme is written into the prefix, so the first URL carries it too and can be compared
    // with the last one directly.
    QVERIFY(run.Load(ListText("Alpha", "http://" + nginx.Url(path), { "www.site.de/" })));
    run.run.BtnStartClick();

    const TRunResults& results = run.Results();
    QCOMPARE(results.Count(), 1);
    const TRunResults::TResult result = results.At(0);
    QCOMPARE(OutcomeText(result.Outcome, TLanguage::German), outcome);
    QCOMPARE(result.Status, status);
    QCOMPARE(results.ReasonOf(0, TLanguage::German), reason);
    QCOMPARE(
        result.LastUrl, lastPath.isEmpty() ? result.FirstUrl : "http://" + nginx.Url(lastPath));
    // The status line, the header and the body all count.
    QVERIFY(result.Bytes > run.run.HTTP().Header.size());
}

void tst_RunResults::recordsFollowThePairs()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\n"));
    // The last script goes on serving, so of the four requests the first gets 404 and the other
    // three 200.
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    const QByteArray port = QByteArray::number(peer.Port());
    TResultsRun run;
    QVERIFY(run.Load("[Alpha]\r\nURL=127.0.0.1:" + port + "/a?u=\r\n[Beta]\r\nURL=127.0.0.1:" + port
        + "/b?u=\r\n[SITES]\r\none.example/\r\ntwo.example/x.html\r\n"));
    run.run.BtnStartClick();

    const TRunResults& results = run.Results();
    QCOMPARE(results.PlannedPairs(), 4);
    QCOMPARE(results.Count(), 4);
    QStringList pairs;
    for (qint64 i = 0; i < results.Count(); ++i) {
        const TRunResults::TResult result = results.At(i);
        pairs << QString::fromLatin1(result.EngineName + ' ' + result.FirstUrl + ' ')
                + OutcomeText(result.Outcome, TLanguage::English);
    }
    const QString base = QStringLiteral("127.0.0.1:") + QString::fromLatin1(port);
    // The engines form the outer loop and the sites the inner one: both sites go to Alpha before
    // Beta begins. The single 404 therefore falls on Alpha's first site.
    QCOMPARE(pairs,
        QStringList({ "Alpha " + base + "/a?u=one.example/ failure",
            "Alpha " + base + "/a?u=two.example/x.html success",
            "Beta " + base + "/b?u=one.example/ success",
            "Beta " + base + "/b?u=two.example/x.html success" }));
    QCOMPARE(results.EngineCount(), 2);
    // Alpha has one success and one failure and Beta two successes, which must add up to the
    // totals of 3 and 1.
    QCOMPARE(results.EngineTally(0).Done, 1);
    QCOMPARE(results.EngineTally(0).Failed, 1);
    QCOMPARE(results.EngineTally(1).Done, 2);
    QCOMPARE(results.Totals().Done, 3);
    QCOMPARE(results.Totals().Failed, 1);
    // The window's own counters go on as before: they count the last engine only.
    QCOMPARE(run.window.Count(TDigitDisplay::WebSitesDone), 2);
}

void tst_RunResults::listOpenedDuringSubmission()
{
    // A list read while the first submission waits renames the engine from the next submission
    // on; the first record keeps the pair it was made for.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    // The pause keeps the first submission waiting for 200 ms, so that OnPump is called while it
    // is under way.
    peer.Answer(TPeerScript().Pause(200).Send("HTTP/1.0 200 OK\r\n\r\n"));
    const QByteArray prefix = "127.0.0.1:" + QByteArray::number(peer.Port()) + "/add?url=";
    TResultsRun run;
    QVERIFY(run.Load(ListText("Alpha", prefix, { "one.example/", "two.example/" })));
    bool replaced = false;
    run.window.OnPump = [&] {
        // The hook runs many times during a wait; the flag lets the list be replaced once.
        if (!replaced && run.state.SubmitCount == 1) {
            replaced = true;
            // QVERIFY leaves only this lambda on failure; the run goes on, but the test is marked
            // as failed.
            QVERIFY(run.Load(ListText("Omega", prefix, { "eins.example/", "zwei.example/" })));
        }
    };
    run.run.BtnStartClick();

    const TRunResults& results = run.Results();
    QCOMPARE(results.Count(), 2);
    QCOMPARE(results.At(0).EngineName, QByteArray("Alpha"));
    QCOMPARE(results.At(0).Site, QByteArray("one.example/"));
    QCOMPARE(results.At(1).EngineName, QByteArray("Omega"));
    // The run keeps its position in the list, so the second submission takes the second site of
    // the new one, and eins.example/ is never sent.
    QCOMPARE(results.At(1).Site, QByteArray("zwei.example/"));
    // The tallies go by the engines submitted to, so the renamed engine gets one of its own.
    QCOMPARE(results.EngineCount(), 2);
}

void tst_RunResults::newRunForgetsTheLast()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TResultsRun run;
    QVERIFY(run.Load(ListText("Alpha", peer.Url("/add?url="), { "a/", "b/", "c/" })));
    run.run.BtnStartClick();
    // Copied as a number, because the next start changes the results that Results() refers to.
    const quint64 first = run.Results().RunNumber();
    QCOMPARE(run.Results().Count(), 3);

    // Stopped during its first submission: one record, and the earlier run is gone.
    run.window.OnPump = [&] {
        if (run.state.SubmitCount == 1)
            run.run.BtnStopClick();
    };
    run.run.BtnStartClick();
    QVERIFY(run.Results().RunNumber() > first);
    QCOMPARE(run.Results().Count(), 1);
    // The stop does not break off the submission under way: it ends as a success and is recorded.
    // The other two are not begun, yet the plan still says 3.
    QCOMPARE(run.Results().Totals().Done, 1);
    QCOMPARE(run.Results().PlannedPairs(), 3);
}

void tst_RunResults::ignoredStartLeavesTheRunOpen()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TResultsRun run;
    QVERIFY(run.Load(ListText("Alpha", peer.Url("/add?url="), { "a/", "b/" })));
    bool stillRunning = false;
    run.window.OnPump = [&] {
        // The flag also ends the clicking: once the run has been seen open after a second click,
        // the hook does nothing more.
        if (run.state.SubmitCount == 1 && !stillRunning) {
            run.run.BtnStartClick(); // ignored: a run is active
            stillRunning = run.Results().Running();
        }
    };
    run.run.BtnStartClick();
    // Proves that the hook was reached as well; without this a run that never called it would
    // pass.
    QVERIFY(stillRunning);
    QCOMPARE(run.Results().Count(), 2);
    QVERIFY(!run.Results().Running());
}

void tst_RunResults::timeLeavesOutTheOutcomeSound()
{
    // The success's sound plays inside Get; the record's time is the exchange's, not the sound's.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TResultsRun run;
    QVERIFY(run.Load(ListText("Alpha", peer.Url("/add?url="), { "a/" })));
    run.window.OnSound = [](const QString& fileName) {
        if (fileName == QLatin1String("jip.wav"))
            QTest::qWait(2000);
    };
    run.run.BtnStartClick();
    QCOMPARE(run.Results().Count(), 1);
    // Had the wait been counted, the time would be 2000 ms or more.
    QVERIFY2(run.Results().At(0).Milliseconds < 2000,
        qPrintable(QString::number(run.Results().At(0).Milliseconds)));
}

void tst_RunResults::controlFilesOfOneRunNeverShared()
{
    // Two sites with the same last part, and two that end in "/": each answer keeps a file of its
    // own in the run, and the records say which.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    // Each answer has a body of its own, so the content of a file tells which answer was written
    // to it.
    for (const char* body : { "erste", "zweite", "dritte", "vierte", "fuenfte" })
        peer.Answer(TPeerScript().Send(QByteArray("HTTP/1.0 200 OK\r\n\r\n") + body));
    TResultsRun run;
    QVERIFY(run.Load(ListText("Alpha", peer.Url("/add?url="),
        { "www.a.example/index.html", "www.b.example/index.html", "www.c.example/",
            "www.d.example/", "www.e.example/" })));
    run.window.ControlFiles = true;
    run.run.BtnStartClick();

    // The number goes before the extension, as in "Alpha_index (2).html". A site that ends in "/"
    // has an empty last part, so its name is "Alpha_" and the number comes at the end.
    const QList<QPair<QByteArray, QByteArray>> expected {
        { "Alpha_index.html", "erste" },
        { "Alpha_index (2).html", "zweite" },
        { "Alpha_", "dritte" },
        { "Alpha_ (2)", "vierte" },
        { "Alpha_ (3)", "fuenfte" },
    };
    const TRunResults& results = run.Results();
    // The cast is needed because QCOMPARE wants the same type on both sides and Count() is a
    // qint64.
    QCOMPARE(results.Count(), qint64(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(results.At(i).ControlFile, expected[i].first);
        // A relative name, found because the run wrote into the current directory, which is the
        // scratch directory.
        QFile file(QString::fromUtf8(expected[i].first));
        QVERIFY2(file.open(QIODevice::ReadOnly), expected[i].first.constData());
        QCOMPARE(file.readAll(), expected[i].second);
    }

    // A new run starts its names afresh: its first answer goes to the plain name again.
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nneu"));
    QVERIFY(run.Load(ListText("Alpha", peer.Url("/add?url="), { "www.a.example/index.html" })));
    run.run.BtnStartClick();
    // The first run's file of this name still lies in the directory, so names are kept apart
    // within a run and not against what is on the disk.
    QCOMPARE(run.Results().At(0).ControlFile, QByteArray("Alpha_index.html"));
}

void tst_RunResults::redirectedUrlsShareTheirParts()
{
    // An engine that sends every request on with the site in the new URL, and one that sends
    // them all to one place: each record reads back its own last URL.
    TRunResults results;
    // Three records for Alpha and three for Beta follow.
    results.BeginRun(6);
    // One outcome is used for all records and changed in between, so a record must not depend on
    // it after Add.
    TExchangeOutcome outcome;
    outcome.End = TExchangeEnd::Success;
    outcome.Status = 200;
    const QByteArrayList sites { "a.example/", "b.example/x", "c.example/" };
    for (const QByteArray& site : sites) {
        // The site stands in the middle, between a beginning and an end that are the same for all
        // three. The site differs each time, so a record that took another one's parts would show.
        outcome.LastUrl = "https://engine.example/ping?u=" + site + "&via=http";
        results.Add("Alpha", "engine.example/ping?u=", site, outcome);
    }
    outcome.LastUrl = "https://engine.example/thanks";
    results.Add("Beta", "engine.example/b?u=", "a.example/", outcome);
    outcome.LastUrl.clear();
    results.Add("Beta", "engine.example/b?u=", "b.example/x", outcome);
    // A site sent as a query value: where the request went is the encoded address, as sent.
    outcome.LastUrl = "engine.example/b?u=shop.example/p?id=7%26lang=de";
    // The "&" of the site would begin a new parameter of the engine's address, so it is sent as
    // %26, while "?" and "=" stay. Add is given the plain site, and the first URL must come out
    // encoded to equal the last one.
    results.Add("Beta", "engine.example/b?u=", "shop.example/p?id=7&lang=de", outcome);

    QCOMPARE(
        results.At(0).LastUrl, QByteArray("https://engine.example/ping?u=a.example/&via=http"));
    QCOMPARE(
        results.At(1).LastUrl, QByteArray("https://engine.example/ping?u=b.example/x&via=http"));
    QCOMPARE(
        results.At(2).LastUrl, QByteArray("https://engine.example/ping?u=c.example/&via=http"));
    QCOMPARE(results.At(3).LastUrl, QByteArray("https://engine.example/thanks"));
    // No last URL from the client: the request went where it was sent.
    QCOMPARE(results.At(4).LastUrl, QByteArray("engine.example/b?u=b.example/x"));
    QCOMPARE(results.At(5).LastUrl, results.At(5).FirstUrl);
    QCOMPARE(results.At(5).LastUrl, QByteArray("engine.example/b?u=shop.example/p?id=7%26lang=de"));
}

// A QCoreApplication is enough, as the recording window stands in for a real one; it gives the
// runs the event loop that their sockets and timers need.
QTEST_GUILESS_MAIN(tst_RunResults)
#include "tst_RunResults.moc"
