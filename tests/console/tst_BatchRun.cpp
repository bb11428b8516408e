#include "BatchRun.h"
#include "Counts.h"
#include "ErrorBox.h"
#include "GzipData.h"
#include "Hauptprogramm.h"
#include "HistoryStore.h"
#include "HttpClient.h"
#include "IndexNowEngine.h"
#include "Nginx.h"
#include "ProgramNames.h"
#include "ResultsCsv.h"
#include "RunHistory.h"
#include "RunResults.h"
#include "RunState.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SignalNotifier.h"
#include "SiteherdResources.h"
#include "SitemapDocuments.h"
#include "StreamingPeer.h"
#include "SubmissionList.h"
#include "TestCertificates.h"
#include "TrustedNginx.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // What the program runs under, such as prlimit: a program and its first arguments.
    QStringList Wrapper;

    void Start(const QStringList& arguments, const QString& dir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QLatin1String(name));
        Process.setProcessEnvironment(environment);
        Process.setWorkingDirectory(dir);
        if (Wrapper.isEmpty())
            Process.start(QStringLiteral(SITEHERD_PROGRAM), arguments);
        else
            Process.start(Wrapper.first(),
                Wrapper.mid(1) + QStringList { QStringLiteral(SITEHERD_PROGRAM) } + arguments);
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

