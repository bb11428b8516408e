/*
 * Puts sitemap XML together by plain concatenation: entries go in byte for byte, so a caller must
 * already have escaped them.
 */
#include "SitemapDocuments.h"

QByteArray UrlSet(const QByteArrayList& pages)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QByteArray& page : pages) {
        // A split gives at least one part, so parts[0] exists even for an empty page; "a|b" gives
        // loc a and lastmod b.
        const QByteArrayList parts = page.split('|');
        xml += "  <url><loc>" + parts[0] + "</loc>";
        if (parts.size() > 1)
            xml += "<lastmod>" + parts[1] + "</lastmod>";
        xml += "</url>\n";
    }
    return xml + "</urlset>\n";
}

QByteArray SitemapIndex(const QByteArrayList& sitemaps)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QByteArray& sitemap : sitemaps)
        xml += "  <sitemap><loc>" + sitemap + "</loc></sitemap>\n";
    return xml + "</sitemapindex>\n";
}
