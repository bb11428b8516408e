#pragma once

#include <QByteArray>
#include <QString>

// The submission list is a byte file in the Windows-1252 code page. Its bytes travel unchanged into
// requests; only where a list string meets the desktop is it converted, and only here.

// An engine name as the window shows it.
QString AnsiToDisplay(const QByteArray& ansi);

// A control file name as the file system stores it (UTF-8, as Linux desktops name files).
QByteArray AnsiToFileName(const QByteArray& ansi);
