#include "HttpParsing.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(TUrlFault)

class tst_HttpParsing : public QObject {
    Q_OBJECT

private slots:
    void splitUrl_data();
    void splitUrl();
    void splitUrlRefuses_data();
    void splitUrlRefuses();
    void requestBytes_data();
    void requestBytes();
    void postRequestBytes_data();
    void postRequestBytes();
    void headerEnd_data();
    void headerEnd();
    void headerEndInPieces();
    void statusLine_data();
    void statusLine();
    void headerLines_data();
    void headerLines();
    void retryAfter_data();
    void retryAfter();
    void redirect_data();
    void redirect();
};

void tst_HttpParsing::splitUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("defaultPort");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("tls");

    QTest::newRow("host/path") << QByteArray("www.engine.de/add?url=") << 0
                               << QByteArray("www.engine.de") << 80 << QByteArray("/add?url=")
                               << false;
    QTest::newRow("scheme") << QByteArray("http://www.engine.de/add") << 0
                            << QByteArray("www.engine.de") << 80 << QByteArray("/add") << false;
    QTest::newRow("host alone") << QByteArray("www.engine.de") << 0 << QByteArray("www.engine.de")
                                << 80 << QByteArray("/") << false;
    QTest::newRow("scheme and host alone")
        << QByteArray("http://www.engine.de") << 0 << QByteArray("www.engine.de") << 80
        << QByteArray("/") << false;
    QTest::newRow("port") << QByteArray("www.engine.de:8080/add") << 0
                          << QByteArray("www.engine.de") << 8080 << QByteArray("/add") << false;
    QTest::newRow("path holds //")
        << QByteArray("http://engine.de/add?url=http://www.site.de/") << 0
        << QByteArray("engine.de") << 80 << QByteArray("/add?url=http://www.site.de/") << false;
    QTest::newRow("no scheme, path holds ://")
        << QByteArray("engine.de/add?url=http://www.site.de/") << 0 << QByteArray("engine.de") << 80
        << QByteArray("/add?url=http://www.site.de/") << false;
    QTest::newRow("port setting") << QByteArray("engine.de/add") << 8081 << QByteArray("engine.de")
                                  << 8081 << QByteArray("/add") << false;
    QTest::newRow("https in any case")
        << QByteArray("HtTpS://secure.de/add") << 0 << QByteArray("secure.de") << 443
        << QByteArray("/add") << true;
    QTest::newRow("https with port") << QByteArray("https://secure.de:8443/") << 0
                                     << QByteArray("secure.de") << 8443 << QByteArray("/") << true;
    QTest::newRow("other scheme is plain")
        << QByteArray("ftp://engine.de/x") << 0 << QByteArray("engine.de") << 80 << QByteArray("/x")
        << false;
    QTest::newRow("blanks and line feeds encoded")
        << QByteArray("engine.de/add?url=a b\nHost: evil\r\n") << 0 << QByteArray("engine.de") << 80
        << QByteArray("/add?url=a%20b%0AHost:%20evil%0D%0A") << false;
    // Who asks is no part of where: curl sends neither the user nor the password in a line.
    QTest::newRow("user and password")
        << QByteArray("http://user:pass@engine.de:8080/add") << 0 << QByteArray("engine.de") << 8080
        << QByteArray("/add") << false;
    QTest::newRow("user alone, no scheme")
        << QByteArray("user@engine.de/add?url=a@b/") << 0 << QByteArray("engine.de") << 80
        << QByteArray("/add?url=a@b/") << false;
    QTest::newRow("@ in the password") << QByteArray("https://u:p@ss@engine.de/") << 0
                                       << QByteArray("engine.de") << 443 << QByteArray("/") << true;
    // An IPv6 address in brackets, its port after them; the target holds it without them.
    QTest::newRow("IPv6 with port") << QByteArray("http://[::1]:8080/add") << 0 << QByteArray("::1")
                                    << 8080 << QByteArray("/add") << false;
    QTest::newRow("IPv6 without port")
        << QByteArray("[2001:db8::7]/x") << 0 << QByteArray("2001:db8::7") << 80 << QByteArray("/x")
        << false;
    QTest::newRow("IPv6 alone") << QByteArray("http://[::1]") << 0 << QByteArray("::1") << 80
                                << QByteArray("/") << false;
    QTest::newRow("IPv6 with user, https")
        << QByteArray("https://u:p@[fe80::1:2]:8443/") << 0 << QByteArray("fe80::1:2") << 8443
        << QByteArray("/") << true;
    QTest::newRow("IPv4 in IPv6") << QByteArray("http://[::ffff:127.0.0.1]:81/") << 0
                                  << QByteArray("::ffff:127.0.0.1") << 81 << QByteArray("/")
                                  << false;
    QTest::newRow("control, DEL and high bytes")
        << QByteArray("engine.de/\x01\x7f\x80\xe4%41%", 18) << 0 << QByteArray("engine.de") << 80
        << QByteArray("/%01%7F\x80\xe4%41%") << false;
}

