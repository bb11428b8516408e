#include "BatchRun.h"
#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "Nginx.h"
#include "ProgramNames.h"
#include "RunResults.h"
#include "RunState.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SignalNotifier.h"
#include "SiteherdResources.h"
#include "SubmissionList.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lets the event loop run (the scripted peer lives in it) until condition holds or ms pass.
bool WaitFor(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The program as a batch run in dir, in an environment with no display of any kind: no X, no
// Wayland, no Qt platform named.
struct TBatchProcess {
    QProcess Process;

    void Start(const QStringList& arguments, const QString& dir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QLatin1String(name));
        Process.setProcessEnvironment(environment);
        Process.setWorkingDirectory(dir);
        Process.start(QStringLiteral(SITEHERD_PROGRAM), arguments);
    }

    bool Finish(int ms = 60000)
    {
        return WaitFor([this] { return Process.state() == QProcess::NotRunning; }, ms);
    }

    ~TBatchProcess()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
};

// The list of the engines given, each a [name] and its prefix, and the sites.
QByteArray ListText(const QList<QByteArrayList>& engines, const QByteArrayList& sites)
{
    QByteArray text = "# a test list\r\n";
    for (const QByteArrayList& engine : engines)
        text += "[" + engine[0] + "]\r\nURL=" + engine[1] + "\r\n";
    text += "[SITES]\r\n";
    for (const QByteArray& site : sites)
        text += site + "\r\n";
    return text;
}

// The files of a folder with their contents, but for the list and the report.
QMap<QString, QByteArray> ControlFiles(const QString& dir)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        if (name != QLatin1String("SITEHERD.INI") && !name.endsWith(QLatin1String(".csv")))
            files.insert(name, ReadFile(QDir(dir).filePath(name)));
    }
    return files;
}

} // namespace

class tst_BatchRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void exitStatus_data();
    void exitStatus();
    void reportOnStandardOutput();
    void reportNotWritableStopsBeforeAnyRequest();
    void sameRequestsAsTheWindow();
    void signalStopsAfterTheSubmissionInFlight_data();
    void signalStopsAfterTheSubmissionInFlight();

    void progressText_data();
    void progressText();
    void linesShowNoControlCharacters();
    void summaryPerEngine();
    void signalReachesTheEventLoop();
    void ignoredSignalStaysIgnored();
    void secondCtrlCEndsAtOnce();

private:
    std::unique_ptr<TScratchDirectory> m_dir;
};

void tst_BatchRun::initTestCase()
{
    InitSiteherdResources();
}

void tst_BatchRun::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_BatchRun::cleanup()
{
    m_dir.reset();
}

void tst_BatchRun::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // the beginning of standard output
    QTest::addColumn<QByteArray>("err"); // the beginning of standard error

    QTest::newRow("--help") << QStringList { "--help" } << 0
                            << QByteArray("Usage: siteherd [options] [LIST]\n") << QByteArray();
    QTest::newRow("--version") << QStringList { "--version" } << 0
                               << ("Siteherd " + ProgramVersion() + '\n').toUtf8() << QByteArray();
    QTest::newRow("unknown option") << QStringList { "--fast" } << 2 << QByteArray()
                                    << QByteArray("siteherd: Unknown option 'fast'.\n");
    QTest::newRow("report without batch") << QStringList { "--report",
        "x.csv" } << 2 << QByteArray() << QByteArray("siteherd: --report needs --batch.\n");
}

void tst_BatchRun::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    TBatchProcess batch;
    batch.Start(arguments, m_dir->Path());
    QVERIFY(batch.Finish(20000));
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QTEST(batch.Process.exitCode(), "exitCode");
    const QByteArray shownOut = batch.Process.readAllStandardOutput();
    const QByteArray shownErr = batch.Process.readAllStandardError();
    // What is not expected on a channel must not be there at all.
    QVERIFY2(out.isEmpty() ? shownOut.isEmpty() : shownOut.startsWith(out), shownOut.constData());
    QVERIFY2(err.isEmpty() ? shownErr.isEmpty() : shownErr.startsWith(err), shownErr.constData());
}

