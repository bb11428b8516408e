#include "ClientSocket.h"
#include "ScriptedPeer.h"
#include "StreamingPeer.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <optional>

namespace {

const QByteArray Request = "GET / HTTP/1.0\r\n\r\n";

// The streaming peer's body from a position on; its period shows a lost or doubled piece.
QByteArray Body(qint64 from, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = TStreamingPeer::BodyByte(from + i);
    return bytes;
}

// A port on 127.0.0.1 where nobody listens.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Processor time that this thread has used, in the program and in the system, in microseconds.
qint64 ThreadCpuMicroseconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

// What the message loop did while it ran for a time with nothing the test asked of it.
struct TLoopActivity {
    int Turns = 0; // each time the loop went to sleep or woke up
    qint64 CpuMs = 0;
};

TLoopActivity RunLoopFor(int milliseconds)
{
    TLoopActivity activity;
    QEventLoop loop;
    // GLib's loop says aboutToBlock at each of its turns, Qt's own says awake: count both.
    const auto turn = [&activity] { ++activity.Turns; };
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, turn);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, turn);
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const qint64 cpuBefore = ThreadCpuMicroseconds();
    loop.exec();
    activity.CpuMs = (ThreadCpuMicroseconds() - cpuBefore) / 1000;
    return activity;
}

// What a socket says, in order, and what the test took from it: on each readyRead it reads the
// buffer empty, Piece bytes at a time, or leaves it alone while Piece is 0.
class TSocketLog final : public QObject {
public:
    explicit TSocketLog(TClientSocket& socket)
    {
        connect(&socket, &TClientSocket::connected, this, [this] { Events << "connected"; });
        connect(&socket, &TClientSocket::bytesWritten, this, [this](qint64 bytes) {
            Events << "bytesWritten";
            Written += bytes;
        });
        connect(&socket, &TClientSocket::readyRead, this, [this, &socket] {
            Events << "readyRead";
            while (Piece > 0 && socket.BytesAvailable() > 0)
                Data += socket.Read(Piece);
        });
        connect(
            &socket, &TClientSocket::errorOccurred, this, [this] { Events << "errorOccurred"; });
        connect(&socket, &TClientSocket::disconnected, this, [this] { Events << "disconnected"; });
    }

    QStringList Events;
    QByteArray Data;
    qint64 Written = 0;
    qint64 Piece = 5; // small and odd: most reads leave part of the buffer behind
};

} // namespace

class tst_ClientSocket : public QObject {
    Q_OBJECT

private slots:
    void peerEnds_data();
    void peerEnds();
    void refused();
    void fullBufferLeavesLoopIdle();
    void streamInOrder_data();
    void streamInOrder();
    void bytesInHand_data();
    void bytesInHand();
    void awaitReadableWithoutLoop();
    void deferredWatching();
    void reuseAfterAbort_data();
    void reuseAfterAbort();
};

void tst_ClientSocket::peerEnds_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<TPeerScript>("script"); // once the request has come
    QTest::addColumn<qint64>("bound");       // of the read buffer; 0: none
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("answer");

    const QHostAddress v4(QHostAddress::LocalHost);
    const QStringList opened { "connected", "bytesWritten" };
    const QStringList ended { "errorOccurred", "disconnected" };
    const QStringList oneRead { "readyRead" };
    const QByteArray head = "HTTP/1.0 200 OK\r\n";
    const QByteArray answer = head + "\r\nhello";

    QTest::newRow("answer, close") << v4 << TPeerScript().Send(answer).Close() << qint64(0)
                                   << opened + oneRead + ended << answer;
    QTest::newRow("answer in two pieces, close")
        << v4 << TPeerScript().Send(head).Pause(50).Send("\r\nhello").Close() << qint64(0)
        << opened + oneRead + oneRead + ended << answer;
    QTest::newRow("close without answer")
        << v4 << TPeerScript().Close() << qint64(0) << opened + ended << QByteArray();
    QTest::newRow("answer, reset") << v4 << TPeerScript().Send(answer).Reset() << qint64(0)
                                   << opened + oneRead + ended << answer;
    // The peer's end is queued behind bytes the buffer has no room for yet: it is reported only
    // after all of them, one buffer of 16 at a time.
    QTest::newRow("answer of seven buffers, close")
        << v4 << TPeerScript().Send(Body(0, 100)).Close() << qint64(16)
        << opened + QStringList(7, QStringLiteral("readyRead")) + ended << Body(0, 100);
    QTest::newRow("IPv6 loopback, answer, close")
        << QHostAddress(QHostAddress::LocalHostIPv6) << TPeerScript().Send(answer).Close()
        << qint64(0) << opened + oneRead + ended << answer;
}

