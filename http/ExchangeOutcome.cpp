/*
 * Turns the end of an exchange into what a result list needs: the outcome it is counted under, its
 * cause, and words in German or English. RowOf is the table behind this, with one row per end.
 * ReasonText builds the full sentence from that row and a detail, or, for an HTTP answer, from the
 * status line and the meaning EngineAnswerWords gives the status. OutcomeText and CauseText name
 * the two groupings, and BoundText writes a time. The functions share no state, so each result
 * depends on the arguments alone and calls may come in any order.
 */
#include "ExchangeOutcome.h"

// An end without its row must not build, whatever the warning settings of the build.
#pragma GCC diagnostic error "-Wswitch"

TEndRow RowOf(TExchangeEnd end)
{
    using enum TOutcome;
    using enum TCause;
    switch (end) {
    case TExchangeEnd::Pending:
        return { TimeOut, Stopped, "Nicht beendet", "not finished" };
    // Empty words make ReasonText return an empty string for a plain success, unless the engine's
    // kind gives the status a meaning.
    case TExchangeEnd::Success:
        return { Success, Answer, "", "" };
    case TExchangeEnd::HttpFailure:
        // The words are the answer's own: ReasonText makes them from its status line.
        return { Failure, Answer, "", "" };
    // Redirection ends count as Failure, because a server did answer. TooManyRedirections below
    // differs: it counts as TimeOut and has a cause of its own.
    case TExchangeEnd::RedirectWithoutTarget:
        return { Failure, Redirection, "Umleitung ohne Ziel", "redirection without a Location" };
    case TExchangeEnd::RedirectToOtherScheme:
        return { Failure, Redirection, "Umleitung auf ein anderes Schema: %1",
            "redirection to another scheme: %1" };
    case TExchangeEnd::PostRedirected:
        return { Failure, Redirection, "Umleitung einer POST-Anfrage, nicht gefolgt: %1",
            "redirection of a POST, not followed: %1" };
    case TExchangeEnd::NoStatusLine:
        // An answer came, but nothing in it says that it succeeded: it is counted as a failed one.
        return { Failure, BrokenAnswer, "Keine gültige Statuszeile: %1",
            "no valid status line: %1" };
    // TimeOut here is wider than a passed time bound: it also takes the ends where the URL could
    // not be used, no connection opened or the answer broke off. The cause tells them apart.
    case TExchangeEnd::EmptyUrl:
        return { TimeOut, InvalidUrl, "Ungültige URL: Die URL ist leer", "invalid URL: empty" };
    case TExchangeEnd::BadPort:
        return { TimeOut, InvalidUrl, "Ungültige URL: Ungültiger Port: %1",
            "invalid URL: invalid port: %1" };
    case TExchangeEnd::UrlWithoutHost:
        return { TimeOut, InvalidUrl, "Ungültige URL: Die URL nennt keinen Host",
            "invalid URL: no host" };
    case TExchangeEnd::BadHostCharacter:
        return { TimeOut, InvalidUrl, "Ungültige URL: Ungültiges Zeichen im Host",
            "invalid URL: blank or control character in the host" };
    case TExchangeEnd::BadIpv6Address:
        return { TimeOut, InvalidUrl, "Ungültige URL: Ungültige IPv6-Adresse: %1",
            "invalid URL: invalid IPv6 address: %1" };
    case TExchangeEnd::HostNotFound:
        return { TimeOut, NameNotFound, "Host nicht gefunden", "host not found" };
    // This row has no "%1", so a detail passed along with it does not show in the text.
    case TExchangeEnd::Refused:
        return { TimeOut, TCause::Refused, "Verbindung abgelehnt", "connection refused" };
    case TExchangeEnd::ConnectFailed:
        return { TimeOut, Unreachable, "Verbindung gescheitert: %1", "connection failed: %1" };
    case TExchangeEnd::TlsUntrusted:
        return { TimeOut, Tls, "Zertifikat nicht vertrauenswürdig: %1",
            "certificate not trusted: %1" };
    case TExchangeEnd::TlsFailed:
        return { TimeOut, Tls, "TLS gescheitert: %1", "TLS failed: %1" };
    // Shares the cause BrokenAnswer with NoStatusLine but not its outcome: a lost connection
    // counts as TimeOut, an answer without a valid status line as Failure.
    case TExchangeEnd::ConnectionLost:
        return { TimeOut, BrokenAnswer, "Verbindung verloren: %1", "connection lost: %1" };
    case TExchangeEnd::HeaderTooLong:
        return { TimeOut, BrokenAnswer, "Header der Antwort zu lang", "answer header too long" };
    case TExchangeEnd::TooManyRedirections:
        return { TimeOut, TCause::TooManyRedirections, "Zu viele Umleitungen",
            "too many redirections" };
    case TExchangeEnd::ControlFileRefused:
        return { TimeOut, ControlFile, "Kontrolldatei nicht schreibbar: %1",
            "control file not writable: %1" };
    case TExchangeEnd::ControlFileNameRefused:
        return { TimeOut, ControlFile,
            "Kontrolldatei nicht schreibbar: Name mit \"/\" oder NUL: %1",
            "control file not writable: name holds \"/\" or NUL: %1" };
    case TExchangeEnd::ProgramError:
        return { TimeOut, TCause::ProgramError, "Fehler im Programm: %1", "program error: %1" };
    case TExchangeEnd::Quit:
        return { TimeOut, Stopped, "Programm beendet", "program ended" };
    // In the five rows of passed bounds "%1" stands inside the sentence, not after a colon, so
    // ReasonText cannot drop it neatly and the detail must not be empty. A detail of "6 s", the
    // form BoundText gives, yields "no name lookup after 6 s".
    case TExchangeEnd::LookupTimedOut:
        return { TimeOut, TimeBound, "Keine Namensauflösung nach %1", "no name lookup after %1" };
    case TExchangeEnd::ConnectTimedOut:
        return { TimeOut, TimeBound, "Keine Verbindung nach %1", "no connection after %1" };
    case TExchangeEnd::SendTimedOut:
        return { TimeOut, TimeBound, "Anfrage nach %1 nicht gesendet",
            "request not sent after %1" };
    case TExchangeEnd::AnswerTimedOut:
        return { TimeOut, TimeBound, "Keine Antwort nach %1", "no answer after %1" };
    case TExchangeEnd::BodyTimedOut:
        return { TimeOut, TimeBound, "Antwort nach %1 nicht vollständig",
            "answer incomplete after %1" };
    // From here on the rows leave Failure and TimeOut: they are counted as Skipped, or as
    // Unchanged in the last one.
    case TExchangeEnd::Skipped:
        return { TOutcome::Skipped, NoPrefix,
            "Übergangen: keine eigene Zeile URL= für diese Suchmaschine in der Liste",
            "skipped: the list gives this engine no URL= line of its own" };
    // The detail is the bare number, as the noun is already in the row: "3" gives "engine
    // unreachable after 3 attempts".
    case TExchangeEnd::GivenUp:
        return { TOutcome::Skipped, TCause::GivenUp,
            "Nicht gesendet: Suchmaschine nach %1 Versuchen ohne Antwort aufgegeben",
            "not sent: engine unreachable after %1 attempts" };
    case TExchangeEnd::PauseTooLong:
        return { TOutcome::Skipped, RateLimited,
            "Nicht gesendet: die Suchmaschine bat um %1 Pause, länger als ein Lauf wartet",
            "not sent: the engine asked for a pause of %1, longer than a run waits" };
    case TExchangeEnd::KeyFileWrong:
        return { TOutcome::Skipped, KeyFile, "Schlüsseldatei fehlt oder falsch: %1",
            "key file missing or wrong: %1" };
    case TExchangeEnd::NotAnnounceable:
        return { TOutcome::Skipped, TCause::NotAnnounceable, "Nicht gesendet: %1", "not sent: %1" };
    case TExchangeEnd::Unchanged:
        return { TOutcome::Unchanged, TCause::PageUnchanged, "Unverändert: %1", "unchanged: %1" };
    }
    // Only a value outside the enumeration comes here; it is no end the client makes.
    return { TimeOut, TCause::ProgramError, "Unbekanntes Ende", "unknown end" };
}

