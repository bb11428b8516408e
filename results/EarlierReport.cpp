/*
 * Reads back the CSV report of an earlier run and works out which engine and site pairs of a list
 * already succeeded. ReadReport opens the file and hands it in pieces of up to 64 KiB to a
 * TReportReader, which joins them into rows and calls the caller's row function as soon as a data
 * row is complete. Rows ahead of a fault have therefore been delivered by the time a read returns
 * false. TReportMatch::Row takes the same three values, and Succeeded and PairsToSend answer from
 * the grid it fills.
 */
#include "EarlierReport.h"

#include "AnsiText.h"
#include "ExchangeOutcome.h"
#include "SubmissionList.h"

#include <QList>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace {

// The fields of one row, its quotes undone.
QList<QByteArray> Fields(QByteArrayView row, char separator)
{
    // Within quotes a doubled quote stands for one and a separator is plain text: "a""b;c";d gives
    // a"b;c and d. No separator follows the last field, so it is added after the loop; an empty
    // row yields one empty field.
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

// A cell as it stood before the writer kept a spreadsheet from taking it for a formula.
QString Unguarded(const QByteArray& cell)
{
    const QString text = QString::fromUtf8(cell);
    // '=1 comes back as =1, while 'abc and a lone apostrophe stay as they are.
    if (text.size() >= 2 && text.front() == u'\'' && QStringView(u"=+-@\t\r").contains(text[1]))
        return text.mid(1);
    return text;
}

} // namespace

TReportReader::TReportReader(TRow row)
    : m_row(std::move(row))
{
}

bool TReportReader::Feed(QByteArrayView piece)
{
    if (!m_error.isEmpty())
        return false;
    // m_quoted and m_pending outlive the call, so a piece may end anywhere, even inside a quoted
    // cell. A doubled quote closes the quoted state and at once reopens it, so no look-ahead is
    // needed; line ends inside quotes stay in the row.
    for (const char c : piece) {
        if (m_quoted) {
            m_quoted = c != '"';
        } else if (c == '"') {
            m_quoted = true;
        } else if (c == '\n' || c == '\r') {
            if (!EndRow())
                return false;
            continue;
        }
        m_pending += c;
        // Checked at every byte, so a quote left open cannot gather the rest of the file in
        // memory. The header is row 1: with m_rows at 0, the first data row is reported as row 2.
        if (m_pending.size() > ReportBounds::MaxRowBytes) {
            return Fail(QStringLiteral("row %1 is longer than %2 MiB, longer than any report's")
                            .arg(m_rows + (m_header ? 1 : 2))
                            .arg(ReportBounds::MaxRowBytes / (1024 * 1024)));
        }
    }
    return true;
}

bool TReportReader::Finish()
{
    if (!m_error.isEmpty())
        return false;
    // Must come before EndRow, which would take the cut-off row for a whole one. EndRow then
    // delivers a last row that lacks a line end.
    if (m_quoted)
        return Fail(QStringLiteral("it is no CSV: a quote is not closed"));
    if (!EndRow())
        return false;
    if (m_header)
        return Fail(QStringLiteral("it is empty"));
    return true;
}

bool TReportReader::EndRow()
{
    // A CR LF ends a row once; a blank line is no row.
    if (m_pending.isEmpty())
        return true;
    QByteArray row = std::exchange(m_pending, {});
    if (m_header) {
        m_header = false;
        // The spreadsheet form's byte-order mark is no part of the first column's name.
        if (row.startsWith("\xEF\xBB\xBF"))
            row.remove(0, 3);
        // A semicolon anywhere in the header settles the separator for every later row.
        m_separator = row.contains(';') ? ';' : ',';
        const QList<QByteArray> names = Fields(row, m_separator);
        m_engine = names.indexOf("engine");
        m_site = names.indexOf("site");
        m_outcome = names.indexOf("outcome");
        if (m_engine < 0 || m_site < 0 || m_outcome < 0)
            return Fail(QStringLiteral("it has no columns engine, site and outcome"));
        return true;
    }
    ++m_rows;
    const QList<QByteArray> fields = Fields(row, m_separator);
    // With the columns at 0, 1 and 3 a row needs at least 4 fields; further ones are ignored.
    if (fields.size() <= std::max({ m_engine, m_site, m_outcome }))
        return Fail(QStringLiteral("row %1 is short").arg(m_rows + 1));
    m_row(Unguarded(fields[m_engine]), Unguarded(fields[m_site]),
        fields[m_outcome] == OutcomeText(TOutcome::Success, TLanguage::English).toLatin1());
    return true;
}

