// Feeds arbitrary list lines to the URL split and the request building, and a Location value to the
// redirection that would follow. A URL from the list must never let its bytes become request lines
// of their own, and a redirection that names no host must stay on the same host.
#include "HttpParsing.h"

#include <QByteArrayList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace {

bool IsControlOrSpace(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127;
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The request is exactly six lines, each ended by CR LF, the last one empty, with no CR or LF
// anywhere else; its first line carries the path without any blank or control byte.
void CheckRequest(const THttpTarget& target, const QByteArray& request)
{
    Require(request.endsWith("\r\n\r\n"));
    const QList<QByteArray> lines = request.split('\n');
    Require(lines.size() == 7 && lines.last().isEmpty());
    for (qsizetype i = 0; i < 6; ++i) {
        Require(lines[i].endsWith('\r'));
        Require(lines[i].indexOf('\r') == lines[i].size() - 1);
    }

    const QByteArray first = lines[0].chopped(1);
    Require(first.startsWith("GET ") && first.endsWith(" HTTP/1.0"));
    const QByteArray path = first.mid(4, first.size() - 4 - 9);
    Require(path == target.Path && !path.isEmpty());
    for (const char c : path)
        Require(!IsControlOrSpace(c));

    Require(lines[1] == "Host: " + UrlHost(target.Host) + '\r');
    Require(!target.Host.isEmpty() && !target.Host.contains('/') && !target.Host.contains('@'));
    // A colon only in an IPv6 address, which the Host line writes in brackets.
    if (target.Host.contains(':'))
        Require(
            Ipv6Literal(target.Host) && lines[1].startsWith("Host: [") && lines[1].endsWith("]\r"));
    for (const char c : target.Host)
        Require(!IsControlOrSpace(c));
}

// Whether a Location names a place of its own, as RFC 3986 reads a reference: a scheme (a letter,
// then letters, digits, "+", "-" or ".", then ":"), or "//" and a host.
bool NamesItsOwnPlace(const QByteArray& value)
{
    if (value.startsWith("//"))
        return true;
    const qsizetype colon = value.indexOf(':');
    if (colon <= 0 || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// A redirection without a host of its own stays on the answering host and port, with the same
// scheme, and its request is sound; one with a host of its own is sent only over HTTP or HTTPS.
void CheckRedirect(const THttpTarget& from, const QByteArray& location)
{
    const TRedirect next = ResolveRedirect(from, location);
    const TUrlSplit split = SplitUrl(next.Url, 0);
    const QByteArray value = location.trimmed();
    if (NamesItsOwnPlace(value)) {
        const QByteArray lower = next.Url.toLower();
        Require(next.OtherScheme || lower.startsWith("http://") || lower.startsWith("https://"));
        return;
    }
    Require(!next.OtherScheme && split.Target.has_value() && split.Unreachable == TUrlFault::None);
    const THttpTarget& target = *split.Target;
    Require(target.Host == from.Host && target.Tls == from.Tls);
    if (!value.isEmpty())
        Require(target.Port == from.Port);
    Require(target.Path.startsWith('/') && !target.Path.contains('#'));
    CheckRequest(target, BuildGetRequest(target));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto defaultPort = input.ConsumeBool() ? input.ConsumeIntegral<quint16>() : quint16(0);
    const std::string url = input.ConsumeRandomLengthString(4096);
    const std::string location = input.ConsumeRemainingBytesAsString();

    const TUrlSplit split = SplitUrl(QByteArray(url.data(), qsizetype(url.size())), defaultPort);
    Require(split.Target.has_value() == (split.Error == TUrlFault::None));
    if (!split.Target)
        return 0;
    const THttpTarget& target = *split.Target;
    // A target that cannot be reached is announced and refused by the client; it is never sent.
    if (split.Unreachable != TUrlFault::None)
        return 0;
    if (url.find(':') == std::string::npos)
        Require(target.Port == (defaultPort != 0 ? defaultPort : (target.Tls ? 443 : 80)));

    CheckRequest(target, BuildGetRequest(target));
    CheckRedirect(target, QByteArray(location.data(), qsizetype(location.size())));
    return 0;
}
