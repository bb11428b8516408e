#include "StartFolder.h"
#include "ProgramNames.h"

#include "FileNames.h"
#include "SystemErrors.h"
#include "WriteAll.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString CannotUse(const QString& folder, const QString& reason)
{
    return QStringLiteral("Der Ordner \"%1\" kann nicht benutzt werden:\n%2").arg(folder, reason);
}

QString Reason(int error)
{
    return SystemErrorText(error, TLanguage::German) + u'.';
}

// Copies the file source to target, a new file. Returns 0, or the errno of the failure.
int CopyFile(const QByteArray& source, const QByteArray& target)
{
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return errno;
    int error = 0;
    char buffer[64 * 1024];
    while (error == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            error = errno == EINTR ? 0 : errno;
            continue;
        }
        error = WriteAll(out, buffer, got);
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    return error;
}

// Fills a staging folder beside the target and renames it into place: a rename is all or nothing,
// so the user never finds a folder with some of the samples missing. The folder's name goes to
// the system as the bytes it came as (FileNames.h); the reasons are the system's, in German.
QString CreateFromSamples(const QString& folder, const QString& samples)
{
    for (const QString& name : SampleFileNames()) {
        const QString sample = QDir(samples).filePath(name);
        if (!QFileInfo(sample).isFile())
            return CannotUse(folder, QStringLiteral("Die Vorlage \"%1\" fehlt.").arg(sample));
    }

    const QByteArray target = FileNameBytes(folder);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray staging
        = target.left(slash + 1) + '.' + target.mid(slash + 1) + QByteArrayLiteral("-XXXXXX");
    if (!::mkdtemp(staging.data()))
        return CannotUse(folder, Reason(errno));
    QByteArrayList made;
    auto discard = qScopeGuard([&] {
        for (const QByteArray& file : made)
            ::unlink(file.constData());
        ::rmdir(staging.constData());
    });
    for (const QString& name : SampleFileNames()) {
        const QByteArray copy = staging + '/' + name.toUtf8();
        if (const int error = CopyFile(FileNameBytes(QDir(samples).filePath(name)), copy))
            return CannotUse(folder, Reason(error));
        made << copy;
    }

    // The staging folder is private (0700); the user's folder gets what mkdir would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(staging.constData(), 0777 & ~mask);

    if (std::rename(staging.constData(), target.constData()) != 0) {
        const int error = errno;
        // Another start may have made it in the meantime; then that one is the user's folder.
        struct stat existing { };
        if (::stat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
            return {};
        return CannotUse(folder, Reason(error));
    }
    discard.dismiss();
    return {};
}

} // namespace

QString HomeFolderPath()
{
    // As the system gives it. Without HOME (a service, "env -i"), the home that the password
    // database gives the user: the root folder is nobody's home.
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return FileNameText(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return FileNameText(entry->pw_dir);
    return {};
}

QString UserFolderPath()
{
    const QString home = HomeFolderPath();
    return home.isEmpty() ? QString() : QDir::cleanPath(home + QStringLiteral("/Siteherd"));
}

QString InstalledSamplesPath()
{
    const QDir program(QCoreApplication::applicationDirPath());
    const QString installed
        = QDir::cleanPath(program.filePath(QStringLiteral(SITEHERD_SAMPLES_FROM_PROGRAM)));
    // A program run from its build tree has no installation beside it, but the build's own copy.
    const QString built = program.filePath(QStringLiteral("share/siteherd"));
    if (!QFileInfo(installed).isDir() && QFileInfo(built).isDir())
        return built;
    return installed;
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
    if (folder.isEmpty())
        return CannotUse(QStringLiteral("~/Siteherd"),
            QStringLiteral("HOME ist nicht gesetzt, und die Benutzerdatenbank nennt keinen "
                           "persönlichen Ordner."));
    const QByteArray name = FileNameBytes(folder);
    struct stat existing { };
    const bool exists = ::stat(name.constData(), &existing) == 0;
    if (exists && !S_ISDIR(existing.st_mode))
        return CannotUse(folder, QStringLiteral("Eine Datei gleichen Namens ist im Weg."));
    if (!exists) {
        const QString error = CreateFromSamples(folder, samples);
        if (!error.isEmpty())
            return error;
    }
    if (::chdir(name.constData()) != 0)
        return CannotUse(folder, QStringLiteral("Er lässt sich nicht öffnen: ") + Reason(errno));
    return {};
}

QString EnterListFolder(const QString& list)
{
    const QString path = AbsoluteFileName(list);
    const QByteArray bytes = FileNameBytes(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // A folder that cannot be entered leaves the current directory as it is.
    if (slash >= 0) {
        [[maybe_unused]] const int entered
            = ::chdir(slash == 0 ? "/" : bytes.left(slash).constData());
    }
    return path;
}