// Keeping the reason makes later Feed and Finish calls return false at once.
bool TReportReader::Fail(const QString& why)
{
    m_error = why;
    return false;
}

bool ReadReport(const QString& path, const TReportReader::TRow& row, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const TOpenedFile opened = OpenRegularFile(path, ReportBounds::MaxFileBytes);
    if (opened.Descriptor < 0) {
        const TListError& why = opened.Error;
        if (why.Problem == TListProblem::NotRegularFile && why.Kind == TFileKind::Directory)
            return fail(QStringLiteral("it is a folder"));
        if (why.Problem == TListProblem::TooLarge)
            return fail(QStringLiteral("it is larger than %1 GiB, larger than any report")
                            .arg(ReportBounds::MaxFileBytes / (1024 * 1024 * 1024)));
        return fail(ListErrorText(why, TLanguage::English));
    }
    const int fd = opened.Descriptor;
    // Closes the descriptor on every return below, failures included.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    TReportReader reader(row);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(QStringLiteral("it cannot be read (%1)").arg(qt_error_string(errno)));
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        total += got;
        if (total > ReportBounds::MaxFileBytes)
            return fail(QStringLiteral("it is larger than %1 GiB, larger than any report")
                            .arg(ReportBounds::MaxFileBytes / (1024 * 1024 * 1024)));
        if (!reader.Feed(QByteArrayView(buffer.constData(), got)))
            return fail(reader.Error());
    }
    if (!reader.Finish())
        return fail(reader.Error());
    return true;
}

// The grid is flat, with an unused row and column 0 because the list counts from 1. For 2 engines
// and 3 sites it has 3 * 4 = 12 entries, and engine 2 with site 3 is entry 2 * 4 + 3 = 11, the
// last. Row and Succeeded take the width from m_list.SiteCount again, so the counts must not
// change afterwards.
TReportMatch::TReportMatch(const TSubmissionList& list)
    : m_list(list)
    , m_succeeded(size_t(list.EngineCount + 1) * size_t(list.SiteCount + 1), false)
{
    // As the report wrote them: in the list's encoding.
    for (int n = 1; n <= list.EngineCount; ++n) {
        const QString name = AnsiToDisplay(list.EngineNames[size_t(n)], list.Encoding);
        m_engines[name] << n;
        // Of two names that differ only in case, the later one stays here.
        m_folded.insert(name.toCaseFolded(), name);
    }
    for (int k = 1; k <= list.SiteCount; ++k)
        m_sites[AnsiToDisplay(list.Sites[size_t(k)], list.Encoding)] << k;
}

void TReportMatch::Row(const QString& engine, const QString& site, bool succeeded)
{
    ++m_rows;
    const auto engines = m_engines.constFind(engine);
    const auto sites = m_sites.constFind(site);
    if (engines == m_engines.cend() || sites == m_sites.cend()) {
        if (ForeignRows() == 1) {
            m_firstForeignEngine = engine;
            m_firstForeignSite = site;
        }
        // Looks like one of the list's engines, but is not: worth saying, a few times at most.
        const auto folded = m_folded.constFind(engine.toCaseFolded());
        if (engines == m_engines.cend() && folded != m_folded.cend() && m_otherCase.size() < 3
            && !m_otherCase.contains({ engine, *folded }))
            m_otherCase.append({ engine, *folded });
        return;
    }
    ++m_matched;
    // A failed row leaves the grid alone, so it does not undo a success another row gave the same
    // pair.
    if (!succeeded)
        return;
    // An engine or a site the list names twice: the success is each one's.
    for (const int n : *engines) {
        for (const int k : *sites)
            m_succeeded[size_t(n) * size_t(m_list.SiteCount + 1) + size_t(k)] = true;
    }
}

// Both numbers must lie within the counts the grid was built with; there is no range check.
bool TReportMatch::Succeeded(int engine, int site) const
{
    return m_succeeded[size_t(engine) * size_t(m_list.SiteCount + 1) + size_t(site)];
}

qint64 TReportMatch::PairsToSend() const
{
    qint64 count = 0;
    for (int n = 1; n <= m_list.EngineCount; ++n) {
        for (int k = 1; k <= m_list.SiteCount; ++k)
            count += Succeeded(n, k) ? 0 : 1;
    }
    return count;
}
