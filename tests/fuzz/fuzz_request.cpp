// Feeds arbitrary list lines to the URL split and the request building, and a Location value to the
// redirection that would follow. A URL from the list must never let its bytes become request lines
// of their own, and a redirection to "/..." or to a bare file name must stay on the same host.
#include "HttpParsing.h"

#include <QByteArrayList>

#include <fuzzer/FuzzedDataProvider.h>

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

    Require(lines[1] == "Host: " + target.Host + '\r');
    Require(!target.Host.isEmpty() && !target.Host.contains(':') && !target.Host.contains('/'));
    for (const char c : target.Host)
        Require(!IsControlOrSpace(c));
}

// A redirection that stays on the answering host must split back into that host.
void CheckRedirect(const THttpTarget& from, const QByteArray& location)
{
    const bool sameHost = location.startsWith('/') || !location.contains('/');
    const QByteArray next = ResolveRedirect(from, location);
    const TUrlSplit split = SplitUrl(next, 0);
    if (!sameHost) {
        Require(next == location);
        return;
    }
    Require(split.Target.has_value() && split.Unreachable.isEmpty());
    const THttpTarget& target = *split.Target;
    Require(target.Host == from.Host && target.Tls == from.Tls);
    if (location.startsWith('/')) {
        Require(target.Port == from.Port);
        Require(target.Path == EncodeRequestPath(location));
    } else {
        Require(target.Port == (from.Tls ? 443 : 80));
        Require(target.Path == EncodeRequestPath('/' + location));
    }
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
    Require(split.Target.has_value() == split.Error.isEmpty());
    if (!split.Target)
        return 0;
    const THttpTarget& target = *split.Target;
    // A target that cannot be reached is announced and refused by the client; it is never sent.
    if (!split.Unreachable.isEmpty())
        return 0;
    if (url.find(':') == std::string::npos)
        Require(target.Port == (defaultPort != 0 ? defaultPort : (target.Tls ? 443 : 80)));

    CheckRequest(target, BuildGetRequest(target));
    CheckRedirect(target, QByteArray(location.data(), qsizetype(location.size())));
    return 0;
}
