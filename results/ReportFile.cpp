#include "ReportFile.h"

#include "FileNames.h"
#include "ResultsCsv.h"
#include "SystemErrors.h"
#include "TemporaryFiles.h"
#include "WriteAll.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where a name leads, its symbolic links followed one by one as open() would follow them.
struct TResolved {
    int Error = 0;
    QByteArray Path; // the last name met: the target itself, or a name that is new
    bool Exists = false;
    // Reached through an entry of /proc: a descriptor by name, as /dev/stdout and /dev/fd/N are.
    bool ThroughProc = false;
    struct stat Status { };
};

// The folder part of a path, its last "/" included; empty for a name in the current folder.
QByteArray FolderPart(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

TResolved Resolve(QByteArray path)
{
    struct stat proc { };
    const bool haveProc = ::stat("/proc", &proc) == 0;
    // As many links in a row as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        TResolved resolved;
        resolved.Path = path;
        struct stat entry { };
        if (::lstat(path.constData(), &entry) != 0) {
            // Nothing there yet: a new file. Any other failure is the answer.
            if (errno != ENOENT)
                resolved.Error = errno;
            return resolved;
        }
        // What an entry of /proc stands for is open already somewhere, and has no folder entry
        // that a rename could replace.
        if (haveProc && entry.st_dev == proc.st_dev) {
            resolved.ThroughProc = true;
            resolved.Exists = ::stat(path.constData(), &resolved.Status) == 0;
            if (!resolved.Exists)
                resolved.Error = errno;
            return resolved;
        }
        if (!S_ISLNK(entry.st_mode)) {
            resolved.Exists = true;
            resolved.Status = entry;
            return resolved;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length < 0 || length == ssize_t(sizeof target)) {
            resolved.Error = length < 0 ? errno : ENAMETOOLONG;
            return resolved;
        }
        const QByteArray next(target, length);
        // A relative link leads from the folder it stands in.
        path = next.startsWith('/') ? next : FolderPart(path) + next;
    }
    TResolved loop;
    loop.Error = ELOOP;
    return loop;
}

