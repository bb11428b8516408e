#pragma once

// A sitemap as sitemaps.org defines it, read from its bytes: a plain function, no file and no
// socket, so that the run, --check, the tests and the fuzzer read a document the same way, whether
// it came from a file or over the network, compressed or not.
//
// A document is either read whole or refused whole with its reason: a sitemap that is cut short,
// has a DTD, or lists more than the protocol allows is not half-read into a run.

#include "Language.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

namespace SitemapBounds {
// The protocol's own limits per file: 50 000 URLs (or sitemaps, for an index) and 50 MB
// (52 428 800 bytes) uncompressed. A larger file is refused with what was found, not cut, so a
// run never sends a silently shortened list.
inline constexpr qsizetype MaxEntries = 50000;
inline constexpr qsizetype MaxDocumentBytes = 52428800;
// The protocol asks for addresses shorter than 2048 characters. A longer <loc> is left out (and
// counted): no engine takes such an address, and a page of that length would be a generator's
// fault, not a page to announce.
inline constexpr qsizetype MaxLocChars = 2047;
} // namespace SitemapBounds

// The namespace of sitemaps.org's schema. Documents without any namespace are read as well, as
// many sites publish them.
inline constexpr char SitemapNamespace[] = "http://www.sitemaps.org/schemas/sitemap/0.9";

enum class TSitemapKind : quint8 {
    UrlSet,       // <urlset>: pages, each a <url>
    SitemapIndex, // <sitemapindex>: further sitemaps, each a <sitemap>
};

// Why a document was refused. Detail says more where it is named.
enum class TSitemapRefusal : quint8 {
    None,
    NotXml,         // not well-formed XML; Detail: the reader's words and the line
    Dtd,            // a document type declaration; Detail: its name. Nothing after it is read
    WrongRoot,      // the root is no <urlset> or <sitemapindex> of the schema; Detail: what it is
    TooManyEntries, // more entries than MaxEntries; Detail: how many there are
    TooLarge,       // more than MaxDocumentBytes, uncompressed; Detail: the bound in bytes
    BrokenGzip,     // gzip that does not inflate; Detail: zlib's words
};

// One <url> or <sitemap> entry.
struct TSitemapEntry {
    QString Loc;         // as written, blanks around it removed; a full http(s) address
    QString LastModText; // <lastmod> as written, blanks around it removed; empty when none
    QDateTime LastMod;   // LastModText as a time in UTC; invalid when none or no W3C datetime
};

struct TSitemapDocument {
    TSitemapRefusal Refusal = TSitemapRefusal::None;
    QString Detail;
    TSitemapKind Kind = TSitemapKind::UrlSet;
    bool Compressed = false; // it came in gzip
    // In document order; empty when the document is refused.
    QList<TSitemapEntry> Entries;
    // Entries with a usable <loc>: Entries.size() when read, and what a document refused for
    // TooManyEntries held in all.
    qsizetype EntryCount = 0;
    // Entries left out: without <loc>, with an empty or over-long one, or one that is no full
    // http:// or https:// address (the protocol asks for nothing else).
    qsizetype Ignored = 0;
    // The newest valid <lastmod> of the entries; invalid when none has one.
    QDateTime NewestLastMod;

    bool Refused() const { return Refusal != TSitemapRefusal::None; }
};

// Reads a sitemap or sitemap index from its bytes, gzip-compressed (recognised by its first two
// bytes) or not. Never fetches anything, expands no entity that a DTD declares (a document with a
// DTD is refused before anything after it is read), and never allocates more than the bounds
// allow for the inflated text.
TSitemapDocument ReadSitemap(const QByteArray& bytes);

// A W3C datetime (YYYY, YYYY-MM, YYYY-MM-DD, or a date with "T", hours and minutes, optional
// seconds and fraction, and a zone "Z" or "+hh:mm"/"-hh:mm") as a time in UTC; invalid when text
// is not one. A date alone stands for its midnight in UTC.
QDateTime ParseW3cDateTime(QStringView text);

// Why a document was refused, in words: "keine Sitemap-Datei: ..." / "not XML: ...".
QString RefusalText(TSitemapRefusal refusal, const QString& detail, TLanguage language);
