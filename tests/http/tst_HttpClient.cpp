#include "HttpClient.h"
#include "ScriptedPeer.h"
#include "StreamingPeer.h"
#include "TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

// A handler's own exception, to tell it apart from the client's.
class EHandlerError final : public Exception {
public:
    EHandlerError()
        : Exception(QStringLiteral("handler"))
    {
    }
};

QByteArray ExpectedRequest(const QByteArray& path, const QByteArray& host)
{
    return "GET " + path + " HTTP/1.0\r\n" + "Host: " + host + "\r\n"
        + "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
          "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
          "Content-type: application/x-www-form-urlencoded\r\n"
          "\r\n";
}

QByteArray Fill(qsizetype size)
{
    return QByteArray(size, 'x');
}

// The kind of exception that a call raised, most derived first; "none" when it returned.
QString Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EHandlerError&) {
        return QStringLiteral("EHandlerError");
    } catch (const EAbortError&) {
        return QStringLiteral("EAbortError");
    } catch (const ESockError&) {
        return QStringLiteral("ESockError");
    } catch (const Exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

// A port on 127.0.0.1 where nobody listens.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Where an exchange stands when it is abandoned.
enum class TAbandoned { Connecting, AwaitingHeader, BodyAlwaysReady };
Q_DECLARE_METATYPE(TAbandoned)
Q_DECLARE_METATYPE(TExchangeEnd)

class tst_HttpClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestBytes_data();
    void requestBytes();
    void answers_data();
    void answers();
    void statusLines_data();
    void statusLines();
    void redirect_data();
    void redirect();
    void redirectionLimit();
    void exchangeBoundCoversRedirections();
    void failures_data();
    void failures();
    void literalAddressOrName_data();
    void literalAddressOrName();
    void addressesTriedInOrder_data();
    void addressesTriedInOrder();
    void ipv6Engine();
    void ipv6Address_data();
    void ipv6Address();
    void handlerException_data();
    void handlerException();
    void reentrantGetRefused();
    void bodyKeptUpToBound();
    void boundDisarmedForOutcome();
    void shorterBoundAfterLongerWait();
    void abortGivesUp_data();
    void abortGivesUp();
    void tls_data();
    void tls();
    void tlsRedirectStaysTls();
    // Last: the application does not come back from quitting.
    void applicationQuitEndsWait();

private:
    // Records every event of m_http as a line; the handler of the event named in m_throwAt raises.
    void Attach();

    std::unique_ptr<TTestCertificates> m_certificates;
    std::unique_ptr<THttpClient> m_http;
    QStringList m_events;
    QString m_throwAt;
};

void tst_HttpClient::initTestCase()
{
    m_certificates = std::make_unique<TTestCertificates>();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
}

void tst_HttpClient::init()
{
    m_http = std::make_unique<THttpClient>();
    m_http->TimeOut = 2000;
    m_http->SetExchangeBound(5000);
    // No test may ask the system's resolver: one name is known, all others are not.
    m_http->SetNameLookup([](const QString& host, QObject* context, const TLookupDone& done) {
        QTimer::singleShot(0, context, [host, done] {
            done(host == QLatin1String("engine.test")
                    ? QList<QHostAddress> { QHostAddress(QHostAddress::LocalHost) }
                    : QList<QHostAddress> {});
        });
    });
    m_events.clear();
    m_throwAt.clear();
    Attach();
}

void tst_HttpClient::cleanup()
{
    m_http.reset();
}

void tst_HttpClient::Attach()
{
    THttpClient& http = *m_http;
    const auto record = [this](const QString& event) {
        m_events << event;
        if (event.startsWith(m_throwAt) && !m_throwAt.isEmpty()) {
            m_throwAt.clear();
            throw EHandlerError();
        }
    };
    http.OnAboutToSend = [=] { record(QStringLiteral("AboutToSend")); };
    http.OnConnect = [=] { record(QStringLiteral("Connect")); };
    http.OnConnectionFailed = [=] { record(QStringLiteral("ConnectionFailed")); };
    http.OnDisconnect = [=] { record(QStringLiteral("Disconnect")); };
    http.OnPacketRecvd = [=, &http] {
        record(QStringLiteral("PacketRecvd %1/%2").arg(http.ReceivedBytes).arg(http.ExpectedBytes));
    };
    http.OnSuccess = [=] { record(QStringLiteral("Success")); };
    http.OnFailure = [=] { record(QStringLiteral("Failure")); };
}

