#include "StartFolder.h"
#include "ProgramNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

QString CannotUse(const QString& folder, const QString& reason)
{
    return QStringLiteral("Der Ordner \"%1\" kann nicht benutzt werden:\n%2").arg(folder, reason);
}

// Fills a staging folder beside the target and renames it into place: a rename is all or nothing,
// so the user never finds a folder with some of the samples missing.
QString CreateFromSamples(const QString& folder, const QString& samples)
{
    for (const QString& name : SampleFileNames()) {
        const QString sample = QDir(samples).filePath(name);
        if (!QFileInfo(sample).isFile())
            return CannotUse(folder, QStringLiteral("Die Vorlage \"%1\" fehlt.").arg(sample));
    }

    const QFileInfo target(folder);
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.") + target.fileName()
        + QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        return CannotUse(folder, staging.errorString());
    for (const QString& name : SampleFileNames()) {
        QFile sample(QDir(samples).filePath(name));
        if (!sample.copy(staging.filePath(name)))
            return CannotUse(folder, sample.errorString());
    }

    // The staging folder is private (0700); the user's folder gets what mkdir would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(staging.path()).constData(), 0777 & ~mask);

    if (std::rename(
            QFile::encodeName(staging.path()).constData(), QFile::encodeName(folder).constData())
        != 0) {
        const int error = errno;
        // Another start may have made it in the meantime; then that one is the user's folder.
        if (QFileInfo(folder).isDir())
            return {};
        return CannotUse(folder, QString::fromLocal8Bit(std::strerror(error)));
    }
    staging.setAutoRemove(false);
    return {};
}

} // namespace

QString UserFolderPath()
{
    return QDir::home().filePath(QStringLiteral("Siteherd"));
}

QString InstalledSamplesPath()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(SITEHERD_SAMPLES_FROM_PROGRAM)));
}

QStringList SampleFileNames()
{
    QStringList names { DefaultListName() };
    for (const char* sound : SoundNames::All)
        names << QString::fromLatin1(sound);
    return names;
}

QString EnterUserFolder(const QString& folder, const QString& samples)
{
    const QFileInfo existing(folder);
    if (existing.exists() && !existing.isDir())
        return CannotUse(folder, QStringLiteral("Eine Datei gleichen Namens ist im Weg."));
    if (!existing.exists()) {
        const QString error = CreateFromSamples(folder, samples);
        if (!error.isEmpty())
            return error;
    }
    if (!QDir::setCurrent(folder))
        return CannotUse(folder, QStringLiteral("Er lässt sich nicht öffnen."));
    return {};
}

QString EnterListFolder(const QString& list)
{
    const QFileInfo info(list);
    const QString path = info.absoluteFilePath();
    QDir::setCurrent(info.absolutePath());
    return path;
}
