/*
 * Checks how sitemap bytes become entries or a refusal, plain or gzip-compressed, and how the
 * inflater and the W3C datetime parser beneath that behave by themselves. The helpers build urlset
 * texts as byte arrays, which go straight into ReadSitemap, InflateGzip or ParseW3cDateTime, so no
 * network and no sitemap file is involved. Most tests are tables whose rows pair an input with its
 * expected result. The bound tests build documents at and just past the limits, and one measures
 * the process's own memory through /proc, which ties it to Linux. The tests share no fields, so
 * none depends on another having run.
 */
#include "GzipData.h"
#include "GzipInflate.h"
#include "SitemapReading.h"

#include <QFile>
#include <QTest>

#include <functional>

namespace {

const QByteArray Namespace = "http://www.sitemaps.org/schemas/sitemap/0.9";

// The urls go in as raw markup, unescaped. An empty xmlns leaves the attribute out altogether
// instead of writing an empty one, which is how the rows without a namespace are made.
QByteArray Sitemap(const QByteArray& urls, const QByteArray& xmlns = Namespace)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset"
        + (xmlns.isEmpty() ? QByteArray() : " xmlns=\"" + xmlns + "\"") + ">\n" + urls
        + "</urlset>\n";
}

// Nothing is escaped here, so a row can pass an entity or a CDATA section as loc and have it reach
// the reader unchanged. An empty lastmod omits the element.
QByteArray Url(const QByteArray& loc, const QByteArray& lastmod = {})
{
    return "  <url><loc>" + loc + "</loc>"
        + (lastmod.isEmpty() ? QByteArray() : "<lastmod>" + lastmod + "</lastmod>") + "</url>\n";
}

// A urlset of count pages, each with its own address.
QByteArray ManyUrls(int count)
{
    QByteArray urls;
    // An estimate that only saves reallocations: an entry with a two-digit number takes 48 bytes,
    // one with five digits 51, and the array grows by itself where that is exceeded.
    urls.reserve(qsizetype(count) * 48);
    for (int i = 0; i < count; ++i)
        urls += "<url><loc>https://shop.example/p/" + QByteArray::number(i) + "</loc></url>\n";
    return Sitemap(urls);
}

QStringList Locs(const TSitemapDocument& document)
{
    QStringList locs;
    for (const TSitemapEntry& entry : document.Entries)
        locs << entry.Loc;
    return locs;
}

// An entry without a lastmod still contributes an empty string, so this list is as long as the one
// from Locs and both can be compared position by position.
QStringList LastMods(const TSitemapDocument& document)
{
    QStringList lastMods;
    for (const TSitemapEntry& entry : document.Entries)
        lastMods << entry.LastModText;
    return lastMods;
}

// A size in /proc/self/status, "VmRSS:" say, in bytes.
qint64 StatusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    // The kernel writes a line such as "VmRSS:", blanks, "12345 kB". Cutting off the field name,
    // trimming and taking the first word leaves 12345, and times 1024 that is 12641280 bytes.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    // qFatal ends the process, so no return value is needed after it. Going on with a made-up size
    // would let the memory test pass without having measured anything.
    qFatal("no %s in /proc/self/status", field.constData());
}

qint64 ResidentBytes()
{
    return StatusBytes("VmRSS:");
}

// The peak of resident memory since the last reset.
qint64 PeakResidentBytes()
{
    return StatusBytes("VmHWM:");
}

// Writing 5 to clear_refs sets the kernel's peak (VmHWM) back to the current resident size.
// Without it the peak would still hold whatever earlier tests or the building of the input once
// used.
bool ResetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot's _data function first to
// fill its table. A pair therefore has to keep matching names.
class tst_SitemapReading final : public QObject {
    Q_OBJECT

private slots:
    void readsEntries_data();
    void readsEntries();
    void refuses_data();
    void refuses();
    void entryBound_data();
    void entryBound();
    void sizeBound();
    void gzipBombStaysWithinTheBound();
    void inflatesGzip_data();
    void inflatesGzip();
    void w3cDateTimes_data();
    void w3cDateTimes();
};

