#include "ResultsCsv.h"

#include "AnsiText.h"
#include "RunResults.h"

#include <QIODevice>

namespace {

bool NeedsQuotes(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace

QByteArray CsvField(const QString& text)
{
    // A spreadsheet reads a cell that begins with "=", "+", "-" or "@" as a formula, and one that
    // begins with a tab or CR may be read so after trimming. Sites, engine names and where an
    // engine's redirection led are chosen by others: such a cell gets a leading "'", which
    // spreadsheets show as text (the OWASP rule against formula injection, CWE-1236).
    const bool formula = !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
    const QString cell = formula ? u'\'' + text : text;
    if (!NeedsQuotes(cell))
        return cell.toUtf8();
    QString quoted = cell;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray ResultsCsvHeader()
{
    return "engine,site,first_url,last_url,outcome,status,reason,milliseconds,bytes\r\n";
}

QByteArray ResultsCsvRow(const TRunResults& results, qint64 index, TLanguage language)
{
    const TRunResults::TResult result = results.At(index);
    QByteArray row;
    row += CsvField(AnsiToDisplay(result.EngineName, result.Encoding)) + ',';
    row += CsvField(AnsiToDisplay(result.Site, result.Encoding)) + ',';
    row += CsvField(AnsiToDisplay(result.FirstUrl, result.Encoding)) + ',';
    row += CsvField(AnsiToDisplay(result.LastUrl, result.Encoding)) + ',';
    // What scripts read, whatever the language of the reason.
    row += OutcomeText(result.Outcome, TLanguage::English).toLatin1() + ',';
    if (result.Status >= 0)
        row += QByteArray::number(result.Status);
    row += ',';
    row += CsvField(ReasonText(result.End, result.Status, result.Words, result.Words, language))
        + ',';
    row += QByteArray::number(result.Milliseconds) + ',';
    row += QByteArray::number(result.Bytes) + "\r\n";
    return row;
}

bool WriteResultsCsv(const TRunResults& results, QIODevice& out, TLanguage language, QString* error)
{
    // Rows go out in blocks, so that ten million of them cost neither ten million writes nor one
    // block of their size.
    constexpr qsizetype blockBytes = 256 * 1024;
    QByteArray block = ResultsCsvHeader();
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
        block += ResultsCsvRow(results, i, language);
        if (block.size() >= blockBytes && !flush())
            return false;
    }
    return flush();
}