void tst_HttpParsing::splitUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(int, defaultPort);
    const TUrlSplit split = SplitUrl(url, static_cast<quint16>(defaultPort));
    QVERIFY(split.Target);
    QTEST(split.Target->Host, "host");
    QTEST(int(split.Target->Port), "port");
    QTEST(split.Target->Path, "path");
    QTEST(split.Target->Tls, "tls");
}

void tst_HttpParsing::splitUrlRefuses_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("splits"); // into a target that cannot be reached
    QTest::addColumn<TUrlFault>("fault");

    // No URL, or a port that is no number: the URL cannot even be split.
    QTest::newRow("empty") << QByteArray() << false << TUrlFault::Empty;
    QTest::newRow("port no number")
        << QByteArray("engine.de:80a/add") << false << TUrlFault::BadPort;
    QTest::newRow("port empty") << QByteArray("engine.de:/add") << false << TUrlFault::BadPort;
    QTest::newRow("port signed") << QByteArray("engine.de:+80/add") << false << TUrlFault::BadPort;
    // A port number too large for a port, or a host no lookup can find: it splits, and fails
    // where the connection or the lookup would.
    QTest::newRow("port too large")
        << QByteArray("engine.de:65536/add") << true << TUrlFault::BadPort;
    QTest::newRow("port beyond 32 bits")
        << QByteArray("engine.de:99999999999/add") << true << TUrlFault::BadPort;
    QTest::newRow("host empty") << QByteArray("http:///add") << true << TUrlFault::NoHost;
    QTest::newRow("port alone") << QByteArray(":8080/add") << true << TUrlFault::NoHost;
    QTest::newRow("line feed and colon in host: a port no number")
        << QByteArray("engine.de\nX: y/add") << false << TUrlFault::BadPort;
    QTest::newRow("line feed in host")
        << QByteArray("engine.de\nX-Injected/add") << true << TUrlFault::HostCharacter;
    QTest::newRow("blank in host")
        << QByteArray("http://engine .de/add") << true << TUrlFault::HostCharacter;
    QTest::newRow("DEL in host") << QByteArray("engine\x7f.de/add") << true
                                 << TUrlFault::HostCharacter;
    // Brackets that hold no IPv6 address, or are not closed, or stand before something else.
    QTest::newRow("bracket not closed")
        << QByteArray("http://[::1/add") << false << TUrlFault::BadIpv6;
    QTest::newRow("text after the bracket")
        << QByteArray("http://[::1]x/add") << false << TUrlFault::BadIpv6;
    QTest::newRow("port no number after the bracket")
        << QByteArray("http://[::1]:8o/") << false << TUrlFault::BadPort;
    QTest::newRow("IPv6 without brackets: a port no number")
        << QByteArray("http://::1/") << false << TUrlFault::BadPort;
    QTest::newRow("name in brackets")
        << QByteArray("http://[engine.de]/add") << true << TUrlFault::BadIpv6;
    QTest::newRow("IPv4 in brackets")
        << QByteArray("http://[127.0.0.1]/add") << true << TUrlFault::BadIpv6;
    QTest::newRow("zone in brackets")
        << QByteArray("http://[fe80::1%25eth0]/") << true << TUrlFault::BadIpv6;
    QTest::newRow("line feed in brackets")
        << QByteArray("http://[::1\nX: y]/") << true << TUrlFault::BadIpv6;
    QTest::newRow("empty brackets") << QByteArray("http://[]:80/") << true << TUrlFault::NoHost;
    QTest::newRow("user and nothing else")
        << QByteArray("http://user@/add") << true << TUrlFault::NoHost;
}

