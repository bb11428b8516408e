/*
 * Sorts the list's warnings by whether they alter where requests go, and words each one in German
 * or English. A warning is a kind plus a few general fields, and ListWarningText reads those
 * fields by kind: Detail is a section's name in one case, and a site, an address, a key or a whole
 * line in another. Whoever creates a warning must therefore fill the fields as its case here
 * expects. An OtherLine of 0 and an unset Engine mean that there is none, and choose the ending of
 * some texts.
 */
#include "ListWarnings.h"

#include <algorithm>

bool ChangesWhereRequestsGo(TListWarningKind kind)
{
    // Each kind is listed and there is no default, so a compiler can point out a new kind that has
    // not been sorted yet.
    switch (kind) {
    case TListWarningKind::SecondUrlLine:
    case TListWarningKind::MisspeltUrlLine:
    case TListWarningKind::BracketMissing:
    case TListWarningKind::SecondAddressLine:
    case TListWarningKind::MisspeltIndexNowLine:
        // Each of these can give an engine another address than the list seems to say: a later
        // line replaces an earlier one, a misspelt line leaves another in force, or a section that
        // was not opened passes its address line to the engine above.
        return true;
    case TListWarningKind::EngineWithoutUrl:
    case TListWarningKind::EmptyUrl:
    case TListWarningKind::UrlBeforeSection:
    case TListWarningKind::SitesNearMiss:
    case TListWarningKind::SitemapsNearMiss:
    case TListWarningKind::NoSites:
    case TListWarningKind::DuplicateSite:
    case TListWarningKind::DuplicateEngine:
    case TListWarningKind::EncodedBytes:
    case TListWarningKind::EmptyEndpoint:
    case TListWarningKind::EndpointNotHttps:
    case TListWarningKind::IndexNowWithoutKey:
    case TListWarningKind::KeyNotValid:
    case TListWarningKind::KeyLocationNotUrl:
    case TListWarningKind::KeyLocationNotHttps:
    case TListWarningKind::SecondKeyLine:
    case TListWarningKind::KeyOutsideIndexNow:
    case TListWarningKind::SettingBeforeSection:
    case TListWarningKind::MisspeltKeyLine:
    case TListWarningKind::SiteNotAnnounceable:
        // Several of these mean that an engine or a site gets nothing, as with EngineWithoutUrl or
        // SiteNotAnnounceable; that is no change of address.
        return false;
    }
    return false;
}

std::vector<TListWarning> WarningsThatChangeWhereRequestsGo(
    const std::vector<TListWarning>& warnings)
{
    std::vector<TListWarning> changing;
    // Only the kind decides, and the order is kept. A MisspeltUrlLine without an Engine, which the
    // text calls ignored, is therefore kept too.
    std::copy_if(warnings.begin(), warnings.end(), std::back_inserter(changing),
        [](const TListWarning& warning) { return ChangesWhereRequestsGo(warning.Kind); });
    return changing;
}