void tst_HttpClient::requestBytes_data()
{
    QTest::addColumn<QByteArray>("url");   // %1 is the peer's port
    QTest::addColumn<bool>("portSetting"); // reach the peer as "the default port"
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("plain URL") << QByteArray("127.0.0.1/add?url=www.site.de/") << true
                               << QByteArray("/add?url=www.site.de/") << QByteArray("127.0.0.1");
    QTest::newRow("with scheme") << QByteArray("http://127.0.0.1/add") << true << QByteArray("/add")
                                 << QByteArray("127.0.0.1");
    QTest::newRow("with port") << QByteArray("127.0.0.1:%1/add") << false << QByteArray("/add")
                               << QByteArray("127.0.0.1");
    QTest::newRow("path holds //")
        << QByteArray("http://127.0.0.1:%1/add?url=http://www.site.de/") << false
        << QByteArray("/add?url=http://www.site.de/") << QByteArray("127.0.0.1");
    QTest::newRow("host alone") << QByteArray("127.0.0.1:%1") << false << QByteArray("/")
                                << QByteArray("127.0.0.1");
    QTest::newRow("name through the lookup") << QByteArray("engine.test:%1/add") << false
                                             << QByteArray("/add") << QByteArray("engine.test");
    QTest::newRow("line feed in the path")
        << QByteArray("127.0.0.1:%1/add?url=a\nX-Injected: 1") << false
        << QByteArray("/add?url=a%0AX-Injected:%201") << QByteArray("127.0.0.1");
}

void tst_HttpClient::requestBytes()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, portSetting);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, host);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    if (portSetting)
        m_http->Port = peer.Port();
    m_http->Get(url.replace("%1", QByteArray::number(peer.Port())));

    QCOMPARE(peer.Connections(), 1);
    QCOMPARE(peer.Received(0), ExpectedRequest(path, host));
    QCOMPARE(m_http->SentBytes, peer.Received(0).size());
}

void tst_HttpClient::answers_data()
{
    QTest::addColumn<QByteArrayList>("pieces"); // sent 50 ms apart, then the peer closes
    QTest::addColumn<bool>("reset");            // ... or resets
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("body");

    const QByteArray body = Fill(900);
    const QStringList opening { "AboutToSend", "Connect" };
    QTest::newRow("Content-Length 900")
        << QByteArrayList { "HTTP/1.0 200 OK\r\nContent-Length: 900\r\n\r\n" + body } << false
        << opening + QStringList { "PacketRecvd 900/900", "Disconnect", "Success", "Disconnect" }
        << body;
    QTest::newRow("no Content-Length")
        << QByteArrayList { "HTTP/1.0 200 OK\r\n\r\n" + body } << false
        << opening + QStringList { "PacketRecvd 900/0", "Disconnect", "Success", "Disconnect" }
        << body;
    QTest::newRow("404") << QByteArrayList { "HTTP/1.0 404 Not Found\r\n\r\nweg" } << false
                         << opening
            + QStringList { "PacketRecvd 3/0", "Disconnect", "Failure", "Disconnect" }
                         << QByteArray("weg");
    // No status code, no success: the answer is read as any other and counted as a failure.
    QTest::newRow("first line without number")
        << QByteArrayList { "Danke!\r\n\r\nok" } << false
        << opening + QStringList { "PacketRecvd 2/0", "Disconnect", "Failure", "Disconnect" }
        << QByteArray("ok");
    QTest::newRow("204 without body")
        << QByteArrayList { "HTTP/1.0 204 No Content\r\n\r\n" } << false
        << opening + QStringList { "Disconnect", "Success", "Disconnect" } << QByteArray();
    QTest::newRow("body in pieces")
        << QByteArrayList { "HTTP/1.0 200 OK\r\nContent-Length: 900\r\n\r\n", Fill(300), Fill(300),
               Fill(300) }
        << false
        << opening
            + QStringList { "PacketRecvd 300/900", "PacketRecvd 600/900", "PacketRecvd 900/900",
                  "Disconnect", "Success", "Disconnect" }
        << body;
    QTest::newRow("header in pieces, body bytes with its end")
        << QByteArrayList { "HTTP/1.0 200 OK\r\nConte", "nt-Length: 3\r\n\r", "\nabc" } << false
        << opening + QStringList { "PacketRecvd 3/3", "Disconnect", "Success", "Disconnect" }
        << QByteArray("abc");
    QTest::newRow("read until close, not until Content-Length")
        << QByteArrayList { "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab", "cd" } << false
        << opening
            + QStringList { "PacketRecvd 2/2", "PacketRecvd 4/2", "Disconnect", "Success",
                  "Disconnect" }
        << QByteArray("abcd");
    QTest::newRow("redirection without Location is a failure")
        << QByteArrayList { "HTTP/1.0 302 Found\r\n\r\n" } << false
        << opening + QStringList { "Disconnect", "Failure", "Disconnect" } << QByteArray();
    QTest::newRow("reset during the body ends it")
        << QByteArrayList { "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc" } << true
        << opening + QStringList { "PacketRecvd 3/10", "Disconnect", "Success", "Disconnect" }
        << QByteArray("abc");
}

