#include "GzipInflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {
// Output is taken in steps of this size; the buffer grows by them up to the bound, not beyond.
constexpr qsizetype InflateStep = 64 * 1024;

QString ZlibWords(const z_stream& stream, int code)
{
    if (stream.msg)
        return QString::fromLatin1(stream.msg);
    switch (code) {
    case Z_MEM_ERROR:
        return QStringLiteral("out of memory");
    default:
        return QStringLiteral("zlib error %1").arg(code);
    }
}
} // namespace

bool IsGzip(QByteArrayView bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f
        && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

TInflated InflateGzip(QByteArrayView compressed, qsizetype maxBytes)
{
    TInflated result;
    z_stream stream {};
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data, not zlib's own framing.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        result.Result = TInflated::Broken;
        result.Error = ZlibWords(stream, Z_MEM_ERROR);
        return result;
    }

    const auto* next = reinterpret_cast<const Bytef*>(compressed.data());
    qsizetype left = compressed.size();
    QByteArray out;
    qsizetype produced = 0;
    bool memberEnded = false;
    while (true) {
        if (memberEnded) {
            // Another member may follow; anything else after a member is no gzip.
            if (left == 0)
                break;
            if (!IsGzip(QByteArrayView(reinterpret_cast<const char*>(next), left))) {
                result.Result = TInflated::Broken;
                result.Error = QStringLiteral("data after the end of the gzip stream");
                break;
            }
            inflateReset(&stream);
            memberEnded = false;
        }
        // One byte past the bound tells a stream that ends exactly at it from one that goes on.
        const qsizetype room = std::min(InflateStep, maxBytes + 1 - produced);
        if (out.capacity() < produced + room) {
            // Doubling keeps the copies few; the bound caps what is reserved.
            out.reserve(std::min(std::max(2 * out.capacity(), produced + room), maxBytes + 1));
        }
        out.resize(produced + room);
        const auto feed
            = static_cast<uInt>(std::min<qsizetype>(left, std::numeric_limits<uInt>::max()));
        stream.next_in = const_cast<Bytef*>(next);
        stream.avail_in = feed;
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        const int code = inflate(&stream, Z_NO_FLUSH);
        const qsizetype consumed = feed - stream.avail_in;
        const qsizetype made = room - stream.avail_out;
        next += consumed;
        left -= consumed;
        produced += made;
        if (produced > maxBytes) {
            result.Result = TInflated::TooLarge;
            break;
        }
        if (code == Z_STREAM_END) {
            memberEnded = true;
            continue;
        }
        if (code == Z_OK || (code == Z_BUF_ERROR && (consumed > 0 || made > 0)))
            continue;
        // No step forward although there was room: all input is taken and the stream has not
        // ended.
        if (code == Z_BUF_ERROR) {
            result.Result = TInflated::Broken;
            result.Error = QStringLiteral("the gzip stream is cut short");
            break;
        }
        result.Result = TInflated::Broken;
        result.Error = ZlibWords(stream, code);
        break;
    }
    inflateEnd(&stream);
    if (result.Result == TInflated::Ok) {
        out.truncate(produced);
        result.Bytes = std::move(out);
    }
    return result;
}
