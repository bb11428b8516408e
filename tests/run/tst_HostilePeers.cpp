// Peers that answer badly, slowly, endlessly or not at all. Whatever they do, one submission must
// end in exactly one counted outcome, the window must go on handling its messages meanwhile, and
// the next submission must not suffer from how the last one ended.
#include "RecordingWindow.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "StreamingPeer.h"
#include "SubmissionRun.h"
#include "TestCertificates.h"
#include "TestClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// The bound of one exchange in these tests: long enough for the request timer to tick twice.
constexpr int ExchangeBoundMs = 3500;

// Bytes that differ from one position to the next with a period no piece size shares, so that a
// lost, doubled or reordered piece changes the hash.
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray Redirect(const QByteArray& location)
{
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n";
}

// A script that sends bytes one piece at a time with a pause after each, for longer than any test.
TPeerScript Trickle(const QByteArray& start, const QByteArray& piece, int pauseMs)
{
    TPeerScript script;
    script.Send(start);
    for (int elapsed = 0; elapsed < 120000; elapsed += pauseMs)
        script.Send(piece).Pause(pauseMs);
    return script;
}

} // namespace

class tst_HostilePeers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneOutcome_data();
    void oneOutcome();
    void headerFlood();
    void redirectTargetsKeptShort_data();
    void redirectTargetsKeptShort();
    void endlessBodyEndsAtBound_data();
    void endlessBodyEndsAtBound();
    void peerHeldBackWhileBoxOpen();
    void boxOpenPastTheBound_data();
    void boxOpenPastTheBound();
    void bigBody_data();
    void bigBody();

private:
    // Runs one submission and checks that it was counted exactly once; returns "done", "error"
    // or "timeout".
    QString Submit(const QByteArray& url);

    std::unique_ptr<TTestCertificates> m_certificates;
    std::unique_ptr<TScratchDirectory> m_dir;
    TSubmissionList m_list;
    std::unique_ptr<TRunState> m_state;
    std::unique_ptr<TRecordingWindow> m_window;
    std::unique_ptr<TSubmissionRun> m_run;
    THttpClient* m_http = nullptr;
    int m_ticks = 0;
};

void tst_HostilePeers::initTestCase()
{
    m_certificates = std::make_unique<TTestCertificates>();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
}

void tst_HostilePeers::init()
{
    // Control files go to the current directory: a fresh one for every test.
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());

    m_state = std::make_unique<TRunState>();
    m_window = std::make_unique<TRecordingWindow>();
    m_window->Sound = false;
    m_run = std::make_unique<TSubmissionRun>(m_list, *m_state, *m_window);
    m_http = &m_run->HTTP();
    PrepareTestClient(*m_http, 2000, ExchangeBoundMs);
    m_ticks = 0;
    connect(&m_run->TimerCounter(), &QTimer::timeout, this, [this] { ++m_ticks; });
}

void tst_HostilePeers::cleanup()
{
    m_run.reset();
    m_window.reset();
    m_dir.reset();
}

QString tst_HostilePeers::Submit(const QByteArray& url)
{
    const TRunState before = *m_state;
    m_run->AddUrl(url, "Hostile_answer.html");

    const int done = m_state->DoneCount - before.DoneCount;
    const int errors = m_state->ErrorCount - before.ErrorCount;
    const int timeouts = m_state->TimeoutCount - before.TimeoutCount;
    if (done + errors + timeouts != 1 || done < 0 || errors < 0 || timeouts < 0)
        return QStringLiteral("counted %1 done, %2 errors, %3 time-outs")
            .arg(done)
            .arg(errors)
            .arg(timeouts);
    // The displays show the counts, and the request's own display is back at 0.
    if (m_window->Count(TDigitDisplay::WebSitesDone) != m_state->DoneCount
        || m_window->Count(TDigitDisplay::Fehler) != m_state->ErrorCount
        || m_window->Count(TDigitDisplay::TimeOuts) != m_state->TimeoutCount
        || m_window->Count(TDigitDisplay::Timer) != 0 || m_run->TimerCounter().isActive())
        return QStringLiteral("displays disagree with the counts");
    return done  ? QStringLiteral("done")
        : errors ? QStringLiteral("error")
                 : QStringLiteral("timeout");
}