void tst_HttpClient::answers()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, reset);

    TPeerScript script;
    for (const QByteArray& piece : pieces)
        script.Send(piece).Pause(50);
    if (reset)
        script.Reset();
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(script);

    m_http->Get(peer.Url("/add"));
    QTEST(m_events, "events");
    QTEST(m_http->Body, "body");
    const QByteArray all = pieces.join();
    QCOMPARE(m_http->Header, all.left(all.size() - m_http->Body.size()));
}

void tst_HttpClient::statusLines_data()
{
    QTest::addColumn<QByteArray>("firstLine"); // of the answer, before its CR LF
    QTest::addColumn<QString>("event");        // the outcome's: Success or Failure
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason"); // in English, as a batch run reports it

    const auto row = [](const char* name, const QByteArray& firstLine, const char* event,
                         TExchangeEnd end, int status, const QString& reason) {
        QTest::newRow(name) << firstLine << QString::fromLatin1(event) << end << status << reason;
    };
    using enum TExchangeEnd;
    row("200", "HTTP/1.0 200 OK", "Success", Success, 200, "");
    row("404", "HTTP/1.0 404 Not Found", "Failure", HttpFailure, 404, "HTTP 404 Not Found");
    row("tab before the reason", "HTTP/1.0 404\tNot Found", "Failure", HttpFailure, 404,
        "HTTP 404 Not Found");
    row("two blanks before the code", "HTTP/1.0  404 Not Found", "Failure", HttpFailure, 404,
        "HTTP 404 Not Found");
    row("no reason phrase", "HTTP/1.1 503", "Failure", HttpFailure, 503, "HTTP 503");
    row("two blanks, success", "HTTP/1.1  204 No Content", "Success", Success, 204, "");
    row("code runs into the reason", "HTTP/1.1 404Not Found", "Failure", NoStatusLine, -1,
        "no valid status line: HTTP/1.1 404Not Found");
    row("garbage", "garbage", "Failure", NoStatusLine, -1, "no valid status line: garbage");
    row("no number", "HTTP/1.0 OK", "Failure", NoStatusLine, -1,
        "no valid status line: HTTP/1.0 OK");
}

void tst_HttpClient::statusLines()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(int, status);
    QFETCH(QString, reason);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send(firstLine + "\r\nContent-Length: 2\r\n\r\nok"));
    m_http->Get(peer.Url("/add"));

    QFETCH(QString, event);
    // Read whole either way; only the count differs.
    QCOMPARE(m_events,
        QStringList(
            { "AboutToSend", "Connect", "PacketRecvd 2/2", "Disconnect", event, "Disconnect" }));
    const TExchangeOutcome& outcome = m_http->Outcome();
    QTEST(outcome.End, "end");
    QCOMPARE(outcome.Status, status);
    QCOMPARE(ReasonText(outcome.End, outcome.Status, QString::fromLatin1(outcome.StatusText),
                 outcome.Detail, TLanguage::English),
        reason);
}

void tst_HttpClient::redirect_data()
{
    // Every first request asks for /dir/add?url=shop.example/; a Location is resolved against that
    // URL as browsers resolve it. %1 is the peer's port.
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("portSetting");      // reach the peer as "the default port"
    QTest::addColumn<QByteArray>("secondPath"); // empty: no second request
    QTest::addColumn<QString>("detail");

    const auto followed = [](const char* name, const QByteArray& location,
                              const QByteArray& secondPath, bool portSetting = false) {
        QTest::newRow(name) << location << portSetting << secondPath << QString();
    };
    followed("absolute path", "/new", "/new");
    followed("file name beside the request's path", "new.html", "/dir/new.html");
    followed("relative path is no host name", "login/index.html", "/dir/login/index.html");
    followed("../ leaves the folder", "../up.html", "/up.html");
    followed("dot segments", "./a/./b/../c", "/dir/a/c");
    followed("more ../ than folders", "../../../top", "/top");
    followed("query alone keeps the path", "?page=2", "/dir/add?page=2");
    followed("fragment alone is the same request", "#top", "/dir/add?url=shop.example/");
    followed("fragment is never sent", "/new#part", "/new");
    followed("network path //host:port", "//127.0.0.1:%1/x?y=1", "/x?y=1");
    followed("absolute http URL", "http://127.0.0.1:%1/other?x=1", "/other?x=1");
    followed("scheme in capitals", "HTTP://127.0.0.1:%1/caps", "/caps");
    followed("blanks around the value", "  /padded \t", "/padded");
    followed("empty: the host's root at the default port", "", "/", true);
    // As curl follows it: the user and the password appear in no line of the request.
    followed("user and password before the host", "http://user:secret@127.0.0.1:%1/in", "/in");
    followed("user alone before the host", "//user@127.0.0.1:%1/in", "/in");

    // Only HTTP is spoken: another scheme ends the submission as a failure, where it would lead.
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1:%1/file") << false << QByteArray()
                         << QStringLiteral("ftp://127.0.0.1:%1/file");
    QTest::newRow("mailto") << QByteArray("mailto:admin@shop.example") << false << QByteArray()
                            << QStringLiteral("mailto:admin@shop.example");
}

