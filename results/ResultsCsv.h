#pragma once

#include "ExchangeOutcome.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class TRunResults;

// The results of a run as CSV: a header line, then one row per submission in the order they were
// made, UTF-8, fields quoted as RFC 4180 asks (and also where they hold any control character),
// lines ended by CR LF. The column names and the outcome words are fixed for scripts; the reason
// is written in the language of the part of the program that saves it. The window and the batch
// run write through the same functions.
//
// Names, sites and URLs are bytes as the list wrote them (or as a redirection sent them); they are
// read in the list's encoding: UTF-8, or Windows-1252, where every byte has a character, so a byte
// that is no UTF-8 comes out as the same character every time.

// The two forms the results are written in: the comma CSV of RFC 4180, for scripts; and the form
// a spreadsheet in a German locale opens in columns, with semicolons between the fields and a
// byte-order mark that tells it the file is UTF-8. Fields are quoted alike in both.
enum class TCsvForm { Comma, Spreadsheet };

// One field, quoted when it must be (when it holds the separator, a quote or a control
// character); a field that a spreadsheet would take for a formula (one that begins with "=", "+",
// "-", "@", a tab or a CR) begins with "'".
QByteArray CsvField(const QString& text, char separator = ',');

// The header line, its CR LF included; for the spreadsheet form, after the byte-order mark.
QByteArray ResultsCsvHeader(TCsvForm form = TCsvForm::Comma);

// The row of record index, its CR LF included.
QByteArray ResultsCsvRow(
    const TRunResults& results, qint64 index, TLanguage language, TCsvForm form = TCsvForm::Comma);

// Writes the header and every row to out. Returns false, with the device's words in error, when a
// write fails.
bool WriteResultsCsv(const TRunResults& results, QIODevice& out, TLanguage language,
    QString* error = nullptr, TCsvForm form = TCsvForm::Comma);