void tst_SitemapReading::readsEntries_data()
{
    // The column names and types must match the QFETCH calls in readsEntries exactly; a mismatch
    // shows up only when the test runs.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TSitemapKind>("kind");
    QTest::addColumn<QStringList>("locs");
    QTest::addColumn<QStringList>("lastMods");
    QTest::addColumn<qsizetype>("ignored");
    // The latest lastmod that could be parsed, as ISO text in UTC, or empty where no entry has
    // one.
    QTest::addColumn<QString>("newest");

    // The lambda's parameter types turn the braced lists of the rows into QStringList, which
    // streaming them into the row directly could not do.
    const auto addRow
        = [](const char* tag, const QByteArray& bytes, TSitemapKind kind, const QStringList& locs,
              const QStringList& lastMods, qsizetype ignored, const QString& newest) {
              QTest::newRow(tag) << bytes << kind << locs << lastMods << ignored << newest;
          };
    using enum TSitemapKind;
    // The second date carries an offset: 08:15 at +02:00 is 06:15 UTC, the form in which the
    // newest date is expected, while LastModText keeps the text as written.
    const QByteArray two = Url("https://shop.example/", "2024-05-01")
        + Url("https://shop.example/offers.html", "2024-05-03T08:15:00+02:00");
    addRow("urlset of the schema", Sitemap(two), UrlSet,
        { "https://shop.example/", "https://shop.example/offers.html" },
        { "2024-05-01", "2024-05-03T08:15:00+02:00" }, 0, "2024-05-03T06:15:00Z");
    addRow("urlset without a namespace", Sitemap(two, {}), UrlSet,
        { "https://shop.example/", "https://shop.example/offers.html" },
        { "2024-05-01", "2024-05-03T08:15:00+02:00" }, 0, "2024-05-03T06:15:00Z");
    addRow("gzip-compressed", Gzip(Sitemap(two)), UrlSet,
        { "https://shop.example/", "https://shop.example/offers.html" },
        { "2024-05-01", "2024-05-03T08:15:00+02:00" }, 0, "2024-05-03T06:15:00Z");
    // The surrounding blanks must be gone from both texts. A date without a time counts as
    // midnight UTC.
    addRow("blanks and line ends around loc and lastmod",
        Sitemap("<url>\n  <loc>\n   https://shop.example/a\n  </loc>\n  <lastmod> 2024-01-02 "
                "</lastmod>\n</url>\n"),
        UrlSet, { "https://shop.example/a" }, { "2024-01-02" }, 0, "2024-01-02T00:00:00Z");
    // Both spellings must arrive as a plain ampersand in the address: the entity decoded once, the
    // CDATA text taken literally.
    addRow("escaped ampersand and CDATA",
        Sitemap(Url("https://shop.example/?a=1&amp;b=2")
            + Url("<![CDATA[https://shop.example/?c=3&d=4]]>")),
        UrlSet, { "https://shop.example/?a=1&b=2", "https://shop.example/?c=3&d=4" }, { "", "" }, 0,
        "");
    // Image and hreflang extensions carry <loc>s of their own, which are no pages.
    addRow("extensions of other namespaces are passed over",
        "<?xml version=\"1.0\"?><urlset xmlns=\"" + Namespace
            + "\" xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\""
              " xmlns:xhtml=\"http://www.w3.org/1999/xhtml\">"
              "<url><loc>https://shop.example/p</loc><image:image>"
              "<image:loc>https://cdn.example/p.jpg</image:loc></image:image>"
              "<xhtml:link rel=\"alternate\" hreflang=\"en\" href=\"https://shop.example/en/p\"/>"
              "<changefreq>daily</changefreq><priority>0.8</priority></url>"
              "<image:loc>https://cdn.example/stray.jpg</image:loc></urlset>",
        UrlSet, { "https://shop.example/p" }, { "" }, 0, "");
    // Six of the eight entries are dropped: no loc, an empty one, a relative one, ftp, mailto, and
    // one that is too long. The fixed part of the address has 21 characters, so the x address has
    // 2051 and is dropped, while the y address has 2047 and stays. An upper-case scheme is
    // accepted and kept as written.
    addRow("entries without a usable loc are left out and counted",
        Sitemap("<url><lastmod>2024-01-01</lastmod></url>" + Url("") + Url("/relative.html")
            + Url("ftp://shop.example/file") + Url("mailto:a@b.example")
            + Url("https://shop.example/" + QByteArray(2030, 'x'))
            + Url("https://shop.example/" + QByteArray(2026, 'y')) + Url("HTTPS://SHOP.EXAMPLE/")),
        UrlSet, { "https://shop.example/" + QString(2026, u'y'), "HTTPS://SHOP.EXAMPLE/" },
        { "", "" }, 6, "");
    // An unreadable date costs the entry nothing but its part in the newest date, which here comes
    // from the third entry alone. That one has no seconds and falls on a leap day.
    addRow("a lastmod that is no W3C datetime stays as text",
        Sitemap(Url("https://shop.example/a", "yesterday")
            + Url("https://shop.example/b", "2024-13-01")
            + Url("https://shop.example/c", "2024-02-29T10:00Z")),
        UrlSet, { "https://shop.example/a", "https://shop.example/b", "https://shop.example/c" },
        { "yesterday", "2024-13-01", "2024-02-29T10:00Z" }, 0, "2024-02-29T10:00:00Z");
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
    // and the "e" of the word is one.
    addRow("Latin-1 as declared",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><urlset><url><loc>https://shop.example/"
        "gr\xfc\xdf"
        "e</loc></url></urlset>",
        UrlSet, { QStringLiteral("https://shop.example/grüße") }, { "" }, 0, "");
    addRow("byte-order mark", "\xef\xbb\xbf" + Sitemap(Url("https://shop.example/")), UrlSet,
        { "https://shop.example/" }, { "" }, 0, "");
    addRow("empty urlset", Sitemap({}), UrlSet, {}, {}, 0, "");
    // The root decides which children count: inside a sitemapindex a url element is passed over,
    // and it does not raise the ignored count either.
    addRow("sitemap index",
        "<sitemapindex xmlns=\"" + Namespace
            + "\"><sitemap><loc>https://shop.example/s1.xml.gz</loc><lastmod>2024-04-01T10:00:00Z"
              "</lastmod></sitemap><sitemap><loc>https://shop.example/s2.xml</loc></sitemap>"
              "<url><loc>https://shop.example/not-in-an-index</loc></url></sitemapindex>",
        SitemapIndex, { "https://shop.example/s1.xml.gz", "https://shop.example/s2.xml" },
        { "2024-04-01T10:00:00Z", "" }, 0, "2024-04-01T10:00:00Z");
    addRow("comments and processing instructions around the root",
        "<?xml version=\"1.0\"?><!-- made by hand --><?xml-stylesheet href=\"s.xsl\"?>"
        "<urlset>"
            + Url("https://shop.example/") + "</urlset><!-- end -->\n",
        UrlSet, { "https://shop.example/" }, { "" }, 0, "");
}

