#pragma once

// The sitemaps of a batch run, read before its first request: the list's [SITEMAPS] and those
// --sitemap names, their pages joined to the list's sites.

#include <QString>
#include <QStringList>

#include <optional>

class TSubmissionList;

struct TBatchSitemaps {
    // The exit status when the run must not go on: more sites than a run takes (said with their
    // number), or a signal while the sitemaps were read. None: the run goes on.
    std::optional<int> Exit;
    // A sitemap could not be fetched or read, or was refused: the run goes on with the pages that
    // were found, and its exit status says that not every page was announced.
    bool Incomplete = false;
};

// Reads the sitemaps of list (read from listPath) and extra (as given on the command line,
// relative to the current directory), says on standard error what could not be read and how many
// pages joined, and joins them to the list's sites. Nothing is read, said or changed for a list
// without sitemaps. Needs a QCoreApplication.
TBatchSitemaps ReadBatchSitemaps(
    TSubmissionList& list, const QString& listPath, const QStringList& extra);

// The --sitemap arguments as the walk takes them: addresses as given, files made absolute from the
// current directory.
QStringList SitemapArguments(const QStringList& given);