// What stands under a name, a link not followed: "file", "link", "fifo", "device", "folder" or
// "none".
QString EntryKind(const QString& path)
{
    struct stat entry { };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return QStringLiteral("none");
    if (S_ISLNK(entry.st_mode))
        return QStringLiteral("link");
    if (S_ISFIFO(entry.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(entry.st_mode))
        return QStringLiteral("device");
    if (S_ISDIR(entry.st_mode))
        return QStringLiteral("folder");
    return S_ISREG(entry.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

// Every entry of a folder, hidden ones included, in the order of their names.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The names of a folder's entries as the bytes the system holds.
QByteArrayList EntryBytes(const QString& dir)
{
    QByteArrayList names;
    if (DIR* folder = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent* entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True for a report of the rows given, each named by the start of its line, and nothing else.
bool IsReport(const QByteArray& csv, const QByteArrayList& rowStarts)
{
    const QByteArrayList lines = csv.split('\n');
    if (lines.size() != rowStarts.size() + 2 || !lines.last().isEmpty()
        || !lines.first().startsWith("engine,site,first_url,"))
        return false;
    for (qsizetype i = 0; i < rowStarts.size(); ++i) {
        if (!lines[i + 1].startsWith(rowStarts[i]) || !lines[i + 1].endsWith('\r'))
            return false;
    }
    return true;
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

// How a program run by RunMeasured ended, and the most memory it held.
struct TMeasuredRun {
    int ExitCode = -1; // -1: it did not end by itself
    long PeakKiB = 0;  // its peak resident memory and that of every process it waited for
    QByteArray Err;
};

// Runs argv in dir with standard error captured, serving the test's event loop (where peers
// live) until it ends or ms pass, and returns what the system counted for it when it was reaped.
TMeasuredRun RunMeasured(const QStringList& argv, const QString& dir, int ms)
{
    TMeasuredRun run;
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    std::vector<QByteArray> bytes;
    for (const QString& argument : argv)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> pointers;
    for (QByteArray& argument : bytes)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        if (::chdir(folder.constData()) == 0)
            ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    const QDeadlineTimer deadline(ms);
    int status = 0;
    struct rusage usage { };
    for (;;) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            run.Err.append(buffer, got);
        const pid_t ended = ::wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid)
            break;
        if (ended < 0 || deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            ::close(errPipe[0]);
            return run;
        }
        QTest::qWait(10);
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        run.Err.append(buffer, got);
    ::close(errPipe[0]);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKiB = usage.ru_maxrss;
    return run;
}

// The sites an engine received, each request's url= value read as the engine's query parser
// reads it.
QStringList SitesReceived(const TScriptedPeer& engine)
{
    QStringList sites;
    for (const QByteArray& path : engine.RequestPaths())
        sites << QUrlQuery(QUrl::fromEncoded("http://engine" + path).query(QUrl::FullyEncoded))
                     .queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    return sites;
}

// What a test puts under the report's name before the run.
enum class TStanding { Nothing, File, LinkToFile, LinkToList, Fifo, NullDevice, FullDevice };

} // namespace

Q_DECLARE_METATYPE(TStanding)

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
    void retrySendsWhatFailed();
    void retryAfterAStoppedRun();
    void indexNowEngineSitesCounted();
    void retryFromReports_data();
    void retryFromReports();
    void retryReportWithinBounds_data();
    void retryReportWithinBounds();
    void reportNotWritableStopsBeforeAnyRequest();
    void reportTargets_data();
    void reportTargets();
    void reportNotOverANumberedControlFile_data();
    void reportNotOverANumberedControlFile();
    void reportOnStandardOutputByName_data();
    void reportOnStandardOutputByName();
    void namesOfAnyBytes();
    void linesThatCannotBeWrittenFailTheRun_data();
    void linesThatCannotBeWrittenFailTheRun();
    void answersThatCannotBeWritten_data();
    void answersThatCannotBeWritten();
    void staleTemporaries_data();
    void staleTemporaries();
    void sameRequestsAsTheWindow();
    void untrustedEngineGivenUpWithAHint();
    void reportForSpreadsheets();
    void signalEndsTheRunAtOnce_data();
    void signalEndsTheRunAtOnce();

    void progressText_data();
    void progressText();
    void linesShowNoControlCharacters();
    void summaryPerEngine_data();
    void summaryPerEngine();
    void summaryWithSkippedEngine();
    void signalReachesTheEventLoop();
    void ignoredSignalStaysIgnored();
    void secondSignalEndsAtOnceLeavingNoTemporary();
    void historyOfEveryPair();
    void historyKeptWhenKilled();
    void damagedHistoryKeptAside();
    void changedOnlySendsWhatChanged();
    void sitemapIndexOfNestedGzipSitemaps();
    void sitemapsThatCannotAllBeRead_data();
    void sitemapsThatCannotAllBeRead();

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
                   "milliseconds,bytes,cause,control_file,list,started\r"));
    QCOMPARE(lines.last(), QByteArray());
}

void tst_BatchRun::retrySendsWhatFailed()
{
    // The first run: Alpha refuses b/, Beta cannot be reached at all. Sent again from its
    // report, only those pairs go out, and their new outcomes are the new report's.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 403 Forbidden\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    const QByteArray closed = "127.0.0.1:" + QByteArray::number(ClosedPort()) + "/add?url=";
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") }, { "Beta", closed } }, { "a/", "b/", "c/" }));
    TBatchProcess first;
    first.Start(
        { "--batch", "--parallel", "1", "--report", "first.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(first.Finish());
    QCOMPARE(first.Process.exitCode(), 1);
    QCOMPARE(peer.Connections(), 3);

    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TBatchProcess again;
    again.Start({ "--batch", "--parallel", "1", "--give-up-after", "0", "--retry", "first.csv",
                    "--report", "again.csv", "shop.ini" },
        m_dir->Path());
    QVERIFY(again.Finish());
    QCOMPARE(peer.Connections(), 4);
    QVERIFY(peer.Received(3).startsWith("GET /add?url=b/ "));
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("again.csv")));
    QVERIFY2(
        IsReport(report, { "Alpha,b/,", "Beta,a/,", "Beta,b/,", "Beta,c/," }), report.constData());
    QCOMPARE(again.Process.exitCode(), 1);

    // A report in which everything succeeded leaves nothing to send.
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/" }));
    TBatchProcess clean;
    clean.Start({ "--batch", "--report", "clean.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(clean.Finish());
    TBatchProcess nothing;
    nothing.Start({ "--batch", "--retry", "clean.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(nothing.Finish());
    QCOMPARE(nothing.Process.exitCode(), 0);
    QVERIFY(nothing.Process.readAllStandardOutput().contains("Nothing to send again"));
    QCOMPARE(peer.Connections(), 5);
}

void tst_BatchRun::indexNowEngineSitesCounted()
{
    // An IndexNow engine beside a GET engine: each site a line and a row with the outcome of the
    // POST that carried it, counted per site in the summary. The engine refuses one host's POST;
    // sent again from the report, only that site goes, in a POST of its own.
    TTrustedNginx web;
    QVERIFY2(web.IsReady(), qPrintable(web.ErrorText()));
    TNginx& nginx = web.Nginx();
    const QByteArray key = "8f3b2c9d41e7a6f0";
    QVERIFY(nginx.PutFile("127.0.0.1", QString::fromLatin1(key + ".txt"), key));
    QVERIFY(nginx.PutFile("localhost", QString::fromLatin1(key + ".txt"), key));
    TIndexNowEngine engine;
    QVERIFY(engine.ListenTls(web.Certificates().Server(TTestCertificates::TKind::Good)));
    const QString refusedHost = QStringLiteral("localhost:%1").arg(nginx.Port());
    engine.AnswerHost(refusedHost, TIndexNowEngine::Status(403, "Forbidden"));
    TScriptedPeer get;
    QVERIFY(get.Listen());
    get.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));

    const QByteArray port = QByteArray::number(nginx.Port());
    const QByteArrayList sites { "https://127.0.0.1:" + port + "/a",
        "https://localhost:" + port + "/x", "https://127.0.0.1:" + port + "/b" };
    QByteArray list = "[Get]\r\nURL=" + get.Url("/add?url=") + "\r\n[Bulk]\r\nINDEXNOW=https://"
        + engine.Url("/indexnow") + "\r\nKEY=" + key + "\r\n[SITES]\r\n";
    for (const QByteArray& site : sites)
        list += site + "\r\n";
    WriteFile(m_dir->FilePath(QStringLiteral("bulk.ini")), list);

    TBatchProcess first;
    first.Start({ "--batch", "--report", "first.csv", "bulk.ini" }, m_dir->Path());
    QVERIFY(first.Finish());
    const QByteArray out = first.Process.readAllStandardOutput();
    QCOMPARE(first.Process.exitCode(), 1);
    QCOMPARE(engine.Posts().size(), size_t(2));
    QCOMPARE(get.Connections(), 3);
    QVERIFY2(out.contains("  Bulk   2 done  1 failed  0 timed out\n"), out.constData());
    QVERIFY2(out.contains("  Total  5 done  1 failed  0 timed out\n"), out.constData());
    QVERIFY2(out.contains("6 of 6 submissions"), out.constData());
    QVERIFY2(out.contains("Bulk  " + sites[1] + " via https://" + engine.Url("/indexnow")
                 + "  -- HTTP 403 Forbidden: key not valid (no key file, or it does not hold "
                   "the key)\n"),
        out.constData());
    QCOMPARE(out.count("/6  "), 6);

    engine.AnswerHost(refusedHost, TIndexNowEngine::Status(200, "OK"));
    TBatchProcess again;
    again.Start(
        { "--batch", "--retry", "first.csv", "--report", "again.csv", "bulk.ini" }, m_dir->Path());
    QVERIFY(again.Finish());
    QCOMPARE(again.Process.exitCode(), 0);
    QCOMPARE(get.Connections(), 3);
    const std::vector<TIndexNowEngine::TPost> posts = engine.Posts();
    QCOMPARE(posts.size(), size_t(3));
    QCOMPARE(posts[2].Urls, QStringList { QString::fromLatin1(sites[1]) });
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("again.csv")));
    QVERIFY2(IsReport(report, { "Bulk," + sites[1] + ",https://" + engine.Url("/indexnow") + ',' }),
        report.constData());
}

void tst_BatchRun::retryAfterAStoppedRun()
{
    // The nightly run is stopped while its third submission waits for an answer. Its report
    // holds three rows; the retry sends the stopped pair and the two that were never sent.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Stall());
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/", "c/", "d/", "e/" }));
    TBatchProcess first;
    first.Start({ "--batch", "--report", "run.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(WaitFor([&] { return peer.Received(2).endsWith("\r\n\r\n"); }, 20000));
    QCOMPARE(::kill(pid_t(first.Process.processId()), SIGTERM), 0);
    QVERIFY(first.Finish());
    QCOMPARE(first.Process.exitCode(), 128 + SIGTERM);
    const QByteArray stopped = ReadFile(m_dir->FilePath(QStringLiteral("run.csv")));
    QVERIFY2(IsReport(stopped, { "Alpha,a/,", "Alpha,b/,", "Alpha,c/," }), stopped.constData());

    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TBatchProcess retry;
    retry.Start(
        { "--batch", "--retry", "run.csv", "--report", "retry.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(retry.Finish());
    const QByteArray err = retry.Process.readAllStandardError();
    QCOMPARE(retry.Process.exitCode(), 0);
    QVERIFY2(err.isEmpty(), err.constData());
    QCOMPARE(peer.RequestPaths().mid(3),
        QByteArrayList({ "/add?url=c/", "/add?url=d/", "/add?url=e/" }));
    const QByteArray again = ReadFile(m_dir->FilePath(QStringLiteral("retry.csv")));
    QVERIFY2(IsReport(again, { "Alpha,c/,", "Alpha,d/,", "Alpha,e/," }), again.constData());
}

void tst_BatchRun::retryFromReports_data()
{
    // The list: Alpha and Beta with the sites given, on one peer that accepts everything. The
    // report is the earlier run's CSV, a row per "engine,site,outcome" given.
    QTest::addColumn<QByteArrayList>("sites");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("sent"); // the request paths, in order
    QTest::addColumn<QByteArray>("err");      // what standard error holds; empty: nothing

    const QByteArrayList sites { "s1/", "s2/" };
    const QByteArrayList everything { "/a?u=s1/", "/a?u=s2/", "/b?u=s1/", "/b?u=s2/" };
    QTest::newRow("only the header: every pair")
        << sites << QByteArrayList() << 0 << everything << QByteArray();
    QTest::newRow("failed and never reached")
        << sites << QByteArrayList { "Alpha,s1/,success", "Alpha,s2/,timeout" } << 0
        << QByteArrayList { "/a?u=s2/", "/b?u=s1/", "/b?u=s2/" } << QByteArray();
    QTest::newRow("everything succeeded")
        << sites
        << QByteArrayList { "Alpha,s1/,success", "Alpha,s2/,success", "Beta,s1/,success",
               "Beta,s2/,success" }
        << 0 << QByteArrayList() << QByteArray();
    QTest::newRow("another list's report")
        << sites << QByteArrayList { "Gamma,x/,failure", "Gamma,y/,success" } << 2
        << QByteArrayList()
        << QByteArray("siteherd: cannot send again from the report run.csv: it names none of the "
                      "pairs of the list %dir/shop.ini (such as engine \"Gamma\" with site "
                      "\"x/\")\n");
    QTest::newRow("engine names in another case")
        << sites << QByteArrayList { "alpha,s1/,failure", "BETA,s2/,success" } << 2
        << QByteArrayList()
        << QByteArray("(such as engine \"alpha\" with site \"s1/\"; engine names must match in "
                      "case, and the report's \"alpha\" is the list's \"Alpha\" in another "
                      "case; engine names must match in case, and the report's \"BETA\" is the "
                      "list's \"Beta\" in another case)\n");
    QTest::newRow("some pairs the list does not have")
        << sites
        << QByteArrayList { "Alpha,s1/,success", "Alpha,s2/,success", "Beta,s1/,success",
               "Beta,s2/,failure", "Beta,s3/,failure" }
        << 0 << QByteArrayList { "/b?u=s2/" }
        << QByteArray("siteherd: warning: the report run.csv names pairs that the list "
                      "%dir/shop.ini does not have, in 1 of its rows (such as engine \"Beta\" "
                      "with site \"s3/\"); they are not sent\n");
    // The writer keeps a spreadsheet from taking a site for a formula; read back, it is the list's.
    QTest::newRow("a site the report guarded")
        << QByteArrayList { "=q.example/", "s1/", "s2/" }
        << QByteArrayList { "Alpha,'=q.example/,success", "Beta,'=q.example/,failure" } << 0
        << QByteArrayList { "/a?u=s1/", "/a?u=s2/", "/b?u==q.example/", "/b?u=s1/", "/b?u=s2/" }
        << QByteArray();
}

void tst_BatchRun::retryFromReports()
{
    QFETCH(QByteArrayList, sites);
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, err);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/a?u=") }, { "Beta", peer.Url("/b?u=") } }, sites));
    // As a run writes it: every column, the cells in between of no matter here.
    QByteArray report = "engine,site,first_url,last_url,outcome,status,reason,milliseconds,bytes,"
                        "cause,control_file,list,started\r\n";
    for (const QByteArray& row : rows) {
        const QByteArrayList cells = row.split(',');
        report += cells[0] + ',' + cells[1] + ",u,u," + cells[2] + ",,,1,1,answer,,l,\r\n";
    }
    WriteFile(m_dir->FilePath(QStringLiteral("run.csv")), report);

    TBatchProcess retry;
    retry.Start({ "--batch", "--parallel", "1", "--retry", "run.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(retry.Finish());
    const QByteArray shownErr = retry.Process.readAllStandardError();
    QTEST(retry.Process.exitCode(), "exitCode");
    QCOMPARE(peer.RequestPaths(), sent);
    if (err.isEmpty())
        QVERIFY2(shownErr.isEmpty(), shownErr.constData());
    else
        QVERIFY2(shownErr.contains(err.replace("%dir", QFile::encodeName(m_dir->Path()))),
            shownErr.constData());
    if (sent.isEmpty() && retry.Process.exitCode() == 0)
        QVERIFY(retry.Process.readAllStandardOutput().startsWith("Nothing to send again"));
}

void tst_BatchRun::retryReportWithinBounds_data()
{
    // The command, run by the shell in the list's folder; $0 is the program.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>(
        "prepare"); // what stands under run.csv: "fifo", "folder", "long line"
    QTest::addColumn<QByteArray>("err");

    const QString retry = QStringLiteral("exec \"$0\" --batch --retry ");
    QTest::newRow("/dev/zero") << retry + "/dev/zero shop.ini" << QString()
                               << QByteArray("/dev/zero: it is not a regular file but a device\n");
    QTest::newRow("a pipe that never ends")
        << "yes engine,site,outcome 2>/dev/null | " + retry + "/dev/stdin shop.ini" << QString()
        << QByteArray("/dev/stdin: it is not a regular file but a pipe (FIFO)\n");
    QTest::newRow("a FIFO that nobody writes")
        << retry + "run.csv shop.ini"
        << "fifo" << QByteArray("run.csv: it is not a regular file but a pipe (FIFO)\n");
    QTest::newRow("a folder") << retry + "run.csv shop.ini"
                              << "folder" << QByteArray("run.csv: it is a folder\n");
    QTest::newRow("a file of one endless line")
        << retry + "run.csv shop.ini"
        << "long line"
        << QByteArray("run.csv: row 1 is longer than 1 MiB, longer than any report's\n");
}

void tst_BatchRun::retryReportWithinBounds()
{
    // What would never end, or end only after gigabytes, is refused before anything is sent, in
    // little memory: the program's peak resident memory, as the system counts it for the process
    // and every process it waited for, stays far below what reading the report whole would take.
    QFETCH(QString, command);
    QFETCH(QString, prepare);
    QFETCH(QByteArray, err);
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/" }));
    const QString path = m_dir->FilePath(QStringLiteral("run.csv"));
    if (prepare == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (prepare == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->Path()).mkdir(QStringLiteral("run.csv")));
    } else if (prepare == QLatin1String("long line")) {
        // 256 MiB without a line end: far more than a row may be.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(256) * 1024 * 1024));
    }

    const TMeasuredRun run = RunMeasured(
        { "/bin/sh", "-c", command, QStringLiteral(SITEHERD_PROGRAM) }, m_dir->Path(), 20000);
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.startsWith("siteherd: cannot read the report ") && run.Err.endsWith(err),
        run.Err.constData());
    QCOMPARE(peer.Connections(), 0);
    // Under the sanitizers a run that reads nothing stays well below this; reading the report
    // whole took gigabytes.
    QVERIFY2(run.PeakKiB < 200 * 1024, qPrintable(QString::number(run.PeakKiB)));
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

void tst_BatchRun::reportTargets_data()
{
    QTest::addColumn<QString>("report");      // the --report argument, in the list's folder
    QTest::addColumn<TStanding>("standing");  // what stands under that name before the run
    QTest::addColumn<QStringList>("wrapper"); // what the program runs under
    QTest::addColumn<bool>("controlFiles");   // --control-files
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("err");     // what standard error holds; empty: nothing
    QTest::addColumn<QString>("holds");      // after: "report", "before", "list" or "-"
    QTest::addColumn<QString>("kind");       // what stands under the name after
    QTest::addColumn<QStringList>("folder"); // every entry of the list's folder after

    const QString report = QStringLiteral("report.csv");
    const QStringList listAndReport { "SITEHERD.INI", "report.csv" };
    QTest::newRow("a new name") << report << TStanding::Nothing << QStringList() << false << 0 << 2
                                << QByteArray() << "report"
                                << "file" << listAndReport;
    QTest::newRow("an existing file")
        << report << TStanding::File << QStringList() << false << 0 << 2 << QByteArray() << "report"
        << "file" << listAndReport;
    QTest::newRow("a link to a file")
        << report << TStanding::LinkToFile << QStringList() << false << 0 << 2 << QByteArray()
        << "report"
        << "link" << QStringList { "SITEHERD.INI", "report.csv", "target.csv" };
    QTest::newRow("a FIFO with a reader")
        << report << TStanding::Fifo << QStringList() << false << 0 << 2 << QByteArray() << "report"
        << "fifo" << listAndReport;
    QTest::newRow("a null device") << report << TStanding::NullDevice << QStringList() << false << 0
                                   << 2 << QByteArray() << "-"
                                   << "device" << listAndReport;
    QTest::newRow("a full device")
        << report << TStanding::FullDevice << QStringList() << false << 2 << 2
        << QByteArray("report.csv: No space left on device\n") << "-"
        << "device" << listAndReport;
    QTest::newRow("a file beyond the size limit")
        << report << TStanding::File << QStringList { "prlimit", "--fsize=200" } << false << 2 << 2
        << QByteArray("report.csv: File too large\n") << "before"
        << "file" << listAndReport;
    QTest::newRow("the list itself")
        << QStringLiteral("SITEHERD.INI") << TStanding::Nothing << QStringList() << false << 2 << 0
        << QByteArray("SITEHERD.INI: it is the list itself\n") << "list"
        << "file" << QStringList { "SITEHERD.INI" };
    QTest::newRow("a link to the list")
        << report << TStanding::LinkToList << QStringList() << false << 2 << 0
        << QByteArray("report.csv: it is the list itself\n") << "list"
        << "link" << listAndReport;
    QTest::newRow("a control file's name")
        << QStringLiteral("Alpha_b") << TStanding::Nothing << QStringList() << true << 2 << 0
        << QByteArray("Alpha_b: the run writes its control file Alpha_b there\n") << "-"
        << "none" << QStringList { "SITEHERD.INI" };
}

void tst_BatchRun::reportTargets()
{
    QFETCH(QString, report);
    QFETCH(TStanding, standing);
    QFETCH(QStringList, wrapper);
    QFETCH(bool, controlFiles);
    QFETCH(QByteArray, err);
    QFETCH(QString, holds);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    const QByteArray list
        = ListText({ { "Alpha", peer.Url("/add?url=") } }, { "shop.example/a", "shop.example/b" });
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")), list);
    const QString path = m_dir->FilePath(report);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray before = "an older report\r\n";

    // The FIFO's reader waits for the program's report, and gets nothing if the FIFO is replaced.
    QProcess reader;
    const auto stopReader = qScopeGuard([&reader] {
        reader.kill();
        reader.waitForFinished(5000);
    });
    switch (standing) {
    case TStanding::Nothing:
        break;
    case TStanding::File:
        WriteFile(path, before);
        break;
    case TStanding::LinkToFile:
        WriteFile(m_dir->FilePath(QStringLiteral("target.csv")), before);
        QCOMPARE(::symlink("target.csv", name.constData()), 0);
        break;
    case TStanding::LinkToList:
        QCOMPARE(::symlink("SITEHERD.INI", name.constData()), 0);
        break;
    case TStanding::Fifo:
        QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        reader.start(QStringLiteral("cat"), { path });
        QVERIFY(reader.waitForStarted());
        break;
    case TStanding::NullDevice:
    case TStanding::FullDevice:
        // A device node of its own, as /dev/null and /dev/full are: a fault then replaces this
        // one, not the machine's.
        if (::mknod(name.constData(), S_IFCHR | 0666,
                ::makedev(1, standing == TStanding::NullDevice ? 3 : 7))
            != 0)
            QSKIP("No device node can be made here (root on a folder that allows devices).");
        break;
    }

    TBatchProcess batch;
    batch.Wrapper = wrapper;
    QStringList arguments { "--batch", "--report", report };
    if (controlFiles)
        arguments << "--control-files";
    batch.Start(arguments, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray shownErr = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QTEST(batch.Process.exitCode(), "exitCode");
    QTEST(peer.Connections(), "requests");
    if (err.isEmpty())
        QVERIFY2(shownErr.isEmpty(), shownErr.constData());
    else
        // Under a file size limit the history cannot be written either, and says so first.
        QVERIFY2((shownErr.startsWith("siteherd: cannot write the report ")
                     || (!wrapper.isEmpty()
                         && shownErr.contains("\nsiteherd: cannot write the report ")))
                && shownErr.endsWith(err),
            shownErr.constData());

    // A device is not read: /dev/full gives zeros without end.
    QByteArray content;
    if (standing == TStanding::Fifo) {
        reader.waitForFinished(5000);
        content = reader.readAllStandardOutput();
    } else if (holds != QLatin1String("-")) {
        content = ReadFile(path);
    }
    if (holds == QLatin1String("report"))
        QVERIFY2(IsReport(content, { "Alpha,shop.example/a,", "Alpha,shop.example/b," }),
            content.constData());
    else if (holds == QLatin1String("before"))
        QCOMPARE(content, before);
    else if (holds == QLatin1String("list"))
        QCOMPARE(content, list);
    QTEST(EntryKind(path), "kind");
    QTEST(Entries(m_dir->Path()), "folder");
}

void tst_BatchRun::reportNotOverANumberedControlFile_data()
{
    QTest::addColumn<QByteArrayList>("sites");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("refused");

    const QByteArrayList twoPages { "shop.example/page", "blog.example/page" };
    QTest::newRow("the second of a name") << twoPages << "Alpha_page (2)" << true;
    QTest::newRow("beyond the pairs of a name") << twoPages << "Alpha_page (3)" << false;
    QTest::newRow("a name asked for once")
        << QByteArrayList { "shop.example/page" } << "Alpha_page (2)" << false;
    // A site whose own name looks numbered takes a number from the name it looks like.
    QTest::newRow("passed over a name that looks numbered")
        << (twoPages + QByteArrayList { "x.example/page (2)" }) << "Alpha_page (3)" << true;
}

void tst_BatchRun::reportNotOverANumberedControlFile()
{
    QFETCH(QByteArrayList, sites);
    QFETCH(QString, report);
    QFETCH(bool, refused);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, sites));

    TBatchProcess batch;
    batch.Start({ "--batch", "--control-files", "--report", report }, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray err = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitCode(), refused ? 2 : 0);
    QCOMPARE(peer.Connections(), refused ? 0 : int(sites.size()));
    if (refused)
        QVERIFY2(err.endsWith(": the run writes its control file " + report.toUtf8() + " there\n"),
            err.constData());
    else
        QVERIFY2(err.isEmpty(), err.constData());
}

void tst_BatchRun::reportOnStandardOutputByName_data()
{
    QTest::addColumn<QString>("report");
    // Standard output goes to a file, as "> out.csv" sends it, rather than into a pipe.
    QTest::addColumn<bool>("intoFile");

    QTest::newRow("/dev/stdout into a pipe") << "/dev/stdout" << false;
    QTest::newRow("/dev/stdout into a file") << "/dev/stdout" << true;
    QTest::newRow("/dev/fd/1 into a pipe") << "/dev/fd/1" << false;
    QTest::newRow("- into a file") << "-" << true;
}

void tst_BatchRun::reportOnStandardOutputByName()
{
    QFETCH(QString, report);
    QFETCH(bool, intoFile);

    // Standard output by any name is what "-" is: it holds the CSV and nothing else, written
    // where it stands; the file the shell opened is not replaced.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/" }));
    const QString outFile = m_dir->FilePath(QStringLiteral("out.csv"));
    WriteFile(outFile, "an older report\r\n");
    struct stat before { };
    QCOMPARE(::stat(QFile::encodeName(outFile).constData(), &before), 0);

    TBatchProcess batch;
    if (intoFile)
        batch.Process.setStandardOutputFile(outFile);
    batch.Start({ "--batch", "--report", report, "shop.ini" }, m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    const QByteArray err = batch.Process.readAllStandardError();
    QVERIFY2(batch.Process.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("Summary:"), err.constData());
    const QByteArray csv = intoFile ? ReadFile(outFile) : batch.Process.readAllStandardOutput();
    QVERIFY2(IsReport(csv, { "Alpha,a/,", "Alpha,b/," }), csv.constData());
    struct stat after { };
    QCOMPARE(::stat(QFile::encodeName(outFile).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(Entries(m_dir->Path()), QStringList({ "out.csv", "shop.ini" }));
}

void tst_BatchRun::namesOfAnyBytes()
{
    // A list and a report named in Latin-1, as an old share or a script names them: the names
    // are the system's bytes, and the program uses exactly those.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    const QByteArray listName = "liste-\xe9t\xe9.ini";
    const QByteArray reportName = "r\xe9sultat.csv";
    const QByteArray list = ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/" });
    const QByteArray folder = QFile::encodeName(m_dir->Path()) + '/';
    // Qt cannot name these files to remove them with their folder.
    const auto removeThem = qScopeGuard([&] {
        ::unlink((folder + listName).constData());
        ::unlink((folder + reportName).constData());
    });
    const int file
        = ::open((folder + listName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, list.constData(), size_t(list.size())), ssize_t(list.size()));
    ::close(file);

    // Arguments reach the program as a shell gives them, byte for byte.
    TBatchProcess batch;
    batch.Wrapper = QStringList { "/bin/sh", "-c",
        "exec \"$0\" --batch --report \"$(printf 'r\\351sultat.csv')\" "
        "\"$(printf 'liste-\\351t\\351.ini')\"" };
    batch.Start({}, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray err = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(batch.Process.exitCode() == 0, err.constData());
    QCOMPARE(EntryBytes(m_dir->Path()), QByteArrayList({ listName, reportName }));
    QFile report;
    const int reportFile = ::open((folder + reportName).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reportFile >= 0);
    QVERIFY(report.open(reportFile, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QByteArray csv = report.readAll();
    QVERIFY2(IsReport(csv, { "Alpha,a/," }), csv.constData());

    // The same report named for --retry: read by its bytes too (every pair succeeded).
    TBatchProcess retry;
    retry.Wrapper = QStringList { "/bin/sh", "-c",
        "exec \"$0\" --batch --retry \"$(printf 'r\\351sultat.csv')\" "
        "\"$(printf 'liste-\\351t\\351.ini')\"" };
    retry.Start({}, m_dir->Path());
    QVERIFY(retry.Finish());
    const QByteArray retryErr = retry.Process.readAllStandardError();
    QVERIFY2(retry.Process.exitCode() == 0, retryErr.constData());
    QVERIFY(retry.Process.readAllStandardOutput().contains("Nothing to send again"));
}

void tst_BatchRun::linesThatCannotBeWrittenFailTheRun_data()
{
    // Which channel cannot be written: one on a full disk, or one closed before the program
    // started. The list has a warning, so that standard error has a line to say before the run.
    QTest::addColumn<int>("channel"); // STDOUT_FILENO or STDERR_FILENO
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("err"); // how standard error ends; empty where it is the one

    QTest::newRow("standard output on a full disk")
        << STDOUT_FILENO << false
        << QByteArray("siteherd: cannot write to standard output: No space left on device\n");
    QTest::newRow("standard output closed")
        << STDOUT_FILENO << true
        << QByteArray("siteherd: cannot write to standard output: Bad file descriptor\n");
    QTest::newRow("warnings on a full disk") << STDERR_FILENO << false << QByteArray();
    QTest::newRow("standard error closed") << STDERR_FILENO << true << QByteArray();
}

void tst_BatchRun::linesThatCannotBeWrittenFailTheRun()
{
    QFETCH(int, channel);
    QFETCH(bool, closed);
    QFETCH(QByteArray, err);

    // A log that cannot be written is a failed run, not a quiet one: nothing is sent that nobody
    // could be told of, no report is written, and the program says why where it still can.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/", "a/" }));

    TBatchProcess batch;
    if (closed)
        batch.Process.setChildProcessModifier([channel] { ::close(channel); });
    else if (channel == STDOUT_FILENO)
        batch.Process.setStandardOutputFile(QStringLiteral("/dev/full"));
    else
        batch.Process.setStandardErrorFile(QStringLiteral("/dev/full"));
    batch.Start({ "--batch", "--report", "report.csv" }, m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    const QByteArray shownErr = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitCode(), 2);
    if (!err.isEmpty())
        QVERIFY2(shownErr.endsWith(err), shownErr.constData());
    QCOMPARE(peer.Connections(), 0);
    QCOMPARE(EntryKind(m_dir->FilePath(QStringLiteral("report.csv"))), QStringLiteral("none"));
}

void tst_BatchRun::answersThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list"); // SITEHERD.INI in the folder

    const QByteArray clean = "[A]\nURL=127.0.0.1:9/?u=\n[SITES]\na/\n";
    QTest::newRow("--help") << QStringList { "--help" } << QByteArray();
    QTest::newRow("--version") << QStringList { "--version" } << QByteArray();
    QTest::newRow("--check, nothing to warn of") << QStringList { "--check" } << clean;
    QTest::newRow("--check with warnings") << QStringList { "--check" } << clean + "a/\n";
}

void tst_BatchRun::answersThatCannotBeWritten()
{
    // An answer that nobody could read was not given: a script must not take the exit status 0
    // for it.
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    if (!list.isEmpty())
        WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")), list);
    TBatchProcess program;
    program.Process.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.Start(arguments, m_dir->Path());
    QVERIFY(program.Finish(20000));
    QCOMPARE(program.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.Process.exitCode(), 2);
    const QByteArray shownErr = program.Process.readAllStandardError();
    QCOMPARE(shownErr,
        QByteArray("siteherd: cannot write to standard output: No space left on device\n"));
}

void tst_BatchRun::staleTemporaries_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("kind"); // "file", "link" or "folder"
    QTest::addColumn<qint64>("ageSeconds");
    // In the report's folder rather than the list's.
    QTest::addColumn<bool>("besideTheReport");
    QTest::addColumn<bool>("kept");

    const qint64 hour = 3600;
    const qint64 bound = HttpBounds::StaleTemporaryMs / 1000;
    QTest::newRow("a killed run's")
        << QByteArray(".siteherd-5eed1e55.part") << "file" << hour << false << false;
    QTest::newRow("a killed run's beside the report")
        << QByteArray(".siteherd-ab.part") << "file" << hour << true << false;
    QTest::newRow("a live run's, just written")
        << QByteArray(".siteherd-f00d.part") << "file" << qint64(0) << false << true;
    QTest::newRow("a live run's, written within the bound")
        << QByteArray(".siteherd-f00d.part") << "file" << bound - 60 << false << true;
    QTest::newRow("a link of that name")
        << QByteArray(".siteherd-11.part") << "link" << hour << false << true;
    QTest::newRow("a folder of that name")
        << QByteArray(".siteherd-22.part") << "folder" << hour << false << true;
    QTest::newRow("a name of another pattern")
        << QByteArray(".siteherd-notes.part") << "file" << hour << false << true;
    QTest::newRow("a longer name")
        << QByteArray(".siteherd-5eed1e55.part.old") << "file" << hour << false << true;
}

void tst_BatchRun::staleTemporaries()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, besideTheReport);
    QFETCH(bool, kept);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/" }));
    QVERIFY(QDir(m_dir->Path()).mkdir(QStringLiteral("reports")));
    // The file a link of the pattern leads to; it must stay as it is.
    const QString victim = m_dir->FilePath(QStringLiteral("victim.txt"));
    WriteFile(victim, "not a temporary");

    const QString folder
        = besideTheReport ? m_dir->FilePath(QStringLiteral("reports")) : m_dir->Path();
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    if (kind == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), path.constData()), 0);
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    else
        WriteFile(QFile::decodeName(path), "half an answer");
    const timespec changed { ::time(nullptr) - ageSeconds, 0 };
    const timespec times[2] = { changed, changed };
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    TBatchProcess batch;
    batch.Start({ "--batch", "--report", "reports/report.csv" }, m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 0);
    struct stat entry { };
    QCOMPARE(::lstat(path.constData(), &entry) == 0, kept);
    QCOMPARE(ReadFile(victim), QByteArray("not a temporary"));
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
        TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"),
        TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"),
    };
    // The last site is a query value after both prefixes: both runs send it encoded alike.
    const QByteArray list
        = ListText({ { "Alpha", peer.Url("/add?url=") },
                       { "Beta Search", "http://" + peer.Url("/cgi/submit?site=") } },
            { "shop.example/", "my site.example/index.html", "blog.example/posts/#part2",
                "shop.example/produkt?id=7&lang=de+k\xC3\xA4se" });
    const int requests = int(answers.size());

    // The batch run, with control files, in a folder of its own.
    for (const TPeerScript& answer : answers)
        peer.Answer(answer);
    TScratchDirectory batchDir;
    QVERIFY(batchDir.IsReady());
    WriteFile(batchDir.FilePath(QStringLiteral("SITEHERD.INI")), list);
    TBatchProcess batch;
    // One engine at a time, as the window goes.
    batch.Start({ "--batch", "--parallel", "1", "--control-files" }, batchDir.Path());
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
    QVERIFY(peer.RequestPaths().contains(
        "/cgi/submit?site=shop.example/produkt?id=7%26lang=de%2Bk%C3%A4se"));
}

void tst_BatchRun::untrustedEngineGivenUpWithAHint()
{
    // An intranet engine whose certificate comes from a private authority: two failures in a row
    // give it up, the summary says they were certificates, and the run says once how to trust
    // such an authority. Done so, every site goes through.
    const TTestCertificates certificates;
    QVERIFY2(certificates.IsReady(), qPrintable(certificates.ErrorText()));
    TScriptedPeer intranet;
    QVERIFY(intranet.ListenTls(certificates.Server(TTestCertificates::TKind::Good)));
    intranet.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    WriteFile(m_dir->FilePath(QStringLiteral("intranet.ini")),
        ListText({ { "Intranet", "https://" + intranet.Url("/add?url=") } },
            { "a/", "b/", "c/", "d/", "e/" }));

    TBatchProcess untrusted;
    untrusted.Start({ "--batch", "--give-up-after", "2", "intranet.ini" }, m_dir->Path());
    QVERIFY(untrusted.Finish());
    QCOMPARE(untrusted.Process.exitCode(), 1);
    const QByteArray out = untrusted.Process.readAllStandardOutput();
    QVERIFY2(out.contains("  Intranet  0 done  0 failed  2 timed out: 2 TLS  3 skipped\n"),
        out.constData());
    QVERIFY2(out.contains("not sent: engine unreachable after 2 attempts"), out.constData());
    QCOMPARE(out.count("SSL_CERT_FILE="), 1);
    QVERIFY2(out.contains("The certificate of [Intranet] comes from an authority that this "
                          "system does not trust"),
        out.constData());
    QCOMPARE(intranet.Connections(), 0);

    TBatchProcess trusted;
    {
        const TScopedEnvironment trust(
            { { "SSL_CERT_FILE", certificates.AuthorityFile().toUtf8() } });
        trusted.Start({ "--batch", "--give-up-after", "2", "intranet.ini" }, m_dir->Path());
    }
    QVERIFY(trusted.Finish());
    const QByteArray trustedOut = trusted.Process.readAllStandardOutput();
    QCOMPARE(trusted.Process.exitCode(), 0);
    QVERIFY2(!trustedOut.contains("SSL_CERT_FILE"), trustedOut.constData());
    QCOMPARE(intranet.Connections(), 5);
}

void tst_BatchRun::reportForSpreadsheets()
{
    // The form the results window saves for spreadsheets, from a batch run; a later run reads it
    // back for --retry as it reads the comma form.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/" }));
    TBatchProcess batch;
    batch.Start({ "--batch", "--report", "run.csv", "--report-format", "spreadsheet", "shop.ini" },
        m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 1);
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("run.csv")));
    QVERIFY2(report.startsWith(ResultsCsvHeader(TCsvForm::Spreadsheet)), report.constData());
    QVERIFY(report.startsWith("\xEF\xBB\xBF"
                              "engine;site;first_url;"));
    const QByteArrayList lines = report.split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith("Alpha;a/;") && lines[1].contains(";success;200;"),
        lines[1].constData());
    QVERIFY2(lines[2].startsWith("Alpha;b/;") && lines[2].contains(";failure;404;"),
        lines[2].constData());

    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TBatchProcess again;
    again.Start({ "--batch", "--retry", "run.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(again.Finish());
    QCOMPARE(again.Process.exitCode(), 0);
    QCOMPARE(peer.RequestPaths(), QByteArrayList({ "/add?url=a/", "/add?url=b/", "/add?url=b/" }));
}

void tst_BatchRun::signalEndsTheRunAtOnce_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("name");
    // The second engine keeps its answer coming without end, rather than saying nothing at all.
    QTest::addColumn<bool>("endless");

    QTest::newRow("Ctrl-C, a silent engine") << int(SIGINT) << QByteArray("SIGINT") << false;
    QTest::newRow("SIGTERM, a silent engine") << int(SIGTERM) << QByteArray("SIGTERM") << false;
    QTest::newRow("SIGHUP, a silent engine") << int(SIGHUP) << QByteArray("SIGHUP") << false;
    QTest::newRow("SIGTERM, an endless engine") << int(SIGTERM) << QByteArray("SIGTERM") << true;
    QTest::newRow("Ctrl-C, an endless engine") << int(SIGINT) << QByteArray("SIGINT") << true;
}