void tst_SitemapReading::readsEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TSitemapKind, kind);
    QFETCH(QStringList, locs);
    QFETCH(QStringList, lastMods);
    QFETCH(qsizetype, ignored);
    QFETCH(QString, newest);

    const TSitemapDocument document = ReadSitemap(bytes);
    QVERIFY2(!document.Refused(),
        qPrintable(RefusalText(document.Refusal, document.Detail, TLanguage::English)));
    QCOMPARE(document.Kind, kind);
    QCOMPARE(Locs(document), locs);
    QCOMPARE(LastMods(document), lastMods);
    // Entries left out for an unusable loc are not part of EntryCount; they appear in Ignored
    // alone.
    QCOMPARE(document.EntryCount, locs.size());
    QCOMPARE(document.Ignored, ignored);
    // An invalid QDateTime gives an empty string, which is what the rows without a readable date
    // expect.
    QCOMPARE(document.NewestLastMod.toString(Qt::ISODate), newest);
    QCOMPARE(document.Compressed, IsGzip(bytes));
}

void tst_SitemapReading::refuses_data()
{
    // The words column holds just a part of the message, since what follows "not well-formed XML:
    // " or "broken gzip: " may be the wording of a library.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TSitemapRefusal>("refusal");
    QTest::addColumn<QString>("words");

    using enum TSitemapRefusal;
    const QByteArray good = Sitemap(Url("https://shop.example/"));
    QTest::newRow("empty") << QByteArray() << NotXml << "not well-formed XML: ";
    QTest::newRow("text") << QByteArray("https://shop.example/\n") << NotXml
                          << "not well-formed XML: ";
    // The closing tag and its line end take 10 bytes, so cutting 12 also breaks the end tag of the
    // url, after its loc has been read completely. Even so, refuses expects no entries.
    QTest::newRow("cut short") << good.left(good.size() - 12) << NotXml << "not well-formed XML: ";
    QTest::newRow("garbage after the root")
        << good + "<urlset/>" << NotXml << "not well-formed XML: ";
    QTest::newRow("entity without a declaration")
        << Sitemap(Url("https://shop.example/&page;")) << NotXml << "not well-formed XML: ";
    // The classic expansion bomb: ten levels of ten references each, a billion characters.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY a0 \"ha\">";
    // Each level names the one below ten times: a1 stands for 10 copies of "ha", a2 for 100, a9
    // for 10^9, which is two billion characters from a document of about 600 bytes.
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY a" + QByteArray::number(level) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&a" + QByteArray::number(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><urlset><url><loc>https://shop.example/&a9;</loc></url></urlset>";
    QTest::newRow("entity expansion") << laughs << Dtd << "(<!DOCTYPE urlset>)";
    // The refusal is for the DTD as such, and no entries are returned, so nothing from the named
    // file can turn up in a loc.
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY x SYSTEM "
        "\"file:///etc/passwd\">]><urlset><url><loc>https://a.example/&x;</loc>"
        "</url></urlset>") << Dtd << "<!DOCTYPE urlset>";
    QByteArray parameters = "<?xml version=\"1.0\"?><!DOCTYPE urlset [<!ENTITY % p0 \"ha\">";
    for (int level = 1; level < 10; ++level) {
        parameters += "<!ENTITY % p" + QByteArray::number(level) + " \"";
        for (int k = 0; k < 10; ++k)
            parameters += "%p" + QByteArray::number(level - 1) + ";";
        parameters += "\">";
    }
    parameters += "%p9;]><urlset/>";
    // XML allows no parameter entity inside a declaration of the internal subset: the reader
    // stops at the first, before any DTD is complete.
    QTest::newRow("parameter entities") << parameters << NotXml << "not well-formed XML: ";
    // A server's error page has a DOCTYPE too, so it is refused for that before its root element
    // matters. The detail names html, which tells the user what was really delivered.
    QTest::newRow("a page instead of a sitemap")
        << QByteArray("<!DOCTYPE html>\n<html><body>Not found</body></html>") << Dtd
        << "<!DOCTYPE html>";
    QTest::newRow("gzip-compressed DTD") << Gzip(laughs) << Dtd << "<!DOCTYPE urlset>";
    QTest::newRow("a feed") << QByteArray("<?xml version=\"1.0\"?><rss version=\"2.0\"/>")
                            << WrongRoot << "the root element is <rss>";
    // The element name is right here, so the message has to quote the namespace to make the
    // refusal understandable.
    QTest::newRow("a urlset of another namespace") << Sitemap(Url("https://shop.example/"),
        "urn:example:other") << WrongRoot << "<urlset> (xmlns=\"urn:example:other\")";
    QTest::newRow("entries in a root of another name")
        << QByteArray("<sitemaps><url><loc>https://a.example/</loc></url></sitemaps>") << WrongRoot
        << "<sitemaps>";
    QByteArray badCrc = Gzip(good);
    // A gzip stream ends in four bytes of CRC and four of length, so the sixth byte from the end
    // lies in the CRC. XOR with a non-zero value is sure to change it, while the compressed data
    // stays intact.
    badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 0x55);
    QTest::newRow("gzip with a wrong check sum") << badCrc << BrokenGzip << "broken gzip: ";
    const QByteArray gzipped = Gzip(good);
    QTest::newRow("gzip cut short") << gzipped.left(gzipped.size() / 2) << BrokenGzip
                                    << "broken gzip: the gzip stream is cut short";
    // Further bytes are allowed only if they form another gzip member, as a row of
    // inflatesGzip_data shows; "trailing" does not.
    QTest::newRow("gzip with bytes after it") << gzipped
            + "trailing" << BrokenGzip << "broken gzip: data after the end of the gzip stream";
    // The two magic bytes are enough for the input to be treated as gzip, so the refusal is
    // BrokenGzip and not NotXml.
    QTest::newRow("gzip magic alone") << QByteArray("\x1f\x8b") << BrokenGzip << "broken gzip: ";
}