void tst_HttpClient::redirect()
{
    QFETCH(QByteArray, location);
    QFETCH(bool, portSetting);
    QFETCH(QByteArray, secondPath);
    QFETCH(QString, detail);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    const QByteArray port = QByteArray::number(peer.Port());
    location.replace("%1", port);
    // The cookie does not come back: the second request is the plain one.
    peer.Answer(
        TPeerScript().Send("HTTP/1.0 302 Found\r\nSet-Cookie: session=1; Path=/\r\nLocation: "
            + location + "\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nda"));
    const QByteArray firstPath = "/dir/add?url=shop.example/";
    if (portSetting) {
        m_http->Port = peer.Port();
        m_http->Get("127.0.0.1" + firstPath);
    } else {
        m_http->Get(peer.Url(firstPath));
    }

    QCOMPARE(peer.Received(0), ExpectedRequest(firstPath, "127.0.0.1"));
    if (secondPath.isEmpty()) {
        QCOMPARE(peer.Connections(), 1);
        QCOMPARE(m_events,
            QStringList({ "AboutToSend", "Connect", "Disconnect", "Failure", "Disconnect" }));
        QVERIFY(m_http->Outcome().End == TExchangeEnd::RedirectToOtherScheme);
        QCOMPARE(m_http->Outcome().Detail, detail.replace("%1", QString::fromLatin1(port)));
        return;
    }
    QCOMPARE(peer.Connections(), 2);
    QCOMPARE(peer.Received(1), ExpectedRequest(secondPath, "127.0.0.1"));
    QCOMPARE(m_events,
        QStringList({ "AboutToSend", "Connect", "Disconnect", "Disconnect", "AboutToSend",
            "Connect", "PacketRecvd 2/0", "Disconnect", "Success", "Disconnect" }));
}

void tst_HttpClient::redirectionLimit()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"));

    QCOMPARE(Raised([&] { m_http->Get(peer.Url("/again")); }), QStringLiteral("Exception"));
    // The first request and twenty redirections were made; the twenty-first was refused.
    QCOMPARE(peer.Connections(), 21);
    QVERIFY(!m_events.contains("Success") && !m_events.contains("Failure"));
    QCOMPARE(m_events.last(), QStringLiteral("Disconnect"));
}

void tst_HttpClient::exchangeBoundCoversRedirections()
{
    // Each answer alone is quick, but together they outlast the bound of the whole Get.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Pause(150).Send("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"));
    m_http->SetExchangeBound(500);

    QCOMPARE(Raised([&] { m_http->Get(peer.Url("/again")); }), QStringLiteral("EAbortError"));
    QVERIFY2(peer.Connections() >= 2 && peer.Connections() <= 5,
        qPrintable(QString::number(peer.Connections())));
    QVERIFY(!m_events.contains("Success") && !m_events.contains("Failure"));
}

void tst_HttpClient::failures_data()
{
    // In url, %peer stands for the scripted peer's port, %closed for a port nobody listens on and
    // %unanswered for a listener that never accepts.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<bool>("lookupAnswers");
    QTest::addColumn<int>("exchangeBoundMs");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("raised");

    const QByteArray peer = "127.0.0.1:%peer/add";
    const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n";
    const QByteArray filler = "X-Filler: 0123456789abcdef0123456789abcdef\r\n";
    const QStringList connected { "AboutToSend", "Connect" };
    const auto addRow = [](const char* name, const QByteArray& url, const TPeerScript& script,
                            const QStringList& events, const QString& raised) {
        QTest::newRow(name) << url << script << true << 400 << events << raised;
    };

    addRow("refused", "127.0.0.1:%closed/add", {}, { "AboutToSend", "ConnectionFailed" },
        "ESockError");
    addRow("never accepted", "127.0.0.1:%unanswered/add", {}, { "AboutToSend", "ConnectionFailed" },
        "EAbortError");
    addRow("name not found", "nowhere.test/add", {}, { "AboutToSend" }, "ESockError");
    QTest::newRow("name lookup too slow") << QByteArray("slow.test/add") << TPeerScript() << false
                                          << 400 << QStringList { "AboutToSend" } << "EAbortError";
    addRow("port no number", "127.0.0.1:8o/add", {}, {}, "Exception");
    addRow("empty URL", "", {}, {}, "Exception");
    addRow("line feed in host, then a port no number", "127.0.0.1\nX: y/add", {}, {}, "Exception");
    // These split, and fail where the lookup or the connection would: after the announcement.
    addRow("line feed in host", "127.0.0.1\nX-Injected/add", {}, { "AboutToSend" }, "ESockError");
    addRow("host empty", "http://:%peer/add", {}, { "AboutToSend" }, "ESockError");
    addRow("port above 65535", "127.0.0.1:65536/add", {}, { "AboutToSend" }, "ESockError");
    addRow("closed without answer", peer, TPeerScript().Close(),
        connected + QStringList { "Disconnect", "Disconnect" }, "ESockError");
    addRow("closed on accepting", peer, TPeerScript().Immediately().Close(),
        connected + QStringList { "Disconnect", "Disconnect" }, "ESockError");
    addRow("closed before the header ended", peer, TPeerScript().Send(header).Close(),
        connected + QStringList { "Disconnect", "Disconnect" }, "ESockError");
    addRow("reset before the header ended", peer, TPeerScript().Send(header).Reset(),
        connected + QStringList { "Disconnect", "Disconnect" }, "ESockError");
    // More header than the client keeps, then silence: it gives up on the size, not the time.
    QTest::newRow("header without end")
        << peer
        << TPeerScript()
               .Send(header + filler.repeated(HttpBounds::MaxHeaderBytes / filler.size() + 1))
               .Stall()
        << true << 5000 << connected + QStringList { "Disconnect" } << "ESockError";
    addRow("silent after connecting", peer, TPeerScript().Stall(),
        connected + QStringList { "Disconnect" }, "EAbortError");
    addRow("body stalls", peer, TPeerScript().Send(header + "\r\nab").Stall(),
        connected + QStringList { "PacketRecvd 2/9", "Disconnect" }, "EAbortError");
}

