#pragma once

#include "AnsiText.h"
#include "EngineKind.h"
#include "Language.h"
#include "ListWarnings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// What kept the last read from giving a usable list.
enum class TListProblem {
    None,
    NotFound,
    NotReadable,    // Detail: the system's reason
    NotRegularFile, // Kind: what the path names instead
    TooLarge,
    Empty,
    LineTooLong,    // Line: the line
    TooManyEngines, // Line: the section line of the engine too many
    TooManySites,   // Line: the site too many
    NoEngineSection,
    NoUrlLine,
    NoSitesSection, // Line and Detail: a section line whose name is SITES in another form, if any
    OutOfMemory,
};

// What a path names that is no regular file.
enum class TFileKind { Directory, Fifo, Device, Socket, Other };

// The reason for a failed read, kept beside the reader's plain result.
struct TListError {
    TListProblem Problem = TListProblem::None;
    int Line = 0; // counted from 1; 0 where no line applies
    QString Detail;
    TFileKind Kind = TFileKind::Other;
};

// A file opened for reading by OpenRegularFile: its descriptor and size, or -1 and why not.
struct TOpenedFile {
    int Descriptor = -1; // the caller closes it
    qint64 Size = 0;
    TListError Error; // NotFound, NotReadable, NotRegularFile or TooLarge
};

// Opens the file at path (by its name's bytes, FileNames.h) for reading when it is a regular file
// of at most maxBytes, as a list is read: anything else (a folder, a pipe, a device) is refused
// before a byte is read, and nothing it names can keep the program waiting in open().
TOpenedFile OpenRegularFile(const QString& path, qint64 maxBytes);

// The reason in words, for the window (German) and the command line (English) alike.
QString ListErrorText(const TListError& error, TLanguage language = TLanguage::German);

// The line the list error box adds below its sentence: the file and what is wrong with it.
QString ListErrorLine(const QString& path, const TListError& error);

// What an engine section says besides its name and its prefix: the kind of the engine, and for an
// IndexNow engine where its POSTs go and the key that proves its sites.
struct TEngineSettings {
    // IndexNow when the section's last address line is an INDEXNOW= line, Get otherwise.
    TEngineKind Kind = TEngineKind::Get;
    QByteArray Endpoint; // the INDEXNOW= address, free of blanks and tabs
    QByteArray Key;      // the KEY= line's key; empty without one
    // The KEYLOCATION= address; empty without one, and the key file is https://<host>/<key>.txt.
    QByteArray KeyLocation;

    bool operator==(const TEngineSettings&) const = default;
};

// The engines and sites of the submission list, as the last reads left them.
//
// Entries are numbered from 1 (entry 0 exists but is never used). A read never clears anything: it
// overwrites entries from 1 upward as it meets them, so entries beyond those a newer file fills,
// and the counts when a newer file gives none, still hold what an earlier file put there. The run
// reads names, prefixes and sites afresh at every submission, so a list opened during a run takes
// effect from the next submission on.
//
// A line ends at CR, at LF, or at CR LF; byte 26 ends the file. A file whose bytes are well-formed
// UTF-8 is a UTF-8 list (a byte-order mark before its first line is skipped); any other is a
// Windows-1252 list. Entries keep the file's bytes either way, so requests carry exactly what the
// list says; Encoding tells the window and the file system how to read them.
//
// An engine section gives its engine an address in a URL= line (a GET engine: one request per
// site, its prefix followed by the site) or in an INDEXNOW= line (an IndexNow engine: its sites in
// bulk, one POST per host), with the key in a KEY= line and, if the key file is not at the host's
// root, its address in a KEYLOCATION= line. These three are read as URL= lines are: on any line of
// the engine region that is no section line, in capitals, with blanks and tabs dropped anywhere in
// the line (a key, like an address, holds none). A section's last address line decides its kind;
// an INDEXNOW= line counts for EngineCount as a URL= line does. A section line such as
// [URL=abc] still gives its engine a prefix, as it always has; no section line sets the three
// new settings.
//
// A [SITEMAPS] section (in capitals, like [SITES], and before it) names sitemaps whose pages a run
// adds to the sites: one per line, an http(s):// address or a file path relative to the list's
// folder. It is no engine section: it takes no engine number and needs no URL= line. It ends at
// the next line that begins with "[", so that a sitemap's address may hold brackets (an IPv6
// host). A list that names sitemaps takes its sites from them and its own [SITES] section alone: an
// empty [SITES] section then leaves no sites of an earlier list in place.
class TSubmissionList final {
public:
    static constexpr int MaxEngines = 1000;
    static constexpr int MaxSites = 10000;
    // Longer than any line a list needs (servers refuse request lines far shorter); a longer line
    // means the file is no list.
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // The file is read whole before its first line is stored, since only the whole file tells its
    // encoding. 1000 engine sections, 1000 URL lines and 10000 sites at the 8 KiB that common
    // servers take in a request line come to 94 MiB; the bound leaves room for comments and keeps a
    // file picked by mistake (a disk image, a video) from filling the memory.
    static constexpr qint64 MaxFileBytes = 128 * 1024 * 1024;