void tst_SitemapReading::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TSitemapRefusal, refusal);
    QFETCH(QString, words);

    const TSitemapDocument document = ReadSitemap(bytes);
    QCOMPARE(document.Refusal, refusal);
    QVERIFY(document.Entries.isEmpty());
    QVERIFY(!document.NewestLastMod.isValid());
    const QString text = RefusalText(document.Refusal, document.Detail, TLanguage::English);
    QVERIFY2(text.contains(words), qPrintable(text));
    // The German wording is checked only for being there, so that no refusal is left without a
    // text in that language.
    QVERIFY(!RefusalText(document.Refusal, document.Detail, TLanguage::German).isEmpty());
}

void tst_SitemapReading::entryBound_data()
{
    QTest::addColumn<int>("urls");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("50000 URLs are read") << 50000 << false;
    QTest::newRow("50001 URLs are refused with their count") << 50001 << false;
    QTest::newRow("50003 compressed URLs as well") << 50003 << true;
}

void tst_SitemapReading::entryBound()
{
    QFETCH(int, urls);
    QFETCH(bool, gzip);

    const QByteArray text = ManyUrls(urls);
    const TSitemapDocument document = ReadSitemap(gzip ? Gzip(text) : text);
    // The count must be exact even for a refused document, so the reader has to go on counting
    // past the bound although it returns no entries.
    QCOMPARE(document.EntryCount, urls);
    if (urls <= SitemapBounds::MaxEntries) {
        QCOMPARE(document.Refusal, TSitemapRefusal::None);
        QCOMPARE(document.Entries.size(), urls);
        // Numbering starts at 0, so 50000 pages end at p/49999; this shows that the last one is
        // not lost at the bound.
        QCOMPARE(document.Entries.constLast().Loc,
            QStringLiteral("https://shop.example/p/%1").arg(urls - 1));
    } else {
        QCOMPARE(document.Refusal, TSitemapRefusal::TooManyEntries);
        QVERIFY(document.Entries.isEmpty());
        QCOMPARE(RefusalText(document.Refusal, document.Detail, TLanguage::English),
            QStringLiteral("%1 entries, more than the 50000 a sitemap may hold").arg(urls));
    }
}

