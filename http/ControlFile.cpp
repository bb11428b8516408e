#include "ControlFile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries for a temporary name that is free; another file of such a name is very unlikely, but a
// left-over from a program that was killed in the middle of a body can exist.
constexpr int TemporaryNameAttempts = 16;

EControlFile Failure(const QString& what, const QByteArray& name, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return EControlFile(what + QString::fromUtf8(name) + QStringLiteral(" (") + reason + u')',
        QString::fromUtf8(name) + QStringLiteral(": ") + reason);
}

const QString CannotCreate = QStringLiteral("Kontrolldatei kann nicht angelegt werden: ");
const QString CannotWrite = QStringLiteral("Kontrolldatei kann nicht geschrieben werden: ");

} // namespace

TControlFile::TControlFile(const QByteArray& name)
    : m_name(name)
{
    // The name is one entry of the directory: nothing that leads elsewhere or names the
    // directory itself.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\0'))
        throw Failure(CannotCreate, name, EINVAL);

    // O_PATH: the directory is only named through this, never read.
    m_directory = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_directory < 0)
        throw Failure(CannotCreate, name, errno);
    try {
        CreateTemporary();
    } catch (...) {
        ::close(m_directory);
        throw;
    }
}

void TControlFile::CreateTemporary()
{
    // Names the directory cannot take, and a directory in the way, would only show when the
    // complete body is renamed; they are refused now, before the body is read.
    const long nameMax = ::fpathconf(m_directory, _PC_NAME_MAX);
    if (nameMax > 0 && m_name.size() > nameMax)
        Fail(CannotCreate, ENAMETOOLONG);
    struct stat existing { };
    if (::fstatat(m_directory, m_name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(existing.st_mode))
        Fail(CannotCreate, EISDIR);

    // O_EXCL with O_NOFOLLOW makes a new file or nothing: an existing entry of the temporary's
    // name, a link among them, is never opened.
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        const QByteArray candidate = ".siteherd-"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
        m_file = ::openat(m_directory, candidate.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_file >= 0) {
            m_temporaryName = candidate;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    Fail(CannotCreate, errno);
}

TControlFile::~TControlFile()
{
    if (!m_committed)
        Discard();
    if (m_directory >= 0)
        ::close(m_directory);
}

void TControlFile::Write(const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_file, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(CannotWrite, errno);
        }
        // A short write is followed by another, which reports why the rest does not fit.
        next += written;
        left -= written;
    }
}

void TControlFile::Commit()
{
    // The file is written straight through the system, so close is the last place an error of the
    // data (a quota, a network file system) can show. No fsync: a control file is a record for
    // the user, not data that must survive a crash of the machine.
    const int file = std::exchange(m_file, -1);
    if (::close(file) != 0)
        Fail(CannotWrite, errno);
    if (::renameat(m_directory, m_temporaryName.constData(), m_directory, m_name.constData()) != 0)
        Fail(CannotWrite, errno);
    m_committed = true;
}

void TControlFile::Fail(const QString& what, int error)
{
    Discard();
    throw Failure(what, m_name, error);
}

void TControlFile::Discard()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    if (!m_temporaryName.isEmpty() && m_directory >= 0) {
        ::unlinkat(m_directory, m_temporaryName.constData(), 0);
        m_temporaryName.clear();
    }
}

void IgnoreWriteSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
