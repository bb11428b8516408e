// The TLS socket against a TLS server of another make (Qt's), on loopback: what it checks of a
// certificate before a byte of the request leaves, the answer read back whole and in order under
// every bound of the read buffer, and how a peer's end is told however the peer ends.

#include "ScriptedPeer.h"
#include "TestCertificates.h"
#include "TlsSocket.h"
#include "TlsTrust.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QSslError>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

const QByteArray Request = "GET / HTTP/1.0\r\n\r\n";

// Bytes whose period no bound or record size shares, so that a lost or doubled piece shows.
char BodyByte(qint64 position)
{
    return char('a' + position % 23);
}

QByteArray Body(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = BodyByte(i);
    return bytes;
}

QString ErrorText(QSslError::SslError error)
{
    return QSslError(error).errorString();
}

// A TLS socket to the peer, as the exchange drives one: the handshake once connected, the request
// written as soon as the socket is open, and whatever it says written down.
class TTlsClient final : public QObject {
public:
    TTlsClient(const QByteArray& host, quint16 port, qint64 bound = 0, qint64 piece = 1 << 20)
        : Socket(CurrentTlsTrust(), host, {})
        , m_piece(piece)
    {
        Socket.SetReadBufferSize(bound);
        connect(&Socket, &TClientSocket::connected, this, [this] {
            Events << "connected";
            Socket.StartHandshake();
        });
        connect(&Socket, &TTlsSocket::encrypted, this, [this] {
            Events << "encrypted";
            Socket.Write(Request);
        });
        connect(&Socket, &TClientSocket::bytesWritten, this, [this](qint64 bytes) {
            Events << "bytesWritten";
            Written += bytes;
        });
        connect(&Socket, &TClientSocket::readyRead, this, [this] {
            MostBuffered = std::max(MostBuffered, Socket.BytesAvailable());
            while (Socket.BytesAvailable() > 0)
                Data += Socket.Read(m_piece);
        });
        connect(&Socket, &TClientSocket::errorOccurred, this, [this] {
            Events << "errorOccurred";
            Data += Socket.ReadAll();
        });
        connect(&Socket, &TClientSocket::disconnected, this, [this] { Events << "disconnected"; });
        Socket.ConnectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    // Runs the loop until the connection has ended; false when it did not within the time.
    bool AwaitEnd(int milliseconds = 8000)
    {
        if (Socket.IsUnconnected() && Events.contains("errorOccurred"))
            return true;
        QEventLoop loop;
        connect(&Socket, &TClientSocket::errorOccurred, &loop, [&loop] { loop.exit(0); });
        QTimer::singleShot(milliseconds, &loop, [&loop] { loop.exit(1); });
        return loop.exec() == 0;
    }

    TTlsSocket Socket;
    QStringList Events;
    QByteArray Data;
    qint64 Written = 0;
    qint64 MostBuffered = 0;

private:
    qint64 m_piece;
};

} // namespace

class tst_TlsSocket : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateChecked_data();
    void certificateChecked();
    void peerEnds_data();
    void peerEnds();
    void streamInOrder_data();
    void streamInOrder();

private:
    std::optional<TTestCertificates> m_certificates;
};

void tst_TlsSocket::initTestCase()
{
    m_certificates.emplace();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
}

void tst_TlsSocket::certificateChecked_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("host"); // the name the connection is made for
    QTest::addColumn<bool>("trusted");    // the authority named in SSL_CERT_FILE, or none at all
    QTest::addColumn<QStringList>("errors");

    const int good = int(TTestCertificates::TKind::Good);
    const QString nameMismatch = ErrorText(QSslError::HostNameMismatch);
    QTest::newRow("address it names") << good << QByteArray("127.0.0.1") << true << QStringList();
    QTest::newRow("name it names") << good << QByteArray("localhost") << true << QStringList();
    QTest::newRow("name it does not name")
        << good << QByteArray("engine.test") << true << QStringList { nameMismatch };
    QTest::newRow("address of another name")
        << int(TTestCertificates::TKind::WrongName) << QByteArray("127.0.0.1") << true
        << QStringList { nameMismatch };
    QTest::newRow("expired") << int(TTestCertificates::TKind::Expired) << QByteArray("127.0.0.1")
                             << true << QStringList { ErrorText(QSslError::CertificateExpired) };
    QTest::newRow("authority unknown")
        << good << QByteArray("127.0.0.1") << false
        << QStringList { ErrorText(QSslError::UnableToGetLocalIssuerCertificate),
               ErrorText(QSslError::UnableToVerifyFirstCertificate) };
}

