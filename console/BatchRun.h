#pragma once

// The program without a window: the whole list in one run, for cron and scripts. It sends the
// same requests as a window run, with the same bounds and control files, but works on several
// engines at once and paces each by its answers (TParallelRun): an engine that asks for a pause
// gets it, one that does not answer is given up. It prints one line per submission (on a
// terminal a progress bar, and a line for each that did not succeed), a summary per engine at the
// end, and writes the results as CSV when asked. Ctrl-C, SIGTERM and SIGHUP stop it at once, the
// submissions in flight abandoned; the report so far is still written.

#include "ResultsCsv.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>

class TRunResults;

struct TBatchOptions {
    QString List;   // empty: the default list in the current directory
    QString Report; // where the CSV goes: empty for nowhere, "-" for standard output
    TCsvForm ReportForm = TCsvForm::Comma;
    bool ControlFiles = false;
    int Parallel = 0; // engines at once; 0: every engine of the list, at most 8
    int MinIntervalMs = 0;
    int GiveUpAfter = 3;
    QString Retry; // a report of an earlier run whose failed pairs alone are sent
    // Send a list whose warnings change which engine gets which requests, as it stands.
    bool AcceptWarnings = false;
    // The history the run records its pairs in; empty: THistoryStore::DefaultPath().
    QString History;
    // Leave out the pairs whose page has not changed since the engine's last success.
    bool ChangedOnly = false;
    // Sitemaps (addresses, or files relative to the current directory) whose pages the run sends
    // besides the list's own sites and those of its [SITEMAPS] section.
    QStringList Sitemaps;
};

// Exit statuses; a signal that stopped the run gives 128 + its number, as shells do.
namespace BatchExit {
inline constexpr int AllSucceeded = 0; // pairs left out as unchanged included
inline constexpr int SomeFailed = 1;
inline constexpr int CannotRun = 2;
} // namespace BatchExit

// Runs the list and returns the exit status. Needs a QCoreApplication, and no display.
int RunBatch(const TBatchOptions& options);

// The texts the batch run prints, apart from any terminal so that they can be tested.

// "3/12  failure   Alpha  engine.example/add?url=site/  429  12 ms  HTTP 429 Too Many Requests"
QString SubmissionLine(const TRunResults& results, qint64 index, qint64 total);

// The summary: a line per engine and one of totals, ended by a line end each.
QString SummaryText(const TRunResults& results, qint64 elapsedMs);

// When a certificate was not trusted because its authority is unknown here, as a private
// authority's is: how to trust it, once, with a line end; empty otherwise.
QString PrivateAuthorityHint(const TRunResults& results);

// "[#######-------------]  123/1000  41.0/s  ETA 0:21", width characters of bar.
QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs, int width);

// The text with every control character shown as "?", so that bytes from a list or a server
// cannot steer the terminal they are printed on.
QString Printable(const QString& text);