void tst_BatchRun::exitStatus_data()
{
    // In list, %nginx stands for the local engine and %closed for a port nobody listens on.
    QTest::addColumn<QByteArray>("list"); // empty: no list at all
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("reportRows"); // -1: no report
    QTest::addColumn<QByteArray>("out"); // a text standard output holds
    QTest::addColumn<QByteArray>("err"); // a text standard error holds; empty: nothing there

    const QByteArrayList sites { "shop.example/", "blog.example/index.html" };
    const QStringList batch { "--batch", "--report", "report.csv" };
    QTest::newRow("every submission succeeds")
        << ListText({ { "Alpha", "http://%nginx/ok?url=" } }, sites) << batch << 0 << 2
        << QByteArray("  Total  2 done  0 failed  0 timed out\n") << QByteArray();
    QTest::newRow("an engine wants fewer requests")
        << ListText(
               { { "Alpha", "http://%nginx/ok?url=" }, { "Beta", "http://%nginx/busy?u=" } }, sites)
        << batch << 1 << 4 << QByteArray("HTTP 429 Too Many Requests") << QByteArray();
    QTest::newRow("an engine refuses connections")
        << ListText({ { "Alpha", "127.0.0.1:%closed/add?url=" } }, sites) << batch << 1 << 2
        << QByteArray("connection refused") << QByteArray();
    QTest::newRow("no report asked for")
        << ListText({ { "Alpha", "http://%nginx/ok?url=" } }, sites) << QStringList { "--batch" }
        << 0 << -1 << QByteArray("2/2  success") << QByteArray();
    QTest::newRow("no list") << QByteArray() << batch << 2 << -1 << QByteArray()
                             << QByteArray("siteherd: cannot read the list ");
    QTest::newRow("a list without [SITES]")
        << ListText({ { "Alpha", "http://%nginx/ok?url=" } }, sites).replace("[SITES]", "[Sites]")
        << batch << 2 << -1 << QByteArray()
        << QByteArray(
               "no [SITES] line; line 4 reads [Sites], but SITES must be written in capitals");
    QTest::newRow("LIST names another file")
        << QByteArray() << QStringList { "--batch", "other/shop.ini" } << 2 << -1 << QByteArray()
        << QByteArray("/other/shop.ini: no such file\n");
}

void tst_BatchRun::exitStatus()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, arguments);
    QFETCH(int, reportRows);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    if (!list.isEmpty()) {
        list.replace("%nginx", nginx.Url({}));
        list.replace("%closed", QByteArray::number(ClosedPort()));
        WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")), list);
    }

    TBatchProcess batch;
    batch.Start(arguments, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray shownOut = batch.Process.readAllStandardOutput();
    const QByteArray shownErr = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QTEST(batch.Process.exitCode(), "exitCode");
    QVERIFY2(shownOut.contains(out), shownOut.constData());
    if (err.isEmpty())
        QVERIFY2(shownErr.isEmpty(), shownErr.constData());
    else
        QVERIFY2(shownErr.contains(err), shownErr.constData());

    const QString report = m_dir->FilePath(QStringLiteral("report.csv"));
    if (reportRows < 0) {
        QVERIFY(!QFile::exists(report));
        return;
    }
    const QList<QByteArray> lines = ReadFile(report).split('\n');
    // The header, the rows, and nothing after the last line end.
    QCOMPARE(lines.size(), reportRows + 2);
    QCOMPARE(lines.first(),
        QByteArray("engine,site,first_url,last_url,outcome,status,reason,"
                   "milliseconds,bytes\r"));
    QCOMPARE(lines.last(), QByteArray());
}

void tst_BatchRun::reportOnStandardOutput()
{
    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", "http://" + nginx.Url("/ok?url=") } }, { "a/", "b/", "c/" }));

    TBatchProcess batch;
    batch.Start({ "--batch", "--report", "-", "shop.ini" }, m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 0);
    // Standard output is the CSV and nothing else; the lines and the summary went to standard
    // error.
    const QList<QByteArray> rows = batch.Process.readAllStandardOutput().split('\n');
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[0].startsWith("engine,site,"));
    QVERIFY(rows[3].startsWith("Alpha,c/,http://"));
    const QByteArray err = batch.Process.readAllStandardError();
    QVERIFY2(err.contains("3/3  success") && err.contains("Summary:"), err.constData());
}

void tst_BatchRun::reportNotWritableStopsBeforeAnyRequest()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/" }));

    TBatchProcess batch;
    batch.Start({ "--batch", "--report", "no-such-folder/report.csv" }, m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 2);
    const QByteArray err = batch.Process.readAllStandardError();
    QVERIFY2(err.startsWith("siteherd: cannot write the report "), err.constData());
    QCOMPARE(peer.Connections(), 0);
}