void tst_SitemapReading::sizeBound()
{
    // Blanks are XML's own padding: a document of exactly the bound is read, one byte more is not.
    QByteArray exact = Sitemap(Url("https://shop.example/"));
    // The padding length is computed from the size before the insertion, so the total comes out at
    // exactly the bound. The blanks go inside the root element, where they are mere character
    // data.
    exact.insert(exact.indexOf("</urlset>"),
        QByteArray(SitemapBounds::MaxDocumentBytes - exact.size(), ' '));
    QCOMPARE(exact.size(), SitemapBounds::MaxDocumentBytes);
    QCOMPARE(ReadSitemap(exact).Refusal, TSitemapRefusal::None);

    QByteArray over = exact;
    over.insert(over.indexOf("</urlset>"), ' ');
    const TSitemapDocument plain = ReadSitemap(over);
    QCOMPARE(plain.Refusal, TSitemapRefusal::TooLarge);
    QCOMPARE(RefusalText(plain.Refusal, plain.Detail, TLanguage::English),
        QStringLiteral("larger than 52428800 bytes (50 MB) uncompressed"));
    // Compressed, the same text is far below the bound, so this refusal shows that the inflated
    // size is what counts.
    QCOMPARE(ReadSitemap(Gzip(over, 1)).Refusal, TSitemapRefusal::TooLarge);
}

void tst_SitemapReading::gzipBombStaysWithinTheBound()
{
    // A gigabyte of blanks, gzip-compressed to about a megabyte (in members of 16 MiB).
    const qint64 inflated = 1024LL * 1024 * 1024;
    const QByteArray bomb = GzipOfRepeated(' ', inflated);
    QVERIFY(bomb.size() < 2 * 1024 * 1024);

    // The order matters: the bomb is built before the reset so that its cost stays out of the
    // peak, and the starting size is read after the reset and before the reading.
    QVERIFY2(ResetPeakResident(), "cannot reset the peak of resident memory");
    const qint64 before = ResidentBytes();
    const TSitemapDocument document = ReadSitemap(bomb);
    const qint64 grown = PeakResidentBytes() - before;
    QCOMPARE(document.Refusal, TSitemapRefusal::TooLarge);
    // The inflated text never passes the bound: the memory touched meanwhile stays near the
    // bound's 50 MB, far below the gigabyte the bomb would fill.
    QVERIFY2(grown < 256LL * 1024 * 1024, qPrintable(QString::number(grown)));

    // With a bound of 1000 the result must be empty, not the first 1000 bytes: a caller never gets
    // a truncated text.
    const TInflated small = InflateGzip(bomb, 1000);
    QCOMPARE(small.Result, TInflated::TooLarge);
    QVERIFY(small.Bytes.isEmpty());
}

