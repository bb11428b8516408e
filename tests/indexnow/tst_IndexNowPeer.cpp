// The test peers that IndexNow runs are tested against: the scripted engine over TLS, which reads a
// POST's body by its Content-Length and answers by the host it names, and nginx serving key files
// per host. Driven here by Qt's own HTTP client and by the request bytes the program builds.

#include "HttpParsing.h"
#include "IndexNowBody.h"
#include "IndexNowEngine.h"
#include "IndexNowKey.h"
#include "Nginx.h"
#include "TestCertificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

namespace {

const QByteArray kKey = "8f3b2c9d41e7a6f0";

struct TAnswer {
    int Status = 0;
    QByteArray Body;
    QByteArray ContentType;
};

} // namespace

class tst_IndexNowPeer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void engineAnswersByHost();
    void engineWaitsForTheWholeBody();
    void engineReadsTheRequestTheProgramBuilds();
    void nginxServesKeyFilesPerHost();

private:
    // A request made with Qt's client, trusting the test authority; empty body: a GET.
    TAnswer Request(const QByteArray& url, const QByteArray& body = {});

    std::optional<TTestCertificates> m_certificates;
    std::optional<TNginx> m_nginx;
    QNetworkAccessManager m_manager;
};

void tst_IndexNowPeer::initTestCase()
{
    m_certificates.emplace();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
    using TKind = TTestCertificates::TKind;
    m_nginx.emplace(TNginxTls { m_certificates->ServerCertificateFile(TKind::Good),
        m_certificates->ServerKeyFile(TKind::Good) });
    QVERIFY2(m_nginx->IsRunning(), qPrintable(m_nginx->ErrorText()));
}

void tst_IndexNowPeer::cleanupTestCase()
{
    m_nginx.reset();
}

TAnswer tst_IndexNowPeer::Request(const QByteArray& url, const QByteArray& body)
{
    QNetworkRequest request(QUrl(QString::fromLatin1(url)));
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.addCaCertificates(QSslCertificate::fromPath(m_certificates->AuthorityFile()));
    request.setSslConfiguration(trust);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // One request per connection, as the program's client makes them.
    request.setRawHeader("Connection", "close");
    std::unique_ptr<QNetworkReply> reply;
    if (body.isEmpty()) {
        reply.reset(m_manager.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(IndexNowContentType));
        reply.reset(m_manager.post(request, body));
    }
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return {};
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() };
}

// Two hosts, each with its own answer, and a third with the engine's default; what each POST
// carried as the engine parsed it.
void tst_IndexNowPeer::engineAnswersByHost()
{
    TIndexNowEngine engine;
    QVERIFY(engine.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    engine.AnswerHost(QStringLiteral("shop.example"), TIndexNowEngine::Status(202, "Accepted"));
    engine.AnswerHost(QStringLiteral("blog.example"),
        TIndexNowEngine::Status(429, "Too Many Requests", { "Retry-After: 7" }));

    const QByteArray url = "https://" + engine.Url();
    const QByteArray shop = IndexNowBody(QStringLiteral("shop.example"), QString::fromLatin1(kKey),
        {},
        { QStringLiteral("https://shop.example/a"), QStringLiteral("https://shop.example/käse") });
    const QByteArray blog = IndexNowBody(QStringLiteral("blog.example"), QString::fromLatin1(kKey),
        QStringLiteral("https://blog.example/posts/key.txt"),
        { QStringLiteral("https://blog.example/posts/1") });
    const QByteArray other = IndexNowBody(QStringLiteral("other.example"),
        QString::fromLatin1(kKey), {}, { QStringLiteral("https://other.example/") });
    QCOMPARE(Request(url, blog).Status, 429);
    QCOMPARE(Request(url, shop).Status, 202);
    QCOMPARE(Request(url, other).Status, 200);

    const std::vector<TIndexNowEngine::TPost> posts = engine.Posts();
    QCOMPARE(posts.size(), size_t(3));
    for (const TIndexNowEngine::TPost& post : posts) {
        QCOMPARE(post.Method, QByteArray("POST"));
        QCOMPARE(post.Path, QByteArray("/indexnow"));
        QCOMPARE(post.ContentType, QByteArray(IndexNowContentType));
        QCOMPARE(post.ContentLength, post.Body.size());
        QVERIFY(post.IsJson);
        QCOMPARE(post.Key, QString::fromLatin1(kKey));
    }
    QCOMPARE(posts[0].Host, QStringLiteral("blog.example"));
    QCOMPARE(
        posts[0].KeyLocation, std::optional(QStringLiteral("https://blog.example/posts/key.txt")));
    QCOMPARE(posts[1].Host, QStringLiteral("shop.example"));
    QVERIFY(!posts[1].KeyLocation);
    QCOMPARE(posts[1].Urls,
        QStringList({ QStringLiteral("https://shop.example/a"),
            QStringLiteral("https://shop.example/käse") }));
    QCOMPARE(posts[2].Host, QStringLiteral("other.example"));
}

// A body that comes in two pieces is answered only once it is whole, so that what the engine
// records is the whole POST.
void tst_IndexNowPeer::engineWaitsForTheWholeBody()
{
    TIndexNowEngine engine;
    QVERIFY(engine.Listen());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, engine.Port());
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray body = "{\"host\":\"shop.example\",\"urlList\":[]}";
    socket.write("POST /indexnow HTTP/1.0\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body.first(10));
    QVERIFY(socket.waitForBytesWritten(5000));
    QTest::qWait(200);
    QCOMPARE(socket.bytesAvailable(), 0);
    socket.write(body.sliced(10));
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000));
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 OK"));
    QCOMPARE(engine.Posts().front().Body, body);
    QCOMPARE(engine.Posts().front().Host, QStringLiteral("shop.example"));
}

