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

// One field, quoted when it must be; a field that a spreadsheet would take for a formula (one that
// begins with "=", "+", "-", "@", a tab or a CR) begins with "'".
QByteArray CsvField(const QString& text);

// The header line, its CR LF included.
QByteArray ResultsCsvHeader();

// The row of record index, its CR LF included.
QByteArray ResultsCsvRow(const TRunResults& results, qint64 index, TLanguage language);

// Writes the header and every row to out. Returns false, with the device's words in error, when a
// write fails.
bool WriteResultsCsv(
    const TRunResults& results, QIODevice& out, TLanguage language, QString* error = nullptr);
