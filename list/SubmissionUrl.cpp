#include "SubmissionUrl.h"

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the byte at index would not reach a query parser as itself.
bool NeedsEscapeInQueryValue(QByteArrayView site, qsizetype index)
{
    const char c = site[index];
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127)
        return true;
    if (c == '%')
        return index + 2 >= site.size() || !IsHexDigit(site[index + 1])
            || !IsHexDigit(site[index + 2]);
    return c == '&' || c == '#' || c == '+';
}

} // namespace

bool EndsInQueryValue(QByteArrayView prefix)
{
    return prefix.endsWith('=') && prefix.contains('?');
}

QByteArray SubmissionUrl(QByteArrayView prefix, QByteArrayView site)
{
    QByteArray url;
    url.reserve(prefix.size() + site.size());
    url.append(prefix);
    if (!EndsInQueryValue(prefix)) {
        url.append(site);
        return url;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < site.size(); ++i) {
        if (NeedsEscapeInQueryValue(site, i)) {
            const auto byte = static_cast<unsigned char>(site[i]);
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        } else {
            url += site[i];
        }
    }
    return url;
}