// The bytes the program's POST is built of, over TLS, as the engine reads them.
void tst_IndexNowPeer::engineReadsTheRequestTheProgramBuilds()
{
    TIndexNowEngine engine;
    QVERIFY(engine.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    engine.Answer(TIndexNowEngine::Status(202, "Accepted"));
    const TUrlSplit split = SplitUrl("https://" + engine.Url(), 0);
    QVERIFY(split.Target);
    QStringList urls;
    for (int k = 1; k <= 500; ++k)
        urls << QStringLiteral("https://shop.example/page-%1.html").arg(k);
    const QByteArray body
        = IndexNowBody(QStringLiteral("shop.example"), QString::fromLatin1(kKey), {}, urls);

    QSslSocket socket;
    QSslConfiguration trust = socket.sslConfiguration();
    trust.addCaCertificates(QSslCertificate::fromPath(m_certificates->AuthorityFile()));
    socket.setSslConfiguration(trust);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), split.Target->Port);
    // The engine answers in this thread's event loop: wait by serving it.
    QVERIFY2(QTest::qWaitFor([&] { return socket.isEncrypted(); }, 5000),
        qPrintable(socket.errorString()));
    socket.write(BuildPostRequest(*split.Target, IndexNowContentType, body));
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000));
    answer += socket.readAll();
    QCOMPARE(ParseStatusLine(answer.first(answer.indexOf('\r'))), 202);

    QCOMPARE(engine.Posts().size(), size_t(1));
    const TIndexNowEngine::TPost post = engine.Posts().front();
    QCOMPARE(post.ContentLength, body.size());
    QCOMPARE(post.Body, body);
    QCOMPARE(post.Urls, urls);
}

// Each host its own key files: a root file for one, a file in a folder for the other, and the
// check of what each answer holds.
void tst_IndexNowPeer::nginxServesKeyFilesPerHost()
{
    QVERIFY(m_nginx->PutFile("127.0.0.1", QString::fromLatin1(kKey + ".txt"), kKey));
    QVERIFY(m_nginx->PutFile("localhost", QStringLiteral("catalog/key.txt"), "0a1b2c3d4e5f6a7b\n"));
    const QByteArray port = QByteArray::number(m_nginx->Port());

    const TAnswer root = Request("https://127.0.0.1:" + port + '/' + kKey + ".txt");
    QCOMPARE(root.Status, 200);
    QCOMPARE(root.Body, kKey);
    QCOMPARE(root.ContentType, QByteArray("text/plain"));
    QVERIFY(CheckKeyFile(root.Status, "OK", root.Body, kKey).Holds());

    const TAnswer otherHost = Request("https://localhost:" + port + '/' + kKey + ".txt");
    QCOMPARE(otherHost.Status, 404);
    QCOMPARE(KeyFileFoundText(CheckKeyFile(otherHost.Status, "Not Found", otherHost.Body, kKey),
                 TLanguage::English),
        QStringLiteral("HTTP 404 Not Found"));

    const TAnswer folder = Request("https://localhost:" + port + "/catalog/key.txt");
    QCOMPARE(folder.Status, 200);
    QCOMPARE(
        KeyFileFoundText(CheckKeyFile(folder.Status, "OK", folder.Body, kKey), TLanguage::English),
        QStringLiteral("it holds \"0a1b2c3d4e5f6a7b\\n\""));
    // The engine's other paths are as they were.
    QCOMPARE(Request("https://127.0.0.1:" + port + "/ok").Status, 200);
    QCOMPARE(Request("https://127.0.0.1:" + port + "/nothing-here").Status, 404);
}

QTEST_GUILESS_MAIN(tst_IndexNowPeer)
#include "tst_IndexNowPeer.moc"
