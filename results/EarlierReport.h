#pragma once

// An earlier run's report (the CSV that WriteResultsCsv writes, in either form) read back, to find
// what a run sends again: every pair of the list that the report holds no success for, among them
// the pairs a run stopped early never reached. A report may be large (a run over 1000 engines and
// 9999 sites has ten million rows) or may be no report at all (a device, a pipe that never ends, a
// file of one endless line), so it is read as the list is read, within bounds: only a regular file,
// no larger and with no row longer than any run writes, and row by row, each row handed on and none
// kept.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TSubmissionList;

namespace ReportBounds {
// The report of the largest run a list allows: 1000 engines and 9999 sites, ten million rows of a
// few hundred bytes. A larger file is no report of this program's.
inline constexpr qint64 MaxFileBytes = qint64(4) * 1024 * 1024 * 1024;
// The longest row a run writes: an engine's name and a site from a list line of at most 64 KiB
// each, the first URL from two such lines, each byte written as at most three (UTF-8 of a
// Windows-1252 list, or "%20" for a blank; a quote doubled is two), where the redirections led and
// the reason cut at 2 KiB: under 800 KiB.
inline constexpr qsizetype MaxRowBytes = 1024 * 1024;
} // namespace ReportBounds

// Splits a report into rows as its bytes come, in pieces cut anywhere: rows end at CR, LF or
// CR LF outside quotes, fields are split by the header's separator (";" when the header holds
// one, else ","), quotes are undone, and a cell that the writer guarded against a spreadsheet's
// formulas ("'=...") is read as it stood before.
class TReportReader final {
public:
    // A row after the header: the engine and the site as the list names them (in the list's
    // encoding, read as the report wrote them), and whether the submission succeeded.
    using TRow = std::function<void(const QString& engine, const QString& site, bool succeeded)>;

    explicit TReportReader(TRow row);

    // Takes the next piece of the report; false once the report is found to be none, with the
    // reason in Error.
    bool Feed(QByteArrayView piece);
    // Ends the report; false when it is none (empty, a quote left open, a row short).
    bool Finish();

    // Why the report is none, in English; empty while nothing is wrong.
    const QString& Error() const { return m_error; }
    // The rows after the header read so far.
    qint64 Rows() const { return m_rows; }

private:
    bool EndRow();
    bool Fail(const QString& why);

    TRow m_row;
    QByteArray m_pending; // the row being read, its quotes still in it
    bool m_quoted = false;
    bool m_header = true;
    char m_separator = ',';
    qsizetype m_engine = -1;
    qsizetype m_site = -1;
    qsizetype m_outcome = -1;
    qint64 m_rows = 0;
    QString m_error;
};

// Reads the report at path (by its name's bytes) through a TReportReader, calling row for each
// row. False, with the reason in English in error, when the path names no regular file ("it is a
// folder", "it is not a regular file but a device"), the file passes a bound or cannot be read, or
// is no report.
bool ReadReport(const QString& path, const TReportReader::TRow& row, QString* error);

// What an earlier report says of the pairs of a list: which of them it holds a success for, and
// which of its rows name a pair that the list does not have. Names and sites match as the report
// writes them, exactly: an engine "alpha" is not the list's "Alpha" (noted, since it looks alike).
// Only a mark per pair of the list is kept, however many rows the report has.
class TReportMatch final {
public:
    // The list must outlive the match.
    explicit TReportMatch(const TSubmissionList& list);

    // Takes one row of the report (a TReportReader::TRow).
    void Row(const QString& engine, const QString& site, bool succeeded);

    // Whether the report holds a success for the pair, engine and site numbered as the list
    // numbers them.
    bool Succeeded(int engine, int site) const;
    // The pairs of the list that the report holds no success for: what a run sends again.
    qint64 PairsToSend() const;

    // Rows taken; rows that name a pair of the list; rows that name a pair it does not have.
    qint64 Rows() const { return m_rows; }
    qint64 MatchedRows() const { return m_matched; }
    qint64 ForeignRows() const { return m_rows - m_matched; }
    // The first row that names a pair the list does not have: its engine and its site.
    const QString& FirstForeignEngine() const { return m_firstForeignEngine; }
    const QString& FirstForeignSite() const { return m_firstForeignSite; }
    // Engines of such rows that the list names in another case only, each with the list's name,
    // in the order they came.
    const QList<QPair<QString, QString>>& OtherCase() const { return m_otherCase; }

private:
    const TSubmissionList& m_list;
    QHash<QString, QList<int>> m_engines; // the list's names, each with its engines' numbers
    QHash<QString, QList<int>> m_sites;
    QHash<QString, QString> m_folded; // the list's names in one case, to the names as written
    std::vector<bool> m_succeeded;    // by engine * (SiteCount + 1) + site
    qint64 m_rows = 0;
    qint64 m_matched = 0;
    QString m_firstForeignEngine;
    QString m_firstForeignSite;
    QList<QPair<QString, QString>> m_otherCase;
};