void tst_HttpParsing::splitUrlRefuses()
{
    QFETCH(QByteArray, url);
    QFETCH(bool, splits);
    const TUrlSplit split = SplitUrl(url, 0);
    QFETCH(TUrlFault, fault);
    QCOMPARE(split.Target.has_value(), splits);
    QCOMPARE(split.Error, splits ? TUrlFault::None : fault);
    QCOMPARE(split.Unreachable, splits ? fault : TUrlFault::None);
    // Nothing of a refused host can reach a request line.
    if (split.Target) {
        for (const char c : split.Target->Host)
            QVERIFY(static_cast<unsigned char>(c) > 32 && c != 127);
    }
}

void tst_HttpParsing::requestBytes_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("firstLines"); // the request line and the Host line

    QTest::newRow("name and port") << QByteArray("www.engine.de:8080/add?url=http://site.de/a b")
                                   << QByteArray("GET /add?url=http://site.de/a%20b HTTP/1.0\r\n"
                                                 "Host: www.engine.de\r\n");
    QTest::newRow("user and password")
        << QByteArray("http://user:secret@www.engine.de/add")
        << QByteArray("GET /add HTTP/1.0\r\nHost: www.engine.de\r\n");
    QTest::newRow("IPv6 address") << QByteArray("http://[2001:db8::7]:8080/add")
                                  << QByteArray("GET /add HTTP/1.0\r\nHost: [2001:db8::7]\r\n");
}

void tst_HttpParsing::requestBytes()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, firstLines);
    const TUrlSplit split = SplitUrl(url, 0);
    QVERIFY(split.Target);
    QCOMPARE(BuildGetRequest(*split.Target),
        firstLines
            + "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
              "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
              "Content-type: application/x-www-form-urlencoded\r\n"
              "\r\n");
}

void tst_HttpParsing::postRequestBytes_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("head"); // everything before the body

    const QByteArray json = "{\"host\":\"shop.example\",\"urlList\":[\"https://shop.example/a\"]}";
    QTest::newRow("https endpoint, Host without its port")
        << QByteArray("https://engine.example:8443/indexnow") << json
        << "POST /indexnow HTTP/1.0\r\nHost: engine.example\r\n"
           "Content-Type: application/json; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(json.size()) + "\r\n\r\n";
    // The length counts bytes: "ä" is two of them.
    const QByteArray utf8
        = QStringLiteral("{\"urlList\":[\"https://shop.example/käse\"]}").toUtf8();
    QTest::newRow("length in bytes, not characters")
        << QByteArray("https://engine.example/indexnow") << utf8
        << QByteArray(
               "POST /indexnow HTTP/1.0\r\nHost: engine.example\r\n"
               "Content-Type: application/json; charset=utf-8\r\nContent-Length: 42\r\n\r\n");
    QTest::newRow("IPv6 address in brackets, as a GET's Host")
        << QByteArray("https://[::1]:8443/indexnow") << QByteArray()
        << QByteArray("POST /indexnow HTTP/1.0\r\nHost: [::1]\r\n"
                      "Content-Type: application/json; charset=utf-8\r\nContent-Length: 0\r\n"
                      "\r\n");
    QTest::newRow("path with a query and a blank, encoded as a GET's")
        << QByteArray("engine.example/index now?x=1") << QByteArray()
        << QByteArray("POST /index%20now?x=1 HTTP/1.0\r\nHost: engine.example\r\n"
                      "Content-Type: application/json; charset=utf-8\r\nContent-Length: 0\r\n"
                      "\r\n");
}

// A POST as an HTTP/1.0 server reads it: the header up to the empty line, then exactly
// Content-Length bytes of body.
void tst_HttpParsing::postRequestBytes()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, head);

    const TUrlSplit split = SplitUrl(url, 0);
    QVERIFY(split.Target);
    const QByteArray request
        = BuildPostRequest(*split.Target, "application/json; charset=utf-8", body);
    QCOMPARE(request, head + body);
    qsizetype scan = 0;
    const qsizetype headerEnd = FindHeaderEnd(request, scan);
    QCOMPARE(headerEnd, head.size());
    QCOMPARE(request.sliced(headerEnd), body);
}

