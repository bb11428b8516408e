// The exchange on its own, against real peers on loopback: the events it tells in order, how each
// bound and each failure ends it, redirections, control files, and giving it up. Nothing here
// waits inside the exchange: the test runs the message loop until the exchange says it has ended.

#include "Exchange.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "StreamingPeer.h"
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(TExchangeEnd)

namespace {

// A port on 127.0.0.1 where nobody listens.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Writes down what the exchange tells, one line each; a handler may act on the exchange.
class TRecorder final : public TExchangeEvents {
public:
    void AboutToSend() override { Note(QStringLiteral("AboutToSend")); }
    void Connected() override { Note(QStringLiteral("Connected")); }
    void ConnectionFailed() override { Note(QStringLiteral("ConnectionFailed")); }
    void Disconnected() override { Note(QStringLiteral("Disconnected")); }
    void PacketReceived() override
    {
        Note(QStringLiteral("Packet %1/%2")
                 .arg(Exchange->ReceivedBytes())
                 .arg(Exchange->ExpectedBytes()));
    }
    void Ended() override
    {
        Events << QStringLiteral("Ended");
        ++Ends;
    }

    void Note(const QString& event)
    {
        Events << event;
        if (OnEvent)
            OnEvent(event);
    }

    TExchange* Exchange = nullptr;
    QStringList Events;
    int Ends = 0;
    std::function<void(const QString& event)> OnEvent;
};

QString EndName(TExchangeEnd end)
{
    return ReasonText(end, 0, {}, {}, TLanguage::English);
}

} // namespace

class tst_Exchange : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ends_data();
    void ends();
    void redirections();
    void redirectionLimit();
    void post_data();
    void post();
    void controlFile_data();
    void controlFile();
    void givenUp_data();
    void givenUp();
    void retryAfterOnTheOutcome();
    void headerLinesAndStreamedBody();
    void urlFaultsInEitherLanguage_data();
    void urlFaultsInEitherLanguage();
    void tlsPeerClosingAtOnce();
    void manyAtOnce();

private:
    // Starts the exchange and runs the loop until it has ended.
    void Run(const QByteArray& url, std::optional<QByteArray> controlFile = std::nullopt);

    std::unique_ptr<TScratchDirectory> m_dir;
    std::unique_ptr<TRecorder> m_recorder;
    std::unique_ptr<TExchange> m_exchange;
};

void tst_Exchange::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
    m_recorder = std::make_unique<TRecorder>();
    m_exchange = std::make_unique<TExchange>(*m_recorder);
    m_recorder->Exchange = m_exchange.get();
    m_exchange->TimeOut = 2000;
    m_exchange->ExchangeBoundMs = 5000;
    m_exchange->KeepBody = true;
    // No test may ask the system's resolver: one name is known, "slow.test" is never answered,
    // all others are not found.
    m_exchange->SetNameLookup([](const QString& host, QObject* context, const TLookupDone& done) {
        if (host == QLatin1String("slow.test"))
            return;
        QTimer::singleShot(0, context, [host, done] {
            done(host == QLatin1String("engine.test")
                    ? QList<QHostAddress> { QHostAddress(QHostAddress::LocalHost) }
                    : QList<QHostAddress> {});
        });
    });
}

void tst_Exchange::cleanup()
{
    m_exchange.reset();
    m_recorder.reset();
    m_dir.reset();
}

void tst_Exchange::Run(const QByteArray& url, std::optional<QByteArray> controlFile)
{
    m_exchange->Start(url, std::move(controlFile));
    QTRY_VERIFY_WITH_TIMEOUT(!m_exchange->Running(), 30000);
    QCOMPARE(m_recorder->Ends, 1);
}

