// HTTPS to an engine whose certificate authority is in the system's certificate store, as every
// public engine's is. The client, the window's run and the batch run must trust it with nothing
// set for them: no variable, no hook. in-system-trust.sh runs this test with the test authority
// put into a private copy of the system's store; run any other way, the test is skipped.

#include "ErrorBox.h"
#include "Hauptprogramm.h"
#include "HttpClient.h"
#include "RunState.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SiteherdResources.h"
#include "SmallDigitComp.h"
#include "SubmissionList.h"
#include "TestCertificates.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class tst_SystemTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void client_data();
    void client();
    void window();
    void batch();

private:
    std::unique_ptr<TTestCertificates> m_certificates;
    std::unique_ptr<TScriptedPeer> m_engine;
};

void tst_SystemTrust::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("SITEHERD_SYSTEM_TEST_CA"))
        QSKIP("runs under tests/support/in-system-trust.sh only");
    m_certificates = std::make_unique<TTestCertificates>();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
    InitSiteherdResources();
}

void tst_SystemTrust::init()
{
    m_engine = std::make_unique<TScriptedPeer>();
    QVERIFY(m_engine->ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    m_engine->Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nangenommen"));
}

void tst_SystemTrust::client_data()
{
    // What the user's environment names besides the system's store; /dev/null holds no
    // certificate, and neither does %empty, an empty folder.
    QTest::addColumn<QByteArray>("certFile");
    QTest::addColumn<QByteArray>("certDir");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("nothing named: the system's store") << QByteArray() << QByteArray() << true;
    QTest::newRow("the system's own bundle and folder named")
        << QByteArray("/etc/ssl/certs/ca-certificates.crt") << QByteArray("/etc/ssl/certs") << true;
    QTest::newRow("SSL_CERT_FILE alone keeps the system's folder")
        << QByteArray("/dev/null") << QByteArray() << true;
    QTest::newRow("SSL_CERT_DIR alone keeps the system's bundle")
        << QByteArray() << QByteArray("%empty") << true;
    // %other: a file holding another authority, which the engine's certificate does not lead to.
    QTest::newRow("SSL_CERT_FILE naming another authority keeps the system's folder")
        << QByteArray("%other") << QByteArray() << true;
    QTest::newRow("SSL_CERT_DIR naming another authority keeps the system's bundle")
        << QByteArray() << QByteArray("%other") << true;
    QTest::newRow("both naming another authority: only that one")
        << QByteArray("%other") << QByteArray("%other") << false;
    QTest::newRow("both: only what they name")
        << QByteArray("/dev/null") << QByteArray("%empty") << false;
}

void tst_SystemTrust::client()
{
    QFETCH(QByteArray, certFile);
    QFETCH(QByteArray, certDir);
    QFETCH(bool, trusted);

    QTemporaryDir emptyFolder;
    const TTestCertificates other(QStringLiteral("Siteherd Other Test CA"));
    QVERIFY2(other.IsReady(), qPrintable(other.ErrorText()));
    const TScopedEnvironment environment(
        { { "SSL_CERT_FILE", certFile.replace("%other", QFile::encodeName(other.AuthorityFile())) },
            { "SSL_CERT_DIR",
                certDir.replace("%empty", QFile::encodeName(emptyFolder.path()))
                    .replace("%other", QFile::encodeName(other.AuthorityFolder())) } });
    THttpClient http;
    // The second connection goes where the first one's check left the client.
    for (int connection = 0; connection < 2; ++connection) {
        bool succeeded = false;
        http.OnSuccess = [&succeeded] { succeeded = true; };
        try {
            http.Get("https://" + m_engine->Url("/add?url=shop.example/"));
        } catch (const Exception&) {
        }
        QCOMPARE(succeeded, trusted);
        QVERIFY2((http.Outcome().End == TExchangeEnd::Success) == trusted,
            qPrintable(http.Outcome().Detail));
    }
}

void tst_SystemTrust::window()
{
    TScratchDirectory dir;
    QVERIFY(dir.IsReady());
    WriteFile(dir.FilePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=https://" + m_engine->Url("/add?url=")
            + "\r\n[SITES]\r\nshop.example/\r\n");
    QStringList boxes;
    const TModalBoxHook previous = SetModalBoxHook([&boxes](QMessageBox& box) {
        boxes << box.text();
        box.done(QMessageBox::Ok);
    });
    TSubmissionList list;
    TRunState state;
    TFProgram FProgram(list, state);
    QVERIFY(!FProgram.StartUpFailed());
    FProgram.Sound->setChecked(false);
    FProgram.BtnStartClick();
    SetModalBoxHook(previous);

    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    QCOMPARE(FProgram.WebSitesDone->DigitValue(), 1);
    QCOMPARE(FProgram.TimeOuts->DigitValue(), 0);
    QCOMPARE(FProgram.Fehler->DigitValue(), 0);
}

void tst_SystemTrust::batch()
{
    TScratchDirectory dir;
    QVERIFY(dir.IsReady());
    WriteFile(dir.FilePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=https://" + m_engine->Url("/add?url=")
            + "\r\n[SITES]\r\nshop.example/\r\n");
    QProcess program;
    program.setWorkingDirectory(dir.Path());
    program.start(QStringLiteral(SITEHERD_PROGRAM), { QStringLiteral("--batch") });
    // The engine answers from this test's message loop.
    const QDeadlineTimer deadline(30000);
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    const QByteArray out = program.readAllStandardOutput();
    QVERIFY2(program.state() == QProcess::NotRunning, out.constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, (out + program.readAllStandardError()).constData());
    QCOMPARE(m_engine->Connections(), 1);
}

QTEST_MAIN(tst_SystemTrust)
#include "tst_SystemTrust.moc"