void tst_BatchRun::signalEndsTheRunAtOnce()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, name);
    QFETCH(bool, endless);

    // Alpha answers; Beta's first submission is in flight, silent or streaming into its control
    // file, when the signal comes. Whatever Beta does, the program ends within a second with the
    // report so far, the submission in flight recorded as stopped, and no temporary left.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    TScriptedPeer silent;
    QVERIFY(silent.Listen());
    silent.Answer(TPeerScript().Stall());
    TStreamingPeer streaming("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
    QVERIFY(streaming.Port() != 0);
    const QByteArray beta = endless ? streaming.Url("/add?url=") : silent.Url("/add?url=");
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", peer.Url("/add?url=") }, { "Beta", beta } }, { "x/a", "x/b" }));

    TBatchProcess batch;
    // One engine at a time, so that Alpha has had its answers when Beta's first is in flight.
    batch.Start({ "--batch", "--parallel", "1", "--control-files", "--report", "report.csv" },
        m_dir->Path());
    const auto temporaryThere
        = [&] { return Entries(m_dir->Path()).filter(QStringLiteral(".siteherd-")).size() == 1; };
    QVERIFY(WaitFor(
        [&] {
            return endless ? streaming.Sent() > 1024 * 1024 && temporaryThere()
                           : silent.Received(0).endsWith("\r\n\r\n");
        },
        20000));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(batch.Process.processId()), signalNumber), 0);
    QVERIFY(batch.Finish(5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(batch.Process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch.Process.exitCode(), 128 + signalNumber);
    const QByteArray out = batch.Process.readAllStandardOutput();
    QVERIFY2(out.contains(name + ": stopping now"), out.constData());
    QVERIFY2(out.contains("Stopped by " + name + " after 3 of 4 submissions."), out.constData());
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("report.csv")));
    QVERIFY2(IsReport(report, { "Alpha,x/a,", "Alpha,x/b,", "Beta,x/a," }), report.constData());
    QVERIFY2(report.split('\n')[3].contains(",timeout,") && report.contains("program ended"),
        report.constData());
    // The answers that came whole are kept; the one cut short went with its temporary.
    QCOMPARE(Entries(m_dir->Path()),
        QStringList({ "Alpha_a", "Alpha_b", "SITEHERD.INI", "report.csv" }));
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
    // After a prefix that ends in no query value the site stays as the list wrote it.
    results.Add("Al\x81pha", "engine.example/ping/", "a\r/", outcome);
    QCOMPARE(SubmissionLine(results, 0, 12),
        QStringLiteral(
            " 1/12  failure   400      7 ms  Al?pha  engine.example/ping/a?/  -- HTTP 400 "
            "Bad ?]0;owned? Request"));
}