void tst_Exchange::ends_data()
{
    // In url, %peer stands for the scripted peer's port, %closed for a port nobody listens on and
    // %unanswered for a listener that never accepts.
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<int>("timeOutMs");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<QString>("detail"); // "*": any
    QTest::addColumn<bool>("closeDue");

    const QByteArray peer = "127.0.0.1:%peer/add";
    const QByteArray header = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n";
    const QStringList open { "AboutToSend", "Connected" };
    const auto row = [](const char* name, const QByteArray& url, const TPeerScript& script,
                         const QStringList& events, TExchangeEnd end, const QString& detail,
                         bool closeDue, int timeOutMs = 2000, int boundMs = 5000) {
        QTest::newRow(name) << url << script << timeOutMs << boundMs << events << end << detail
                            << closeDue;
    };

    // Answers: the body until the server closes, then the end; the closing is the watcher's.
    row("success", peer, TPeerScript().Send(header + "\r\nabc"),
        open + QStringList { "Packet 3/3", "Disconnected", "Ended" }, TExchangeEnd::Success, {},
        true);
    row("body in pieces, past its length", peer,
        TPeerScript().Send(header + "\r\nab").Pause(50).Send("cd"),
        open + QStringList { "Packet 2/3", "Packet 4/3", "Disconnected", "Ended" },
        TExchangeEnd::Success, {}, true);
    row("failure", peer, TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\n"),
        open + QStringList { "Disconnected", "Ended" }, TExchangeEnd::HttpFailure, {}, true);
    row("reset ends the body", peer, TPeerScript().Send(header + "\r\na").Pause(50).Reset(),
        open + QStringList { "Packet 1/3", "Disconnected", "Ended" }, TExchangeEnd::Success, {},
        true);
    row("redirection without Location", peer, TPeerScript().Send("HTTP/1.0 302 Found\r\n\r\n"),
        open + QStringList { "Disconnected", "Ended" }, TExchangeEnd::RedirectWithoutTarget, {},
        true);

    // No connection.
    row("refused", "127.0.0.1:%closed/add", {}, { "AboutToSend", "ConnectionFailed", "Ended" },
        TExchangeEnd::Refused, {}, false);
    row("name not found", "nowhere.test:%peer/add", {}, { "AboutToSend", "Ended" },
        TExchangeEnd::HostNotFound, {}, false);
    row("name through the lookup", "engine.test:%peer/add", TPeerScript().Send(header + "\r\nabc"),
        open + QStringList { "Packet 3/3", "Disconnected", "Ended" }, TExchangeEnd::Success, {},
        true);

    // Broken answers.
    row("closed before the header ended", peer, TPeerScript().Send(header).Close(),
        open + QStringList { "Disconnected", "Ended" }, TExchangeEnd::ConnectionLost, "*", true);
    row("closed on accepting", peer, TPeerScript().Immediately().Close(),
        open + QStringList { "Disconnected", "Ended" }, TExchangeEnd::ConnectionLost, "*", true);
    const QByteArray filler = "X-Filler: 0123456789abcdef0123456789abcdef\r\n";
    row("header past its bound", peer,
        TPeerScript()
            .Send(header + filler.repeated(HttpBounds::MaxHeaderBytes / filler.size() + 1))
            .Stall(),
        open + QStringList { "Ended" }, TExchangeEnd::HeaderTooLong, {}, true);

    // Each bound, each on the exchange's own clock.
    row("lookup past TimeOut", "slow.test:%peer/add", {}, { "AboutToSend", "Ended" },
        TExchangeEnd::LookupTimedOut, "300 ms", false, 300);
    row("connection past TimeOut", "127.0.0.1:%unanswered/add", {},
        { "AboutToSend", "ConnectionFailed", "Ended" }, TExchangeEnd::ConnectTimedOut, "300 ms",
        false, 300);
    row("connection past the exchange's bound", "127.0.0.1:%unanswered/add", {},
        { "AboutToSend", "ConnectionFailed", "Ended" }, TExchangeEnd::ConnectTimedOut, "400 ms",
        false, 2000, 400);
    row("no answer within the bound", peer, TPeerScript().Stall(), open + QStringList { "Ended" },
        TExchangeEnd::AnswerTimedOut, "400 ms", true, 2000, 400);
    row("body stalls past the bound", peer, TPeerScript().Send(header + "\r\na").Stall(),
        open + QStringList { "Packet 1/3", "Ended" }, TExchangeEnd::BodyTimedOut, "400 ms", true,
        2000, 400);

    // URLs that cannot be requested: before the announcement, or where a connection would fail.
    row("port no number", "127.0.0.1:8o/add", {}, { "Ended" }, TExchangeEnd::BadPort, "8o", false);
    row("empty URL", "", {}, { "Ended" }, TExchangeEnd::EmptyUrl, {}, false);
    row("host empty", "http://:%peer/add", {}, { "AboutToSend", "Ended" },
        TExchangeEnd::UrlWithoutHost, {}, false);
    row("port above 65535", "127.0.0.1:65536/add", {}, { "AboutToSend", "Ended" },
        TExchangeEnd::BadPort, "65536", false);
}