void tst_BatchRun::sameRequestsAsTheWindow()
{
    // One peer serves a batch run in one folder and then the window's run of the same list in
    // another, answer for answer alike. Both must send the same bytes in the same order and leave
    // the same control files.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    const QList<TPeerScript> answers {
        TPeerScript().Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nDanke"),
        TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: /second?x=1\r\n\r\nmoved"),
        TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nnach Umleitung"),
        TPeerScript().Send("HTTP/1.1 429 Too Many Requests\r\n\r\nlater"),
        TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nweg"),
        TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"),
        TPeerScript().Send("Danke\r\n\r\nohne Status"),
    };
    const QByteArray list
        = ListText({ { "Alpha", peer.Url("/add?url=") },
                       { "Beta Search", "http://" + peer.Url("/cgi/submit?site=") } },
            { "shop.example/", "my site.example/index.html", "blog.example/posts/#part2" });
    const int requests = int(answers.size());

    // The batch run, with control files, in a folder of its own.
    for (const TPeerScript& answer : answers)
        peer.Answer(answer);
    TScratchDirectory batchDir;
    QVERIFY(batchDir.IsReady());
    WriteFile(batchDir.FilePath(QStringLiteral("SITEHERD.INI")), list);
    TBatchProcess batch;
    batch.Start({ "--batch", "--control-files" }, batchDir.Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 1);
    QCOMPARE(peer.Connections(), requests);

    // The window's run of the same list, with the control files box ticked.
    for (const TPeerScript& answer : answers)
        peer.Answer(answer);
    TScratchDirectory windowDir;
    QVERIFY(windowDir.IsReady());
    WriteFile(windowDir.FilePath(QStringLiteral("SITEHERD.INI")), list);
    QStringList boxes;
    const TModalBoxHook previous = SetModalBoxHook([&boxes](QMessageBox& box) {
        boxes << box.text();
        box.done(QMessageBox::Ok);
    });
    {
        TSubmissionList submissionList;
        TRunState state;
        TFProgram window(submissionList, state);
        QVERIFY(!window.StartUpFailed());
        window.Sound->setChecked(false);
        window.CBControlFiles->setChecked(true);
        window.BtnStartClick();
    }
    SetModalBoxHook(previous);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));

    QCOMPARE(peer.Connections(), 2 * requests);
    for (int i = 0; i < requests; ++i)
        QCOMPARE(peer.Received(i), peer.Received(requests + i));
    QCOMPARE(ControlFiles(batchDir.Path()), ControlFiles(windowDir.Path()));
    QCOMPARE(ControlFiles(batchDir.Path()).value(QStringLiteral("Alpha_index.html")),
        QByteArray("nach Umleitung"));
}

void tst_BatchRun::signalStopsAfterTheSubmissionInFlight_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("Ctrl-C") << int(SIGINT) << QByteArray("SIGINT");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("SIGHUP");
}

void tst_BatchRun::signalStopsAfterTheSubmissionInFlight()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, name);

    // The second answer waits until the signal has been sent; that submission still completes
    // and is reported, and no third request is made.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nerste"));
    peer.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nzweite"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/", "c/", "d/" }));

    TBatchProcess batch;
    batch.Start({ "--batch", "--report", "report.csv" }, m_dir->Path());
    QVERIFY(WaitFor(
        [&] { return peer.Connections() == 2 && peer.Received(1).endsWith("\r\n\r\n"); }, 20000));
    QCOMPARE(::kill(pid_t(batch.Process.processId()), signalNumber), 0);
    QTest::qWait(300);
    QCOMPARE(batch.Process.state(), QProcess::Running);
    peer.Release();
    QVERIFY(batch.Finish());

    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch.Process.exitCode(), 128 + signalNumber);
    QCOMPARE(peer.Connections(), 2);
    const QByteArray out = batch.Process.readAllStandardOutput();
    QVERIFY2(out.contains(name + ": stopping after the submission in flight"), out.constData());
    QVERIFY2(out.contains("Stopped by " + name + " after 2 of 4 submissions."), out.constData());
    const QList<QByteArray> rows
        = ReadFile(m_dir->FilePath(QStringLiteral("report.csv"))).split('\n');
    QCOMPARE(rows.size(), 4); // header, two rows, nothing after the last line end
    QVERIFY(rows[2].startsWith("Alpha,b/,") && rows[2].contains(",success,200,"));
}

void tst_BatchRun::progressText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing done yet")
        << qint64(0) << qint64(8) << qint64(0) << "[--------]  0/8  ETA --";
    QTest::newRow("half way") << qint64(4) << qint64(8) << qint64(2000)
                              << "[####----]  4/8  2.0/s  ETA 0:02";
    QTest::newRow("hours left") << qint64(1) << qint64(10000) << qint64(1000)
                                << "[--------]  1/10000  1.0/s  ETA 2:46:39";
    QTest::newRow("all done") << qint64(8) << qint64(8) << qint64(400)
                              << "[########]  8/8  20.0/s  ETA 0:00";
    QTest::newRow("nothing to do")
        << qint64(0) << qint64(0) << qint64(5) << "[########]  0/0  ETA --";
}

