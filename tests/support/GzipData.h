#pragma once

#include <QByteArray>
#include <QByteArrayView>

// gzip streams as `gzip` writes them, for the tests and the fuzzer of what reads them.

// data compressed into one gzip member, at zlib's level (gzip's own default is 6; 1 is fastest).
QByteArray Gzip(QByteArrayView data, int level = 6);

// count copies of byte in gzip members of 16 MiB each, as `cat`-ed gzip files are: a small file
// that inflates to a very large one.
QByteArray GzipOfRepeated(char byte, qint64 count);