void tst_Exchange::ends()
{
    QFETCH(QByteArray, url);
    QFETCH(TPeerScript, script);
    QFETCH(QString, detail);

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
    QFETCH(int, timeOutMs);
    QFETCH(int, boundMs);
    m_exchange->TimeOut = timeOutMs;
    m_exchange->ExchangeBoundMs = boundMs;

    Run(url);
    QTEST(m_recorder->Events, "events");
    QTEST(m_exchange->Outcome().End, "end");
    if (detail != QLatin1String("*"))
        QCOMPARE(m_exchange->Outcome().Detail, detail);
    QTEST(m_exchange->CloseDue(), "closeDue");
}

void tst_Exchange::redirections()
{
    // Each hop is announced, connected and closed, the closing of a redirection told by the
    // exchange itself; the outcome is the last answer's, and LastUrl says where it came from.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: /second?x=1\r\n\r\nmoved"));
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nda"));

    Run(peer.Url("/first"));
    QCOMPARE(m_recorder->Events,
        QStringList({ "AboutToSend", "Connected", "Packet 5/0", "Disconnected", "Disconnected",
            "AboutToSend", "Connected", "Packet 2/0", "Disconnected", "Ended" }));
    QCOMPARE(peer.RequestPaths(), QByteArrayList({ "/first", "/second?x=1" }));
    QCOMPARE(m_exchange->Outcome().End, TExchangeEnd::Success);
    QCOMPARE(m_exchange->Outcome().Status, 200);
    QCOMPARE(m_exchange->Outcome().LastUrl,
        "http://127.0.0.1:" + QByteArray::number(peer.Port()) + "/second?x=1");
    QCOMPARE(m_exchange->TakeBody(), QByteArray("da"));
    QVERIFY(m_exchange->Header().startsWith("HTTP/1.0 200 OK"));
}

void tst_Exchange::redirectionLimit()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n"));

    Run(peer.Url("/again"));
    // The first request and twenty redirections; the twenty-first is not followed.
    QCOMPARE(peer.Connections(), HttpBounds::MaxRedirections + 1);
    QCOMPARE(m_exchange->Outcome().End, TExchangeEnd::TooManyRedirections);
    QVERIFY(!m_exchange->CloseDue());
    QCOMPARE(m_recorder->Events.last(2), QStringList({ "Disconnected", "Ended" }));
    QCOMPARE(m_recorder->Events.count("AboutToSend"), HttpBounds::MaxRedirections + 1);
}

void tst_Exchange::post_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("closeDue");

    const QByteArray ok = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n";
    QTest::newRow("accepted") << ok << 100 << TExchangeEnd::Success << QString() << true;
    // Far more than a socket takes at once: the body goes out in many writes, all of it.
    QTest::newRow("body of 2 MiB")
        << ok << 2 * 1024 * 1024 << TExchangeEnd::Success << QString() << true;
    QTest::newRow("refused by the engine") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << 100
                                           << TExchangeEnd::HttpFailure << QString() << true;
    // Neither a GET to where it leads (the body would be lost) nor the body sent on.
    QTest::newRow("303 not followed")
        << QByteArray("HTTP/1.1 303 See Other\r\nLocation: /elsewhere\r\n\r\n") << 100
        << TExchangeEnd::PostRedirected << QStringLiteral("http://127.0.0.1:%peer/elsewhere")
        << true;
    QTest::newRow("308 not followed")
        << QByteArray("HTTP/1.1 308 Permanent Redirect\r\nLocation: https://other.test/x\r\n\r\n")
        << 100 << TExchangeEnd::PostRedirected << QStringLiteral("https://other.test/x") << true;
    QTest::newRow("3xx without Location") << QByteArray("HTTP/1.1 301 Moved\r\n\r\n") << 100
                                          << TExchangeEnd::PostRedirected << QString() << true;
    // The bound of the whole exchange holds for a POST as for a GET.
    QTest::newRow("no answer") << QByteArray() << 100 << TExchangeEnd::AnswerTimedOut
                               << QStringLiteral("1 s") << true;
}