void tst_HttpClient::failures()
{
    QFETCH(QByteArray, url);
    QFETCH(TPeerScript, script);
    QFETCH(bool, lookupAnswers);
    QFETCH(int, exchangeBoundMs);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(script);
    url.replace("%peer", QByteArray::number(peer.Port()));
    url.replace("%closed", QByteArray::number(ClosedPort()));
    std::unique_ptr<TUnansweredListener> unanswered;
    if (url.contains("%unanswered")) {
        unanswered = std::make_unique<TUnansweredListener>();
        QVERIFY(unanswered->IsReady());
        url.replace("%unanswered", QByteArray::number(unanswered->Port()));
    }
    if (!lookupAnswers)
        m_http->SetNameLookup([](const QString&, QObject*, const TLookupDone&) {});
    m_http->SetExchangeBound(exchangeBoundMs);
    m_http->TimeOut = 300;

    QTEST(Raised([&] { m_http->Get(url); }), "raised");
    QTEST(m_events, "events");
}

void tst_HttpClient::literalAddressOrName_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("lookedUp");

    QTest::newRow("four numbers") << QByteArray("127.0.0.1") << false;
    QTest::newRow("three numbers") << QByteArray("127.0.1") << true;
    QTest::newRow("five numbers") << QByteArray("127.0.0.1.1") << true;
    QTest::newRow("trailing dot") << QByteArray("127.0.0.1.") << true;
    QTest::newRow("empty part") << QByteArray("127..0.1") << true;
    QTest::newRow("number above 255") << QByteArray("127.0.0.256") << true;
    QTest::newRow("four digits") << QByteArray("127.0.0.0001") << true;
    QTest::newRow("letter") << QByteArray("127.0.0.1a") << true;
}

void tst_HttpClient::literalAddressOrName()
{
    // Only a plain dotted address skips the lookup; anything else is a name, as the resolver
    // would see it.
    QFETCH(QByteArray, host);
    QFETCH(bool, lookedUp);

    QStringList asked;
    m_http->SetNameLookup([&](const QString& name, QObject* context, const TLookupDone& done) {
        asked << name;
        QTimer::singleShot(0, context, [done] { done({}); });
    });
    Raised([&] { m_http->Get(host + ':' + QByteArray::number(ClosedPort()) + "/add"); });
    QCOMPARE(asked, lookedUp ? QStringList { QString::fromLatin1(host) } : QStringList());
    QCOMPARE(m_http->Outcome().End, lookedUp ? TExchangeEnd::HostNotFound : TExchangeEnd::Refused);
}

void tst_HttpClient::addressesTriedInOrder_data()
{
    // The peer listens on 127.0.0.1 only; on the same port every other loopback address refuses.
    QTest::addColumn<QStringList>("addresses"); // as the lookup gives them
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<int>("connections");

    const QStringList answered { "AboutToSend", "Connect", "PacketRecvd 2/0", "Disconnect",
        "Success", "Disconnect" };
    QTest::newRow("first refused, second open")
        << QStringList { "127.0.0.2", "127.0.0.1" } << answered << "none" << 1;
    QTest::newRow("two refused, third open")
        << QStringList { "127.0.0.2", "127.0.0.3", "127.0.0.1" } << answered << "none" << 1;
    QTest::newRow("first open, second never tried")
        << QStringList { "127.0.0.1", "127.0.0.2" } << answered << "none" << 1;
    QTest::newRow("IPv6 loopback refused, IPv4 open")
        << QStringList { "::1", "127.0.0.1" } << answered << "none" << 1;
    QTest::newRow("all refused: one failure event")
        << QStringList { "127.0.0.2", "127.0.0.3" }
        << QStringList { "AboutToSend", "ConnectionFailed" } << "ESockError" << 0;
}

