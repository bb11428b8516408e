#include "HttpClient.h"
#include "Nginx.h"
#include "ScriptedPeer.h"
#include "TestCertificates.h"
#include "TlsTrust.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// TLS sessions against nginx, which seals them in tickets as public engines do: the next
// connection to the same engine resumes the session instead of a full handshake, and never where
// the first handshake's check of the certificate would not have held.
class tst_TlsSessions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nextConnectionsResume();
    void noResumptionWithoutTheTrust();
    void everyCertificateChecked_data();
    void everyCertificateChecked();
    void trustKeptThroughItsExchange();

private:
    std::optional<TTestCertificates> m_certificates;
    // Two more authorities, which are not trusted unless a test names them: one with the first
    // one's name, one with a name of its own.
    std::optional<TTestCertificates> m_sameName;
    std::optional<TTestCertificates> m_otherName;
    std::optional<TNginx> m_nginx;
};

void tst_TlsSessions::initTestCase()
{
    m_certificates.emplace();
    QVERIFY2(m_certificates->IsReady(), qPrintable(m_certificates->ErrorText()));
    using TKind = TTestCertificates::TKind;
    m_nginx.emplace(TNginxTls { m_certificates->ServerCertificateFile(TKind::Good),
        m_certificates->ServerKeyFile(TKind::Good) });
    QVERIFY2(m_nginx->IsRunning(), qPrintable(m_nginx->ErrorText()));
    m_sameName.emplace(QStringLiteral("Siteherd Test CA"));
    m_otherName.emplace(QStringLiteral("Siteherd Other Test CA"));
    for (const TTestCertificates* authority : { &*m_sameName, &*m_otherName })
        QVERIFY2(authority->IsReady(), qPrintable(authority->ErrorText()));
}

void tst_TlsSessions::cleanupTestCase()
{
    m_nginx.reset();
}

void tst_TlsSessions::nextConnectionsResume()
{
    const TTrustTestAuthority trust(*m_certificates);
    THttpClient http;
    const QList<bool> before = m_nginx->SessionsResumed();
    for (int i = 0; i < 3; ++i) {
        http.Get("https://" + m_nginx->Url("/ok"));
        QCOMPARE(http.Outcome().Status, 200);
    }
    // A redirection to the same engine is a new connection too.
    http.Get("https://" + m_nginx->Url("/moved"));
    QCOMPARE(http.Outcome().Status, 200);
    QCOMPARE(m_nginx->SessionsResumed().mid(before.size()),
        QList<bool>({ false, true, true, true, true }));
}