void tst_ClientSocket::peerEnds()
{
    QFETCH(QHostAddress, address);
    QFETCH(TPeerScript, script);
    QFETCH(qint64, bound);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, answer);

    TScriptedPeer peer;
    if (!peer.Listen(address))
        QSKIP("no loopback for this address family here");
    peer.Answer(script);
    TPlainSocket socket;
    socket.SetReadBufferSize(bound);
    TSocketLog log(socket);
    QSignalSpy ended(&socket, &TClientSocket::disconnected);

    socket.ConnectToHost(address, peer.Port());
    socket.Write(Request);
    QVERIFY(ended.wait(3000));

    QCOMPARE(log.Events, events);
    QCOMPARE(log.Data, answer);
    QCOMPARE(log.Written, Request.size());
    QCOMPARE(peer.Received(0), Request);
    QVERIFY(socket.IsUnconnected());
    QVERIFY(!socket.Refused());
    QCOMPARE(socket.ErrorString(), QStringLiteral("The remote host closed the connection"));
}

void tst_ClientSocket::refused()
{
    TPlainSocket socket;
    TSocketLog log(socket);
    QSignalSpy failed(&socket, &TClientSocket::errorOccurred);

    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), ClosedPort());
    // Waits for a connection that never opens, and is never reported as sent.
    socket.Write(Request);
    QVERIFY(failed.wait(3000));
    // A late disconnected would come from a later turn of the loop.
    QTest::qWait(50);

    QCOMPARE(log.Events, QStringList { "errorOccurred" });
    QVERIFY(socket.Refused());
    QCOMPARE(socket.ErrorString(), QStringLiteral("Connection refused"));
    QVERIFY(socket.IsUnconnected());
}

void tst_ClientSocket::fullBufferLeavesLoopIdle()
{
    constexpr qint64 Bound = 64 * 1024;
    // In 300 ms an idle loop turns twice for its own timer, and the thread uses next to no
    // processor time. Reading still watched with the buffer full turns it without end: about
    // 240 000 turns on this machine, and the processor time of the whole wait.
    constexpr int IdleMs = 300;
    constexpr int MostTurns = 30;
    constexpr qint64 MostCpuMs = 60;

    // From its own thread the peer keeps the system's queue for the socket full the whole time.
    TStreamingPeer peer("", TStreamingPeer::Endless, 5000);
    QVERIFY(peer.Port() != 0);
    TPlainSocket socket;
    socket.SetReadBufferSize(Bound);
    QSignalSpy readyRead(&socket, &TClientSocket::readyRead);
    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), peer.Port());
    socket.Write(Request);
    QTRY_COMPARE_WITH_TIMEOUT(socket.BytesAvailable(), Bound, 3000);
    QTRY_VERIFY(socket.BytesInHand() > Bound);

    const qsizetype readsBefore = readyRead.size();
    const TLoopActivity idle = RunLoopFor(IdleMs);
    const QByteArray said
        = QByteArray::number(idle.Turns) + " turns, " + QByteArray::number(idle.CpuMs) + " ms";
    QVERIFY2(idle.Turns <= MostTurns, said.constData());
    QVERIFY2(idle.CpuMs <= MostCpuMs, said.constData());
    QCOMPARE(readyRead.size(), readsBefore);
    QCOMPARE(socket.BytesAvailable(), Bound);

    // Taking from the buffer lets the socket read on from where it stopped.
    QCOMPARE(socket.Read(Bound / 2), Body(0, Bound / 2));
    QCOMPARE(socket.Read(Bound), Body(Bound / 2, Bound - Bound / 2));
    QVERIFY(readyRead.wait(2000));
    const QByteArray more = socket.ReadAll();
    QVERIFY(!more.isEmpty());
    QCOMPARE(more, Body(Bound, more.size()));
}

void tst_ClientSocket::streamInOrder_data()
{
    QTest::addColumn<qint64>("bound"); // of the read buffer; 0: none
    QTest::addColumn<qint64>("piece"); // the most each read takes
    QTest::addColumn<qint64>("bodyBytes");

    // No bound or piece is a multiple of the body's period, so that no loss hides in it.
    constexpr qint64 MiB = 1024 * 1024;
    QTest::newRow("no bound, pieces of 1000") << qint64(0) << qint64(1000) << 3 * MiB;
    QTest::newRow("bound 64 KiB, pieces of 1000") << 64 * 1024LL << qint64(1000) << 3 * MiB;
    QTest::newRow("bound 1000, pieces of 4096") << qint64(1000) << qint64(4096) << 2 * MiB;
    QTest::newRow("bound 4099, pieces of 7") << qint64(4099) << qint64(7) << MiB / 2;
}