void tst_HttpClient::addressesTriedInOrder()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, connections);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nda"));
    QList<QHostAddress> found;
    for (const QString& address : addresses)
        found << QHostAddress(address);
    m_http->SetNameLookup([found](const QString&, QObject* context, const TLookupDone& done) {
        QTimer::singleShot(0, context, [found, done] { done(found); });
    });

    QTEST(Raised([&] { m_http->Get("engine.test:" + QByteArray::number(peer.Port()) + "/add"); }),
        "raised");
    QTEST(m_events, "events");
    QCOMPARE(peer.Connections(), connections);
    if (connections > 0)
        QCOMPARE(peer.Received(0), ExpectedRequest("/add", "engine.test"));
}

// An engine whose name stands for an IPv6 address only.
void tst_HttpClient::ipv6Engine()
{
    TScriptedPeer peer;
    if (!peer.Listen(QHostAddress(QHostAddress::LocalHostIPv6)))
        QSKIP("this machine has no IPv6 loopback");
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nv6"));
    m_http->SetNameLookup([](const QString&, QObject* context, const TLookupDone& done) {
        QTimer::singleShot(
            0, context, [done] { done({ QHostAddress(QHostAddress::LocalHostIPv6) }); });
    });

    m_http->Get("engine6.test:" + QByteArray::number(peer.Port()) + "/add");
    QCOMPARE(m_events,
        QStringList({ "AboutToSend", "Connect", "PacketRecvd 2/0", "Disconnect", "Success",
            "Disconnect" }));
    QCOMPARE(m_http->Body, QByteArray("v6"));
    QCOMPARE(peer.Received(0), ExpectedRequest("/add", "engine6.test"));
}

void tst_HttpClient::ipv6Address_data()
{
    // %4 is the port of a peer on 127.0.0.1, %6 that of a peer on [::1]. The peer on 127.0.0.1
    // sends the submission on to location.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("path"); // as the peer on [::1] receives it

    QTest::newRow("in the URL") << QByteArray("[::1]:%6/add") << QByteArray() << QByteArray("/add");
    QTest::newRow("in the URL, with scheme and user")
        << QByteArray("http://user:pw@[::1]:%6/add?url=a/") << QByteArray()
        << QByteArray("/add?url=a/");
    QTest::newRow("in a Location")
        << QByteArray("127.0.0.1:%4/add") << QByteArray("http://[::1]:%6/v6") << QByteArray("/v6");
    QTest::newRow("in a Location, with user and password")
        << QByteArray("127.0.0.1:%4/add") << QByteArray("http://user:pw@[::1]:%6/v6")
        << QByteArray("/v6");
}

void tst_HttpClient::ipv6Address()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, path);

    TScriptedPeer v6;
    if (!v6.Listen(QHostAddress(QHostAddress::LocalHostIPv6)))
        QSKIP("this machine has no IPv6 loopback");
    v6.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nv6"));
    TScriptedPeer v4;
    QVERIFY(v4.Listen());
    const auto ports = [&](QByteArray text) {
        return text.replace("%4", QByteArray::number(v4.Port()))
            .replace("%6", QByteArray::number(v6.Port()));
    };
    v4.Answer(
        TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: " + ports(location) + "\r\n\r\n"));
    // An address is no name: nothing may be looked up for it.
    QStringList asked;
    m_http->SetNameLookup([&](const QString& name, QObject* context, const TLookupDone& done) {
        asked << name;
        QTimer::singleShot(0, context, [done] { done({}); });
    });

    m_http->Get(ports(url));
    QCOMPARE(asked, QStringList());
    QCOMPARE(m_http->Outcome().End, TExchangeEnd::Success);
    QCOMPARE(m_http->Body, QByteArray("v6"));
    QCOMPARE(v6.Connections(), 1);
    QCOMPARE(v6.Received(0), ExpectedRequest(path, "[::1]"));
    QCOMPARE(v4.Connections(), location.isEmpty() ? 0 : 1);
}

void tst_HttpClient::handlerException_data()
{
    QTest::addColumn<QString>("throwAt");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("events");

    const QStringList all { "AboutToSend", "Connect", "PacketRecvd 3/0", "Disconnect" };
    QTest::newRow("AboutToSend") << "AboutToSend" << false << QStringList { "AboutToSend" };
    QTest::newRow("ConnectionFailed")
        << "ConnectionFailed" << true << QStringList { "AboutToSend", "ConnectionFailed" };
    // The request had not begun: the connection is dropped without the closing step.
    QTest::newRow("Connect") << "Connect" << false << QStringList { "AboutToSend", "Connect" };
    // From the body on, the closing step runs before the exception leaves Get.
    QTest::newRow("PacketRecvd") << "PacketRecvd" << false
                                 << QStringList { "AboutToSend", "Connect", "PacketRecvd 3/0",
                                        "Disconnect" };
    QTest::newRow("server's Disconnect")
        << "Disconnect" << false << all + QStringList { "Disconnect" };
    QTest::newRow("Success") << "Success" << false << all + QStringList { "Success", "Disconnect" };
}