void tst_HttpParsing::headerEnd_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("end");
    QTest::newRow("crlf") << QByteArray("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody") << 25;
    QTest::newRow("lf only") << QByteArray("HTTP/1.0 200 OK\nA: b\n\nbody") << 22;
    QTest::newRow("mixed") << QByteArray("HTTP/1.0 200 OK\r\nA: b\n\r\nbody") << 24;
    QTest::newRow("empty first line") << QByteArray("\r\nbody") << 2;
    QTest::newRow("lone cr is no line end") << QByteArray("HTTP/1.0 200 OK\r\r\n\rbody") << -1;
    QTest::newRow("incomplete") << QByteArray("HTTP/1.0 200 OK\r\nA: b\r\n") << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
}

void tst_HttpParsing::headerEnd()
{
    QFETCH(QByteArray, data);
    qsizetype scanFrom = 0;
    QTEST(int(FindHeaderEnd(data, scanFrom)), "end");
}

void tst_HttpParsing::headerEndInPieces()
{
    // Fed one byte at a time, the scan finds the same end, just once it is complete.
    const QByteArray answer = "HTTP/1.0 302 Found\r\nLocation: /new\r\n\r\nrest";
    QByteArray data;
    qsizetype scanFrom = 0;
    qsizetype end = -1;
    for (qsizetype i = 0; i < answer.size() && end < 0; ++i) {
        data += answer[i];
        end = FindHeaderEnd(data, scanFrom);
    }
    QCOMPARE(end, answer.indexOf("rest"));
    QCOMPARE(data.size(), end);
}

void tst_HttpParsing::statusLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("status"); // -1: the line holds no status code
    QTest::addColumn<QByteArray>("reason");

    const auto row
        = [](const char* name, const QByteArray& line, int status, const QByteArray& reason = {}) {
              QTest::newRow(name) << line << status << reason;
          };
    row("200", "HTTP/1.0 200 OK", 200, "OK");
    row("404", "HTTP/1.1 404 Not Found", 404, "Not Found");
    row("line end kept", "HTTP/1.1 404 Not Found\r\n", 404, "Not Found");
    row("empty reason", "HTTP/1.1 302 ", 302);
    row("no reason phrase", "HTTP/1.0 404", 404);
    // What servers send beside the grammar: the code is still where HTTP puts it.
    row("tab before the reason", "HTTP/1.0 404\tNot Found", 404, "Not Found");
    row("two blanks before the code", "HTTP/1.0  404 Not Found", 404, "Not Found");
    row("tab before the code", "HTTP/1.1\t503 Busy", 503, "Busy");
    row("blanks after the code", "HTTP/1.1 429   Slow down", 429, "Slow down");
    row("version in small letters", "http/1.1 201 Created", 201, "Created");
    row("reason keeps its inner blanks", "HTTP/1.1 200 O  K", 200, "O  K");
    // No status code: no HTTP answer, whatever follows.
    row("code runs into the reason", "HTTP/1.1 404Not Found", -1);
    row("garbage", "garbage", -1);
    row("no number", "HTTP/1.0 OK fine", -1);
    row("only the version", "HTTP/1.0", -1);
    row("version and blank", "HTTP/1.0 ", -1);
    row("digits and letters", "HTTP/1.0 2x0 OK", -1);
    row("two digits", "HTTP/1.0 20 OK", -1);
    row("four digits", "HTTP/1.0 2000 OK", -1);
    row("code below 100", "HTTP/1.0 099 Odd", -1);
    row("code 000", "HTTP/1.0 000", -1);
    row("huge", "HTTP/1.0 99999999999 OK", -1);
    row("no version", "200 OK", -1);
    row("other protocol", "ICY 200 OK", -1);
    row("blank before the version", " HTTP/1.0 200 OK", -1);
    row("empty line", "", -1);
}

void tst_HttpParsing::statusLine()
{
    QFETCH(QByteArray, line);
    QTEST(ParseStatusLine(line).value_or(-1), "status");
    QTEST(ParseReasonPhrase(line), "reason");
}

