#include "ListWarnings.h"

#include <algorithm>

bool ChangesWhereRequestsGo(TListWarningKind kind)
{
    switch (kind) {
    case TListWarningKind::SecondUrlLine:
    case TListWarningKind::MisspeltUrlLine:
    case TListWarningKind::BracketMissing:
        return true;
    case TListWarningKind::EngineWithoutUrl:
    case TListWarningKind::EmptyUrl:
    case TListWarningKind::UrlBeforeSection:
    case TListWarningKind::SitesNearMiss:
    case TListWarningKind::NoSites:
    case TListWarningKind::DuplicateSite:
    case TListWarningKind::DuplicateEngine:
    case TListWarningKind::EncodedBytes:
        return false;
    }
    return false;
}

std::vector<TListWarning> WarningsThatChangeWhereRequestsGo(
    const std::vector<TListWarning>& warnings)
{
    std::vector<TListWarning> changing;
    std::copy_if(warnings.begin(), warnings.end(), std::back_inserter(changing),
        [](const TListWarning& warning) { return ChangesWhereRequestsGo(warning.Kind); });
    return changing;
}

QString ListWarningText(const TListWarning& warning, TLanguage language)
{
    const bool german = language == TLanguage::German;
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    const QString other = QString::number(warning.OtherLine);
    // Each arg call takes every value at once: a name or site may hold "%2" itself.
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
        return words("Zweite Zeile URL= im Abschnitt [%1]: sie ersetzt die aus Zeile %2, die "
                     "Anfragen von [%1] gehen an diese Adresse",
            "a second URL= line in section [%1]: it replaces the one in line %2, and the "
            "requests of [%1] go to this address")
            .arg(warning.Detail, other);
    case TListWarningKind::MisspeltUrlLine: {
        const QString line
            = words("„%1“ sieht aus wie eine Zeile URL=, ist aber keine (URL= in Großbuchstaben, "
                    "mit Gleichheitszeichen)",
                "\"%1\" looks like a URL= line but is none (URL= in capitals, with an equals sign)")
                  .arg(warning.Detail);
        if (!warning.Engine)
            return line + words("; sie wird nicht beachtet", "; it is ignored");
        if (warning.OtherLine > 0)
            return line
                + words("; [%1] bekommt stattdessen die Adresse aus Zeile %2",
                    "; [%1] takes the address of the URL= line in line %2 instead")
                      .arg(*warning.Engine, other);
        return line
            + words("; [%1] bekommt keine Adresse und wird übergangen",
                "; [%1] gets no address and is skipped")
                  .arg(*warning.Engine);
    }
    case TListWarningKind::BracketMissing: {
        const QString line = words("„%1“ sieht aus wie ein Abschnitt, aber ihm fehlt eine Klammer",
            "\"%1\" looks like a section line but lacks a bracket")
                                 .arg(warning.Detail);
        if (warning.OtherLine == 0)
            return line
                + words(": er eröffnet keine Suchmaschine", ": it opens no engine of its own");
        if (!warning.Engine)
            return line
                + words(": die Zeile URL= in Zeile %1 gehört zu keiner Suchmaschine",
                    ": the URL= line in line %1 belongs to no engine")
                      .arg(other);
        return line
            + words(": die Zeile URL= in Zeile %1 wird die von [%2]",
                ": the URL= line in line %1 becomes that of [%2]")
                  .arg(other, *warning.Engine);
    }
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
        return words("Die Seite %1 steht schon in Zeile %2", "the site %1 is already on line %2")
            .arg(warning.Detail, other);
    case TListWarningKind::DuplicateEngine:
        return words("Eine zweite Suchmaschine heißt [%1] (wie in Zeile %2); die Ergebnisse "
                     "nennen beide gleich",
            "a second engine is named [%1] (as in line %2); the results name both alike")
            .arg(warning.Detail, other);
    case TListWarningKind::EncodedBytes:
        return words("„%1“ enthält Leerzeichen oder Steuerzeichen; sie werden als %XX gesendet",
            "\"%1\" holds blanks or control characters; they are sent as %XX")
            .arg(warning.Detail);
    }
    return {};
}
