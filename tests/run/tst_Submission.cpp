#include "RecordingWindow.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SubmissionRun.h"
#include "TestClient.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& name, const QByteArray& content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The recorded calls without the pumps between them.
QStringList WithoutPumps(const QStringList& calls)
{
    QStringList result;
    for (const QString& call : calls) {
        if (call != QLatin1String("pump"))
            result << call;
    }
    return result;
}

} // namespace

class tst_Submission : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sequence_data();
    void sequence();
    void statusTextsPumpAndOutcomesDoNot();
    void soundFollowsCheckBox();
    void requestTimerCounts();
    void controlFiles_data();
    void controlFiles();
    void controlFileBoxReadAtStart();
    void controlFileAfterRedirection();
    void controlFileNameInFileSystemCoding();
    void countBeyondDisplay_data();
    void countBeyondDisplay();
    void requestTimerStopsAtDisplayLimit();
    void slowOutcomeHandlerCountsOnce();

private:
    // url with %peer replaced by the scripted peer's port and %closed by a port nobody listens on.
    QByteArray PeerUrl(QByteArray url) const;

    std::unique_ptr<TScratchDirectory> m_dir;
    TSubmissionList m_list;
    std::unique_ptr<TRunState> m_state;
    std::unique_ptr<TRecordingWindow> m_window;
    std::unique_ptr<TSubmissionRun> m_run;
    THttpClient* m_http = nullptr;
    std::unique_ptr<TScriptedPeer> m_peer;
};

void tst_Submission::init()
{
    // Control files go to the current directory: make it a fresh one for every test.
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());

    m_state = std::make_unique<TRunState>();
    m_window = std::make_unique<TRecordingWindow>();
    m_run = std::make_unique<TSubmissionRun>(m_list, *m_state, *m_window);
    m_window->WatchRequestTimer(m_run->TimerCounter());
    m_http = &m_run->HTTP();
    PrepareTestClient(*m_http, 1000, 3000);
    m_peer = std::make_unique<TScriptedPeer>();
    QVERIFY(m_peer->Listen());
}

void tst_Submission::cleanup()
{
    m_peer.reset();
    m_run.reset();
    m_window.reset();
    m_dir.reset();
}

QByteArray tst_Submission::PeerUrl(QByteArray url) const
{
    url.replace("%peer", QByteArray::number(m_peer->Port()));
    if (url.contains("%closed")) {
        // A port that was just free and is closed again: the connection is refused at once.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        url.replace("%closed", QByteArray::number(closed.serverPort()));
    }
    return url;
}

void tst_Submission::sequence_data()
{
    // In url, %peer stands for the scripted peer's port and %closed for a port nobody listens on.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<QStringList>("calls");

    const QByteArray peer = "127.0.0.1:%peer/add?url=www.site.de/";
    const QStringList start { "timer on", "status Sende Daten..." };
    const QStringList end { "timer off", "count Timer 0" };
    QTest::newRow("success with Content-Length")
        << peer
        << TPeerScript().Send(
               "HTTP/1.0 200 OK\r\nContent-Length: 900\r\n\r\n" + QByteArray(900, 'x'))
        << start
            + QStringList { "status Verbunden...", "status Bytes Recvd: 900/900",
                  "status Verbindung beendet", "count WebSitesDone 1", "sound jip.wav on wait",
                  "status Verbindung beendet" }
            + end;
    QTest::newRow("failure") << peer << TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nweg")
                             << start
            + QStringList { "status Verbunden...", "status Bytes Recvd: 3/0",
                  "status Verbindung beendet", "count Fehler 1", "sound ohoh.wav on wait",
                  "status Verbindung beendet" }
            + end;
    QTest::newRow("refused") << QByteArray("127.0.0.1:%closed/add") << TPeerScript()
                             << start
            + QStringList { "status Verbindung gescheitert!", "count TimeOuts 1",
                  "sound Timeout.wav on wait" }
            + end;
    QTest::newRow("name not resolved")
        << QByteArray("nowhere.test/add") << TPeerScript()
        << start + QStringList { "count TimeOuts 1", "sound Timeout.wav on wait" } + end;
    QTest::newRow("port no number")
        << QByteArray("127.0.0.1:port/add") << TPeerScript()
        << QStringList { "timer on", "count TimeOuts 1", "sound Timeout.wav on wait" } + end;
}

void tst_Submission::sequence()
{
    QFETCH(QByteArray, url);
    QFETCH(TPeerScript, script);

    m_peer->Answer(script);
    url = PeerUrl(url);
    m_window->Status = QStringLiteral("OK");

    m_run->AddUrl(url, "Alpha_index.html");
    QTEST(WithoutPumps(m_window->Calls), "calls");
    // The last call lets the window draw what the submission left.
    QCOMPARE(m_window->Calls.last(), QStringLiteral("pump"));
    const int outcomes = m_state->DoneCount + m_state->ErrorCount + m_state->TimeoutCount;
    QCOMPARE(outcomes, 1);
}