void tst_HttpParsing::headerLines_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");          // -1: none
    QTest::addColumn<QByteArray>("location"); // null: none
    QTest::addColumn<qint64>("length");

    QTest::newRow("plain") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 900\r\n\r\n") << 200
                           << QByteArray() << qint64(900);
    QTest::newRow("names in any case")
        << QByteArray("HTTP/1.0 302 Found\r\nlocation: /new\r\ncontent-LENGTH: 5\r\n\r\n") << 302
        << QByteArray("/new") << qint64(5);
    QTest::newRow("lf line ends") << QByteArray("HTTP/1.0 301 Moved\nLocation: new.html\n\n") << 301
                                  << QByteArray("new.html") << qint64(0);
    QTest::newRow("blanks around the value are the line's")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: \t /x y \r\n\r\n") << 302
        << QByteArray("/x y") << qint64(0);
    QTest::newRow("no blank after the colon")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation:/new\r\nContent-Length:7\r\n\r\n") << 302
        << QByteArray("/new") << qint64(7);
    QTest::newRow("blank before the colon is another name")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation : /new\r\n\r\n") << 302 << QByteArray()
        << qint64(0);
    QTest::newRow("empty value is a place")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: \r\n\r\n") << 302 << QByteArray("")
        << qint64(0);
    QTest::newRow("name alone is an empty value")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation:\r\n\r\n") << 302 << QByteArray("")
        << qint64(0);
    QTest::newRow("the last Location line holds")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: /a\r\nLocation: /b\r\n\r\n") << 302
        << QByteArray("/b") << qint64(0);
    QTest::newRow("other names ending alike")
        << QByteArray("HTTP/1.0 200 OK\r\nX-Location: /a\r\nX-Content-Length: 7\r\n\r\n") << 200
        << QByteArray() << qint64(0);
    QTest::newRow("length no number")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n") << 200 << QByteArray()
        << qint64(0);
    QTest::newRow("length beyond 32 bits")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5000000000\r\n\r\n") << 200
        << QByteArray() << qint64(5000000000);
    QTest::newRow("first line without a code")
        << QByteArray("Danke\r\nContent-Length: 3\r\n\r\n") << -1 << QByteArray() << qint64(3);
    QTest::newRow("empty first line") << QByteArray("\r\n") << -1 << QByteArray() << qint64(0);
}

void tst_HttpParsing::headerLines()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, location);
    const TAnswerHeader answer = ParseAnswerHeader(header);
    QTEST(answer.Status.value_or(-1), "status");
    QByteArray firstLine = header.left(header.indexOf('\n'));
    if (firstLine.endsWith('\r'))
        firstLine.chop(1);
    QCOMPARE(answer.StatusLine, firstLine);
    QCOMPARE(answer.Location.has_value(), !location.isNull());
    QCOMPARE(answer.Location.value_or(QByteArray()), location);
    QTEST(answer.ContentLength, "length");
}

void tst_HttpParsing::retryAfter_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("ms"); // -1: none asked for

    const QByteArray status = "HTTP/1.1 429 Too Many Requests\r\n";
    QTest::newRow("seconds") << status + "Retry-After: 120\r\n\r\n" << qint64(120000);
    QTest::newRow("name in any case, blanks around") << status + "retry-after:   7  \r\n\r\n"
                                                     << qint64(7000);
    QTest::newRow("HTTP date ahead")
        << status + "Retry-After: Thu, 17 Dec 2026 03:00:30 GMT\r\n\r\n"
        << qint64(30000);
    QTest::newRow("HTTP date past") << status + "Retry-After: Thu, 17 Dec 2026 02:00:00 GMT\r\n\r\n"
                                    << qint64(0);
    QTest::newRow("none") << status + "Content-Length: 0\r\n\r\n" << qint64(-1);
    QTest::newRow("neither number nor date") << status + "Retry-After: soon\r\n\r\n" << qint64(-1);
    QTest::newRow("a negative number is none") << status + "Retry-After: -5\r\n\r\n" << qint64(-1);
}

void tst_HttpParsing::retryAfter()
{
    QFETCH(QByteArray, header);
    const QDateTime now(QDate(2026, 12, 17), QTime(3, 0, 0), Qt::UTC);
    const std::optional<qint64> ms = ParseRetryAfterMs(header, now);
    QTEST(ms.value_or(-1), "ms");
}

