#include "ResultsCsv.h"

#include "AnsiText.h"
#include "RunResults.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <utility>

namespace {

bool NeedsQuotes(const QString& text, char separator)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == char16_t(separator) || u == u'"' || u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

char SeparatorOf(TCsvForm form)
{
    return form == TCsvForm::Comma ? ',' : ';';
}

} // namespace

QByteArray CsvField(const QString& text, char separator)
{
    // A spreadsheet reads a cell that begins with "=", "+", "-" or "@" as a formula, and one that
    // begins with a tab or CR may be read so after trimming. Sites, engine names and where an
    // engine's redirection led are chosen by others: such a cell gets a leading "'", which
    // spreadsheets show as text (the OWASP rule against formula injection, CWE-1236).
    const bool formula = !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
    const QString cell = formula ? u'\'' + text : text;
    if (!NeedsQuotes(cell, separator))
        return cell.toUtf8();
    QString quoted = cell;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray ResultsCsvHeader(TCsvForm form)
{
    // The columns that came later go last, so that a script that counts columns still finds the
    // earlier ones where they were.
    QByteArray header = "engine,site,first_url,last_url,outcome,status,reason,milliseconds,bytes,"
                        "cause,control_file,list,started\r\n";
    if (form == TCsvForm::Spreadsheet)
        header = "\xEF\xBB\xBF" + header.replace(',', ';');
    return header;
}

QByteArray ResultsCsvRow(
    const TRunResults& results, qint64 index, TLanguage language, TCsvForm form)
{
    const char separator = SeparatorOf(form);
    const auto field = [separator](const QString& text) { return CsvField(text, separator); };
    const TRunResults::TResult result = results.At(index);
    QByteArray row;
    row += field(AnsiToDisplay(result.EngineName, result.Encoding)) + separator;
    row += field(AnsiToDisplay(result.Site, result.Encoding)) + separator;
    row += field(AnsiToDisplay(result.FirstUrl, result.Encoding)) + separator;
    row += field(AnsiToDisplay(result.LastUrl, result.Encoding)) + separator;
    // What scripts read, whatever the language of the reason.
    row += OutcomeText(result.Outcome, TLanguage::English).toLatin1() + separator;
    if (result.Status >= 0)
        row += QByteArray::number(result.Status);
    row += separator;
    row += field(ReasonText(result.End, result.Status, result.Words, result.Words, language))
        + separator;
    row += QByteArray::number(result.Milliseconds) + separator;
    row += QByteArray::number(result.Bytes) + separator;
    row += field(CauseText(CauseOf(result.End), TLanguage::English)) + separator;
    row += field(QFile::decodeName(result.ControlFile)) + separator;
    row += field(results.ListPath()) + separator;
    if (results.Started().isValid())
        row += IsoTime(results.Started()).toLatin1();
    row += "\r\n";
    return row;
}

bool WriteResultsCsv(
    const TRunResults& results, QIODevice& out, TLanguage language, QString* error, TCsvForm form)
{
    // Rows go out in blocks, so that ten million of them cost neither ten million writes nor one
    // block of their size.
    constexpr qsizetype blockBytes = 256 * 1024;
    QByteArray block = ResultsCsvHeader(form);
    const auto flush = [&] {
        if (block.isEmpty())
            return true;
        if (out.write(block) != block.size()) {
            if (error)
                *error = out.errorString();
            return false;
        }
        block.clear();
        return true;
    };
    for (qint64 i = 0; i < results.Count(); ++i) {
        block += ResultsCsvRow(results, i, language, form);
        if (block.size() >= blockBytes && !flush())
            return false;
    }
    return flush();
}

namespace {

// Reads CSV records as RFC 4180 writes them (fields split by separator, quoted fields with their
// quotes doubled, records ended by CR LF or LF). Nothing when a quote is left open.
std::optional<QList<QStringList>> CsvRecords(const QString& text, QChar separator)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == separator) {
            record << std::exchange(field, {});
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !field.isEmpty())
                records << (record << std::exchange(field, {}));
            record.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (any || !field.isEmpty())
        records << (record << field);
    return records;
}

// A cell as it stood before the writer kept a spreadsheet from taking it for a formula.
QString Unguarded(const QString& cell)
{
    if (cell.size() >= 2 && cell.front() == u'\'' && QStringView(u"=+-@\t\r").contains(cell[1]))
        return cell.mid(1);
    return cell;
}

} // namespace

std::optional<QList<TReportPair>> FailedPairsInReport(const QByteArray& report, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString text = QString::fromUtf8(report);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QChar separator = text.left(text.indexOf(u'\n')).contains(u';') ? u';' : u',';
    const std::optional<QList<QStringList>> records = CsvRecords(text, separator);
    if (!records || records->isEmpty())
        return fail(QStringLiteral("it is no CSV"));
    const QStringList& header = records->front();
    const qsizetype engine = header.indexOf(QStringLiteral("engine"));
    const qsizetype site = header.indexOf(QStringLiteral("site"));
    const qsizetype outcome = header.indexOf(QStringLiteral("outcome"));
    if (engine < 0 || site < 0 || outcome < 0)
        return fail(QStringLiteral("it has no columns engine, site and outcome"));
    QList<TReportPair> failed;
    for (qsizetype i = 1; i < records->size(); ++i) {
        const QStringList& row = (*records)[i];
        if (row.size() <= std::max({ engine, site, outcome }))
            return fail(QStringLiteral("row %1 is short").arg(i + 1));
        if (row[outcome] != OutcomeText(TOutcome::Success, TLanguage::English))
            failed << TReportPair { Unguarded(row[engine]), Unguarded(row[site]) };
    }
    return failed;
}