    // The two results of a read: the list was read whole and is usable, or it was not.
    static constexpr int ReadOk = 0;
    static constexpr int ReadFailed = -2;

    TSubmissionList();

    // Reads the list file at path into the entries and counts. Returns ReadOk when the file was
    // read to its end and held an engine section, a URL line in its engine region and the SITES
    // section; ReadFailed otherwise, having kept everything met before it stopped, with the
    // reason in LastError. Only a regular file is read: a directory, a pipe or a device fails at
    // once, without waiting for data.
    int LoadIniFile(const QString& path);

    // The same reader over bytes already in memory, for callers that do not start from a file.
    int LoadIniBytes(QByteArrayView bytes);

    std::vector<QByteArray> EngineNames; // MaxEngines + 1 entries
    std::vector<QByteArray> EngineUrls;  // MaxEngines + 1 entries; empty for an IndexNow engine
    // MaxEngines + 1 entries, emptied for every engine section a read meets, as prefixes are: an
    // engine never keeps the kind, key or address an earlier list gave that number.
    std::vector<TEngineSettings> EngineSettings;
    std::vector<QByteArray> Sites; // MaxSites + 1 entries
    std::vector<int> SiteLines;    // the line of its file each site stood on; 0 from a sitemap
    // MaxSites + 1 entries: for a site taken from a sitemap its <lastmod> as the sitemap wrote it;
    // empty for the list's own sites and where the sitemap gives none. A read empties the entry of
    // every site it stores.
    std::vector<QString> SiteLastMods;
    // The sitemaps of the [SITEMAPS] sections as written (an address or a path relative to the
    // list's folder), and the line of each; every read begins them afresh.
    std::vector<QByteArray> Sitemaps;
    std::vector<int> SitemapLines;

    // The engine that held the last URL= or INDEXNOW= line; engines numbered above it take no
    // part in a run. An IndexNow engine counts as any other: a list whose last engine is one
    // includes it.
    int EngineCount = 0;
    // Whether engine n has a prefix: a read empties the prefix of every engine section it meets
    // before that section's URL line, so an engine that the last list gives no URL line (or an
    // empty one) has none, and never keeps the prefix an earlier list gave that number. A run
    // skips an engine without one: its requests would go to the sites themselves. An IndexNow
    // engine has no prefix: a run that sends one GET per site must not send its sites, and a run
    // that knows IndexNow engines asks IsIndexNow and HasOwnAddress instead.
    bool HasOwnPrefix(int engine) const { return !EngineUrls[size_t(engine)].isEmpty(); }
    TEngineKind KindOf(int engine) const { return EngineSettings[size_t(engine)].Kind; }
    bool IsIndexNow(int engine) const { return KindOf(engine) == TEngineKind::IndexNow; }
    // Whether engine n has an address of its own to send to: a prefix, or for an IndexNow engine
    // its INDEXNOW= address. An engine without one is skipped.
    bool HasOwnAddress(int engine) const
    {
        return IsIndexNow(engine) ? !EngineSettings[size_t(engine)].Endpoint.isEmpty()
                                  : HasOwnPrefix(engine);
    }
    // Where engine n's requests go, as a run records it: its prefix, or for an IndexNow engine its
    // INDEXNOW= address.
    const QByteArray& AddressOf(int engine) const
    {
        return IsIndexNow(engine) ? EngineSettings[size_t(engine)].Endpoint
                                  : EngineUrls[size_t(engine)];
    }
    // The number of sites stored by the last read that stored any, and after sitemaps' pages
    // have joined them (JoinSitemapSites), those too.
    int SiteCount = 0;
    // Of them, the sites the list files named themselves: SiteCount before any sitemap's pages
    // joined. A read starts from these, never from the pages a run joined.
    int ListedSiteCount = 0;

    // The encoding of the last read that stored anything.
    TListEncoding Encoding = TListEncoding::Windows1252;
    // The file of the last read that gave a usable list.
    QString Path;
    // Why the last read failed; Problem None after a read that succeeded.
    TListError LastError;
    // What the last read found that will most likely not do what the list's writer meant, in the
    // order of the lines.
    std::vector<TListWarning> Warnings;

    class TReader;

private:
    int Load(QByteArrayView bytes, bool readToEnd);
};

// s without any occurrence of c; the other bytes keep their order.
QByteArray RemoveChar(char c, QByteArrayView s);