void tst_BatchRun::summaryPerEngine_data()
{
    // The ends of the second engine's submissions, after Alpha's ten successes.
    QTest::addColumn<QByteArray>("engine");
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<QString>("summary");

    using enum TExchangeEnd;
    QTest::newRow("time bounds say no more")
        << QByteArray("Beta Search") << QList<int> { int(ConnectTimedOut) }
        << QStringLiteral("Summary:\n"
                          "  Alpha        10 done   0 failed   0 timed out\n"
                          "  Beta Search   0 done   0 failed   1 timed out\n"
                          "  Total        10 done   0 failed   1 timed out\n"
                          "11 of 12 submissions in 2.5 s\n");
    // A certificate that is not trusted ends at once: no engine that is merely slow.
    QTest::newRow("certificates") << QByteArray("Beta Search")
                                  << QList<int> { int(TlsUntrusted), int(TlsUntrusted) }
                                  << QStringLiteral(
                                         "Summary:\n"
                                         "  Alpha        10 done   0 failed   0 timed out\n"
                                         "  Beta Search   0 done   0 failed   2 timed out: 2 TLS\n"
                                         "  Total        10 done   0 failed   2 timed out: 2 TLS\n"
                                         "12 of 12 submissions in 2.5 s\n");
    QTest::newRow("causes of every kind, the rest given up")
        << QByteArray("Beta Search")
        << QList<int> { int(Refused), int(AnswerTimedOut), int(TlsFailed), int(GivenUp) }
        << QStringLiteral("Summary:\n"
                          "  Alpha        10 done   0 failed   0 timed out"
                          "                                   0 skipped\n"
                          "  Beta Search   0 done   0 failed   3 timed out"
                          ": 1 refused, 1 TLS, 1 time bound   1 skipped\n"
                          "  Total        10 done   0 failed   3 timed out"
                          ": 1 refused, 1 TLS, 1 time bound   1 skipped\n"
                          "14 of 14 submissions in 2.5 s, 1 of them not sent\n");
    // A name that holds what looks like a placeholder stays as it is, and so do the numbers.
    QTest::newRow("a name like a placeholder")
        << QByteArray("Beta %1%2%3") << QList<int> { int(ConnectTimedOut) }
        << QStringLiteral("Summary:\n"
                          "  Alpha        10 done   0 failed   0 timed out\n"
                          "  Beta %1%2%3   0 done   0 failed   1 timed out\n"
                          "  Total        10 done   0 failed   1 timed out\n"
                          "11 of 12 submissions in 2.5 s\n");
}