void tst_HostilePeers::oneOutcome_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("lastStatus");
    QTest::addColumn<int>("connections"); // accepted by the hostile peers together
    QTest::addColumn<int>("minimumTicks");

    const QString closed = QStringLiteral("Verbindung beendet");
    const QString failed = QStringLiteral("Verbindung gescheitert!");
    QTest::newRow("one byte a second, forever") << "trickle"
                                                << "timeout" << closed << 1 << 2;
    QTest::newRow("body one byte a second, forever") << "trickle body"
                                                     << "timeout" << closed << 1 << 2;
    QTest::newRow("header lines without end") << "endless header"
                                              << "timeout" << closed << 1 << 2;
    // Twenty redirections are followed, the next one is refused.
    QTest::newRow("endless chain of redirections") << "chain"
                                                   << "timeout" << closed << 21 << 0;
    QTest::newRow("redirection loop between two hosts") << "loop"
                                                        << "timeout" << closed << 21 << 0;
    QTest::newRow("3xx without Location") << "no location"
                                          << "error" << closed << 1 << 0;
    QTest::newRow("reset inside the header") << "reset header"
                                             << "timeout" << closed << 1 << 0;
    // A body ends when the server closes; a reset is the server closing.
    QTest::newRow("reset inside the body") << "reset body"
                                           << "done" << closed << 1 << 0;
    QTest::newRow("closed before answering") << "close"
                                             << "timeout" << closed << 1 << 0;
    QTest::newRow("garbage, then closed") << "garbage"
                                          << "timeout" << closed << 1 << 0;
    // An empty line ends the header whatever came before it; a first line without a status code
    // is an answer that failed.
    QTest::newRow("garbage lines, then an empty line") << "garbage lines"
                                                       << "error" << closed << 1 << 0;
    // A TLS listener hands a connection over only once its handshake has succeeded.
    QTest::newRow("TLS, certificate for another name") << "tls wrong name"
                                                       << "timeout" << failed << 0 << 0;
    QTest::newRow("TLS, expired certificate") << "tls expired"
                                              << "timeout" << failed << 0 << 0;
}

void tst_HostilePeers::oneOutcome()
{
    QFETCH(QString, peer);

    TScriptedPeer hostile;
    TScriptedPeer other;
    const QByteArray status = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n";
    QByteArray url = "/add?url=shop.example";
    // Trusted, so that only the certificate's own fault is left.
    std::optional<TTrustTestAuthority> trust;
    if (peer == "tls wrong name" || peer == "tls expired") {
        trust.emplace(*m_certificates);
        QVERIFY(hostile.ListenTls(
            m_certificates->Server(peer == "tls expired" ? TTestCertificates::TKind::Expired
                                                         : TTestCertificates::TKind::WrongName)));
        hostile.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
        url = "https://" + hostile.Url(url);
    } else {
        QVERIFY(hostile.Listen());
        QVERIFY(other.Listen());
        url = hostile.Url(url);
    }

    if (peer == "trickle") {
        hostile.Answer(Trickle({}, "H", 1000));
    } else if (peer == "trickle body") {
        hostile.Answer(Trickle(status + "\r\n", "b", 1000));
    } else if (peer == "endless header") {
        hostile.Answer(Trickle(status, "X-Filler: 0123456789abcdef\r\n", 20));
    } else if (peer == "chain") {
        for (int i = 1; i <= 30; ++i)
            hostile.Answer(TPeerScript().Send(Redirect("/step" + QByteArray::number(i))));
    } else if (peer == "loop") {
        hostile.Answer(TPeerScript().Send(Redirect("http://" + other.Url("/there"))));
        other.Answer(TPeerScript().Send(Redirect("http://" + hostile.Url("/back"))));
    } else if (peer == "no location") {
        hostile.Answer(TPeerScript().Send("HTTP/1.0 301 Moved Permanently\r\n\r\nweg"));
    } else if (peer == "reset header") {
        hostile.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\nContent-Le").Pause(50).Reset());
    } else if (peer == "reset body") {
        hostile.Answer(TPeerScript().Send(status + "\r\n" + Pattern(40)).Pause(50).Reset());
    } else if (peer == "close") {
        hostile.Answer(TPeerScript().Close());
    } else if (peer == "garbage") {
        hostile.Answer(TPeerScript()
                           .Send(QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"
                                            "\x00\r\xff\xfe\n\x80",
                                     17)
                               + Pattern(3000))
                           .Close());
    } else if (peer == "garbage lines") {
        hostile.Answer(
            TPeerScript().Send(QByteArray("\x01\x02 \xff\xfe\r\n\x80\x81 x\r\n\r\n\x00\x01", 17)));
    }

    QTEST(Submit(url), "outcome");
    QTEST(m_window->Status, "lastStatus");
    QTEST(hostile.Connections() + other.Connections(), "connections");
    QFETCH(int, minimumTicks);
    QVERIFY2(m_ticks >= minimumTicks, qPrintable(QString::number(m_ticks)));

    // The client is ready for the next submission, however this one ended.
    TScriptedPeer good;
    QVERIFY(good.Listen());
    good.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    QCOMPARE(Submit(good.Url("/add")), QStringLiteral("done"));
    QCOMPARE(m_http->Body, QByteArray("Danke"));
}

