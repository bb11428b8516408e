#include "GzipData.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace {
// Deflates input into out; flush Z_FINISH ends the member.
void Deflate(z_stream& stream, QByteArrayView input, int flush, QByteArray& out)
{
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = uInt(input.size());
    int code = Z_OK;
    do {
        char chunk[16384];
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        code = deflate(&stream, flush);
        if (code == Z_STREAM_ERROR)
            std::abort();
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
}

struct TDeflater {
    explicit TDeflater(int level, int strategy = Z_DEFAULT_STRATEGY)
    {
        // 16 + MAX_WBITS: a gzip header and trailer, as gzip writes them.
        if (deflateInit2(&Stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy) != Z_OK)
            std::abort();
    }
    ~TDeflater() { deflateEnd(&Stream); }
    z_stream Stream {};
};
} // namespace

QByteArray Gzip(QByteArrayView data, int level)
{
    TDeflater deflater(level);
    QByteArray out;
    Deflate(deflater.Stream, data, Z_FINISH, out);
    return out;
}

QByteArray GzipOfRepeated(char byte, qint64 count)
{
    // Members of 16 MiB, each compressed once: deflating a gigabyte takes seconds, copying a
    // member takes nothing. Runs of one byte are what run-length matching is for.
    constexpr qint64 MemberBytes = 16 * 1024 * 1024;
    const auto member = [byte](qint64 size) {
        TDeflater deflater(Z_BEST_COMPRESSION, Z_RLE);
        const QByteArray block(size, byte);
        QByteArray out;
        Deflate(deflater.Stream, block, Z_FINISH, out);
        return out;
    };
    const QByteArray whole = member(std::min(count, MemberBytes));
    QByteArray out;
    for (qint64 left = count; left > 0; left -= MemberBytes)
        out += left >= MemberBytes ? whole : member(left);
    return out;
}
