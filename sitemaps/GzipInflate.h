#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// gzip as sitemaps come in it: files named .xml.gz, and answers sent with Content-Encoding: gzip.
// Both are recognised by the stream's first two bytes, whatever name or header came with them.

// True when bytes begin as every gzip stream does (1f 8b).
bool IsGzip(QByteArrayView bytes);

struct TInflated {
    enum TResult : quint8 {
        Ok,       // Bytes holds the whole inflated stream
        TooLarge, // the stream inflates to more than the bound; Bytes is empty
        Broken,   // the stream is not gzip as RFC 1952 has it, or is cut short; Error says how
    };
    TResult Result = Ok;
    QByteArray Bytes;
    QString Error; // zlib's words where it had any
};

// Inflates a gzip stream of one or more members (as `cat a.gz b.gz` gives) to at most maxBytes.
// The bound holds while inflating: a small stream that would inflate to gigabytes (a gzip bomb)
// never makes this allocate more than maxBytes and one step of output. Bytes after the last
// member that begin no further member make the stream Broken, as does a check sum that does not
// match.
TInflated InflateGzip(QByteArrayView compressed, qsizetype maxBytes);
