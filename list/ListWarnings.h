#pragma once

#include "Language.h"

#include <QString>

// What a list says that will most likely not do what its writer meant, though the list can be
// read: an engine that would have no prefix of its own, a misspelt URL line, a section line that
// lost a bracket, a site named twice. The reader notes them per line; the window shows them after
// a list is read, the batch run prints them before its first request, and --check prints them
// alone.
enum class TListWarningKind {
    EngineWithoutUrl, // the engine's section has no URL line of its own: the engine is skipped
    EmptyUrl,         // a URL line with nothing after "URL=": the engine is skipped
    UrlBeforeSection, // a URL line before the first engine section belongs to no engine
    SecondUrlLine,    // a second URL line in one section: the later one holds
    MisspeltUrlLine,  // a line that looks like a URL line but is none ("URl=", "URL :")
    BracketMissing,   // a line that looks like a section line but lacks "[" or "]"
    SitesNearMiss,    // a section named like SITES but not exactly so ("[sites]", "[ SITES ]")
    NoSites,          // the SITES section names no site
    DuplicateSite,    // a site named before; FirstLine: where
    EncodedBytes,     // a site or prefix with blanks or control bytes, which go out as %XX
};

struct TListWarning {
    TListWarningKind Kind = TListWarningKind::EngineWithoutUrl;
    int Line = 0;      // counted from 1
    QString Detail;    // the engine's name, the line or the site, as the list writes it
    int FirstLine = 0; // for a duplicate site, the line that named it first
};

// The warning in words, without its line: "Abschnitt [Gamma] hat keine Zeile URL=, die
// Suchmaschine wird übergangen"; "section [Gamma] has no URL= line: the engine is skipped".
QString ListWarningText(const TListWarning& warning, TLanguage language);