void tst_BatchRun::progressText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QTEST(ProgressText(done, total, elapsedMs, 8), "text");
}

void tst_BatchRun::linesShowNoControlCharacters()
{
    // A server's reason phrase and a list's names reach a terminal only as printable text.
    TRunResults results;
    results.BeginRun(1);
    TExchangeOutcome outcome;
    outcome.End = TExchangeEnd::HttpFailure;
    outcome.Status = 400;
    outcome.StatusText = "Bad \x1b]0;owned\x07 Request";
    outcome.Milliseconds = 7;
    results.Add("Al\x81pha", "engine.example/?u=", "a\r/", outcome);
    QCOMPARE(SubmissionLine(results, 0, 12),
        QStringLiteral(" 1/12  failure   400      7 ms  Al?pha  engine.example/?u=a?/  -- HTTP 400 "
                       "Bad ?]0;owned? Request"));
}

void tst_BatchRun::summaryPerEngine()
{
    TRunResults results;
    results.BeginRun(12);
    TExchangeOutcome success;
    success.End = TExchangeEnd::Success;
    TExchangeOutcome timeOut;
    timeOut.End = TExchangeEnd::ConnectTimedOut;
    for (int i = 0; i < 10; ++i)
        results.Add("Alpha", "a/?u=", QByteArray::number(i), success);
    results.Add("Beta Search", "b/?u=", "x", timeOut);
    QCOMPARE(SummaryText(results, 2500),
        QStringLiteral("Summary:\n"
                       "  Alpha        10 done   0 failed   0 timed out\n"
                       "  Beta Search   0 done   0 failed   1 timed out\n"
                       "  Total        10 done   0 failed   1 timed out\n"
                       "11 of 12 submissions in 2.5 s\n"));
}

void tst_BatchRun::signalReachesTheEventLoop()
{
    // Caught, the signal arrives as an event; released, its former handling is back.
    static volatile std::sig_atomic_t formerHandlerRan = 0;
    struct sigaction former = {};
    former.sa_handler = [](int) { formerHandlerRan = 1; };
    sigemptyset(&former.sa_mask);
    struct sigaction saved = {};
    QCOMPARE(sigaction(SIGUSR1, &former, &saved), 0);
    {
        TSignalNotifier notifier({ SIGUSR1 });
        QVERIFY(notifier.IsReady());
        QList<int> received;
        connect(&notifier, &TSignalNotifier::Received, this,
            [&received](int signalNumber) { received << signalNumber; });
        QCOMPARE(::raise(SIGUSR1), 0);
        QTRY_COMPARE(received, QList<int> { SIGUSR1 });
        QCOMPARE(int(formerHandlerRan), 0);
        // The next one would take its default action.
        struct sigaction now = {};
        QCOMPARE(sigaction(SIGUSR1, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
    QCOMPARE(::raise(SIGUSR1), 0);
    QCOMPARE(int(formerHandlerRan), 1);
    sigaction(SIGUSR1, &saved, nullptr);
}

void tst_BatchRun::ignoredSignalStaysIgnored()
{
    // Under nohup the hang-up is ignored; the notifier must not take it up again.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved = {};
    QCOMPARE(sigaction(SIGUSR2, &ignore, &saved), 0);
    {
        TSignalNotifier notifier({ SIGUSR2 });
        QList<int> received;
        connect(&notifier, &TSignalNotifier::Received, this,
            [&received](int signalNumber) { received << signalNumber; });
        QCOMPARE(::raise(SIGUSR2), 0);
        QTest::qWait(50);
        QVERIFY(received.isEmpty());
        struct sigaction now = {};
        QCOMPARE(sigaction(SIGUSR2, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_IGN);
    }
    sigaction(SIGUSR2, &saved, nullptr);
}

void tst_BatchRun::secondCtrlCEndsAtOnce()
{
    // The submission in flight never ends; a second Ctrl-C does not wait for it.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Stall());
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/" }));

    TBatchProcess batch;
    batch.Start({ "--batch" }, m_dir->Path());
    QVERIFY(WaitFor([&] { return peer.Received(0).endsWith("\r\n\r\n"); }, 20000));
    QCOMPARE(::kill(pid_t(batch.Process.processId()), SIGINT), 0);
    QVERIFY(WaitFor(
        [&] { return batch.Process.peek(4096).contains("stopping after the submission"); }, 5000));
    QCOMPARE(batch.Process.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(batch.Process.processId()), SIGINT), 0);
    QVERIFY(batch.Finish(5000));
    QCOMPARE(batch.Process.exitStatus(), QProcess::CrashExit);
}

QTEST_MAIN(tst_BatchRun)
#include "tst_BatchRun.moc"