// A POST carries its body by its Content-Length, exactly as given, and is never sent anywhere but
// where it was started for.
void tst_Exchange::post()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, bodyBytes);
    QFETCH(QString, detail);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(answer.isEmpty() ? TPeerScript().Stall() : TPeerScript().Send(answer));
    QByteArray body;
    body.reserve(bodyBytes);
    for (int k = 0; body.size() < bodyBytes; ++k)
        body += QByteArray::number(k) + ',';
    body.truncate(bodyBytes);
    m_exchange->ExchangeBoundMs = 1000;

    m_exchange->StartPost(peer.Url("/indexnow"), "application/json; charset=utf-8", body);
    QTRY_VERIFY_WITH_TIMEOUT(!m_exchange->Running(), 30000);
    QCOMPARE(m_recorder->Ends, 1);

    QCOMPARE(peer.Connections(), 1);
    const QByteArray request = peer.Received(0);
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    QVERIFY(headerEnd > 0);
    QCOMPARE(request.first(headerEnd + 4),
        "POST /indexnow HTTP/1.0\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(bodyBytes) + "\r\n\r\n");
    QCOMPARE(request.sliced(headerEnd + 4), body);
    QTEST(m_exchange->Outcome().End, "end");
    QCOMPARE(m_exchange->Outcome().Detail,
        QString(detail).replace(QLatin1String("%peer"), QString::number(peer.Port())));
    QCOMPARE(m_exchange->Outcome().LastUrl, peer.Url("/indexnow"));
    QTEST(m_exchange->CloseDue(), "closeDue");

    // The next start without a body is a GET again.
    TScriptedPeer next;
    QVERIFY(next.Listen());
    next.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\n"));
    m_recorder->Ends = 0;
    Run(next.Url("/plain"));
    QVERIFY(next.Received(0).startsWith("GET /plain HTTP/1.0\r\n"));
}

void tst_Exchange::controlFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<TPeerScript>("script");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<QByteArray>("content"); // "<missing>": no such file

    const QByteArray ok = "HTTP/1.0 200 OK\r\n\r\n";
    QTest::newRow("answer saved") << QByteArray("Alpha_index.html")
                                  << TPeerScript().Send(ok + "Danke") << 5000
                                  << TExchangeEnd::Success << QByteArray("Danke");
    QTest::newRow("failure saved too")
        << QByteArray("Alpha_x") << TPeerScript().Send("HTTP/1.0 404 Not Found\r\n\r\nweg") << 5000
        << TExchangeEnd::HttpFailure << QByteArray("weg");
    QTest::newRow("empty body, empty file")
        << QByteArray("Alpha_") << TPeerScript().Send("HTTP/1.0 204 No Content\r\n\r\n") << 5000
        << TExchangeEnd::Success << QByteArray();
    // The old file stays, and no temporary is left beside it.
    QTest::newRow("cut short by the bound: nothing under the name")
        << QByteArray("Alpha_cut") << TPeerScript().Send(ok + "Da").Stall() << 400
        << TExchangeEnd::BodyTimedOut << QByteArray("<missing>");
    QTest::newRow("name with a slash")
        << QByteArray("dir/Alpha") << TPeerScript().Send(ok + "x") << 5000
        << TExchangeEnd::ControlFileNameRefused << QByteArray("<missing>");
}