void tst_HostilePeers::headerFlood()
{
    // A peer that sends header lines as fast as the connection takes them, without end. The client
    // must give up after a bounded amount of header, not keep all of it until the exchange's time
    // runs out: at loopback speed that would be gigabytes.
    QTcpServer flood;
    QVERIFY(flood.listen(QHostAddress::LocalHost, 0));
    const QByteArray lines
        = "HTTP/1.0 200 OK\r\n" + QByteArray("X-Flood: 0123456789abcdef\r\n").repeated(4096);
    qint64 written = 0;
    connect(&flood, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = flood.nextPendingConnection();
        const auto feed = [socket, &lines, &written] {
            while (socket->state() == QAbstractSocket::ConnectedState
                && socket->bytesToWrite() < 4 * lines.size())
                written += socket->write(lines);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
            socket->readAll();
            feed();
        });
    });
    // Only a client without a header bound gets this far.
    m_http->SetExchangeBound(30000);

    QCOMPARE(Submit("127.0.0.1:" + QByteArray::number(flood.serverPort()) + "/add"),
        QStringLiteral("timeout"));
    QVERIFY2(written < 16 * 1024 * 1024, qPrintable(QString::number(written)));
}

void tst_HostilePeers::redirectTargetsKeptShort_data()
{
    // Where the engine sends each request on: a URL of its own for every one, 60 KB long, so
    // that no two records share it.
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("its own long URL each time") << QByteArray() << "success";
    QTest::newRow("a long URL of another scheme") << QByteArray("ftp://") << "failure";
}

void tst_HostilePeers::redirectTargetsKeptShort()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QString, outcome);

    // A run keeps every distinct place the redirections led to, and a failure's words: an engine
    // must not make each record cost the 60 KB it chose.
    constexpr int sites = 20;
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    QByteArray list = "[Hostile]\r\nURL=" + peer.Url("/add?url=") + "\r\n[SITES]\r\n";
    for (int site = 0; site < sites; ++site) {
        const QByteArray place
            = scheme + '/' + QByteArray(60000, char('a' + site % 26)) + QByteArray::number(site);
        peer.Answer(TPeerScript().Send(Redirect(place)));
        if (scheme.isEmpty())
            peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
        list += "site" + QByteArray::number(site) + ".example/\r\n";
    }
    QCOMPARE(m_list.LoadIniBytes(list), TSubmissionList::ReadOk);
    m_run->BtnStartClick();

    const TRunResults& results = m_run->Results();
    QCOMPARE(results.Count(), qint64(sites));
    qsizetype kept = 0;
    for (qint64 i = 0; i < sites; ++i) {
        const TRunResults::TResult result = results.At(i);
        QCOMPARE(OutcomeText(result.Outcome, TLanguage::English), outcome);
        const QByteArray& text = scheme.isEmpty() ? result.LastUrl : result.Words.toUtf8();
        QVERIFY2(text.endsWith("...") && text.contains(QByteArray(100, char('a' + i % 26))),
            text.left(200).constData());
        kept += text.size();
    }
    QVERIFY2(kept <= sites * HttpBounds::MaxLastUrlBytes, qPrintable(QString::number(kept)));
}