// A session whose certificate was trusted under SSL_CERT_FILE is not resumed once the variable no
// longer names that authority: the certificate is checked afresh, and here it fails.
void tst_TlsSessions::noResumptionWithoutTheTrust()
{
    THttpClient http;
    {
        const TTrustTestAuthority trust(*m_certificates);
        http.Get("https://" + m_nginx->Url("/ok"));
        QCOMPARE(http.Outcome().Status, 200);
    }
    const qsizetype requests = m_nginx->SessionsResumed().size();
    bool failed = false;
    try {
        http.Get("https://" + m_nginx->Url("/ok"));
    } catch (const ESockError&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(http.Outcome().End == TExchangeEnd::TlsUntrusted);
    QCOMPARE(m_nginx->SessionsResumed().size(), requests);

    // Under the first trust again, the session checked under it is resumed.
    const TTrustTestAuthority trust(*m_certificates);
    http.Get("https://" + m_nginx->Url("/ok"));
    QCOMPARE(m_nginx->SessionsResumed().mid(requests), QList<bool>({ true }));
}

void tst_TlsSessions::everyCertificateChecked_data()
{
    // Which authority issued the certificate that the engine presents after a first connection
    // that was trusted: the first, another of the same name (as after a change of the
    // authority's key), or one of another name; which of its kind; which variable names the
    // other authority besides the first (none: only the first is trusted).
    QTest::addColumn<QByteArray>("issuer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("otherNamedBy");
    QTest::addColumn<bool>("accepted");

    const int good = int(TTestCertificates::TKind::Good);
    QTest::newRow("the same certificate") << QByteArray("first") << good << QByteArray() << true;
    QTest::newRow("an authority of the same name")
        << QByteArray("same name") << good << QByteArray() << false;
    QTest::newRow("an authority of another name")
        << QByteArray("other name") << good << QByteArray() << false;
    QTest::newRow("another name, named in the same file")
        << QByteArray("other name") << good << QByteArray("SSL_CERT_FILE") << true;
    QTest::newRow("another name, named in SSL_CERT_DIR")
        << QByteArray("other name") << good << QByteArray("SSL_CERT_DIR") << true;
    QTest::newRow("the first authority's for another host")
        << QByteArray("first") << int(TTestCertificates::TKind::WrongName) << QByteArray() << false;
    QTest::newRow("the first authority's, expired")
        << QByteArray("first") << int(TTestCertificates::TKind::Expired) << QByteArray() << false;
}

// Each connection checks the certificate it is shown, also after the engine's certificate was
// trusted on the same host and port. A QSslServer makes a full handshake every time: it takes no
// session back.
void tst_TlsSessions::everyCertificateChecked()
{
    QFETCH(QByteArray, issuer);
    QFETCH(int, kind);
    QFETCH(QByteArray, otherNamedBy);
    QFETCH(bool, accepted);

    const TTestCertificates& issuedBy = issuer == "first" ? *m_certificates
        : issuer == "same name"                           ? *m_sameName
                                                          : *m_otherName;
    QTemporaryDir folder;
    const QString bothFile = folder.filePath(QStringLiteral("both.pem"));
    {
        QFile both(bothFile);
        QVERIFY(both.open(QIODevice::WriteOnly));
        for (const QString& file : { m_certificates->AuthorityFile(), issuedBy.AuthorityFile() }) {
            QFile authority(file);
            QVERIFY(authority.open(QIODevice::ReadOnly));
            both.write(authority.readAll());
        }
    }
    const TScopedEnvironment trust({
        { "SSL_CERT_FILE",
            QFile::encodeName(
                otherNamedBy == "SSL_CERT_FILE" ? bothFile : m_certificates->AuthorityFile()) },
        { "SSL_CERT_DIR",
            otherNamedBy == "SSL_CERT_DIR" ? QFile::encodeName(issuedBy.AuthorityFolder())
                                           : QByteArray() },
    });

    using TKind = TTestCertificates::TKind;
    TScriptedPeer engine;
    QVERIFY(engine.ListenTls(m_certificates->Server(TKind::Good)));
    engine.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nangenommen"));
    THttpClient http;
    const auto submit = [&] {
        try {
            http.Get("https://" + engine.Url("/add?url=shop.example/"));
        } catch (const ESockError&) {
        }
        return http.Outcome().End;
    };
    QVERIFY(submit() == TExchangeEnd::Success);

    // The verdict on the new certificate, on its first connection and on the next.
    engine.PresentTls(issuedBy.Server(static_cast<TKind>(kind)));
    for (int connection = 0; connection < 2; ++connection) {
        const TExchangeEnd end = submit();
        QVERIFY2(end == (accepted ? TExchangeEnd::Success : TExchangeEnd::TlsUntrusted),
            qPrintable(http.Outcome().Detail));
    }

    // And the first certificate is trusted again.
    engine.PresentTls(m_certificates->Server(TKind::Good));
    QVERIFY2(submit() == TExchangeEnd::Success, qPrintable(http.Outcome().Detail));
}

// An exchange keeps the trust it began under to its end, and the engine's session under it
// there, whatever the variables name meanwhile and however many trusts the program has forgotten
// since.
void tst_TlsSessions::trustKeptThroughItsExchange()
{
    const TTrustTestAuthority trust(*m_certificates);
    TScriptedPeer engine;
    QVERIFY(engine.ListenTls(m_certificates->Server(TTestCertificates::TKind::Good)));
    engine.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nangenommen"));
    engine.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nangenommen"));
    QTemporaryDir folder;
    QTimer::singleShot(100, this, [&] {
        for (int i = 0; i < 12; ++i) {
            const TScopedEnvironment other(
                { { "SSL_CERT_DIR", QFile::encodeName(folder.filePath(QString::number(i))) } });
            CurrentTlsTrust();
        }
        engine.Release();
    });
    THttpClient http;
    for (int connection = 0; connection < 2; ++connection) {
        http.Get("https://" + engine.Url("/add?url=shop.example/"));
        QVERIFY2(http.Outcome().End == TExchangeEnd::Success, qPrintable(http.Outcome().Detail));
    }
}

QTEST_GUILESS_MAIN(tst_TlsSessions)
#include "tst_TlsSessions.moc"