void tst_Submission::statusTextsPumpAndOutcomesDoNot()
{
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_run->AddUrl(m_peer->Url("/add"), "x");
    const QStringList& calls = m_window->Calls;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].startsWith("status "))
            QCOMPARE(calls.value(i + 1), QStringLiteral("pump"));
        if (calls[i].startsWith("count WebSitesDone"))
            QVERIFY(calls.value(i + 1).startsWith("sound jip.wav"));
    }
}

void tst_Submission::soundFollowsCheckBox()
{
    m_window->Sound = false;
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 500 Oops\r\n\r\n"));
    m_run->AddUrl(m_peer->Url("/add"), "x");
    QCOMPARE(m_window->CallsStartingWith("sound"), QStringList { "sound ohoh.wav off wait" });
    QCOMPARE(m_window->Count(TDigitDisplay::Fehler), 1);
}

void tst_Submission::requestTimerCounts()
{
    // The peer holds its answer until the third tick; the display counts 1, 2, 3 and shows 0 after.
    m_window->OnPump = [this] {
        if (m_state->TimerTicks == 3)
            m_peer->Release();
    };
    m_peer->Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_state->TimerTicks = 7; // left from an earlier submission
    m_http->SetExchangeBound(10000);

    m_run->AddUrl(m_peer->Url("/add"), "x");
    QCOMPARE(m_window->CallsStartingWith("count Timer"),
        QStringList({ "count Timer 1", "count Timer 2", "count Timer 3", "count Timer 0" }));
    QCOMPARE(m_state->TimerTicks, 3);
    QCOMPARE(m_state->DoneCount, 1);
    QVERIFY(!m_run->TimerCounter().isActive());
}

void tst_Submission::controlFiles_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("content"); // "<missing>": no such file
    QTest::addColumn<QString>("counted");

    const QByteArray ok = "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n";
    QTest::newRow("written, replacing a longer one")
        << true << QByteArray("Alpha_index.html") << ok + "Danke\r\nschoen"
        << QByteArray("Danke\r\nschoen") << "WebSitesDone";
    QTest::newRow("204 gives an empty file")
        << true << QByteArray("Alpha_index.html") << QByteArray("HTTP/1.0 204 No Content\r\n\r\n")
        << QByteArray() << "WebSitesDone";
    QTest::newRow("failure answers are written too")
        << true << QByteArray("Alpha_x") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\nweg")
        << QByteArray("weg") << "Fehler";
    QTest::newRow("not ticked: nothing written")
        << false << QByteArray("Alpha_index.html") << ok + "Danke" << QByteArray("<missing>")
        << "WebSitesDone";
    QTest::newRow("name with slash refused")
        << true << QByteArray("Alpha_sub/index.html") << ok + "Danke" << QByteArray("<missing>")
        << "TimeOuts";
    QTest::newRow("name with NUL refused") << true << QByteArray("Alpha_a\0b", 9) << ok + "Danke"
                                           << QByteArray("<missing>") << "TimeOuts";
    QTest::newRow("slash in name, not ticked")
        << false << QByteArray("Alpha_sub/index.html") << ok + "Danke" << QByteArray("<missing>")
        << "WebSitesDone";
}

void tst_Submission::controlFiles()
{
    QFETCH(bool, ticked);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, answer);
    QFETCH(QString, counted);

    // A file of that name from an earlier run, and a directory a slash might lead into.
    WriteFile("Alpha_index.html", "an older, longer answer than the new one");
    QVERIFY(QDir().mkdir("Alpha_sub"));
    m_window->ControlFiles = ticked;
    m_peer->Answer(TPeerScript().Send(answer));

    m_run->AddUrl(m_peer->Url("/add"), name);
    QCOMPARE(
        m_window->CallsStartingWith("count " + counted), QStringList { "count " + counted + " 1" });
    const QString file = QString::fromUtf8(name);
    if (name == "Alpha_index.html" && !ticked)
        QCOMPARE(ReadFile(file), QByteArray("an older, longer answer than the new one"));
    else
        QTEST(ReadFile(file), "content");
    QVERIFY(QDir("Alpha_sub").isEmpty());
    // Nothing else appears in the directory.
    QVERIFY(QDir().entryList(QDir::Files).size() <= 2);
}

void tst_Submission::controlFileBoxReadAtStart()
{
    // Ticking the box while a request runs takes effect from the next submission.
    m_window->OnPump = [this] { m_window->ControlFiles = true; };
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nfirst"));
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nsecond"));
    m_run->AddUrl(m_peer->Url("/add"), "Alpha_index.html");
    QVERIFY(!QFile::exists("Alpha_index.html"));
    m_run->AddUrl(m_peer->Url("/add"), "Alpha_index.html");
    QCOMPARE(ReadFile("Alpha_index.html"), QByteArray("second"));
}

