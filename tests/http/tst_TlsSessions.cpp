#include "HttpClient.h"
#include "Nginx.h"
#include "TestCertificates.h"

#include <QTest>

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

private:
    std::optional<TTestCertificates> m_certificates;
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

QTEST_GUILESS_MAIN(tst_TlsSessions)
#include "tst_TlsSessions.moc"