// The number of a descriptor of this process that path names, or -1.
int OwnDescriptor(const QByteArray& path)
{
    const QByteArray folders[] = { "/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
        "/proc/" + QByteArray::number(::getpid()) + "/fd/" };
    for (const QByteArray& folder : folders) {
        if (!path.startsWith(folder))
            continue;
        const QByteArray digits = path.mid(folder.size());
        bool number = !digits.isEmpty();
        for (const char c : digits)
            number = number && c >= '0' && c <= '9';
        return number && digits.size() < 10 ? digits.toInt() : -1;
    }
    return -1;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TReportFile::TReportFile() = default;

TReportFile::~TReportFile()
{
    CloseAll();
}

void TReportFile::CloseAll()
{
    // The temporary goes first: it is removed through its folder's descriptor.
    m_temporary.reset();
    if (m_inPlace >= 0)
        ::close(std::exchange(m_inPlace, -1));
    if (m_folder >= 0)
        ::close(std::exchange(m_folder, -1));
    if (isOpen())
        QIODevice::close();
}

bool TReportFile::Fail(int error)
{
    if (m_error == 0)
        m_error = error;
    setErrorString(ErrorText(TLanguage::English));
    return false;
}

QString TReportFile::ErrorText(TLanguage language) const
{
    if (m_error == ENXIO && S_ISFIFO(m_target.st_mode))
        return language == TLanguage::German ? QStringLiteral("Niemand liest aus dieser Pipe")
                                             : QStringLiteral("nobody reads from this FIFO");
    return m_error == 0 ? QString() : SystemErrorText(m_error, language);
}

bool TReportFile::Prepare(const QString& name)
{
    CloseAll();
    m_error = 0;
    if (name == QLatin1String("-"))
        return OpenInPlace("/dev/fd/1", true);

    TResolved resolved = Resolve(FileNameBytes(name));
    if (resolved.Error != 0)
        return Fail(resolved.Error);
    m_exists = resolved.Exists;
    m_target = resolved.Status;
    if (resolved.Exists && S_ISDIR(resolved.Status.st_mode))
        return Fail(EISDIR);
    if (resolved.Exists && (resolved.ThroughProc || !S_ISREG(resolved.Status.st_mode))) {
        if (!OpenInPlace(resolved.Path, resolved.ThroughProc))
            return false;
        // Something else may have taken the name's place meanwhile: a file is never written
        // over in place, only replaced whole.
        if (resolved.ThroughProc || !S_ISREG(m_target.st_mode))
            return true;
        ::close(std::exchange(m_inPlace, -1));
        m_standardOutput = false;
    }

    // A file: written beside its name, in its folder, and renamed over it at the end.
    const QByteArray& path = resolved.Path;
    m_fileName = path.mid(path.lastIndexOf('/') + 1);
    if (m_fileName.isEmpty() || m_fileName == "." || m_fileName == "..")
        return Fail(EISDIR);
    const QByteArray folder = FolderPart(path);
    m_folder
        = ::open(folder.isEmpty() ? "." : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return Fail(errno);
    // The folder must take a new file: better known now than after a run of hours.
    TTemporaryFile probe;
    if (const int error = probe.Create(m_folder))
        return Fail(error);
    return true;
}

bool TReportFile::OpenInPlace(const QByteArray& path, bool throughProc)
{
    // A descriptor of this process is taken as it is: a socket (a service's standard output)
    // cannot be opened by name at all, and a file the shell opened goes on where it stands.
    const int own = throughProc ? OwnDescriptor(path) : -1;
    if (own >= 0) {
        const int flags = ::fcntl(own, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
            return Fail(EBADF);
        m_inPlace = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
    } else {
        // A file reached through /proc is another process's: added to, never cut.
        const int append = throughProc && S_ISREG(m_target.st_mode) ? O_APPEND : 0;
        // Without a reader, a FIFO opened without waiting fails at once with ENXIO.
        const int noWait = !m_waitForReader && S_ISFIFO(m_target.st_mode) ? O_NONBLOCK : 0;
        do {
            m_inPlace = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | append | noWait);
        } while (m_inPlace < 0 && errno == EINTR);
        // The reader is there; the writes wait for it as any others.
        if (m_inPlace >= 0 && noWait != 0)
            ::fcntl(m_inPlace, F_SETFL, ::fcntl(m_inPlace, F_GETFL) & ~O_NONBLOCK);
    }
    if (m_inPlace < 0)
        return Fail(errno);
    if (::fstat(m_inPlace, &m_target) != 0)
        return Fail(errno);
    m_exists = true;
    // Standard output, or the same pipe or file by another name; a device that both name
    // (/dev/null) is no reader to keep apart.
    struct stat output { };
    m_standardOutput = own == STDOUT_FILENO
        || (::fstat(STDOUT_FILENO, &output) == 0 && SameFile(output, m_target)
            && !S_ISCHR(m_target.st_mode));
    return true;
}

bool TReportFile::Begin()
{
    if (m_error != 0)
        return false;
    if (m_inPlace < 0) {
        m_temporary = std::make_unique<TTemporaryFile>();
        if (const int error = m_temporary->Create(m_folder))
            return Fail(error);
        if (m_exists) {
            // The report takes the old file's place with its permissions and, where the
            // system lets it, its owner; a new owner is no reason to fail the report.
            ::fchmod(m_temporary->Descriptor(), m_target.st_mode & 07777);
            [[maybe_unused]] const int owned
                = ::fchown(m_temporary->Descriptor(), m_target.st_uid, m_target.st_gid);
        }
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TReportFile::readData(char*, qint64)
{
    return -1;
}

qint64 TReportFile::writeData(const char* data, qint64 size)
{
    if (m_error != 0)
        return -1;
    const int file = m_temporary ? m_temporary->Descriptor() : m_inPlace;
    if (const int error = WriteAll(file, data, size))
        return Fail(error), -1;
    return size;
}

bool TReportFile::Commit()
{
    if (m_error != 0) {
        Cancel();
        return false;
    }
    if (m_temporary) {
        const int error = m_temporary->Commit(m_fileName, true);
        m_temporary.reset();
        QIODevice::close();
        return error == 0 || Fail(error);
    }
    // A pipe, a terminal or a device has no disk to flush to, and says so with EINVAL.
    int error = 0;
    if (::fsync(m_inPlace) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        error = errno;
    if (::close(std::exchange(m_inPlace, -1)) != 0 && error == 0)
        error = errno;
    QIODevice::close();
    return error == 0 || Fail(error);
}

void TReportFile::Cancel()
{
    m_temporary.reset();
    if (m_inPlace >= 0)
        ::close(std::exchange(m_inPlace, -1));
    if (isOpen())
        QIODevice::close();
}

QString SaveResultsReport(
    const TRunResults& results, const QString& name, TLanguage language, TCsvForm form)
{
    TReportFile report;
    report.SetWaitForReader(false);
    if (!report.Prepare(name) || !report.Begin())
        return report.ErrorText(language);
    if (!WriteResultsCsv(results, report, language, nullptr, form)) {
        report.Cancel();
        return report.ErrorText(language);
    }
    if (!report.Commit())
        return report.ErrorText(language);
    return {};
}