void tst_TlsSocket::certificateChecked()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, host);
    QFETCH(bool, trusted);
    QFETCH(QStringList, errors);

    TScriptedPeer peer;
    QVERIFY(peer.ListenTls(m_certificates->Server(static_cast<TTestCertificates::TKind>(kind))));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    // The system's store does not hold the test's authority: with nothing named, it is unknown.
    const QByteArray file = QFile::encodeName(m_certificates->AuthorityFile());
    const TScopedEnvironment trust(
        { { "SSL_CERT_FILE", trusted ? file : QByteArray() }, { "SSL_CERT_DIR", "" } });

    TTlsClient client(host, peer.Port());
    QVERIFY(client.AwaitEnd());

    QCOMPARE(client.Socket.CertificateErrors(), errors);
    if (errors.isEmpty()) {
        QCOMPARE(client.Events,
            QStringList(
                { "connected", "encrypted", "bytesWritten", "errorOccurred", "disconnected" }));
        QCOMPARE(client.Data, QByteArray("HTTP/1.0 200 OK\r\n\r\nabc"));
        QTRY_COMPARE(peer.Received(0), Request);
    } else {
        // Refused before the request: nothing of it left, and the connection is over.
        QCOMPARE(client.Events, QStringList({ "connected", "errorOccurred", "disconnected" }));
        QCOMPARE(client.Written, 0);
        QVERIFY(client.Socket.IsUnconnected());
        QTest::qWait(50);
        QCOMPARE(peer.Received(0), QByteArray());
    }
}

void tst_TlsSocket::peerEnds_data()
{
    QTest::addColumn<TPeerScript>("script"); // once the request has come
    QTest::addColumn<qint64>("bound");       // of the read buffer; 0: none
    QTest::addColumn<QByteArray>("answer");

    const QByteArray head = "HTTP/1.0 200 OK\r\n";
    const QByteArray answer = head + "\r\nhello";
    QTest::newRow("answer, close") << TPeerScript().Send(answer).Close() << qint64(0) << answer;
    QTest::newRow("answer in two pieces, close")
        << TPeerScript().Send(head).Pause(50).Send("\r\nhello").Close() << qint64(0) << answer;
    QTest::newRow("close without answer") << TPeerScript().Close() << qint64(0) << QByteArray();
    // No word of TLS's own that the peer is done: what came before the reset is still read.
    QTest::newRow("answer, reset")
        << TPeerScript().Send(answer).Pause(50).Reset() << qint64(0) << answer;
    // The peer's end comes behind bytes the buffer has no room for yet.
    QTest::newRow("answer of seven buffers, close")
        << TPeerScript().Send(Body(100)).Close() << qint64(16) << Body(100);
}

void tst_TlsSocket::peerEnds()
{
    QFETCH(TPeerScript, script);
    QFETCH(qint64, bound);
    QFETCH(QByteArray, answer);

    TScriptedPeer peer;
    QVERIFY(peer.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    peer.Answer(script);
    const TTrustTestAuthority trust(*m_certificates);

    TTlsClient client("127.0.0.1", peer.Port(), bound, 5);
    QVERIFY(client.AwaitEnd());

    QCOMPARE(client.Data, answer);
    QCOMPARE(client.Written, Request.size());
    QCOMPARE(peer.Received(0), Request);
    QCOMPARE(client.Events.first(2), QStringList({ "connected", "encrypted" }));
    QCOMPARE(client.Events.last(2), QStringList({ "errorOccurred", "disconnected" }));
    QVERIFY(client.Socket.CertificateErrors().isEmpty());
    QVERIFY(client.Socket.IsUnconnected());
    if (bound > 0)
        QVERIFY2(client.MostBuffered <= bound, qPrintable(QString::number(client.MostBuffered)));
}

void tst_TlsSocket::streamInOrder_data()
{
    QTest::addColumn<qint64>("bound"); // of the read buffer; 0: none
    QTest::addColumn<qint64>("piece"); // the most each read takes
    QTest::addColumn<qint64>("bodyBytes");

    // A TLS record holds up to 16 KiB: bounds below one record, of a record and a byte, and of
    // several records, none a multiple of the body's period.
    constexpr qint64 MiB = 1024 * 1024;
    QTest::newRow("no bound, pieces of 1000") << qint64(0) << qint64(1000) << 3 * MiB;
    QTest::newRow("bound of four records, pieces of 999") << 64 * 1024LL << qint64(999) << 3 * MiB;
    QTest::newRow("bound 1000, below a record") << qint64(1000) << qint64(4096) << 2 * MiB;
    QTest::newRow("bound of a record and a byte, pieces of 7")
        << qint64(16385) << qint64(7) << MiB / 2;
}

void tst_TlsSocket::streamInOrder()
{
    QFETCH(qint64, bound);
    QFETCH(qint64, piece);
    QFETCH(qint64, bodyBytes);

    const QByteArray body = Body(bodyBytes);
    TScriptedPeer peer;
    QVERIFY(peer.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    peer.Answer(TPeerScript().Send(body).Close());
    const TTrustTestAuthority trust(*m_certificates);

    TTlsClient client("127.0.0.1", peer.Port(), bound, piece);
    QVERIFY2(client.AwaitEnd(20000), qPrintable(QString::number(client.Data.size())));

    QCOMPARE(client.Data.size(), bodyBytes);
    const auto wrong = std::mismatch(body.cbegin(), body.cend(), client.Data.cbegin());
    QCOMPARE(qint64(wrong.first - body.cbegin()), bodyBytes);
    if (bound > 0)
        QVERIFY2(client.MostBuffered <= bound, qPrintable(QString::number(client.MostBuffered)));
}

QTEST_GUILESS_MAIN(tst_TlsSocket)
#include "tst_TlsSocket.moc"