QString OutcomeText(TOutcome outcome, TLanguage language)
{
    const bool german = language == TLanguage::German;
    switch (outcome) {
    case TOutcome::Success:
        return german ? QStringLiteral("Erfolg") : QStringLiteral("success");
    case TOutcome::Failure:
        return german ? QStringLiteral("Fehler") : QStringLiteral("failure");
    case TOutcome::TimeOut:
        return german ? QStringLiteral("Time out") : QStringLiteral("timeout");
    case TOutcome::Skipped:
        return german ? QStringLiteral("Übergangen") : QStringLiteral("skipped");
    case TOutcome::Unchanged:
        return german ? QStringLiteral("Unverändert") : QStringLiteral("unchanged");
    }
    // Reached only by a value outside the enumeration, which yields an empty string.
    return {};
}

// The short name of a cause, without any detail; ReasonText gives the longer sentence for a single
// end.
QString CauseText(TCause cause, TLanguage language)
{
    const bool german = language == TLanguage::German;
    switch (cause) {
    case TCause::Answer:
        return german ? QStringLiteral("Antwort") : QStringLiteral("answer");
    case TCause::Redirection:
        return german ? QStringLiteral("Umleitung") : QStringLiteral("redirection");
    case TCause::InvalidUrl:
        return german ? QStringLiteral("Ungültige URL") : QStringLiteral("invalid URL");
    case TCause::NameNotFound:
        return german ? QStringLiteral("Name nicht gefunden") : QStringLiteral("name not found");
    case TCause::Refused:
        return german ? QStringLiteral("Abgelehnt") : QStringLiteral("refused");
    case TCause::Unreachable:
        return german ? QStringLiteral("Nicht erreichbar") : QStringLiteral("unreachable");
    case TCause::Tls:
        return QStringLiteral("TLS");
    case TCause::BrokenAnswer:
        return german ? QStringLiteral("Antwort abgebrochen") : QStringLiteral("broken answer");
    case TCause::TooManyRedirections:
        return german ? QStringLiteral("Zu viele Umleitungen")
                      : QStringLiteral("too many redirections");
    case TCause::ControlFile:
        return german ? QStringLiteral("Kontrolldatei") : QStringLiteral("control file");
    case TCause::TimeBound:
        return german ? QStringLiteral("Zeitgrenze") : QStringLiteral("time bound");
    case TCause::Stopped:
        return german ? QStringLiteral("Abgebrochen") : QStringLiteral("stopped");
    case TCause::ProgramError:
        return german ? QStringLiteral("Programmfehler") : QStringLiteral("program error");
    case TCause::NoPrefix:
        return german ? QStringLiteral("Keine Adresse") : QStringLiteral("no prefix");
    case TCause::GivenUp:
        return german ? QStringLiteral("Aufgegeben") : QStringLiteral("given up");
    case TCause::RateLimited:
        return german ? QStringLiteral("Pause zu lang") : QStringLiteral("pause too long");
    case TCause::KeyFile:
        return german ? QStringLiteral("Schlüsseldatei") : QStringLiteral("key file");
    case TCause::NotAnnounceable:
        return german ? QStringLiteral("Nicht meldbar") : QStringLiteral("not announceable");
    case TCause::PageUnchanged:
        return german ? QStringLiteral("Unverändert") : QStringLiteral("unchanged");
    }
    return {};
}

