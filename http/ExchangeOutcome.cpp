#include "ExchangeOutcome.h"

namespace {

struct TReasonWords {
    const char* German;
    const char* English;
};

// The words of each end; "%1" stands for the detail where there is one.
TReasonWords WordsFor(TExchangeEnd end)
{
    switch (end) {
    case TExchangeEnd::Pending:
        return { "Nicht beendet", "not finished" };
    case TExchangeEnd::Success:
    case TExchangeEnd::HttpFailure:
        return { "", "" };
    case TExchangeEnd::RedirectWithoutTarget:
        return { "Umleitung ohne Ziel", "redirection without a Location" };
    case TExchangeEnd::RedirectToOtherScheme:
        return { "Umleitung auf ein anderes Schema: %1", "redirection to another scheme: %1" };
    case TExchangeEnd::BadUrl:
        return { "Ungültige URL: %1", "invalid URL: %1" };
    case TExchangeEnd::HostNotFound:
        return { "Host nicht gefunden", "host not found" };
    case TExchangeEnd::Refused:
        return { "Verbindung abgelehnt", "connection refused" };
    case TExchangeEnd::ConnectFailed:
        return { "Verbindung gescheitert: %1", "connection failed: %1" };
    case TExchangeEnd::TlsUntrusted:
        return { "Zertifikat nicht vertrauenswürdig: %1", "certificate not trusted: %1" };
    case TExchangeEnd::TlsFailed:
        return { "TLS gescheitert: %1", "TLS failed: %1" };
    case TExchangeEnd::ConnectionLost:
        return { "Verbindung verloren: %1", "connection lost: %1" };
    case TExchangeEnd::HeaderTooLong:
        return { "Header der Antwort zu lang", "answer header too long" };
    case TExchangeEnd::TooManyRedirections:
        return { "Zu viele Umleitungen", "too many redirections" };
    case TExchangeEnd::ControlFileRefused:
        return { "Kontrolldatei nicht schreibbar: %1", "control file not writable: %1" };
    case TExchangeEnd::ControlFileNameRefused:
        return { "Kontrolldatei nicht schreibbar: Name mit \"/\" oder NUL: %1",
            "control file not writable: name holds \"/\" or NUL: %1" };
    case TExchangeEnd::ProgramError:
        return { "Fehler im Programm: %1", "program error: %1" };
    case TExchangeEnd::Quit:
        return { "Programm beendet", "program ended" };
    case TExchangeEnd::LookupTimedOut:
        return { "Keine Namensauflösung nach %1", "no name lookup after %1" };
    case TExchangeEnd::ConnectTimedOut:
        return { "Keine Verbindung nach %1", "no connection after %1" };
    case TExchangeEnd::SendTimedOut:
        return { "Anfrage nach %1 nicht gesendet", "request not sent after %1" };
    case TExchangeEnd::AnswerTimedOut:
        return { "Keine Antwort nach %1", "no answer after %1" };
    case TExchangeEnd::BodyTimedOut:
        return { "Antwort nach %1 nicht vollständig", "answer incomplete after %1" };
    }
    return { "", "" };
}

} // namespace

TOutcome OutcomeOf(TExchangeEnd end)
{
    switch (end) {
    case TExchangeEnd::Success:
        return TOutcome::Success;
    case TExchangeEnd::LookupTimedOut:
    case TExchangeEnd::ConnectTimedOut:
    case TExchangeEnd::SendTimedOut:
    case TExchangeEnd::AnswerTimedOut:
    case TExchangeEnd::BodyTimedOut:
        return TOutcome::TimeOut;
    default:
        return TOutcome::Failure;
    }
}

QString ReasonText(TExchangeEnd end, int status, const QString& statusText, const QString& detail,
    TLanguage language)
{
    if (end == TExchangeEnd::HttpFailure) {
        QString text = QStringLiteral("HTTP ") + QString::number(status);
        if (!statusText.isEmpty())
            text += u' ' + statusText;
        return text;
    }
    const TReasonWords words = WordsFor(end);
    QString text = QString::fromUtf8(language == TLanguage::German ? words.German : words.English);
    if (detail.isEmpty())
        text.remove(QLatin1String(": %1"));
    if (text.contains(QLatin1String("%1")))
        text = text.arg(detail);
    return text;
}

QString BoundText(int milliseconds)
{
    if (milliseconds % 1000 == 0)
        return QString::number(milliseconds / 1000) + QStringLiteral(" s");
    return QString::number(milliseconds) + QStringLiteral(" ms");
}