void tst_BatchRun::summaryPerEngine()
{
    QFETCH(QByteArray, engine);
    QFETCH(QList<int>, ends);
    TRunResults results;
    results.BeginRun(std::max<qint64>(12, 10 + ends.size()));
    TExchangeOutcome success;
    success.End = TExchangeEnd::Success;
    for (int i = 0; i < 10; ++i)
        results.Add("Alpha", "a/?u=", QByteArray::number(i), success);
    for (qsizetype i = 0; i < ends.size(); ++i) {
        TExchangeOutcome outcome;
        outcome.End = TExchangeEnd(ends[i]);
        results.Add(engine, "b/?u=", QByteArray::number(i), outcome);
    }
    QTEST(SummaryText(results, 2500), "summary");
}

void tst_BatchRun::summaryWithSkippedEngine()
{
    // An engine without a prefix of its own: its pairs are said as skipped, beside the counts
    // the window's displays keep.
    TRunResults results;
    results.BeginRun(3);
    TExchangeOutcome success;
    success.End = TExchangeEnd::Success;
    TExchangeOutcome skipped;
    skipped.End = TExchangeEnd::Skipped;
    results.Add("Alpha", "a/?u=", "x", success);
    results.Add("Typo", {}, "x", skipped);
    results.Add("Typo", {}, "y", skipped);
    QCOMPARE(SummaryText(results, 1000),
        QStringLiteral("Summary:\n"
                       "  Alpha  1 done  0 failed  0 timed out  0 skipped\n"
                       "  Typo   0 done  0 failed  0 timed out  2 skipped\n"
                       "  Total  1 done  0 failed  0 timed out  2 skipped\n"
                       "3 of 3 submissions in 1.0 s, 2 of them not sent\n"));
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
        // The next one would end the program: by a handler of one use, which puts the default
        // action back as it runs (secondSignalEndsAtOnceLeavingNoTemporary sees it do so).
        struct sigaction now = {};
        QCOMPARE(sigaction(SIGUSR1, nullptr, &now), 0);
        QVERIFY(now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
        QVERIFY(now.sa_flags & SA_RESETHAND);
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

void tst_BatchRun::secondSignalEndsAtOnceLeavingNoTemporary()
{
    // A second signal ends the program before the first is handled: both come while it is held
    // (as when the machine is too busy to run it), the answer streaming into a control file's
    // temporary. It ends at once, by the signal, and the temporary goes with it.
    TStreamingPeer streaming("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
    QVERIFY(streaming.Port() != 0);
    WriteFile(m_dir->FilePath(QStringLiteral("SITEHERD.INI")),
        ListText({ { "Alpha", streaming.Url("/add?url=") } }, { "x/a" }));

    TBatchProcess batch;
    batch.Start({ "--batch", "--control-files" }, m_dir->Path());
    QVERIFY(WaitFor(
        [&] {
            return streaming.Sent() > 1024 * 1024
                && Entries(m_dir->Path()).filter(QStringLiteral(".siteherd-")).size() == 1;
        },
        20000));
    const pid_t pid = pid_t(batch.Process.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QCOMPARE(::kill(pid, SIGINT), 0);
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY(batch.Finish(5000));
    QCOMPARE(batch.Process.exitStatus(), QProcess::CrashExit);
    // Said whole where it fails: what was left tells which step left it.
    const QStringList left = Entries(m_dir->Path());
    QVERIFY2(left == QStringList { "SITEHERD.INI" }, qPrintable(left.join(u' ')));
}

void tst_BatchRun::historyOfEveryPair()
{
    // Alpha succeeds, Beta fails, Gamma has no address of its own, Delta refuses: every pair is
    // recorded, run after run, and --history-report reads them back per engine and per site.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.AnswerBy([](const QByteArray& request) {
        return std::optional(
            TPeerScript().Send(request.startsWith("GET /beta") ? "HTTP/1.0 404 Not Found\r\n\r\n"
                                                               : "HTTP/1.0 200 OK\r\n\r\n"));
    });
    const QByteArray delta = "127.0.0.1:" + QByteArray::number(ClosedPort()) + "/delta?u=";
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/alpha?u=") }, { "Beta", peer.Url("/beta?u=") },
                     { "Gamma", {} }, { "Delta", delta } },
            { "a.example/", "b.example/" }));
    const QString historyPath = m_dir->FilePath(QStringLiteral("kept/history.sqlite"));
    for (int run = 0; run < 2; ++run) {
        TBatchProcess batch;
        batch.Start({ "--batch", "--history", "kept/history.sqlite", "shop.ini" }, m_dir->Path());
        QVERIFY(batch.Finish());
        QCOMPARE(batch.Process.exitCode(), 1);
        const QByteArray err = batch.Process.readAllStandardError();
        QVERIFY2(!err.contains("history"), err.constData());
    }
    // Only the owner may read what was announced where.
    QCOMPARE(QFileInfo(historyPath).permissions() & (QFile::ReadGroup | QFile::ReadOther),
        QFileDevice::Permissions());

    THistoryStore history(historyPath, THistoryStore::TOpen::ExistingOnly);
    QVERIFY(history.Available());
    const QList<THistoryEngineRun> alpha = history.LastRuns(peer.Url("/alpha?u="), 5);
    QCOMPARE(alpha.size(), 2);
    QCOMPARE(alpha[0].Kind, THistoryRunKind::Batch);
    QCOMPARE(alpha[0].ListPath, m_dir->FilePath(QStringLiteral("shop.ini")));
    QCOMPARE(alpha[0].Successes, 2);
    const QList<THistoryEngineRun> beta = history.LastRuns(peer.Url("/beta?u="), 5);
    QCOMPARE(beta.size(), 2);
    QCOMPARE(beta[0].Failures, 2);
    const QList<THistoryEngineRun> refused = history.LastRuns(delta, 5);
    QCOMPARE(refused.size(), 2);
    QCOMPARE(refused[0].TimeOuts, 2);
    QVERIFY(history.LastSuccess(peer.Url("/alpha?u="), "b.example/"));
    QVERIFY(!history.LastSuccess(peer.Url("/beta?u="), "b.example/"));

    TBatchProcess report;
    report.Start(
        { "--history-report", "--history", "kept/history.sqlite", "shop.ini" }, m_dir->Path());
    QVERIFY(report.Finish());
    QCOMPARE(report.Process.exitCode(), 0);
    const QString text = QString::fromUtf8(report.Process.readAllStandardOutput());
    QVERIFY2(text.contains(
                 QStringLiteral("\nAlpha (") + QString::fromUtf8(peer.Url("/alpha?u=")) + u')'),
        qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("batch   sent 2  successes 2  failures 0")), 2);
    QCOMPARE(text.count(QStringLiteral("batch   sent 2  successes 0  failures 2")), 2);
    QCOMPARE(text.count(QStringLiteral("time-outs 2")), 2);
    QVERIFY2(!text.contains(QStringLiteral("\nGamma")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("  a.example/  ")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("never")), qPrintable(text));
}

