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
    // Runs of bytes that go as they are are taken whole: a URL is built for every submission.
    static constexpr char kHex[] = "0123456789ABCDEF";
    qsizetype plain = 0; // where the run of bytes not yet taken begins
    for (qsizetype i = 0; i < site.size(); ++i) {
        if (!NeedsEscapeInQueryValue(site, i))
            continue;
        const auto byte = static_cast<unsigned char>(site[i]);
        const char escaped[] = { '%', kHex[byte >> 4], kHex[byte & 0xF] };
        url.append(site.sliced(plain, i - plain)).append(escaped, 3);
        plain = i + 1;
    }
    url.append(site.sliced(plain));
    return url;
}
