/*
 * Writes to the standard streams and remembers the first failure for the rest of the run, so that
 * callers can print line after line and ask once at the end.
 */
#include "StandardStreams.h"

#include "SystemErrors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::FILE* g_failedStream = nullptr;
int g_failure = 0;

} // namespace

void KeepStandardDescriptorsTaken()
{
    // Going upwards keeps the lower numbers taken. Otherwise a file opened later could get
    // descriptor 1 and receive the printed text.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one.
        [[maybe_unused]] const int taken = ::open("/dev/null", O_RDONLY);
    }
}

bool WriteStandard(std::FILE* stream, const QByteArray& bytes)
{
    // Cleared so that an old error is not recorded as the cause of this one.
    errno = 0;
    // Flushing each time brings a full disk to light here rather than at exit.
    const bool written
        = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
        && std::fflush(stream) == 0;
    if (!written && g_failedStream == nullptr) {
        g_failedStream = stream;
        g_failure = errno != 0 ? errno : EIO;
    }
    return written;
}

bool StandardStreamFailed()
{
    return g_failedStream != nullptr;
}

QString StandardStreamFailure()
{
    if (g_failedStream == nullptr)
        return {};
    return QStringLiteral("cannot write to %1: %2")
        .arg(g_failedStream == stderr ? QStringLiteral("standard error")
                                      : QStringLiteral("standard output"),
            SystemErrorText(g_failure, TLanguage::English));
}
