#pragma once

// What --check says of the sitemaps of a list: each sitemap (the list's, those it names, those
// --sitemap adds) with what it holds or why it was not read, and the sites of a run against their
// bound.

#include <QString>
#include <QStringList>

class TSubmissionList;

struct TSitemapCheck {
    // The lines for standard output, in the order of the sitemaps' walk.
    QStringList Lines;
    // A sitemap was refused, could not be read, or an index was not followed whole.
    bool Warnings = false;
    // The line for standard error when a run of the list would hold more sites than it may.
    QString Error;
};

// Reads the sitemaps of list (read from listPath) and extra (--sitemap, as given), files only
// unless online, and joins their pages to the list's sites as a run would. Nothing for a list
// without sitemaps. Needs a QCoreApplication.
TSitemapCheck CheckSitemaps(
    TSubmissionList& list, const QString& listPath, const QStringList& extra, bool online);
