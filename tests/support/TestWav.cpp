/*
 * Writes a 44-byte WAV header and its samples byte by byte, low byte first whatever the host's own
 * order.
 */
#include "TestWav.h"

namespace {

QByteArray LittleEndian(quint32 value, int bytes)
{
    QByteArray result;
    for (int i = 0; i < bytes; ++i)
        result.append(char((value >> (8 * i)) & 0xff));
    return result;
}

} // namespace

QByteArray MakeWav(const std::vector<qint16>& samples, int rate)
{
    QByteArray data;
    data.reserve(qsizetype(samples.size()) * 2);
    for (const qint16 sample : samples)
        data += LittleEndian(quint16(sample), 2);

    // This size leaves out the 8 bytes up to and including itself: four samples make 8 data bytes,
    // so 36 + 8 = 44 is written.
    QByteArray wav = "RIFF" + LittleEndian(36 + quint32(data.size()), 4) + "WAVE";
    wav += "fmt " + LittleEndian(16, 4) + LittleEndian(1, 2) + LittleEndian(1, 2)
        + LittleEndian(quint32(rate), 4) + LittleEndian(quint32(rate) * 2, 4) + LittleEndian(2, 2)
        + LittleEndian(16, 2);
    wav += "data" + LittleEndian(quint32(data.size()), 4) + data;
    return wav;
}

QByteArray SilentWav(int milliseconds)
{
    constexpr int kRate = 8000;
    // Multiplying before dividing keeps short lengths: 1 ms gives 8 samples.
    return MakeWav(std::vector<qint16>(std::size_t(kRate) * milliseconds / 1000, 0), kRate);
}