void tst_ClientSocket::streamInOrder()
{
    QFETCH(qint64, bound);
    QFETCH(qint64, piece);
    QFETCH(qint64, bodyBytes);

    TStreamingPeer peer("", bodyBytes, 5000);
    QVERIFY(peer.Port() != 0);
    TPlainSocket socket;
    socket.SetReadBufferSize(bound);

    qint64 received = 0;
    qint64 firstWrong = -1;
    qint64 mostBuffered = 0;
    const auto take = [&] {
        mostBuffered = std::max(mostBuffered, socket.BytesAvailable());
        while (socket.BytesAvailable() > 0) {
            const QByteArray bytes = socket.Read(piece);
            for (qsizetype i = 0; i < bytes.size() && firstWrong < 0; ++i) {
                if (bytes[i] != TStreamingPeer::BodyByte(received + i))
                    firstWrong = received + i;
            }
            received += bytes.size();
        }
    };
    QEventLoop loop;
    connect(&socket, &TClientSocket::readyRead, &loop, take);
    connect(&socket, &TClientSocket::disconnected, &loop, [&] {
        take();
        loop.exit(0);
    });
    QTimer::singleShot(8000, Qt::PreciseTimer, &loop, [&] { loop.exit(1); });

    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), peer.Port());
    socket.Write(Request);
    const int status = loop.exec();

    QVERIFY2(status == 0, qPrintable(QStringLiteral("ended after %1 bytes").arg(received)));
    QCOMPARE(firstWrong, -1);
    QCOMPARE(received, bodyBytes);
    if (bound > 0)
        QVERIFY2(mostBuffered <= bound, qPrintable(QString::number(mostBuffered)));
}

void tst_ClientSocket::bytesInHand_data()
{
    QTest::addColumn<qint64>("bound");    // of the read buffer; 0: none
    QTest::addColumn<qint64>("buffered"); // of the answer's 40000 bytes, once all have come

    QTest::newRow("bound below the answer") << qint64(4096) << qint64(4096);
    QTest::newRow("no bound") << qint64(0) << qint64(40000);
    QTest::newRow("bound above the answer") << qint64(100000) << qint64(40000);
}

void tst_ClientSocket::bytesInHand()
{
    QFETCH(qint64, bound);
    QFETCH(qint64, buffered);

    // Small enough that the system's queue on loopback holds what the buffer does not.
    constexpr qint64 Answer = 40000;
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send(Body(0, Answer)).Stall());
    TPlainSocket socket;
    socket.SetReadBufferSize(bound);
    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), peer.Port());
    socket.Write(Request);

    QTRY_COMPARE_WITH_TIMEOUT(socket.BytesInHand(), Answer, 3000);
    QTRY_COMPARE(socket.BytesAvailable(), buffered);
    QCOMPARE(socket.BytesInHand(), Answer);

    // A read counts at once, before the loop turns again...
    QCOMPARE(socket.Read(1000), Body(0, 1000));
    QCOMPARE(socket.BytesAvailable(), buffered - 1000);
    QCOMPARE(socket.BytesInHand(), Answer - 1000);
    // ... and bytes moved from the system into the buffer stay counted once.
    QTRY_COMPARE(socket.BytesAvailable(), std::min(buffered, Answer - 1000));
    QCOMPARE(socket.BytesInHand(), Answer - 1000);
    QCOMPARE(socket.ReadAll(), Body(1000, socket.BytesAvailable()));
}

void tst_ClientSocket::awaitReadableWithoutLoop()
{
    constexpr qint64 Bound = 4096;
    TPlainSocket socket;
    socket.SetReadBufferSize(Bound);
    QSignalSpy readyRead(&socket, &TClientSocket::readyRead);
    QElapsedTimer clock;

    // Not connected, there is nothing to wait for.
    clock.start();
    socket.AwaitReadable(1000);
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));

    TStreamingPeer peer("", TStreamingPeer::Endless, 5000);
    QVERIFY(peer.Port() != 0);
    QSignalSpy connected(&socket, &TClientSocket::connected);
    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), peer.Port());
    if (connected.isEmpty())
        QVERIFY(connected.wait(2000));
    // From here on the loop does not turn: whatever comes, comes through AwaitReadable.
    socket.Write(Request);
    QCOMPARE(socket.BytesToWrite(), 0);

    // Returns with the first bytes, not at its bound, and has said readyRead.
    clock.restart();
    socket.AwaitReadable(2000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readyRead.size(), 1);
    QVERIFY(socket.BytesAvailable() > 0);
    for (int i = 0; i < 100 && socket.BytesAvailable() < Bound; ++i)
        socket.AwaitReadable(1000);
    QCOMPARE(socket.BytesAvailable(), Bound);

    // A full buffer is the reader's to empty: no wait, nothing taken.
    const qsizetype readsBefore = readyRead.size();
    clock.restart();
    socket.AwaitReadable(1000);
    QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readyRead.size(), readsBefore);

    QCOMPARE(socket.ReadAll(), Body(0, Bound));
    socket.AwaitReadable(1000);
    QCOMPARE(readyRead.size(), readsBefore + 1);
    QCOMPARE(socket.ReadAll(), Body(Bound, socket.BytesAvailable()));
}