void tst_Exchange::controlFile()
{
    QFETCH(QByteArray, name);
    QFETCH(TPeerScript, script);
    QFETCH(int, boundMs);
    QFETCH(QByteArray, content);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(script);
    m_exchange->ExchangeBoundMs = boundMs;
    Run(peer.Url("/add"), name);

    QTEST(m_exchange->Outcome().End, "end");
    QFile file(QString::fromUtf8(name));
    if (content == "<missing>") {
        QVERIFY(!file.exists());
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    // The body went to the file, not into memory.
    QCOMPARE(m_exchange->TakeBody(), QByteArray());
}

// Where the exchange stands when it is given up, and who gives it up.
enum class TGivenUp { Connecting, AwaitingHeader, InPacketHandler, CancelledOnConnect };
Q_DECLARE_METATYPE(TGivenUp)

void tst_Exchange::givenUp_data()
{
    QTest::addColumn<TGivenUp>("when");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<bool>("closeDue");

    QTest::newRow("aborted while connecting")
        << TGivenUp::Connecting << QStringList { "AboutToSend", "Ended" } << TExchangeEnd::Quit
        << false;
    QTest::newRow("aborted awaiting the header")
        << TGivenUp::AwaitingHeader << QStringList { "AboutToSend", "Connected", "Ended" }
        << TExchangeEnd::Quit << true;
    // The next piece is always there, so the exchange never waits: it gives up after the piece.
    QTest::newRow("aborted by a handler, body always ready")
        << TGivenUp::InPacketHandler
        << QStringList { "AboutToSend", "Connected", "Packet", "Ended" } << TExchangeEnd::Quit
        << true;
    // A handler that fails as the connection opens: the request never goes out.
    QTest::newRow("cancelled by a failing handler")
        << TGivenUp::CancelledOnConnect << QStringList { "AboutToSend", "Connected", "Ended" }
        << TExchangeEnd::ProgramError << false;
}

void tst_Exchange::givenUp()
{
    QFETCH(TGivenUp, when);

    TScriptedPeer stalling;
    QVERIFY(stalling.Listen());
    stalling.Answer(TPeerScript().Stall());
    TUnansweredListener unanswered;
    // Stops by itself long after the bound, should the abort not be heeded.
    TStreamingPeer streaming("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 20000);
    QVERIFY(streaming.Port() != 0);
    QByteArray url;
    switch (when) {
    case TGivenUp::Connecting:
        QVERIFY(unanswered.IsReady());
        url = "127.0.0.1:" + QByteArray::number(unanswered.Port()) + "/add";
        QTimer::singleShot(100, m_exchange.get(), [this] { m_exchange->Abort(); });
        break;
    case TGivenUp::AwaitingHeader:
        url = stalling.Url("/add");
        QTimer::singleShot(100, m_exchange.get(), [this] { m_exchange->Abort(); });
        break;
    case TGivenUp::InPacketHandler:
        url = streaming.Url("/add");
        m_recorder->OnEvent = [this](const QString& event) {
            if (event.startsWith(QLatin1String("Packet"))) {
                m_recorder->Events.last() = QStringLiteral("Packet");
                m_exchange->Abort();
            }
        };
        break;
    case TGivenUp::CancelledOnConnect:
        url = stalling.Url("/add");
        m_recorder->OnEvent = [this](const QString& event) {
            if (event == QLatin1String("Connected"))
                m_exchange->Cancel(QStringLiteral("handler"));
        };
        break;
    }
    m_exchange->ExchangeBoundMs = 10000;

    Run(url);
    QTEST(m_recorder->Events, "events");
    QTEST(m_exchange->Outcome().End, "end");
    QTEST(m_exchange->CloseDue(), "closeDue");
    if (when == TGivenUp::CancelledOnConnect) {
        QCOMPARE(m_exchange->Outcome().Detail, QStringLiteral("handler"));
        QTRY_COMPARE(stalling.Connections(), 1);
        QCOMPARE(stalling.Received(0), QByteArray());
    }

    // Giving up one exchange does not touch the next.
    m_recorder->OnEvent = nullptr;
    m_recorder->Events.clear();
    m_recorder->Ends = 0;
    TScriptedPeer good;
    QVERIFY(good.Listen());
    good.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nabc"));
    Run(good.Url("/next"));
    QCOMPARE(m_exchange->Outcome().End, TExchangeEnd::Success);
    QCOMPARE(m_exchange->TakeBody(), QByteArray("abc"));
}

void tst_Exchange::retryAfterOnTheOutcome()
{
    // The pause an engine asks for is read where the answer is read; the run never reads the
    // header again.
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.1 429 Too Many Requests\r\nRetry-After:  7 \r\n\r\n"));
    peer.Answer(TPeerScript().Send("HTTP/1.1 200 OK\r\n\r\n"));

    Run(peer.Url("/busy"));
    QCOMPARE(m_exchange->Outcome().Status, 429);
    QCOMPARE(m_exchange->Outcome().RetryAfterMs, std::optional<qint64>(7000));
    m_recorder->Ends = 0;
    Run(peer.Url("/calm"));
    QCOMPARE(m_exchange->Outcome().RetryAfterMs, std::nullopt);
}

// A page check asks conditionally and hashes the body as it streams: the lines it adds go out
// after the program's own, a line that would start another header line never goes out, and the
// sink sees every byte of the body even where the kept body stops.
void tst_Exchange::headerLinesAndStreamedBody()
{
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    const QByteArray body(300 * 1024, 'p');
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\nETag: \"v2\"\r\n\r\n" + body));
    m_exchange->RequestHeaderLines = { "If-None-Match: \"v1\"",
        "If-Modified-Since: x\r\nX-Injected: 1", "X-Nul: a" + QByteArray(1, '\0') };
    m_exchange->KeepBodyBytes = 10;
    QByteArray streamed;
    m_exchange->BodySink = [&streamed](QByteArrayView piece) { streamed += piece; };

    Run(peer.Url("/page"));
    QCOMPARE(m_exchange->Outcome().End, TExchangeEnd::Success);
    const QByteArray request = peer.Received(0);
    QVERIFY(request.endsWith("\r\nIf-None-Match: \"v1\"\r\n\r\n"));
    QVERIFY(!request.contains("X-Injected"));
    QVERIFY(!request.contains("X-Nul"));
    QCOMPARE(streamed, body);
    QCOMPARE(m_exchange->TakeBody(), body.first(10));
    QVERIFY(m_exchange->Header().contains("ETag: \"v2\""));
}

