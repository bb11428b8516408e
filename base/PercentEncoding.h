#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Bytes 0 to 32 and 127 as %XX, every other byte, an existing "%" included, as it is. No address
// the program sends may hold them: a blank would end a request line early, a line end would start
// a header line of the list's making, and an engine would refuse a URL with either in a POST's
// list. Requests of every kind encode them alike.
inline QByteArray EncodeBlanksAndControls(QByteArrayView bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127) {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}