void tst_BatchRun::historyKeptWhenKilled()
{
    // Killed while its fourth submission waits: the three records made before are in the history.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    for (int site = 0; site < 3; ++site)
        peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    peer.Answer(TPeerScript().Stall());
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/", "c/", "d/", "e/" }));
    TBatchProcess batch;
    batch.Start({ "--batch", "--history", "history.sqlite", "shop.ini" }, m_dir->Path());
    QVERIFY(WaitFor([&] { return peer.Received(3).endsWith("\r\n\r\n"); }, 20000));
    // Records are written in groups, at the latest a moment after they were made.
    QTest::qWait(3 * TRunHistory::GroupMs);
    QCOMPARE(::kill(pid_t(batch.Process.processId()), SIGKILL), 0);
    QVERIFY(batch.Finish());

    THistoryStore history(
        m_dir->FilePath(QStringLiteral("history.sqlite")), THistoryStore::TOpen::ExistingOnly);
    QVERIFY(history.Available());
    const QList<THistoryEngineRun> runs = history.LastRuns(peer.Url("/add?url="), 5);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].Successes, 3);
    QCOMPARE(runs[0].Sent, 3);
}

void tst_BatchRun::damagedHistoryKeptAside()
{
    // A history file that is no database: the run goes on, says so once, and keeps the file.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", peer.Url("/add?url=") } }, { "a/", "b/" }));
    const QByteArray damaged(4096, 'x');
    WriteFile(m_dir->FilePath(QStringLiteral("history.sqlite")), damaged);
    TBatchProcess batch;
    batch.Start({ "--batch", "--history", "history.sqlite", "--report", "run.csv", "shop.ini" },
        m_dir->Path());
    QVERIFY(batch.Finish());
    QCOMPARE(batch.Process.exitCode(), 0);
    QCOMPARE(peer.Connections(), 2);
    const QByteArray err = batch.Process.readAllStandardError();
    QCOMPARE(err.count("siteherd: The history "), 1);
    QVERIFY2(err.contains("was damaged"), err.constData());
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("run.csv")));
    QVERIFY2(IsReport(report, { "Alpha,a/,", "Alpha,b/," }), report.constData());
    const QStringList aside
        = QDir(m_dir->Path())
              .entryList({ QStringLiteral("history.sqlite.damaged-*") }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(ReadFile(m_dir->FilePath(aside.first())), damaged);
}