// Chooses between two sources: the answer's status line for an HTTP failure or a status the
// engine's kind explains, the table's row for everything else. Detail is used only with a row,
// status and statusText only with the status line.
QString ReasonText(TExchangeEnd end, int status, const QString& statusText, const QString& detail,
    TLanguage language, TEngineKind kind)
{
    // Asked only for the two ends that rest on a complete judgement of the status. A connection
    // lost after a 202, for instance, keeps its own words and is not described as received.
    const QString engineWords = end == TExchangeEnd::HttpFailure || end == TExchangeEnd::Success
        ? EngineAnswerWords(kind, status, language)
        : QString();
    // An HttpFailure always goes this way, since its row is empty. A success does so only with
    // engine words: 202 with "Accepted" becomes "HTTP 202 Accepted: received, key check pending",
    // while a 200 falls through to the empty row.
    if (end == TExchangeEnd::HttpFailure || !engineWords.isEmpty()) {
        QString text = QStringLiteral("HTTP ") + QString::number(status);
        if (!statusText.isEmpty())
            text += u' ' + statusText;
        if (!engineWords.isEmpty())
            text += QStringLiteral(": ") + engineWords;
        return text;
    }
    const TEndRow row = RowOf(end);
    // The rows hold umlauts as UTF-8 bytes, hence the explicit decoding.
    QString text = QString::fromUtf8(language == TLanguage::German ? row.German : row.English);
    // Without a detail the colon goes together with its marker: "connection failed: %1" becomes
    // "connection failed". This must precede the insertion below, which would leave the colon
    // dangling.
    if (detail.isEmpty())
        text.remove(QLatin1String(": %1"));
    // QString::arg warns at run time when the text has no marker, so rows without one are passed
    // over. The detail is inserted once and not scanned again, so percent signs in a URL stay as
    // they are.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(detail);
    return text;
}

// Whole seconds are written in seconds, anything else in milliseconds: 6000 gives "6 s", 1500
// gives "1500 ms", and 0 gives "0 s".
QString BoundText(int milliseconds)
{
    if (milliseconds % 1000 == 0)
        return QString::number(milliseconds / 1000) + QStringLiteral(" s");
    return QString::number(milliseconds) + QStringLiteral(" ms");
}

// What a status means to an engine of the given kind, or an empty string when there is nothing to
// add. ReasonText relies on that emptiness to choose its source, so a text added here for a
// success status also makes that success show a reason.
QString EngineAnswerWords(TEngineKind kind, int status, TLanguage language)
{
    // For a plain GET the status carries no special meaning, so the server's own reason phrase has
    // to do.
    if (kind == TEngineKind::Get)
        return {};
    const bool german = language == TLanguage::German;
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    switch (status) {
    // The one status below 400 with words: the submission has arrived, but the key is still to be
    // checked.
    case 202:
        return words("empfangen, Schlüsselprüfung ausstehend", "received, key check pending");
    case 400:
        return words("Format ungültig", "invalid format");
    case 403:
        return words("Schlüssel ungültig (keine Schlüsseldatei, oder sie enthält ihn nicht)",
            "key not valid (no key file, or it does not hold the key)");
    case 422:
        return words("URL gehört nicht zu diesem Host, oder der Schlüssel passt nicht zum "
                     "Protokoll",
            "a URL does not belong to the host, or the key does not fit the protocol");
    case 429:
        return words("Zu viele Anfragen (für Spam gehalten)", "too many requests (taken for spam)");
    // Other statuses, 200 and 500 among them, get no words; a failure then shows just its number
    // and reason phrase.
    default:
        return {};
    }
}