void tst_Submission::controlFileAfterRedirection()
{
    m_window->ControlFiles = true;
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: /new\r\n\r\nmoved"));
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nfinal"));
    m_run->AddUrl(m_peer->Url("/old"), "Alpha_index.html");
    QCOMPARE(ReadFile("Alpha_index.html"), QByteArray("final"));
    QCOMPARE(m_state->DoneCount, 1);
}

void tst_Submission::controlFileNameInFileSystemCoding()
{
    // The run hands over the name as the file system stores it (UTF-8), whatever the list's
    // encoding; it is used byte for byte.
    m_window->ControlFiles = true;
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_run->AddUrl(m_peer->Url("/add"), QStringLiteral("Müller_€.html").toUtf8());
    QCOMPARE(ReadFile(QStringLiteral("Müller_€.html")), QByteArray("abc"));
}

void tst_Submission::countBeyondDisplay_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<QStringList>("ending"); // the calls from the display's refusal on

    const QByteArray peer = "127.0.0.1:%peer/add";
    const QStringList end { "timer off", "count Timer 0" };
    // The count is refused, told once, and the rest of the handler (its sound) left out.
    QTest::newRow("10000th success")
        << peer << TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc")
        << QStringList {
               "exception box 10000 ist kein gültiger Integerwert", "status Verbindung beendet"
           } + end;
    QTest::newRow("10000th failure")
        << peer << TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nweg")
        << QStringList {
               "exception box 10000 ist kein gültiger Integerwert", "status Verbindung beendet"
           } + end;
    QTest::newRow("10000th time-out")
        << QByteArray("127.0.0.1:%closed/add") << TPeerScript()
        << QStringList { "exception box 10000 ist kein gültiger Integerwert" } + end;
}

void tst_Submission::countBeyondDisplay()
{
    // The displays show 9999 of each, the most they can: the next outcome of any kind does not
    // fit. It must be counted nowhere (neither as itself nor as a time-out), said once, and the
    // submission must still end as every submission does.
    QFETCH(QByteArray, url);
    QFETCH(TPeerScript, script);
    m_peer->Answer(script);
    url = PeerUrl(url);
    for (int* count : { &m_state->DoneCount, &m_state->ErrorCount, &m_state->TimeoutCount })
        *count = 9999;

    m_run->AddUrl(url, "Alpha_index.html");
    const QStringList calls = WithoutPumps(m_window->Calls);
    const qsizetype refusal = calls.indexOf("exception box 10000 ist kein gültiger Integerwert");
    QVERIFY2(refusal >= 0, qPrintable(calls.join(u'\n')));
    QTEST(calls.mid(refusal), "ending");
    QCOMPARE(m_window->Calls.last(), QStringLiteral("pump"));
    QCOMPARE(m_state->DoneCount, 9999);
    QCOMPARE(m_state->ErrorCount, 9999);
    QCOMPARE(m_state->TimeoutCount, 9999);
    QVERIFY(!m_run->TimerCounter().isActive());
}

void tst_Submission::requestTimerStopsAtDisplayLimit()
{
    // A request held past what the Timer display counts keeps it at 9999, without a box at each
    // tick.
    int ticks = 0;
    connect(&m_run->TimerCounter(), &QTimer::timeout, this, [&] {
        if (++ticks == 2)
            QTimer::singleShot(0, m_peer.get(), [this] { m_peer->Release(); });
    });
    m_window->OnPump = [this] {
        if (m_state->TimerTicks == 0)
            m_state->TimerTicks = 9998;
    };
    m_peer->Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_http->SetExchangeBound(10000);

    m_run->AddUrl(m_peer->Url("/add"), "x");
    QCOMPARE(ticks, 2);
    QCOMPARE(m_window->CallsStartingWith("count Timer"),
        QStringList({ "count Timer 9999", "count Timer 0" }));
    QVERIFY(m_window->CallsStartingWith("exception box").isEmpty());
    QCOMPARE(m_state->DoneCount, 1);
}

void tst_Submission::slowOutcomeHandlerCountsOnce()
{
    // A sound longer than the whole exchange may take, played after the answer, is no time-out.
    m_http->SetExchangeBound(300);
    m_window->OnSound = [](const QString&) { QTest::qWait(700); };
    m_peer->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_run->AddUrl(m_peer->Url("/add"), "x");
    QCOMPARE(m_state->DoneCount, 1);
    QCOMPARE(m_state->TimeoutCount, 0);
}

QTEST_GUILESS_MAIN(tst_Submission)
#include "tst_Submission.moc"