void tst_HttpParsing::redirect_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<bool>("otherScheme");

    const auto row = [](const char* name, const QByteArray& from, const QByteArray& location,
                         const QByteArray& url, bool otherScheme = false) {
        QTest::newRow(name) << from << location << url << otherScheme;
    };
    // The examples of RFC 3986, section 5.4, from its base http://a/b/c/d;p?q.
    const QByteArray base = "http://a/b/c/d;p?q";
    row("rfc g:h is a scheme", base, "g:h", "g:h", true);
    row("rfc g", base, "g", "http://a:80/b/c/g");
    row("rfc ./g", base, "./g", "http://a:80/b/c/g");
    row("rfc g/", base, "g/", "http://a:80/b/c/g/");
    row("rfc /g", base, "/g", "http://a:80/g");
    row("rfc //g", base, "//g", "http://g");
    row("rfc ?y", base, "?y", "http://a:80/b/c/d;p?y");
    row("rfc g?y", base, "g?y", "http://a:80/b/c/g?y");
    row("rfc #s", base, "#s", "http://a:80/b/c/d;p?q");
    row("rfc g#s", base, "g#s", "http://a:80/b/c/g");
    row("rfc ;x", base, ";x", "http://a:80/b/c/;x");
    row("rfc .", base, ".", "http://a:80/b/c/");
    row("rfc ./", base, "./", "http://a:80/b/c/");
    row("rfc ..", base, "..", "http://a:80/b/");
    row("rfc ../g", base, "../g", "http://a:80/b/g");
    row("rfc ../..", base, "../..", "http://a:80/");
    row("rfc ../../g", base, "../../g", "http://a:80/g");
    row("rfc ../../../g", base, "../../../g", "http://a:80/g");
    row("rfc /./g", base, "/./g", "http://a:80/g");
    row("rfc /../g", base, "/../g", "http://a:80/g");
    row("rfc g.", base, "g.", "http://a:80/b/c/g.");
    row("rfc ..g", base, "..g", "http://a:80/b/c/..g");
    row("rfc ./g/.", base, "./g/.", "http://a:80/b/c/g/");
    row("rfc g/../h", base, "g/../h", "http://a:80/b/c/h");
    row("rfc g;x=1/../y", base, "g;x=1/../y", "http://a:80/b/c/y");

    // How the client's own URLs meet it.
    row("path keeps scheme, host and port", "http://h.de:8080/a", "/new", "http://h.de:8080/new");
    row("path after https", "https://h.de/a", "/new", "https://h.de:443/new");
    row("file name keeps the port and the folder", "h.de:8080/dir/a", "new.html",
        "http://h.de:8080/dir/new.html");
    row("a folder name is no host", "h.de/add?url=x", "login/index.html",
        "http://h.de:80/login/index.html");
    row("a site in the query is no part of the path", "h.de/add?url=http://www.site.de/x/y", "next",
        "http://h.de:80/next");
    row("a list's fragment is no part of the query", "h.de/add?url=blog/#part", "?page=2",
        "http://h.de:80/add?page=2");
    row("network path takes the request's scheme", "https://h.de/a", "//other.de:8443/x",
        "https://other.de:8443/x");
    row("absolute URL", "h.de/a", "http://other.de/x", "http://other.de/x");
    row("absolute https URL", "h.de/a", "https://other.de/x", "https://other.de/x");
    row("scheme in capitals", "h.de/a", "HTTPS://other.de/x", "HTTPS://other.de/x");
    row("ftp", "h.de/a", "ftp://other.de/f", "ftp://other.de/f", true);
    row("http without a host names none", "h.de/a", "http:80", "http:///80");
    row("a colon after a blank is no scheme", "h.de/d/a", "a b:c", "http://h.de:80/d/a b:c");
    row("blanks around the value", "h.de/a", " \t/x ", "http://h.de:80/x");
    row("empty value is the host's root", "h.de:8080/a", "", "http://h.de/");
    row("empty value after https", "https://h.de:8443/a", "", "https://h.de/");
    row("IPv6 host keeps its brackets", "http://[::1]:8080/a/b", "c", "http://[::1]:8080/a/c");
    row("IPv6 host's root", "http://[::1]:8080/a", "", "http://[::1]/");
    row("to an IPv6 address", "h.de/a", "http://[::1]:8080/x", "http://[::1]:8080/x");
    row("user and password stay in the URL", "h.de/a", "http://u:p@other.de/x",
        "http://u:p@other.de/x");
}

void tst_HttpParsing::redirect()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, location);
    const TUrlSplit split = SplitUrl(from, 0);
    QVERIFY(split.Target);
    const TRedirect redirect = ResolveRedirect(*split.Target, location);
    QTEST(redirect.Url, "url");
    QTEST(redirect.OtherScheme, "otherScheme");
}

QTEST_APPLESS_MAIN(tst_HttpParsing)
#include "tst_HttpParsing.moc"
