#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The submission list is a byte file, written either in UTF-8 (what editors on Linux write) or in
// the Windows-1252 code page (what the program's lists were written in first). Its bytes travel
// unchanged into requests; only where a list string meets the desktop is it converted, and only
// here, by the encoding the list was read in.
enum class TListEncoding { Windows1252, Utf8 };

// True when bytes are well-formed UTF-8: no stray continuation byte, no truncated sequence, no
// overlong form, no surrogate and nothing above U+10FFFF.
bool IsValidUtf8(QByteArrayView bytes);

// An engine name as the window shows it.
QString AnsiToDisplay(const QByteArray& text, TListEncoding encoding);

// A control file name as the file system stores it (UTF-8, as Linux desktops name files).
QByteArray AnsiToFileName(const QByteArray& text, TListEncoding encoding);