void tst_ClientSocket::deferredWatching()
{
    // The window's exchange waits for an answer on the socket alone first and arms the socket
    // only when it goes back to the loop: an answer that comes after that must still reach it
    // through the loop, whole, with the connection's end.
    const QByteArray answer = "HTTP/1.0 200 OK\r\n\r\nlate answer";
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Pause(100).Send(answer).Close());
    TPlainSocket socket;
    socket.SetDeferredWatching(true);
    QSignalSpy connected(&socket, &TClientSocket::connected);
    QSignalSpy readyRead(&socket, &TClientSocket::readyRead);
    QSignalSpy disconnected(&socket, &TClientSocket::disconnected);
    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), peer.Port());
    if (connected.isEmpty()) {
        socket.Arm();
        QVERIFY(connected.wait(2000));
    }
    socket.Write(Request);
    QCOMPARE(socket.BytesToWrite(), 0);

    // Not armed since the request went: the loop turns, the peer answers and closes, and the
    // socket is not watched.
    QTest::qWait(400);
    QCOMPARE(readyRead.size(), 0);
    QCOMPARE(disconnected.size(), 0);

    socket.Arm();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 3000);
    QVERIFY(readyRead.size() >= 1);
    QCOMPARE(socket.ReadAll(), answer);
    QCOMPARE(peer.Received(), Request);
}

void tst_ClientSocket::reuseAfterAbort_data()
{
    QTest::addColumn<bool>("firstAnswered"); // false: the first attempt is never answered
    QTest::addColumn<TPeerScript>("firstScript");
    QTest::addColumn<qint64>("bound");  // of the read buffer; 0: none
    QTest::addColumn<qint64>("unread"); // in the buffer when the first connection is aborted

    QTest::newRow("while connecting") << false << TPeerScript() << qint64(0) << qint64(0);
    QTest::newRow("bytes unread") << true << TPeerScript().Send("first answer").Stall() << qint64(0)
                                  << qint64(12);
    QTest::newRow("buffer full") << true << TPeerScript().Send(Body(0, 64)).Stall() << qint64(16)
                                 << qint64(16);
}

void tst_ClientSocket::reuseAfterAbort()
{
    QFETCH(bool, firstAnswered);
    QFETCH(TPeerScript, firstScript);
    QFETCH(qint64, bound);
    QFETCH(qint64, unread);

    const QByteArray firstRequest = "GET /first HTTP/1.0\r\n\r\n";
    const QByteArray secondRequest = "GET /second HTTP/1.0\r\n\r\n";
    const QByteArray secondAnswer = "second answer";
    TScriptedPeer first;
    QVERIFY(first.Listen());
    first.Answer(firstScript);
    std::optional<TUnansweredListener> unanswered;
    if (!firstAnswered) {
        unanswered.emplace();
        QVERIFY(unanswered->IsReady());
    }
    TScriptedPeer second;
    QVERIFY(second.Listen());
    second.Answer(TPeerScript().Send(secondAnswer).Close());

    TPlainSocket socket;
    socket.SetReadBufferSize(bound);
    TSocketLog log(socket);
    log.Piece = 0; // what the first connection brings stays in the buffer
    socket.ConnectToHost(
        QHostAddress(QHostAddress::LocalHost), firstAnswered ? first.Port() : unanswered->Port());
    socket.Write(firstRequest);
    QTRY_COMPARE(socket.BytesAvailable(), unread);
    QVERIFY(!socket.IsUnconnected());

    const QStringList before = log.Events;
    socket.Abort();
    QVERIFY(socket.IsUnconnected());
    QCOMPARE(socket.BytesAvailable(), 0);
    QCOMPARE(socket.BytesToWrite(), 0);
    QTest::qWait(50);
    QCOMPARE(log.Events, before);

    log.Events.clear();
    log.Piece = 5;
    QSignalSpy ended(&socket, &TClientSocket::disconnected);
    socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), second.Port());
    socket.Write(secondRequest);
    QVERIFY(ended.wait(3000));

    QCOMPARE(log.Events,
        QStringList({ "connected", "bytesWritten", "readyRead", "errorOccurred", "disconnected" }));
    QCOMPARE(log.Data, secondAnswer);
    QCOMPARE(second.Received(0), secondRequest);
}

QTEST_GUILESS_MAIN(tst_ClientSocket)
#include "tst_ClientSocket.moc"
