#include "ControlFile.h"

#include "TemporaryFiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

    m_temporary = std::make_unique<TTemporaryFile>();
    if (const int error = m_temporary->Create(m_directory))
        Fail(CannotCreate, error);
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
    if (const int error = m_temporary->Write(bytes.constData(), bytes.size()))
        Fail(CannotWrite, error);
}

void TControlFile::Commit()
{
    // No fsync: a control file is a record for the user, not data that must survive a crash of
    // the machine.
    if (const int error = m_temporary->Commit(m_name, false))
        Fail(CannotWrite, error);
    m_committed = true;
}

void TControlFile::Fail(const QString& what, int error)
{
    Discard();
    throw Failure(what, m_name, error);
}

void TControlFile::Discard()
{
    if (m_temporary)
        m_temporary->Discard();
}

void IgnoreWriteSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
