// How a row's reason is worded, where the engine's own words add to the status: an IndexNow
// engine's answers, and the rows of sites that were never sent to it.

#include "ExchangeOutcome.h"

#include <QTest>

Q_DECLARE_METATYPE(TEngineKind)
Q_DECLARE_METATYPE(TExchangeEnd)

class tst_ExchangeOutcome : public QObject {
    Q_OBJECT

private slots:
    void reasons_data();
    void reasons();
    void notSentRows_data();
    void notSentRows();
};

void tst_ExchangeOutcome::reasons_data()
{
    QTest::addColumn<TEngineKind>("kind");
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");

    using enum TEngineKind;
    using enum TExchangeEnd;
    QTest::newRow("IndexNow 200: a success says nothing more")
        << IndexNow << Success << 200 << QStringLiteral("OK") << QString() << QString();
    QTest::newRow("IndexNow 202: received, the key not yet checked")
        << IndexNow << Success << 202 << QStringLiteral("Accepted")
        << QStringLiteral("HTTP 202 Accepted: empfangen, Schlüsselprüfung ausstehend")
        << QStringLiteral("HTTP 202 Accepted: received, key check pending");
    QTest::newRow("IndexNow 400") << IndexNow << HttpFailure << 400 << QStringLiteral("Bad Request")
                                  << QStringLiteral("HTTP 400 Bad Request: Format ungültig")
                                  << QStringLiteral("HTTP 400 Bad Request: invalid format");
    QTest::newRow("IndexNow 403: the key")
        << IndexNow << HttpFailure << 403 << QStringLiteral("Forbidden")
        << QStringLiteral("HTTP 403 Forbidden: Schlüssel ungültig (keine Schlüsseldatei, oder sie "
                          "enthält ihn nicht)")
        << QStringLiteral(
               "HTTP 403 Forbidden: key not valid (no key file, or it does not hold the key)");
    QTest::newRow("IndexNow 422: host or key form")
        << IndexNow << HttpFailure << 422 << QStringLiteral("Unprocessable Entity")
        << QStringLiteral("HTTP 422 Unprocessable Entity: URL gehört nicht zu diesem Host, oder "
                          "der Schlüssel passt nicht zum Protokoll")
        << QStringLiteral("HTTP 422 Unprocessable Entity: a URL does not belong to the host, or "
                          "the key does not fit the protocol");
    QTest::newRow("IndexNow 429, without a phrase")
        << IndexNow << HttpFailure << 429 << QString()
        << QStringLiteral("HTTP 429: Zu viele Anfragen (für Spam gehalten)")
        << QStringLiteral("HTTP 429: too many requests (taken for spam)");
    QTest::newRow("IndexNow 500: plain HTTP")
        << IndexNow << HttpFailure << 500 << QStringLiteral("Internal Server Error")
        << QStringLiteral("HTTP 500 Internal Server Error")
        << QStringLiteral("HTTP 500 Internal Server Error");
    QTest::newRow("IndexNow, no answer: as any engine")
        << IndexNow << Refused << -1 << QString() << QStringLiteral("Verbindung abgelehnt")
        << QStringLiteral("connection refused");
    QTest::newRow("GET 403: as always")
        << Get << HttpFailure << 403 << QStringLiteral("Forbidden")
        << QStringLiteral("HTTP 403 Forbidden") << QStringLiteral("HTTP 403 Forbidden");
    QTest::newRow("GET 202: a success, nothing to say")
        << Get << Success << 202 << QStringLiteral("Accepted") << QString() << QString();
}

void tst_ExchangeOutcome::reasons()
{
    QFETCH(TEngineKind, kind);
    QFETCH(TExchangeEnd, end);
    QFETCH(int, status);
    QFETCH(QString, phrase);
    QFETCH(QString, german);
    QFETCH(QString, english);

    QCOMPARE(ReasonText(end, status, phrase, phrase, TLanguage::German, kind), german);
    QCOMPARE(ReasonText(end, status, phrase, phrase, TLanguage::English, kind), english);
}

void tst_ExchangeOutcome::notSentRows_data()
{
    QTest::addColumn<TExchangeEnd>("end");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("cause"); // in the CSV's words

    QTest::newRow("key file missing")
        << TExchangeEnd::KeyFileWrong << QStringLiteral("HTTP 404 Not Found")
        << QStringLiteral("Schlüsseldatei fehlt oder falsch: HTTP 404 Not Found")
        << QStringLiteral("key file missing or wrong: HTTP 404 Not Found")
        << QStringLiteral("key file");
    QTest::newRow("not announceable")
        << TExchangeEnd::NotAnnounceable << QStringLiteral("not an absolute http(s) URL")
        << QStringLiteral("Nicht gesendet: not an absolute http(s) URL")
        << QStringLiteral("not sent: not an absolute http(s) URL")
        << QStringLiteral("not announceable");
}

// Rows of sites that were never sent: on no counter, with their own cause and words.
void tst_ExchangeOutcome::notSentRows()
{
    QFETCH(TExchangeEnd, end);
    QFETCH(QString, detail);
    QFETCH(QString, german);
    QFETCH(QString, english);
    QFETCH(QString, cause);

    QCOMPARE(OutcomeOf(end), TOutcome::Skipped);
    QCOMPARE(CauseText(CauseOf(end), TLanguage::English), cause);
    QCOMPARE(ReasonText(end, -1, {}, detail, TLanguage::German, TEngineKind::IndexNow), german);
    QCOMPARE(ReasonText(end, -1, {}, detail, TLanguage::English, TEngineKind::IndexNow), english);
}

QTEST_GUILESS_MAIN(tst_ExchangeOutcome)
#include "tst_ExchangeOutcome.moc"
