#include "ListWarnings.h"

QString ListWarningText(const TListWarning& warning, TLanguage language)
{
    const bool german = language == TLanguage::German;
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    switch (warning.Kind) {
    case TListWarningKind::EngineWithoutUrl:
        return words("Abschnitt [%1] hat keine eigene Zeile URL=; die Suchmaschine wird übergangen",
            "section [%1] has no URL= line of its own; the engine is skipped")
            .arg(warning.Detail);
    case TListWarningKind::EmptyUrl:
        return words("Die Zeile URL= nennt keine Adresse; die Suchmaschine [%1] wird übergangen",
            "the URL= line names no address; the engine [%1] is skipped")
            .arg(warning.Detail);
    case TListWarningKind::UrlBeforeSection:
        return words("Die Zeile URL= steht vor dem ersten Abschnitt und gehört zu keiner "
                     "Suchmaschine",
            "the URL= line comes before the first section and belongs to no engine");
    case TListWarningKind::SecondUrlLine:
        return words("Zweite Zeile URL= im Abschnitt [%1]; sie ersetzt die erste",
            "a second URL= line in section [%1]; it replaces the first")
            .arg(warning.Detail);
    case TListWarningKind::MisspeltUrlLine:
        return words("„%1“ sieht aus wie eine Zeile URL=, ist aber keine (URL= in Großbuchstaben, "
                     "mit Gleichheitszeichen)",
            "\"%1\" looks like a URL= line but is none (URL= in capitals, with an equals sign)")
            .arg(warning.Detail);
    case TListWarningKind::BracketMissing:
        return words("„%1“ sieht aus wie ein Abschnitt, aber ihm fehlt eine Klammer",
            "\"%1\" looks like a section line but lacks a bracket")
            .arg(warning.Detail);
    case TListWarningKind::SitesNearMiss:
        return words("Abschnitt [%1] ist nicht [SITES]: SITES muss in Großbuchstaben und ohne "
                     "Leerzeichen zwischen den Klammern stehen",
            "section [%1] is not [SITES]: SITES must be written in capitals without blanks "
            "between the brackets")
            .arg(warning.Detail);
    case TListWarningKind::NoSites:
        return words(
            "Der Abschnitt [SITES] nennt keine Seite", "the [SITES] section names no site");
    case TListWarningKind::DuplicateSite:
        // One arg call: a site may hold "%2" itself.
        return words("Die Seite %1 steht schon in Zeile %2", "the site %1 is already on line %2")
            .arg(warning.Detail, QString::number(warning.FirstLine));
    case TListWarningKind::EncodedBytes:
        return words("„%1“ enthält Leerzeichen oder Steuerzeichen; sie werden als %XX gesendet",
            "\"%1\" holds blanks or control characters; they are sent as %XX")
            .arg(warning.Detail);
    }
    return {};
}