void tst_HostilePeers::endlessBodyEndsAtBound_data()
{
    QTest::addColumn<bool>("controlFile");
    QTest::addColumn<int>("pumpMs"); // what each pump of the window costs besides its messages

    QTest::newRow("fast peer") << false << 0;
    QTest::newRow("fast peer, slow window") << false << 20;
    QTest::newRow("fast peer into a control file") << true << 0;
    QTest::newRow("fast peer into a control file, slow window") << true << 20;
}

void tst_HostilePeers::endlessBodyEndsAtBound()
{
    // A body without end, always ready to be read: the client takes pieces no faster than the
    // window lets it, so it never has to wait for one. The bound must end it all the same.
    QFETCH(bool, controlFile);
    QFETCH(int, pumpMs);

    // The peer stops by itself long after the bound: a client that misses the bound ends up
    // counting a success instead of hanging the test.
    TStreamingPeer peer("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
    QVERIFY(peer.Port() != 0);
    m_http->SetExchangeBound(1500);
    m_window->ControlFiles = controlFile;
    m_window->OnPump = [pumpMs] { QThread::msleep(static_cast<unsigned long>(pumpMs)); };

    QCOMPARE(Submit(peer.Url("/add")), QStringLiteral("timeout"));
    QVERIFY(m_http->ReceivedBytes > 0);
    QCOMPARE(m_window->Status, QStringLiteral("Verbindung beendet"));
    // Neither the cut-off body nor its temporary is left in the folder.
    QCOMPARE(
        QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void tst_HostilePeers::peerHeldBackWhileBoxOpen()
{
    // A box opened while the answer streams in runs its own message loop, and the exchange takes
    // nothing until it closes. What the peer gets rid of meanwhile is what the program holds:
    // the socket's bounded buffer and the system's, not the answer.
    TStreamingPeer peer("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
    QVERIFY(peer.Port() != 0);
    m_http->SetExchangeBound(3000);
    qint64 sentAtOpen = -1;
    qint64 sentAtClose = -1;
    m_window->OnPump = [&] {
        if (sentAtOpen >= 0 || m_http->ReceivedBytes == 0)
            return;
        sentAtOpen = peer.Sent();
        QEventLoop box;
        QTimer::singleShot(1000, &box, &QEventLoop::quit);
        box.exec();
        sentAtClose = peer.Sent();
    };

    QCOMPARE(Submit(peer.Url("/add")), QStringLiteral("timeout"));
    QVERIFY(sentAtClose >= 0);
    // At loopback speed an unbounded client takes gigabytes in that second.
    const qint64 duringBox = sentAtClose - sentAtOpen;
    QVERIFY2(duringBox < 32 * 1024 * 1024, qPrintable(QString::number(duringBox)));
}

void tst_HostilePeers::boxOpenPastTheBound_data()
{
    // What the peer does once it has the request, after a moment in which the box comes up;
    // endless: a body without end instead.
    QTest::addColumn<TPeerScript>("answer");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");

    const TPeerScript whole = TPeerScript()
                                  .Pause(300)
                                  .Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nDanke")
                                  .Close();
    QTest::newRow("answer came whole meanwhile") << whole << false << false << "done"
                                                 << "Verbindung beendet";
    QTest::newRow("answer came whole meanwhile, over TLS") << whole << false << true << "done"
                                                           << "Verbindung beendet";
    QTest::newRow("404 came whole meanwhile")
        << TPeerScript().Pause(300).Send("HTTP/1.0 404 Not Found\r\n\r\nweg").Close() << false
        << false << "error"
        << "Verbindung beendet";
    QTest::newRow("body still coming")
        << TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDa").Pause(20000).Send("nke") << false
        << false << "timeout"
        << "Verbindung beendet";
    QTest::newRow("no answer yet")
        << TPeerScript().Pause(20000).Send("HTTP/1.0 200 OK\r\n\r\n") << false << false << "timeout"
        << "Verbindung beendet";
    QTest::newRow("endless body") << TPeerScript() << true << false << "timeout"
                                  << "Verbindung beendet";
}

void tst_HostilePeers::boxOpenPastTheBound()
{
    // A box opened while the exchange awaits the answer holds it past its bound. An answer that
    // came whole meanwhile is that answer; one still coming, or none, is a time-out as soon as the
    // box closes, and a peer that never ends gets no further than what it had sent by then.
    QFETCH(TPeerScript, answer);
    QFETCH(bool, endless);
    QFETCH(bool, tls);

    constexpr int BoundMs = 600;
    constexpr int BoxMs = 1500;
    TScriptedPeer peer;
    std::unique_ptr<TStreamingPeer> streaming;
    std::optional<TTrustTestAuthority> trust;
    QByteArray url;
    if (endless) {
        streaming = std::make_unique<TStreamingPeer>(
            "HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
        QVERIFY(streaming->Port() != 0);
        url = streaming->Url("/add");
    } else if (tls) {
        QVERIFY(peer.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
        trust.emplace(*m_certificates);
        url = "https://" + peer.Url("/add");
    } else {
        QVERIFY(peer.Listen());
        url = peer.Url("/add");
    }
    peer.Answer(answer);
    m_http->SetExchangeBound(BoundMs);

    // The box comes up from the message loop a moment after the connection opened, as a click on
    // Info would, while the exchange waits for the answer.
    bool boxShown = false;
    QObject boxOwner;
    m_window->OnPump = [&] {
        if (boxShown || m_window->Status != QStringLiteral("Verbunden..."))
            return;
        boxShown = true;
        QTimer::singleShot(50, &boxOwner, [] {
            QEventLoop box;
            QTimer::singleShot(BoxMs, &box, &QEventLoop::quit);
            box.exec();
        });
    };
    QElapsedTimer clock;
    clock.start();
    QTEST(Submit(url), "outcome");
    QVERIFY(boxShown);
    QVERIFY2(clock.elapsed() < 50 + BoxMs + 1000, qPrintable(QString::number(clock.elapsed())));
    QTEST(m_window->Status, "reason");
    if (m_state->DoneCount == 1)
        QCOMPARE(m_http->Body, QByteArray("Danke"));
}

void tst_HostilePeers::bigBody_data()
{
    QTest::addColumn<bool>("controlFile");

    QTest::newRow("64 MiB without control file") << false;
    QTest::newRow("64 MiB into a control file") << true;
}

void tst_HostilePeers::bigBody()
{
    QFETCH(bool, controlFile);

    const QByteArray body = Pattern(64 * 1024 * 1024);
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(
        TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n" + body.left(1000)).Send(body.mid(1000)));
    m_window->ControlFiles = controlFile;
    // Time enough for the transfer on a loaded machine; this is about bytes, not speed.
    m_http->SetExchangeBound(50000);

    QCOMPARE(Submit(peer.Url("/big")), QStringLiteral("done"));
    QCOMPARE(m_http->ReceivedBytes, body.size());
    QVERIFY(m_window->CallsStartingWith("status Bytes Recvd: ").size() > 1);
    QCOMPARE(m_window->CallsStartingWith("status Bytes Recvd: ").last(),
        QStringLiteral("status Bytes Recvd: %1/0").arg(body.size()));
    if (controlFile) {
        QFile file(QStringLiteral("Hostile_answer.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), body.size());
        QCOMPARE(Sha256(file.readAll()), Sha256(body));
    } else {
        QVERIFY(!QFile::exists(QStringLiteral("Hostile_answer.html")));
        QCOMPARE(m_http->Body.size(), HttpBounds::MaxBodyInMemory);
        QCOMPARE(Sha256(m_http->Body), Sha256(body.left(HttpBounds::MaxBodyInMemory)));
    }
}

QTEST_GUILESS_MAIN(tst_HostilePeers)
#include "tst_HostilePeers.moc"