void tst_HttpClient::handlerException()
{
    QFETCH(QString, throwAt);
    QFETCH(bool, refused);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    const QByteArray url
        = refused ? "127.0.0.1:" + QByteArray::number(ClosedPort()) + "/add" : peer.Url("/add");

    m_throwAt = throwAt;
    QCOMPARE(Raised([&] { m_http->Get(url); }), QStringLiteral("EHandlerError"));
    QTEST(m_events, "events");
    if (throwAt == "Connect" || throwAt == "AboutToSend")
        QCOMPARE(peer.Received(0), QByteArray());

    // The next Get does not depend on how this one ended.
    m_events.clear();
    QCOMPARE(Raised([&] { m_http->Get(peer.Url("/next")); }), QStringLiteral("none"));
    QCOMPARE(m_events.last(2), QStringList({ "Success", "Disconnect" }));
}

void tst_HttpClient::reentrantGetRefused()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Pause(50).Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    QString inner;
    m_http->OnConnect = [&] { inner = Raised([&] { m_http->Get(peer.Url("/inner")); }); };

    m_http->Get(peer.Url("/outer"));
    QCOMPARE(inner, QStringLiteral("Exception"));
    QCOMPARE(peer.Connections(), 1);
    QCOMPARE(peer.Received(0), ExpectedRequest("/outer", "127.0.0.1"));
    QCOMPARE(m_events.last(2), QStringList({ "Success", "Disconnect" }));
}

void tst_HttpClient::bodyKeptUpToBound()
{
    const QByteArray body = Fill(HttpBounds::MaxBodyInMemory - 3) + "end" + "beyond";
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n" + body));

    m_http->Get(peer.Url("/big"));
    QCOMPARE(m_http->ReceivedBytes, body.size());
    QCOMPARE(m_http->Body.size(), HttpBounds::MaxBodyInMemory);
    QVERIFY(m_http->Body.endsWith("end"));
}

void tst_HttpClient::boundDisarmedForOutcome()
{
    // A long sound in the success handler outlasts the bound, and the answer still counts once.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_http->SetExchangeBound(300);
    m_http->OnSuccess = [this] {
        m_events << "Success";
        QTest::qWait(700);
    };

    QCOMPARE(Raised([&] { m_http->Get(peer.Url("/add")); }), QStringLiteral("none"));
    QCOMPARE(m_events.last(2), QStringList({ "Success", "Disconnect" }));
}

void tst_HttpClient::shorterBoundAfterLongerWait()
{
    // A wait bounded by the whole exchange leaves the client's timer due far ahead; the next
    // connection's much shorter bound must still end its wait on time.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Pause(50).Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    m_http->SetExchangeBound(30000);
    m_http->Get(peer.Url("/first"));

    TUnansweredListener unanswered;
    QVERIFY(unanswered.IsReady());
    m_http->TimeOut = 300;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Raised([&] { m_http->Get("127.0.0.1:" + QByteArray::number(unanswered.Port())); }),
        QStringLiteral("EAbortError"));
    QCOMPARE(m_http->Outcome().End, TExchangeEnd::ConnectTimedOut);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void tst_HttpClient::abortGivesUp_data()
{
    QTest::addColumn<TAbandoned>("when");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("connecting") << TAbandoned::Connecting << QStringList { "AboutToSend" };
    QTest::newRow("awaiting the header")
        << TAbandoned::AwaitingHeader << QStringList { "AboutToSend", "Connect", "Disconnect" };
    // The next piece is always there, so the exchange never waits: it gives up at that piece.
    QTest::newRow("body always ready")
        << TAbandoned::BodyAlwaysReady
        << QStringList { "AboutToSend", "Connect", "PacketRecvd", "Disconnect" };
}

