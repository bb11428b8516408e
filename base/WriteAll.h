#pragma once

// Writes every byte to an open file, pipe or device, as often as the system takes only some of
// them or is interrupted by a signal. Returns 0, or the errno of the failure; a write that takes
// none of the bytes is EIO, since it would never end.

#include <QtGlobal>

#include <cerrno>

#include <unistd.h>

inline int WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        data += written;
        size -= written;
    }
    return 0;
}
