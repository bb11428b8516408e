#pragma once

// --history-report: what the history holds of a list's engines and sites, as text for a terminal
// or a cron mail. It reads the history and sends nothing.

#include <QString>

// Prints, for each engine of the list at listPath (empty: the default list) that has an address of
// its own, its last runs, and for each site of the list when it was last announced successfully,
// from the history at historyPath (empty: THistoryStore::DefaultPath()). Returns the exit status:
// 0, or 2 when the list or the history cannot be read.
int PrintHistoryReport(const QString& historyPath, const QString& listPath);

// How many of an engine's runs the report shows, newest first.
inline constexpr int HistoryReportRuns = 10;