void tst_SitemapReading::inflatesGzip_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<TInflated::TResult>("result");
    QTest::addColumn<QByteArray>("bytes");

    // The text is 10 bytes long, so the two bound rows below use 10, which still fits, and 9,
    // which does not. The casts to qsizetype elsewhere are there because a row's values must have
    // exactly the column's type.
    const QByteArray text = "<urlset/>\n";
    QTest::newRow("one member") << Gzip(text) << qsizetype(100) << TInflated::Ok << text;
    QTest::newRow("two members, as cat a.gz b.gz gives")
        << Gzip(text) + Gzip("second") << qsizetype(100) << TInflated::Ok << text + "second";
    QTest::newRow("exactly the bound") << Gzip(text) << text.size() << TInflated::Ok << text;
    QTest::newRow("one byte over the bound")
        << Gzip(text) << text.size() - 1 << TInflated::TooLarge << QByteArray();
    // Zero bytes of output are a valid result, distinct from a broken stream.
    QTest::newRow("an empty member") << Gzip({}) << qsizetype(100) << TInflated::Ok << QByteArray();
    QTest::newRow("zlib's own framing is no gzip")
        << QByteArray::fromHex("789c4b4c4a0600024d0127") << qsizetype(100) << TInflated::Broken
        << QByteArray();
}

void tst_SitemapReading::inflatesGzip()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, bound);
    QFETCH(TInflated::TResult, result);
    QFETCH(QByteArray, bytes);

    const TInflated inflated = InflateGzip(stream, bound);
    QCOMPARE(inflated.Result, result);
    QCOMPARE(inflated.Bytes, bytes);
    // An error text accompanies Broken alone; going over the bound is told by the result and
    // leaves Error empty.
    QCOMPARE(inflated.Error.isEmpty(), result != TInflated::Broken);
}

void tst_SitemapReading::w3cDateTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // empty: not a W3C datetime

    // The input doubles as the row's name, so a failure report shows the text that was parsed.
    const auto row = [](const char* text, const char* utc) {
        QTest::newRow(text) << QString::fromLatin1(text) << QString::fromLatin1(utc);
    };
    // Missing parts take their lowest value: the first month, the first day, midnight UTC.
    row("2024", "2024-01-01T00:00:00.000Z");
    row("2024-05", "2024-05-01T00:00:00.000Z");
    row("2024-05-17", "2024-05-17T00:00:00.000Z");
    row("2024-05-17T08:15Z", "2024-05-17T08:15:00.000Z");
    row("2024-05-17T08:15:30Z", "2024-05-17T08:15:30.000Z");
    row("2024-05-17T08:15:30.5Z", "2024-05-17T08:15:30.500Z");
    // Digits beyond milliseconds are cut off, and the offset is subtracted: 08:15:30.123456 at
    // +02:00 gives 06:15:30.123.
    row("2024-05-17T08:15:30.123456+02:00", "2024-05-17T06:15:30.123Z");
    // A negative offset is added: 23:30 plus 5:30 passes midnight, giving 05:00 on the following
    // day.
    row("2024-05-17T23:30:00-05:30", "2024-05-18T05:00:00.000Z");
    row("2024-02-29", "2024-02-29T00:00:00.000Z");
    row("2023-02-29", "");
    row("2024-00-10", "");
    row("2024-5-17", "");
    row("24-05-17", "");
    // Once a time is given, a zone is required; without one the moment would be ambiguous.
    row("2024-05-17T08:15:30", "");
    row("2024-05-17 08:15:30Z", "");
    row("2024-05-17T24:00Z", "");
    row("2024-05-17T08:60Z", "");
    row("2024-05-17T08:15:30.Z", "");
    row("2024-05-17T08:15:30+0200", "");
    // The parser itself trims nothing. The padded lastmod in readsEntries_data is still
    // understood, so the blanks are removed before the text gets here.
    row("2024-05-17T08:15:30+02:00 ", "");
    row("2024-05-17t08:15z", "");
    row("2024-05T08:15Z", "");
    row("", "");
    row("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4", ""); // Arabic-Indic digits are no ASCII digits
}

void tst_SitemapReading::w3cDateTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);

    const QDateTime parsed = ParseW3cDateTime(text);
    QCOMPARE(parsed.isValid(), !utc.isEmpty());
    if (parsed.isValid()) {
        // Input with an offset must come back converted to UTC, not as a local time or with its
        // offset kept.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
        QCOMPARE(parsed.toString(Qt::ISODateWithMs), utc);
    }
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_SitemapReading)
#include "tst_SitemapReading.moc"
