#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Sitemaps as a site publishes them, for the tests of what reads them.

// A <urlset> of the pages given, each "loc" or "loc|lastmod", written as they stand (XML's own
// escapes included).
QByteArray UrlSet(const QByteArrayList& pages);

// A <sitemapindex> of the sitemaps given.
QByteArray SitemapIndex(const QByteArrayList& sitemaps);
