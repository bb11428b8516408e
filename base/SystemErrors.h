#pragma once

// The system's reason for a failed call (an errno value) in the program's language. The command
// line says what the C library says; the window speaks German, and a box that ended in "Not a
// directory" after a German sentence would be half a message, so the reasons that reading,
// writing and saving files meet have German words here. Any other reason is the C library's.

#include "Language.h"

#include <QString>

#include <cerrno>
#include <cstring>

inline QString SystemErrorText(int error, TLanguage language)
{
    if (language == TLanguage::German) {
        switch (error) {
        case ENOENT:
            return QStringLiteral("Datei oder Ordner nicht gefunden");
        case ENOTDIR:
            return QStringLiteral("Das ist kein Ordner");
        case EISDIR:
            return QStringLiteral("Das ist ein Ordner");
        case EACCES:
        case EPERM:
            return QStringLiteral("Zugriff verweigert");
        case ENOSPC:
            return QStringLiteral("Kein Platz mehr auf dem Gerät");
        case EDQUOT:
            return QStringLiteral("Speicherplatz-Kontingent erschöpft");
        case EFBIG:
            return QStringLiteral("Datei zu groß");
        case EROFS:
            return QStringLiteral("Das Dateisystem ist nur lesbar");
        case EEXIST:
            return QStringLiteral("Die Datei gibt es schon");
        case ENAMETOOLONG:
            return QStringLiteral("Der Name ist zu lang");
        case ELOOP:
            return QStringLiteral("Zu viele symbolische Verknüpfungen hintereinander");
        case EIO:
            return QStringLiteral("Ein- oder Ausgabefehler");
        case EPIPE:
            return QStringLiteral("Der Leser hat die Verbindung geschlossen");
        case ENXIO:
            return QStringLiteral("Gerät oder Adresse nicht vorhanden");
        case EBADF:
            return QStringLiteral("Die Datei ist nicht zum Schreiben offen");
        case ENOMEM:
            return QStringLiteral("Nicht genug Arbeitsspeicher");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("Zu viele offene Dateien");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("Die Datei ist belegt");
        case EXDEV:
            return QStringLiteral("Nicht auf demselben Dateisystem");
        case EINVAL:
            return QStringLiteral("Ungültiges Argument");
        case EAGAIN:
            return QStringLiteral("Vorübergehend nicht möglich");
        }
    }
    return QString::fromLocal8Bit(std::strerror(error));
}
