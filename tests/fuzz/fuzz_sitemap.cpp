// Feeds arbitrary bytes to the sitemap reader, as they are and gzip-compressed, and checks what a
// run relies on: a document is read whole or refused whole, never holds more entries than the
// bound or an entry that is no web address, and reads the same from its gzip form.
#include "GzipData.h"
#include "SitemapReading.h"

#include <cstdint>
#include <cstdlib>

namespace {
bool Sound(const TSitemapDocument& document)
{
    if (document.Refused())
        return document.Entries.isEmpty() && !document.NewestLastMod.isValid();
    if (document.Entries.size() > SitemapBounds::MaxEntries
        || document.EntryCount != document.Entries.size())
        return false;
    QDateTime newest;
    for (const TSitemapEntry& entry : document.Entries) {
        if (entry.Loc.isEmpty() || entry.Loc.size() > SitemapBounds::MaxLocChars
            || !(entry.Loc.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                || entry.Loc.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            || entry.LastMod.isValid() != ParseW3cDateTime(entry.LastModText).isValid())
            return false;
        if (entry.LastMod.isValid() && (!newest.isValid() || entry.LastMod > newest))
            newest = entry.LastMod;
    }
    return newest == document.NewestLastMod;
}

bool SameEntries(const TSitemapDocument& a, const TSitemapDocument& b)
{
    if (a.Refusal != b.Refusal || a.Kind != b.Kind || a.EntryCount != b.EntryCount
        || a.Ignored != b.Ignored || a.Entries.size() != b.Entries.size())
        return false;
    for (qsizetype i = 0; i < a.Entries.size(); ++i) {
        if (a.Entries[i].Loc != b.Entries[i].Loc
            || a.Entries[i].LastModText != b.Entries[i].LastModText)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(
        reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TSitemapDocument document = ReadSitemap(bytes);
    if (!Sound(document))
        std::abort();

    // A document reads the same from its gzip form (a gzip stream is inflated, not compressed
    // again, so only text is compressed here).
    if (!document.Compressed) {
        const TSitemapDocument compressed = ReadSitemap(Gzip(bytes));
        if (!compressed.Compressed || !SameEntries(document, compressed))
            std::abort();
    }

    // A time the parser gives back, written out in full, reads as the same time.
    const QString text = QString::fromLatin1(bytes.left(40));
    const QDateTime parsed = ParseW3cDateTime(text);
    if (parsed.isValid() && ParseW3cDateTime(parsed.toString(Qt::ISODateWithMs)) != parsed)
        std::abort();
    return 0;
}
