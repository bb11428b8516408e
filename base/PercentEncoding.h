#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Bytes 0 to 32 and 127 as %XX, every other byte, an existing "%" included, as it is. No address
// the program sends may hold them: a blank would end a request line early, a line end would start
// a header line of the list's making, and an engine would refuse a URL with either in a POST's
// list. Requests of every kind encode them alike.
inline QByteArray EncodeBlanksAndControls(QByteArrayView bytes)
{
    // Runs of bytes that go as they are are taken whole: every request's path comes through here.
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(bytes.size());
    qsizetype plain = 0; // where the run of bytes not yet taken begins
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte > 32 && byte != 127)
            continue;
        const char escaped[] = { '%', kHex[byte >> 4], kHex[byte & 0xF] };
        encoded.append(bytes.sliced(plain, i - plain)).append(escaped, 3);
        plain = i + 1;
    }
    encoded.append(bytes.sliced(plain));
    return encoded;
}
