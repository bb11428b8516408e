#pragma once

#include "Language.h"

#include <QString>

#include <optional>
#include <vector>

// What a list says that will most likely not do what its writer meant, though the list can be
// read: an engine that would have no prefix of its own, a misspelt URL line, a section line that
// lost a bracket, a site named twice, an IndexNow engine without a key, a site its key may not
// announce. The reader notes them per line; the window shows them after
// a list is read, the batch run prints them before its first request, and --check prints them
// alone. Each warning says what it leads to.
enum class TListWarningKind {
    EngineWithoutUrl, // the engine's section has no URL line of its own: the engine is skipped
    EmptyUrl,         // a URL line with nothing after "URL=": the engine is skipped
    UrlBeforeSection, // a URL line before the first engine section belongs to no engine
    SecondUrlLine,    // a further URL line in one section: the later one holds
    MisspeltUrlLine,  // a line that looks like a URL line but is none ("URl=", "URL :")
    BracketMissing,   // a line that looks like a section line but lacks "[" or "]"
    SitesNearMiss,    // a section named like SITES but not exactly so ("[sites]", "[ SITES ]")
    SitemapsNearMiss, // a section named like SITEMAPS but not exactly so ("[Sitemaps]",
                      // "[SITEMAP]")
    NoSites,          // the SITES section names no site
    DuplicateSite,    // a site named before
    DuplicateEngine,  // an engine named like one before
    EncodedBytes,     // a site or prefix with blanks or control bytes, which go out as %XX
    // Of IndexNow engines, whose sections give INDEXNOW=, KEY= and KEYLOCATION= lines:
    SecondAddressLine,    // INDEXNOW= and URL= in one section, or INDEXNOW= twice: the later holds
    EmptyEndpoint,        // an INDEXNOW= line with nothing after "INDEXNOW=": the engine is skipped
    EndpointNotHttps,     // an INDEXNOW= address that is not https://: sent unencrypted
    IndexNowWithoutKey,   // an INDEXNOW= engine without a KEY= line: nothing is sent to it
    KeyNotValid,          // a key not of the protocol's form: nothing is sent to the engine
    KeyLocationNotUrl,    // a KEYLOCATION= that is no absolute http(s) address: nothing is sent
    KeyLocationNotHttps,  // a KEYLOCATION= over plain http: the key file is read unencrypted
    SecondKeyLine,        // a further KEY= or KEYLOCATION= line in a section: the later holds
    KeyOutsideIndexNow,   // a KEY= or KEYLOCATION= line in a section without INDEXNOW=: unused
    SettingBeforeSection, // an INDEXNOW=, KEY= or KEYLOCATION= line before the first section
    MisspeltIndexNowLine, // a line that looks like an INDEXNOW= line but is none ("IndexNow=")
    MisspeltKeyLine,      // a line that looks like a KEY= or KEYLOCATION= line but is none
    SiteNotAnnounceable,  // a site that an IndexNow engine's key may not announce: not sent to it
};

struct TListWarning {
    TListWarningKind Kind = TListWarningKind::EngineWithoutUrl;
    int Line = 0;   // counted from 1
    QString Detail; // the engine's name, the line or the site, as the list writes it
    // The engine whose section the line stands in, for a misspelt URL line and a lost bracket;
    // none before the first section.
    std::optional<QString> Engine;
    // Another line the warning speaks of; 0 for none:
    // - DuplicateSite, DuplicateEngine: the line that named it first;
    // - SecondUrlLine: the URL line it replaces;
    // - MisspeltUrlLine: the URL line the engine takes its address from instead (0: it has none
    //   and is skipped);
    // - MisspeltIndexNowLine: the URL= or INDEXNOW= line the engine takes its address from
    //   instead (0: it has none and is skipped);
    // - MisspeltKeyLine: the line of that setting the engine takes instead (0: none);
    // - BracketMissing: the URL line that follows it in the section it did not open, and so goes
    //   to the engine before it;
    // - SecondAddressLine, SecondKeyLine: the line it replaces.
    int OtherLine = 0;
    // The setting an IndexNow warning speaks of, as the list writes its name: "INDEXNOW", "KEY",
    // "KEYLOCATION"; for SecondAddressLine the new line's, "INDEXNOW" or "URL".
    QString Keyword;
    // A second text: for SecondAddressLine the setting of the line replaced; for
    // SiteNotAnnounceable the folder of the key file that the site lies outside, empty where the
    // site is no absolute http(s) address at all.
    QString Value;
};

// Whether the warning changes which engine gets which requests: a misspelt URL line, a section
// line without its bracket, a further URL line in a section. A list with any of these is not sent
// unless its user has seen them: a batch run refuses it, the window asks first.
bool ChangesWhereRequestsGo(TListWarningKind kind);

// The warnings among these that change which engine gets which requests.
std::vector<TListWarning> WarningsThatChangeWhereRequestsGo(
    const std::vector<TListWarning>& warnings);

// The warning in words, without its line, with what it leads to: "Abschnitt [Gamma] hat keine
// eigene Zeile URL=; die Suchmaschine wird übergangen"; "section [Gamma] has no URL= line of its
// own; the engine is skipped".
QString ListWarningText(const TListWarning& warning, TLanguage language);
