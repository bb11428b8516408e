/*
 * Starts one nginx for the whole test and submits three of its paths through a run, one per data
 * row. Each row names the counter that must rise and the body that must arrive; the checks compare
 * these with the calls the recording window logged, the run's state and the client's own fields.
 */
#include "Nginx.h"
#include "RecordingWindow.h"
#include "SubmissionRun.h"

#include <QTest>

// The client against a real server: nginx answers HTTP/1.0 requests its own way (an HTTP/1.1
// status line, Connection: close, error pages with bodies, relative redirections).
class tst_HttpNginx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void counted_data();
    void counted();

private:
    std::unique_ptr<TNginx> m_nginx;
};

void tst_HttpNginx::initTestCase()
{
    m_nginx = std::make_unique<TNginx>();
    // A failure here makes Qt Test skip the data rows.
    QVERIFY2(m_nginx->IsRunning(), qPrintable(m_nginx->ErrorText()));
}

void tst_HttpNginx::cleanupTestCase()
{
    m_nginx.reset();
}

void tst_HttpNginx::counted_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QByteArray>("body");

    const QByteArray thanks = "Vielen Dank fuer Ihre Anmeldung.\n";
    QTest::newRow("200") << QByteArray("/ok") << "WebSitesDone" << thanks;
    // The empty body turns off the comparison of the error page's text.
    QTest::newRow("404") << QByteArray("/add?url=www.site.de/") << "Fehler" << QByteArray();
    QTest::newRow("302 to /ok") << QByteArray("/moved") << "WebSitesDone" << thanks;
}

void tst_HttpNginx::counted()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, display);
    QFETCH(QByteArray, body);

    // Fresh for each row, so the counter is expected at exactly 1.
    TSubmissionList list;
    TRunState state;
    TRecordingWindow window;
    TSubmissionRun run(list, state, window);
    const THttpClient& http = run.HTTP();
    run.AddUrl("http://" + m_nginx->Url(path), "x");

    // Compares the whole list in order, so a second outcome fails as well.
    QCOMPARE(window.CallsStartingWith("count "),
        QStringList({ "count " + display + " 1", "count Timer 0" }));
    QCOMPARE(state.DoneCount + state.ErrorCount + state.TimeoutCount, 1);
    QVERIFY(http.Header.startsWith("HTTP/1.1 "));
    if (!body.isEmpty())
        QCOMPARE(http.Body, body);
    // Every body arrived and was shown against nginx's Content-Length.
    QCOMPARE(window.Status, QStringLiteral("Verbindung beendet"));
    const QStringList received = window.CallsStartingWith("status Bytes Recvd: ");
    QVERIFY(!received.isEmpty());
    // One arg fills both places: the 33 bytes of thanks give "33/33".
    QCOMPARE(received.last(), QStringLiteral("status Bytes Recvd: %1/%1").arg(http.ReceivedBytes));
}

QTEST_GUILESS_MAIN(tst_HttpNginx)
#include "tst_HttpNginx.moc"
