#pragma once

// File names as the system gives them. On Linux a name is any string of bytes without "/" and NUL;
// it need not be UTF-8 (a list copied from an old share, a report named by a script in Latin-1).
// Qt's own conversion (QFile::decodeName, which QCoreApplication, QFileInfo and QDir use) turns
// every byte that is no UTF-8 into U+FFFD, so such a name, once a QString, names another file or
// none. These two read a name as UTF-8 and keep each byte that is not as a character of its own,
// U+DC80 to U+DCFF (halves of a surrogate pair, which UTF-8 never yields), and write such a text
// back to exactly the bytes it came from.
//
// A name from the command line or the environment goes to the system through FileNameBytes and
// POSIX calls, never through QFile, QFileInfo or QDir, which would write other bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QString>
#include <QStringView>

#include <climits>

#include <unistd.h>

inline QString FileNameText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += QChar(lead);
            ++i;
            continue;
        }
        // The sequence the lead byte opens, checked as strictly as UTF-8 asks: no overlong form,
        // no surrogate, nothing past U+10FFFF.
        int length = 0;
        char32_t point = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!valid) {
            text += QChar(char16_t(0xDC00 | lead));
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            text += QChar(QChar::highSurrogate(point));
            text += QChar(QChar::lowSurrogate(point));
        } else {
            text += QChar(char16_t(point));
        }
        i += length;
    }
    return text;
}

inline QByteArray FileNameBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // A byte that was no UTF-8, as it was.
            bytes += static_cast<char>(unit & 0xFF);
            continue;
        }
        char32_t point = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            point = QChar::surrogateToUcs4(unit, name[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            point = 0xFFFD;
        }
        if (point < 0x80) {
            bytes += static_cast<char>(point);
        } else if (point < 0x800) {
            bytes += static_cast<char>(0xC0 | point >> 6);
            bytes += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes += static_cast<char>(0xE0 | point >> 12);
            bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | point >> 18);
            bytes += static_cast<char>(0x80 | (point >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return bytes;
}

// name as a full path, cleaned of "." and "..": a relative one from the current directory, whose
// name is read as FileNameText reads names.
inline QString AbsoluteFileName(const QString& name)
{
    if (name.startsWith(u'/'))
        return QDir::cleanPath(name);
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return name;
    return QDir::cleanPath(FileNameText(folder) + u'/' + name);
}