void tst_HttpClient::abortGivesUp()
{
    QFETCH(TAbandoned, when);

    TScriptedPeer stalling;
    QVERIFY(stalling.Listen());
    stalling.Answer(TPeerScript().Stall());
    TUnansweredListener unanswered;
    // Stops by itself long after the exchange's bound, should the abort not be heeded.
    TStreamingPeer streaming("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 20000);
    QVERIFY(streaming.Port() != 0);
    QByteArray url;
    switch (when) {
    case TAbandoned::Connecting:
        QVERIFY(unanswered.IsReady());
        url = "127.0.0.1:" + QByteArray::number(unanswered.Port()) + "/add";
        QTimer::singleShot(100, m_http.get(), [this] { m_http->Abort(); });
        break;
    case TAbandoned::AwaitingHeader:
        url = stalling.Url("/add");
        QTimer::singleShot(100, m_http.get(), [this] { m_http->Abort(); });
        break;
    case TAbandoned::BodyAlwaysReady:
        url = streaming.Url("/add");
        m_http->OnPacketRecvd = [this] {
            m_events << "PacketRecvd";
            m_http->Abort();
        };
        break;
    }
    m_http->SetExchangeBound(5000);

    QCOMPARE(Raised([&] { m_http->Get(url); }), QStringLiteral("EAbortError"));
    QTEST(m_events, "events");

    // Abandoning one exchange does not touch the next.
    Attach();
    m_events.clear();
    TScriptedPeer good;
    QVERIFY(good.Listen());
    good.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    QCOMPARE(Raised([&] { m_http->Get(good.Url("/next")); }), QStringLiteral("none"));
    QCOMPARE(m_events.last(2), QStringList({ "Success", "Disconnect" }));
}

void tst_HttpClient::tls_data()
{
    QTest::addColumn<int>("kind");
    // The variable that names the test's authority, as a user names a private one; none: the
    // system's authorities alone, which do not hold it.
    QTest::addColumn<QByteArray>("namedBy");
    QTest::addColumn<QStringList>("events");

    const QStringList failed { "AboutToSend", "ConnectionFailed" };
    const QStringList succeeded { "AboutToSend", "Connect", "PacketRecvd 3/0", "Disconnect",
        "Success", "Disconnect" };
    const int good = int(TTestCertificates::TKind::Good);
    QTest::newRow("authority in SSL_CERT_FILE") << good << QByteArray("SSL_CERT_FILE") << succeeded;
    QTest::newRow("authority in a folder of SSL_CERT_DIR")
        << good << QByteArray("SSL_CERT_DIR") << succeeded;
    QTest::newRow("expired") << int(TTestCertificates::TKind::Expired)
                             << QByteArray("SSL_CERT_FILE") << failed;
    QTest::newRow("other name") << int(TTestCertificates::TKind::WrongName)
                                << QByteArray("SSL_CERT_FILE") << failed;
    QTest::newRow("authority unknown to the system") << good << QByteArray() << failed;
}

void tst_HttpClient::tls()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, namedBy);

    const TTestCertificates& certificates = *m_certificates;
    TScriptedPeer peer;
    QVERIFY(peer.ListenTls(certificates.Server(static_cast<TTestCertificates::TKind>(kind))));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    const QByteArray file = QFile::encodeName(certificates.AuthorityFile());
    const QByteArray folder = QFile::encodeName(certificates.AuthorityFolder());
    const TScopedEnvironment trust({ { "SSL_CERT_FILE", namedBy == "SSL_CERT_FILE" ? file : "" },
        { "SSL_CERT_DIR", namedBy == "SSL_CERT_DIR" ? folder : "" } });

    const QString raised = Raised([&] { m_http->Get("HTTPS://" + peer.Url("/add")); });
    QTEST(m_events, "events");
    if (m_events.contains("Success")) {
        QCOMPARE(raised, QStringLiteral("none"));
        QCOMPARE(peer.Received(0), ExpectedRequest("/add", "127.0.0.1"));
        QCOMPARE(m_http->Body, QByteArray("abc"));
    } else {
        QCOMPARE(raised, QStringLiteral("ESockError"));
        QVERIFY(m_http->Outcome().End == TExchangeEnd::TlsUntrusted);
    }
}

void tst_HttpClient::tlsRedirectStaysTls()
{
    const TTestCertificates& certificates = *m_certificates;
    TScriptedPeer peer;
    QVERIFY(peer.ListenTls(certificates.Server(TTestCertificates::TKind::Good)));
    peer.Answer(TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: new.html\r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    const TTrustTestAuthority trust(certificates);

    m_http->Get("https://" + peer.Url("/old"));
    QCOMPARE(peer.Connections(), 2);
    QCOMPARE(peer.Received(1), ExpectedRequest("/new.html", "127.0.0.1"));
    QCOMPARE(m_events.last(2), QStringList({ "Success", "Disconnect" }));
}

void tst_HttpClient::applicationQuitEndsWait()
{
    // Quitting ends every event loop at once and for good: a wait must give up rather than spin
    // until its bound.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Stall());
    m_http->SetExchangeBound(10000);

    // Get runs inside the application's own loop, as in the program, and the user quits.
    QString raised;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        QTimer::singleShot(100, QCoreApplication::instance(), &QCoreApplication::quit);
        raised = Raised([&] { m_http->Get(peer.Url("/add")); });
    });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    QCOMPARE(raised, QStringLiteral("EAbortError"));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m_events, QStringList({ "AboutToSend", "Connect", "Disconnect" }));
}

QTEST_GUILESS_MAIN(tst_HttpClient)
#include "tst_HttpClient.moc"
