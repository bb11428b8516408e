/*
 * Turns the bytes of a sitemap into a list of entries or one refusal. ReadSitemap unpacks gzip,
 * checks the size, walks the prolog to the root element, and lets the root decide which child
 * elements count as entries; ReadEntry then reads each of those, and ParseW3cDateTime turns its
 * date into UTC. Trouble on the way ends in Refuse, which drops the entries gathered so far, so a
 * caller gets no partial list. RefusalText later builds the sentence for the user from the refusal
 * and its detail.
 */
#include "SitemapReading.h"

#include "GzipInflate.h"

#include <QTimeZone>
#include <QXmlStreamReader>

namespace {
struct TRefusalRow {
    const char* German;
    const char* English;
};

// Each text but those of None has one %1, which RefusalText fills with the document's Detail. The
// texts spell out 50000 and 50 MB themselves, so a change to SitemapBounds has to be made here
// too.
TRefusalRow RowOf(TSitemapRefusal refusal)
{
    switch (refusal) {
    case TSitemapRefusal::None:
        return { "", "" };
    case TSitemapRefusal::NotXml:
        return { "kein wohlgeformtes XML: %1", "not well-formed XML: %1" };
    case TSitemapRefusal::Dtd:
        return { "enthält eine Dokumenttyp-Deklaration (<!DOCTYPE %1>), die keine Sitemap hat; "
                 "nicht weiter gelesen",
            "holds a document type declaration (<!DOCTYPE %1>), which no sitemap has; not read "
            "further" };
    case TSitemapRefusal::WrongRoot:
        return { "keine Sitemap: das Wurzelelement ist %1", "no sitemap: the root element is %1" };
    case TSitemapRefusal::TooManyEntries:
        return { "%1 Einträge, mehr als die 50000, die eine Sitemap haben darf",
            "%1 entries, more than the 50000 a sitemap may hold" };
    case TSitemapRefusal::TooLarge:
        return { "entpackt größer als %1 Bytes (50 MB)",
            "larger than %1 bytes (50 MB) uncompressed" };
    case TSitemapRefusal::BrokenGzip:
        return { "gzip beschädigt: %1", "broken gzip: %1" };
    }
    return { "", "" };
}

// Works on its own copy of the document and keeps Kind, Compressed and the counts, so a refused
// document still tells what was learned before the refusal.
TSitemapDocument Refuse(TSitemapDocument document, TSitemapRefusal refusal, const QString& detail)
{
    document.Refusal = refusal;
    document.Detail = detail;
    document.Entries.clear();
    document.NewestLastMod = {};
    return document;
}

bool IsWebAddress(QStringView loc)
{
    return loc.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || loc.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Digits at text[at .. at+count) as a number; -1 when any is no ASCII digit or text is too short.
int Digits(QStringView text, qsizetype at, qsizetype count)
{
    // Checked before any character is read, so callers may ask past the end: Digits("2024-", 5, 2)
    // gives -1.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// False past the end of the text, so the parser can probe for an optional part without checking
// the length first.
bool CharAt(QStringView text, qsizetype at, char16_t c)
{
    return at < text.size() && text[at].unicode() == c;
}

// Reads the <loc> and <lastmod> of the entry element the reader stands on, up to its end.
// Elements of other namespaces (image, video, news and hreflang extensions) and the protocol's
// other elements (changefreq, priority) are passed over.
TSitemapEntry ReadEntry(QXmlStreamReader& xml, QStringView ns, bool& hasLoc)
{
    TSitemapEntry entry;
    hasLoc = false;
    // Ends at the entry's own end tag or at an XML error, so the caller has to ask hasError()
    // before it uses the entry. Each branch must consume its child completely, or the loop would
    // lose its level in the tree.
    while (xml.readNextStartElement()) {
        const bool ours = xml.namespaceUri() == ns;
        // The first <loc> wins, even an empty one; later ones are skipped.
        if (ours && xml.name() == QLatin1String("loc") && !hasLoc) {
            entry.Loc = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            hasLoc = true;
        } else if (ours && xml.name() == QLatin1String("lastmod") && entry.LastModText.isEmpty()) {
            entry.LastModText = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            // A date that cannot be parsed leaves LastMod invalid but does not cost the entry, and
            // its text is kept.
            entry.LastMod = ParseW3cDateTime(entry.LastModText);
        } else {
            xml.skipCurrentElement();
        }
    }
    return entry;
}
} // namespace

// Accepts a year, a year and month, a full date, or a date with time and zone; anything else gives
// an invalid QDateTime. The cursor at moves over each part as it is read, and missing parts take
// their lowest value: "2024-05" becomes 2024-05-01 00:00 UTC. "2024-05-01T01:30+02:00" becomes
// 2024-04-30 23:30 UTC.
QDateTime ParseW3cDateTime(QStringView text)
{
    const int year = Digits(text, 0, 4);
    if (year < 0)
        return {};
    int month = 1;
    int day = 1;
    qsizetype at = 4;
    if (at < text.size()) {
        // Only the form is checked here; a month 13 gets through and is turned down by
        // QDate::isValid below.
        if (!CharAt(text, at, u'-') || (month = Digits(text, at + 1, 2)) < 0)
            return {};
        at += 3;
    }
    if (at < text.size()) {
        if (!CharAt(text, at, u'-') || (day = Digits(text, at + 1, 2)) < 0)
            return {};
        at += 3;
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    if (at == text.size())
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    // A time needs the whole date before it, and a zone after it.
    if (at != 10 || !CharAt(text, at, u'T'))
        return {};
    const int hour = Digits(text, at + 1, 2);
    const int minute = CharAt(text, at + 3, u':') ? Digits(text, at + 4, 2) : -1;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return {};
    // Past "T" and "hh:mm", to position 16, where seconds or the zone must follow.
    at += 6;
    int second = 0;
    int millisecond = 0;
    if (CharAt(text, at, u':')) {
        second = Digits(text, at + 1, 2);
        // Seconds may be left out, but a leap second written as 60 is refused.
        if (second < 0 || second > 59)
            return {};
        at += 3;
        if (CharAt(text, at, u'.')) {
            // One digit or more; what lies beyond milliseconds is dropped.
            qsizetype digits = 0;
            ++at;
            while (Digits(text, at, 1) >= 0) {
                if (digits < 3)
                    millisecond = millisecond * 10 + Digits(text, at, 1);
                ++digits;
                ++at;
            }
            if (digits == 0)
                return {};
            // Scales a short fraction up to milliseconds: ".5" was read as 5 and becomes 500,
            // while ".123456" already stands at 123.
            for (qsizetype k = digits; k < 3; ++k)
                millisecond *= 10;
        }
    }
    int offsetSeconds = 0;
    if (CharAt(text, at, u'Z')) {
        ++at;
    } else if (CharAt(text, at, u'+') || CharAt(text, at, u'-')) {
        const int sign = CharAt(text, at, u'-') ? -1 : 1;
        const int zoneHours = Digits(text, at + 1, 2);
        const int zoneMinutes = CharAt(text, at + 3, u':') ? Digits(text, at + 4, 2) : -1;
        if (zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0 || zoneMinutes > 59)
            return {};
        // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800
        // seconds.
        offsetSeconds = sign * (zoneHours * 3600 + zoneMinutes * 60);
        at += 6;
    } else {
        return {};
    }
    // Text left over after the zone makes the whole date invalid.
    if (at != text.size())
        return {};
    const QDateTime utc
        = QDateTime(date, QTime(hour, minute, second, millisecond), QTimeZone(offsetSeconds))
              .toUTC();
    // A zone may move the first or last day of the years W3C writes out of them.
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return {};
    return utc;
}

TSitemapDocument ReadSitemap(const QByteArray& bytes)
{
    TSitemapDocument document;
    QByteArray text = bytes;
    if (IsGzip(bytes)) {
        document.Compressed = true;
        TInflated inflated = InflateGzip(bytes, SitemapBounds::MaxDocumentBytes);
        switch (inflated.Result) {
        case TInflated::Ok:
            text = std::move(inflated.Bytes);
            break;
        case TInflated::TooLarge:
            // The detail is the bound, not the real size, which is unknown because inflating stops
            // there.
            return Refuse(document, TSitemapRefusal::TooLarge,
                QString::number(SitemapBounds::MaxDocumentBytes));
        case TInflated::Broken:
            return Refuse(document, TSitemapRefusal::BrokenGzip, inflated.Error);
        }
    }
    // Matters for input that came uncompressed; inflated text has already been held to the same
    // bound.
    if (text.size() > SitemapBounds::MaxDocumentBytes)
        return Refuse(
            document, TSitemapRefusal::TooLarge, QString::number(SitemapBounds::MaxDocumentBytes));

    QXmlStreamReader xml(text);
    // Reads the reader's state when called, not here, so it must be called before the reader moves
    // on.
    const auto notXml = [&] {
        const QString where = xml.hasError()
            ? QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber())
            : QStringLiteral("no root element");
        return Refuse(document, TSitemapRefusal::NotXml, where);
    };

    // The prolog, token by token: a DTD is refused the moment it is met, so that no entity it
    // declares is ever expanded (the reader would expand internal ones in the text after it).
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return Refuse(document, TSitemapRefusal::Dtd,
                xml.dtdName().isEmpty() ? QStringLiteral("?") : xml.dtdName().toString());
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    if (xml.hasError() || !xml.isStartElement())
        return notXml();

    // Copied, because the reader's view does not outlive the next token and every later element is
    // compared with it.
    const QString ns = xml.namespaceUri().toString();
    // A root without a namespace is accepted too; its entries must then have none either.
    const bool knownNamespace = ns.isEmpty() || ns == QLatin1String(SitemapNamespace);
    QString entryName;
    if (knownNamespace && xml.name() == QLatin1String("urlset")) {
        document.Kind = TSitemapKind::UrlSet;
        entryName = QStringLiteral("url");
    } else if (knownNamespace && xml.name() == QLatin1String("sitemapindex")) {
        document.Kind = TSitemapKind::SitemapIndex;
        entryName = QStringLiteral("sitemap");
    } else {
        QString root = u'<' + xml.qualifiedName().toString() + u'>';
        if (!ns.isEmpty())
            root += QStringLiteral(" (xmlns=\"%1\")").arg(ns);
        return Refuse(document, TSitemapRefusal::WrongRoot, root);
    }

    while (xml.readNextStartElement()) {
        // Foreign elements beside the entries are skipped without adding to Ignored.
        if (xml.namespaceUri() != ns || xml.name() != entryName) {
            xml.skipCurrentElement();
            continue;
        }
        bool hasLoc = false;
        TSitemapEntry entry = ReadEntry(xml, ns, hasLoc);
        // The entry may be half read, so it is neither counted nor kept; the error check after the
        // loop refuses the document.
        if (xml.hasError())
            break;
        // An entry without a usable address is left out and counted in Ignored, and the rest of
        // the sitemap still stands. It does not count towards MaxEntries.
        if (!hasLoc || entry.Loc.isEmpty() || entry.Loc.size() > SitemapBounds::MaxLocChars
            || !IsWebAddress(entry.Loc)) {
            ++document.Ignored;
            continue;
        }
        // Past the bound the entries are only counted, so that the refusal can say how many
        // there are without holding them.
        ++document.EntryCount;
        if (document.EntryCount > SitemapBounds::MaxEntries) {
            document.Entries.clear();
            continue;
        }
        // Both dates are tested for validity, so that an undated entry never takes part in the
        // comparison and the first dated one is taken as it is.
        if (entry.LastMod.isValid()
            && (!document.NewestLastMod.isValid() || entry.LastMod > document.NewestLastMod))
            document.NewestLastMod = entry.LastMod;
        document.Entries.append(std::move(entry));
    }
    // Whatever follows the root must be no more than comments and blanks.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // Comes before the check of the count: a document that is both malformed and too long is
    // reported as malformed, since its count would be incomplete.
    if (xml.hasError())
        return notXml();
    if (document.EntryCount > SitemapBounds::MaxEntries)
        return Refuse(
            document, TSitemapRefusal::TooManyEntries, QString::number(document.EntryCount));
    return document;
}

// Any language but German gets the English text. For None the result is empty.
QString RefusalText(TSitemapRefusal refusal, const QString& detail, TLanguage language)
{
    const TRefusalRow row = RowOf(refusal);
    QString text = QString::fromUtf8(language == TLanguage::German ? row.German : row.English);
    // None has no placeholder, and QString::arg would log a warning for a text without one.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(detail);
    return text;
}