void tst_Exchange::urlFaultsInEitherLanguage_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");

    QTest::newRow("port no number")
        << QByteArray("127.0.0.1:8o/add") << "Ungültige URL: Ungültiger Port: 8o"
        << "invalid URL: invalid port: 8o";
    QTest::newRow("no host") << QByteArray("http://:80/add")
                             << "Ungültige URL: Die URL nennt keinen Host"
                             << "invalid URL: no host";
    QTest::newRow("blank in the host")
        << QByteArray("http://engine .test/add") << "Ungültige URL: Ungültiges Zeichen im Host"
        << "invalid URL: blank or control character in the host";
    QTest::newRow("empty") << QByteArray() << "Ungültige URL: Die URL ist leer"
                           << "invalid URL: empty";
}

void tst_Exchange::urlFaultsInEitherLanguage()
{
    // A batch run's English line says why in English, the window in German: the outcome carries
    // what went wrong, not the words of one language.
    QFETCH(QByteArray, url);
    Run(url);
    const TExchangeOutcome& outcome = m_exchange->Outcome();
    QTEST(ReasonText(outcome.End, outcome.Status, {}, outcome.Detail, TLanguage::German), "german");
    QTEST(
        ReasonText(outcome.End, outcome.Status, {}, outcome.Detail, TLanguage::English), "english");
}

void tst_Exchange::tlsPeerClosingAtOnce()
{
    // A peer that accepts and closes before any handshake: the TLS layer has nothing to shake
    // hands with, and says nothing of it on standard error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("handshake")));
    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Immediately().Close());
    for (int i = 0; i < 20; ++i) {
        m_recorder->Events.clear();
        m_recorder->Ends = 0;
        Run("https://" + peer.Url("/add"));
        const TExchangeEnd end = m_exchange->Outcome().End;
        QVERIFY2(end == TExchangeEnd::TlsFailed || end == TExchangeEnd::ConnectFailed,
            qPrintable(EndName(end)));
        QCOMPARE(m_recorder->Events, QStringList({ "AboutToSend", "ConnectionFailed", "Ended" }));
    }
}

void tst_Exchange::manyAtOnce()
{
    // Exchanges that share the loop go on side by side: one whose peer is silent does not hold
    // the others, which end, each once, while it still waits.
    TScriptedPeer silent;
    QVERIFY(silent.Listen());
    silent.Answer(TPeerScript().Stall());
    TScriptedPeer quick;
    QVERIFY(quick.Listen());
    quick.Answer(TPeerScript().Pause(20).Send("HTTP/1.0 200 OK\r\n\r\nok"));

    TRecorder silentRecorder;
    TExchange silentExchange(silentRecorder);
    silentRecorder.Exchange = &silentExchange;
    silentExchange.ExchangeBoundMs = 20000;
    silentExchange.Start(silent.Url("/silent"));
    constexpr int Quick = 5;
    std::vector<std::unique_ptr<TRecorder>> recorders;
    std::vector<std::unique_ptr<TExchange>> exchanges;
    for (int i = 0; i < Quick; ++i) {
        recorders.push_back(std::make_unique<TRecorder>());
        exchanges.push_back(std::make_unique<TExchange>(*recorders.back()));
        recorders.back()->Exchange = exchanges.back().get();
        exchanges.back()->Start(quick.Url("/quick" + QByteArray::number(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(exchanges.begin(), exchanges.end(),
                                 [](const auto& e) { return e->Running(); }),
        10000);
    QVERIFY(silentExchange.Running());
    for (int i = 0; i < Quick; ++i) {
        QCOMPARE(recorders[size_t(i)]->Ends, 1);
        QCOMPARE(exchanges[size_t(i)]->Outcome().End, TExchangeEnd::Success);
    }
    silentExchange.Abort();
    QVERIFY(!silentExchange.Running());
    QCOMPARE(silentRecorder.Ends, 1);
    QCOMPARE(silentExchange.Outcome().End, TExchangeEnd::Quit);
}

QTEST_GUILESS_MAIN(tst_Exchange)
#include "tst_Exchange.moc"
