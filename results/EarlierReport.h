#pragma once

// An earlier run's report (the CSV that WriteResultsCsv writes, in either form) read back, to find
// what a run sends again. A report may be large (a run over 1000 engines and
// 9999 sites has ten million rows) or may be no report at all (a device, a pipe that never ends, a
// file of one endless line), so it is read as the list is read, within bounds: only a regular file,
// no larger and with no row longer than any run writes, and row by row, each row handed on and none
// kept.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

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