QString ListWarningText(const TListWarning& warning, TLanguage language)
{
    const bool german = language == TLanguage::German;
    // Picks one of two literals and decodes it as UTF-8. Both texts then go through the same arg
    // call, so they must use the same place markers, though they may order them differently.
    const auto words
        = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    // Made a string here because arg takes several values at once only as strings; an int in
    // second place would be read as a field width.
    const QString other = QString::number(warning.OtherLine);
    // Cases whose wording depends on there being an engine test warning.Engine itself, since this
    // string is empty both for no engine and for an empty name.
    const QString engine = warning.Engine.value_or(QString());
    const QString& keyword = warning.Keyword;
    // The address line a warning of a URL= line speaks of: a URL= line, or in an IndexNow
    // engine's section an INDEXNOW= line.
    const QString address = keyword.isEmpty() ? QStringLiteral("URL") : keyword;
    // Each arg call takes every value at once: a name or site may hold "%2" itself.
    switch (warning.Kind) {
    // Detail is the section's name here, as in the other cases that put it alone between square
    // brackets.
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
    // Detail is the section and OtherLine the earlier line that no longer counts.
    case TListWarningKind::SecondUrlLine:
        return words("Zweite Zeile URL= im Abschnitt [%1]: sie ersetzt die aus Zeile %2, die "
                     "Anfragen von [%1] gehen an diese Adresse",
            "a second URL= line in section [%1]: it replaces the one in line %2, and the "
            "requests of [%1] go to this address")
            .arg(warning.Detail, other);
    // Detail is the line as written. The ending has three forms: no engine is concerned, the
    // engine has an address from another line, or it has none and is skipped.
    case TListWarningKind::MisspeltUrlLine: {
        const QString line
            = words("„%1“ sieht aus wie eine Zeile URL=, ist aber keine (URL= in Großbuchstaben, "
                    "mit Gleichheitszeichen)",
                "\"%1\" looks like a URL= line but is none (URL= in capitals, with an equals sign)")
                  .arg(warning.Detail);
        if (!warning.Engine)
            return line + words("; sie wird nicht beachtet", "; it is ignored");
        // The line the engine takes instead is a URL= line, or (in an IndexNow engine's
        // section) an INDEXNOW= line.
        if (warning.OtherLine > 0) {
            // Only the English text has a %3. Giving arg three values would leave one unused in
            // German, which Qt reports as a missing argument.
            QString instead = words("; [%1] bekommt stattdessen die Adresse aus Zeile %2",
                "; [%1] takes the address of the %3= line in line %2 instead");
            // Filled in before arg runs, while the text still holds nothing but its own markers.
            instead.replace(QLatin1String("%3"), address);
            // The finished first half is added after arg has run on the second: a "%1" within the
            // quoted line would otherwise be taken for a marker.
            return line + instead.arg(*warning.Engine, other);
        }
        return line
            + words("; [%1] bekommt keine Adresse und wird übergangen",
                "; [%1] gets no address and is skipped")
                  .arg(*warning.Engine);
    }
    case TListWarningKind::BracketMissing: {
        const QString line = words("„%1“ sieht aus wie ein Abschnitt, aber ihm fehlt eine Klammer",
            "\"%1\" looks like a section line but lacks a bracket")
                                 .arg(warning.Detail);
        // No address line is affected, so the warning ends with the section that was not opened.
        if (warning.OtherLine == 0)
            return line
                + words(": er eröffnet keine Suchmaschine", ": it opens no engine of its own");
        // With no engine open above, the address line has nowhere to go.
        if (!warning.Engine)
            return line
                + words(": die Zeile %2= in Zeile %1 gehört zu keiner Suchmaschine",
                    ": the %2= line in line %1 belongs to no engine")
                      .arg(other, address);
        return line
            + words(": die Zeile %3= in Zeile %1 wird die von [%2]",
                ": the %3= line in line %1 becomes that of [%2]")
                  .arg(other, *warning.Engine, address);
    }
    // Detail is the name as written between the brackets, so that the reader sees the blank or the
    // small letter.
    case TListWarningKind::SitesNearMiss:
        return words("Abschnitt [%1] ist nicht [SITES]: SITES muss in Großbuchstaben und ohne "
                     "Leerzeichen zwischen den Klammern stehen",
            "section [%1] is not [SITES]: SITES must be written in capitals without blanks "
            "between the brackets")
            .arg(warning.Detail);
    case TListWarningKind::SitemapsNearMiss:
        return words("Abschnitt [%1] ist nicht [SITEMAPS]: SITEMAPS muss in Großbuchstaben und "
                     "ohne Leerzeichen zwischen den Klammern stehen; die Zeilen darunter werden "
                     "nicht als Sitemaps gelesen",
            "section [%1] is not [SITEMAPS]: SITEMAPS must be written in capitals without blanks "
            "between the brackets; the lines below it are not read as sitemaps")
            .arg(warning.Detail);
    case TListWarningKind::NoSites:
        return words(
            "Der Abschnitt [SITES] nennt keine Seite", "the [SITES] section names no site");
    // Detail is the site itself here, and OtherLine the place where it first stood.
    case TListWarningKind::DuplicateSite:
        return words("Die Seite %1 steht schon in Zeile %2", "the site %1 is already on line %2")
            .arg(warning.Detail, other);
    case TListWarningKind::DuplicateEngine:
        return words("Eine zweite Suchmaschine heißt [%1] (wie in Zeile %2); die Ergebnisse "
                     "nennen beide gleich",
            "a second engine is named [%1] (as in line %2); the results name both alike")
            .arg(warning.Detail, other);
    // arg leaves "%XX" alone, since a place marker needs a digit after the percent sign.
    case TListWarningKind::EncodedBytes:
        return words("„%1“ enthält Leerzeichen oder Steuerzeichen; sie werden als %XX gesendet",
            "\"%1\" holds blanks or control characters; they are sent as %XX")
            .arg(warning.Detail);
    // Keyword names the later line and Value the earlier one that it replaces; both are bare words
    // such as URL or INDEXNOW.
    case TListWarningKind::SecondAddressLine: {
        // What the engine takes from the line that holds: POSTs or one GET per site.
        const QString holds = keyword == QLatin1String("INDEXNOW")
            ? words("[%1] bekommt seine Seiten gebündelt, ein POST je Host, an diese Adresse",
                "[%1] gets its sites in bulk, one POST per host, at this address")
            : words("[%1] bekommt je Seite eine GET-Anfrage an diese Adresse",
                "[%1] gets one GET per site at this address");
        const QString line = keyword == warning.Value
            ? words("Zweite Zeile %3= im Abschnitt [%1]: sie ersetzt die aus Zeile %2",
                "a second %3= line in section [%1]: it replaces the one in line %2")
                  .arg(warning.Detail, other, keyword)
            : words("Eine Zeile %3= nach der Zeile %4= aus Zeile %2 im Abschnitt [%1]: die "
                    "spätere gilt",
                "%3= after the %4= line in line %2 in section [%1]: the later one holds")
                  .arg(warning.Detail, other, keyword, warning.Value);
        // holds still has its %1 open and is filled on its own, so the section name already set
        // into line is not searched for markers.
        return line + QStringLiteral(", ") + holds.arg(warning.Detail);
    }
    case TListWarningKind::EmptyEndpoint:
        return words("Die Zeile INDEXNOW= nennt keine Adresse; die Suchmaschine [%1] wird "
                     "übergangen",
            "the INDEXNOW= line names no address; the engine [%1] is skipped")
            .arg(warning.Detail);
    // Detail is the address here, so the section's name comes from Engine, unlike in EmptyEndpoint
    // above.
    case TListWarningKind::EndpointNotHttps:
        return words("Die Adresse INDEXNOW=%1 beginnt nicht mit https://: Schlüssel und Seiten "
                     "gehen unverschlüsselt an [%2], wer auf dem Weg mitliest, kann sie lesen und "
                     "ändern",
            "the INDEXNOW= address %1 is not https://: the key and the pages go to [%2] "
            "unencrypted, and anyone on the way can read and change them")
            .arg(warning.Detail, engine);
    case TListWarningKind::IndexNowWithoutKey:
        return words("Abschnitt [%1] hat eine Zeile INDEXNOW=, aber keine Zeile KEY=; an [%1] "
                     "wird nichts gesendet",
            "section [%1] has an INDEXNOW= line but no KEY= line; nothing is sent to [%1]")
            .arg(warning.Detail);
    case TListWarningKind::KeyNotValid:
        // A KEY= line without a value has no key to quote and gets a text of its own; its only
        // marker is the engine.
        if (warning.Detail.isEmpty())
            return words("Die Zeile KEY= nennt keinen Schlüssel; an [%1] wird nichts gesendet",
                "the KEY= line names no key; nothing is sent to [%1]")
                .arg(engine);
        return words("Der Schlüssel %1 hat nicht die Form, die IndexNow verlangt (8 bis 128 "
                     "Zeichen aus a-z, A-Z, 0-9 und -); an [%2] wird nichts gesendet",
            "the key %1 is not of the form IndexNow asks for (8 to 128 characters of a-z, A-Z, "
            "0-9 and -); nothing is sent to [%2]")
            .arg(warning.Detail, engine);
    case TListWarningKind::KeyLocationNotUrl:
        return words("KEYLOCATION=%1 ist keine absolute http(s)-Adresse: keine Schlüsseldatei "
                     "kann geprüft werden, an [%2] wird nichts gesendet",
            "KEYLOCATION=%1 is not an absolute http(s) address: no key file can be checked, and "
            "nothing is sent to [%2]")
            .arg(warning.Detail, engine);
    // The text names no engine, so Detail, the address, is the only value passed.
    case TListWarningKind::KeyLocationNotHttps:
        return words("KEYLOCATION=%1 beginnt nicht mit https://: die Schlüsseldatei wird "
                     "unverschlüsselt abgerufen, wer auf dem Weg mitliest, kann ändern, was die "
                     "Prüfung und die Suchmaschine lesen",
            "KEYLOCATION=%1 is not https://: the key file is fetched unencrypted, and anyone on "
            "the way can change what the check and the engine read")
            .arg(warning.Detail);
    // One text serves each setting that can be repeated: Keyword says which.
    case TListWarningKind::SecondKeyLine:
        return words("Zweite Zeile %3= im Abschnitt [%1]: sie ersetzt die aus Zeile %2",
            "a second %3= line in section [%1]: it replaces the one in line %2")
            .arg(warning.Detail, other, keyword);
    // The markers count the values passed, not their place in the sentence: the keyword is %2
    // though it comes first.
    case TListWarningKind::KeyOutsideIndexNow:
        return words("%2= gilt nur für eine Suchmaschine mit INDEXNOW=; [%1] bekommt je Seite eine "
                     "GET-Anfrage und nutzt die Zeile nicht",
            "%2= serves only an engine with an INDEXNOW= line; [%1] gets one GET per site and "
            "does not use it")
            .arg(warning.Detail, keyword);
    // There is no section yet, hence no engine to name; Keyword alone identifies the line.
    case TListWarningKind::SettingBeforeSection:
        return words("Die Zeile %1= steht vor dem ersten Abschnitt und gehört zu keiner "
                     "Suchmaschine",
            "the %1= line comes before the first section and belongs to no engine")
            .arg(keyword);
    case TListWarningKind::MisspeltIndexNowLine:
    // Both kinds share the wording and the first two endings; they part only where no other line
    // takes over.
    case TListWarningKind::MisspeltKeyLine: {
        // English needs "an" before INDEXNOW and "a" before KEY, so the first letter picks the
        // literal. %2 stands twice in it, and arg fills both.
        const char* english = keyword.startsWith(u'I')
            ? "\"%1\" looks like an %2= line but is none (%2= in capitals, with an equals sign)"
            : "\"%1\" looks like a %2= line but is none (%2= in capitals, with an equals sign)";
        const QString line = words("„%1“ sieht aus wie eine Zeile %2=, ist aber keine (%2= in "
                                   "Großbuchstaben, mit Gleichheitszeichen)",
            english)
                                 .arg(warning.Detail, keyword);
        if (!warning.Engine)
            return line + words("; sie wird nicht beachtet", "; it is ignored");
        // OtherLine is the line that holds in place of the misspelt one.
        if (warning.OtherLine > 0)
            return line
                + words("; [%1] nimmt stattdessen die Zeile %2", "; [%1] takes line %2 instead")
                      .arg(engine, other);
        // Without an address the engine is skipped. A misspelt key line is only reported as
        // ignored: whether the key is missing is another kind's matter.
        if (warning.Kind == TListWarningKind::MisspeltIndexNowLine)
            return line
                + words("; [%1] bekommt keine Adresse und wird übergangen",
                    "; [%1] gets no address and is skipped")
                      .arg(engine);
        return line + words("; sie wird nicht beachtet", "; it is ignored");
    }
    case TListWarningKind::SiteNotAnnounceable: {
        // Value is the key file's folder, and empty when the site is no absolute address; this
        // mirrors the two reasons that NotAnnounceableText gives for a single site.
        const QString why = warning.Value.isEmpty()
            ? words("keine absolute http(s)-URL", "not an absolute http(s) URL")
            : words("sie liegt außerhalb des Ordners der Schlüsseldatei %1",
                "it lies outside the key file's folder %1")
                  .arg(warning.Value);
        // why already contains an address, and the site may hold a percent sign with a digit, such
        // as "%20"; passing all three values in one call keeps arg from reading markers in them.
        return words("Der Schlüssel von [%1] darf die Seite %2 nicht melden: %3; sie wird nicht "
                     "an [%1] gesendet",
            "the key of [%1] may not announce the site %2: %3; it is not sent to [%1]")
            .arg(engine, warning.Detail, why);
    }
    }
    // Reached only by a value outside the enum, which yields an empty text.
    return {};
}
