#include "ResultsCsv.h"

#include "AnsiText.h"
#include "RunResults.h"

#include <QFile>
#include <QIODevice>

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
    row += field(ReasonText(
               result.End, result.Status, result.Words, result.Words, language, result.Kind))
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