QTEST_MAIN(tst_BatchRun)
#include "tst_BatchRun.moc"

void tst_BatchRun::changedOnlySendsWhatChanged()
{
    // Two nightly runs: the second sends only the pages that changed since the first, found out
    // by the site's sitemap (a lastmod that moved) or as each page's server tells it (an ETag
    // answered by 304 or not, or only the body), and a page that cannot be checked is sent again.
    // Both engines see the same.
    TNginx web;
    QVERIFY2(web.IsRunning(), qPrintable(web.ErrorText()));
    const auto put = [&web](const QString& name, const QByteArray& content) {
        WriteFile(QDir(web.FilesFolder()).filePath(name), content);
    };
    put(QStringLiteral("same.html"), "<p>unchanged</p>");
    put(QStringLiteral("etag.html"), "<p>first</p>");
    put(QStringLiteral("body.html"), "<p>first</p>");
    const QByteArray sameByEtag = web.Url("/files/same.html");
    const QByteArray changedEtag = web.Url("/files/etag.html");
    const QByteArray sameBody = web.Url("/generated/same.html");
    const QByteArray changedBody = web.Url("/generated/body.html");
    const QByteArray missing = web.Url("/files/missing.html");
    // Pages the sitemap dates: never fetched, their lastmod decides.
    const QByteArray movedLastMod = "http://" + web.Url("/shop/moved.html");
    const QByteArray keptLastMod = "http://" + web.Url("/shop/kept.html");
    const auto sitemap = [&](const QByteArray& movedTo) {
        put(QStringLiteral("sitemap.xml"),
            UrlSet({ movedLastMod + "|" + movedTo, keptLastMod + "|2026-11-01" }));
    };
    sitemap("2026-11-01");

    TScriptedPeer alpha;
    QVERIFY(alpha.Listen());
    alpha.AnswerBy([](const QByteArray&) {
        return std::optional(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    });
    TScriptedPeer beta;
    QVERIFY(beta.Listen());
    beta.AnswerBy([](const QByteArray&) {
        return std::optional(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    });
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")),
        ListText({ { "Alpha", alpha.Url("/add?url=") }, { "Beta", beta.Url("/submit?site=") } },
            { sameByEtag, changedEtag, sameBody, changedBody, missing })
            .replace("[SITES]",
                "[SITEMAPS]\r\nhttp://" + web.Url("/files/sitemap.xml") + "\r\n[SITES]"));

    // The sites an engine received, read as the engine reads its query.
    const auto sitesSent = [](const TScriptedPeer& engine, int from) {
        QSet<QByteArray> sites;
        for (int i = from; i < engine.Connections(); ++i) {
            const QByteArray line = engine.Received(i).split('\r').constFirst();
            const QUrl url(QString::fromLatin1("http://engine" + line.split(' ').value(1)));
            const QUrlQuery query(url);
            for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
                sites.insert(value.toUtf8());
        }
        return sites;
    };
    const QStringList arguments { "--batch", "--changed-only", "--history", "history.sqlite",
        "--report", "report.csv", "shop.ini" };

    TBatchProcess first;
    first.Start(arguments, m_dir->Path());
    QVERIFY(first.Finish());
    QVERIFY2(first.Process.exitCode() == 0,
        (first.Process.readAllStandardOutput() + first.Process.readAllStandardError()).constData());
    const QSet<QByteArray> every { sameByEtag, changedEtag, sameBody, changedBody, missing,
        movedLastMod, keptLastMod };
    QCOMPARE(sitesSent(alpha, 0), every);
    QCOMPARE(sitesSent(beta, 0), every);

    // A new version of two pages; the ETag's size part changes with the body.
    put(QStringLiteral("etag.html"), "<p>second, longer</p>");
    put(QStringLiteral("body.html"), "<p>other</p>");
    sitemap("2026-12-16T22:00:00+01:00");
    const int alphaBefore = alpha.Connections();
    const int betaBefore = beta.Connections();

    TBatchProcess second;
    second.Start(arguments, m_dir->Path());
    QVERIFY(second.Finish());
    const QByteArray out = second.Process.readAllStandardOutput();
    QVERIFY2(second.Process.exitCode() == 0, out.constData());
    const QSet<QByteArray> changed { changedEtag, changedBody, missing, movedLastMod };
    QCOMPARE(sitesSent(alpha, alphaBefore), changed);
    QCOMPARE(sitesSent(beta, betaBefore), changed);
    QVERIFY2(out.contains("6 unchanged since their last success and not sent"), out.constData());

    // Each pair left out has its row, and the row says how the run knew.
    QFile report(m_dir->FilePath(QStringLiteral("report.csv")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray rows = report.readAll();
    const QByteArrayList lines = rows.split('\n');
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                 [](const QByteArray& line) { return line.contains(",unchanged,"); }),
        6);
    QVERIFY2(
        rows.contains("unchanged: lastmod 2026-11-01 as at the last success"), rows.constData());
    QVERIFY2(rows.contains("unchanged: 304 to If-None-Match"), rows.constData());
    QVERIFY2(rows.contains("unchanged: same content as at the last success"), rows.constData());
}

void tst_BatchRun::sitemapIndexOfNestedGzipSitemaps()
{
    // A site's sitemap index served by nginx names a nested index and a sitemap, both gzip, and
    // the nested index names that sitemap again and another one. Every page reaches each engine
    // once, after the list's own site, in the sitemaps' order: a fast engine and a slow one read
    // the same sites; a silent one is given up after its first, its other sites not sent.
    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    const QByteArray files = "http://" + nginx.Url("/files/");
    const QDir served(nginx.FilesFolder());
    WriteFile(served.filePath(QStringLiteral("index.xml")),
        SitemapIndex({ files + "section.xml.gz", files + "b.xml.gz" }));
    WriteFile(served.filePath(QStringLiteral("section.xml.gz")),
        Gzip(SitemapIndex({ files + "a.xml.gz", files + "b.xml.gz" })));
    WriteFile(served.filePath(QStringLiteral("a.xml.gz")),
        Gzip(UrlSet({ "https://shop.example/|2024-05-01",
            "https://shop.example/produkt?id=7&amp;lang=de|2024-05-02T10:00:00+02:00",
            "https://shop.example/k%C3%A4se" })));
    WriteFile(served.filePath(QStringLiteral("b.xml.gz")),
        Gzip(UrlSet({ "https://shop.example/b1", "https://shop.example/b2|2024-04-30" })));

    TScriptedPeer fast;
    QVERIFY(fast.Listen());
    fast.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    TScriptedPeer slow;
    QVERIFY(slow.Listen());
    slow.Answer(TPeerScript().Pause(150).Send("HTTP/1.0 200 OK\r\n\r\n"));
    TUnansweredListener silent;
    QVERIFY(silent.IsReady());
    QByteArray list = ListText(
        { { "Fast", fast.Url("/add?url=") }, { "Slow", slow.Url("/add?url=") },
            { "Silent", "127.0.0.1:" + QByteArray::number(silent.Port()) + "/add?url=" } },
        { "https://shop.example/" });
    list.replace("[SITES]", "[SITEMAPS]\r\n" + files + "index.xml\r\n[SITES]");
    WriteFile(m_dir->FilePath(QStringLiteral("shop.ini")), list);

    TBatchProcess batch;
    batch.Start(
        { "--batch", "--give-up-after", "1", "--report", "run.csv", "shop.ini" }, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray out = batch.Process.readAllStandardOutput();
    const QByteArray err = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitCode(), 1);
    QVERIFY2(err.contains("the sitemaps name 5 pages; 4 join the 1 site of the list, 5 in all\n"),
        err.constData());
    // The sitemap's own escape is the engine's to decode, as a list's own is.
    const QStringList sites { "https://shop.example/", "https://shop.example/produkt?id=7&lang=de",
        QStringLiteral("https://shop.example/k\u00e4se"), "https://shop.example/b1",
        "https://shop.example/b2" };
    QCOMPARE(SitesReceived(fast), sites);
    QCOMPARE(SitesReceived(slow), sites);
    QVERIFY2(out.contains("15 of 15 submissions"), out.constData());
    const QByteArray report = ReadFile(m_dir->FilePath(QStringLiteral("run.csv")));
    QCOMPARE(report.count("\nSilent,"), 5);
    QCOMPARE(report.count("\nSilent,https://shop.example/b1,"), 1);
    QCOMPARE(report.count(",timeout,"), 1);
}

void tst_BatchRun::sitemapsThatCannotAllBeRead_data()
{
    // The list lies in lists/, its sitemaps named by the lines given (@ standing for nginx's
    // /files/); the program starts in the folder above it.
    QTest::addColumn<QByteArrayList>("sitemapLines");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("said"); // on standard error

    QTest::newRow("a file beside the list, and one beside where the program started")
        << QByteArrayList { "maps/local.xml" } << QStringList { "--sitemap", "extra.xml" }
        << QStringList { "own.example/", "https://shop.example/local",
               "https://shop.example/extra" }
        << 0 << QByteArrayList { "the sitemaps name 2 pages; 2 join the 1 site of the list" };
    QTest::newRow("entity expansion refused, the other sitemap's pages sent")
        << QByteArrayList { "@evil.xml", "@good.xml" } << QStringList()
        << QStringList { "own.example/", "https://shop.example/good" } << 1
        << QByteArrayList { "/files/evil.xml: refused: holds a document type declaration "
                            "(<!DOCTYPE urlset>), which no sitemap has; not read further\n",
               "(not every sitemap could be read)" };
    QTest::newRow("a sitemap that is not there, the others sent")
        << QByteArrayList { "@gone.xml", "maps/local.xml" } << QStringList()
        << QStringList { "own.example/", "https://shop.example/local" } << 1
        << QByteArrayList { "/files/gone.xml: not fetched: HTTP 404 Not Found\n" };
    QTest::newRow("a file that is not there, the others sent")
        << QByteArrayList { "maps/gone.xml", "@good.xml" } << QStringList()
        << QStringList { "own.example/", "https://shop.example/good" } << 1
        << QByteArrayList { "/lists/maps/gone.xml: not fetched: no such file\n" };
    QTest::newRow("over the bound refused with its count, nothing sent")
        << QByteArrayList { "@good.xml" } << QStringList { "--sitemap", "big.xml.gz" }
        << QStringList() << 2 << QByteArrayList { "cannot run the list " };
}

void tst_BatchRun::sitemapsThatCannotAllBeRead()
{
    QFETCH(QByteArrayList, sitemapLines);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, sent);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, said);

    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    const QDir served(nginx.FilesFolder());
    WriteFile(served.filePath(QStringLiteral("good.xml")), UrlSet({ "https://shop.example/good" }));
    // An entity that a reader honouring the DTD would expand into every page.
    WriteFile(served.filePath(QStringLiteral("evil.xml")),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY p \"https://evil.example/\">]>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>&p;</loc></url>"
        "</urlset>\n");
    QVERIFY(QDir(m_dir->Path()).mkpath(QStringLiteral("lists/maps")));
    WriteFile(m_dir->FilePath(QStringLiteral("lists/maps/local.xml")),
        UrlSet({ "https://shop.example/local" }));
    WriteFile(
        m_dir->FilePath(QStringLiteral("extra.xml")), UrlSet({ "https://shop.example/extra" }));
    QByteArrayList many;
    for (int i = 0; i < MaxShownCount; ++i)
        many << "https://shop.example/p" + QByteArray::number(i);
    WriteFile(m_dir->FilePath(QStringLiteral("big.xml.gz")), Gzip(UrlSet(many)));

    TScriptedPeer engine;
    QVERIFY(engine.Listen());
    engine.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    QByteArray list = ListText({ { "Engine", engine.Url("/add?url=") } }, { "own.example/" });
    QByteArray section = "[SITEMAPS]\r\n";
    for (QByteArray line : sitemapLines)
        section += line.replace("@", "http://" + nginx.Url("/files/")) + "\r\n";
    list.replace("[SITES]", section + "[SITES]");
    WriteFile(m_dir->FilePath(QStringLiteral("lists/shop.ini")), list);

    TBatchProcess batch;
    batch.Start(
        QStringList { "--batch" } + arguments + QStringList { "lists/shop.ini" }, m_dir->Path());
    QVERIFY(batch.Finish());
    const QByteArray err = batch.Process.readAllStandardError();
    QCOMPARE(batch.Process.exitCode(), exitCode);
    for (const QByteArray& words : said)
        QVERIFY2(err.contains(words), err.constData());
    QCOMPARE(SitesReceived(engine), sent);
    if (exitCode == 2)
        QVERIFY2(err.contains(": with its sitemaps it holds at least 10001 sites, a run takes at "
                              "most 9999\n"),
            err.constData());
}
