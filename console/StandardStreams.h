#pragma once

// Standard output and standard error as a batch run writes them. A line that cannot be written (a
// full disk under "> log", a closed pipe, a closed descriptor) is a failure of the run, not a
// loss to be passed over: the first one is kept, the run stops, and it ends with exit status 2.

#include <QByteArray>
#include <QString>

#include <cstdio>

// Takes descriptors 0, 1 and 2 where the program was started with one of them closed: /dev/null
// stands in for it, opened for reading only. No file the program opens later becomes its standard
// output that way, and a write to a closed one still fails as on a closed descriptor (EBADF).
void KeepStandardDescriptorsTaken();

// Writes bytes to stream (stdout or stderr) and flushes it; false when either failed. The first
// failure is kept.
bool WriteStandard(std::FILE* stream, const QByteArray& bytes);

// True once a write to standard output or standard error has failed.
bool StandardStreamFailed();

// "cannot write to standard output: No space left on device"; empty while nothing has failed.
QString StandardStreamFailure();
