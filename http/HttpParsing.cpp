#include "HttpParsing.h"

#include "PercentEncoding.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool IsControlOrSpace(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDecimal(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!IsAsciiDigit(c))
            return false;
    }
    return true;
}

// The length of a leading "scheme://", or 0. A scheme is a letter followed by letters, digits,
// "+", "-" or "."; anything else before the first "/" is a host.
qsizetype SchemeLength(const QByteArray& url)
{
    const qsizetype separator = url.indexOf("://");
    if (separator <= 0 || !IsAsciiLetter(url[0]))
        return 0;
    for (qsizetype i = 1; i < separator; ++i) {
        const char c = url[i];
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return separator;
}

} // namespace

TUrlSplit SplitUrl(const QByteArray& url, quint16 defaultPort)
{
    if (url.isEmpty())
        return { {}, TUrlFault::Empty, {}, {} };

    THttpTarget target;
    qsizetype hostBegin = 0;
    if (const qsizetype scheme = SchemeLength(url); scheme > 0) {
        target.Tls = url.left(scheme).compare("https", Qt::CaseInsensitive) == 0;
        hostBegin = scheme + 3;
    }
    qsizetype hostEnd = url.indexOf('/', hostBegin);
    if (hostEnd < 0)
        hostEnd = url.size();

    QByteArray host = url.mid(hostBegin, hostEnd - hostBegin);
    // "user:password@" says who asks, not where: as curl does, it goes neither into the request
    // line nor into the Host line (nor, since this client sends none, into an Authorization line).
    if (const qsizetype at = host.lastIndexOf('@'); at >= 0)
        host.remove(0, at + 1);
    target.Port = defaultPort != 0 ? defaultPort : (target.Tls ? 443 : 80);
    TUrlFault unreachable = TUrlFault::None;
    QByteArray detail;
    // An IPv6 address stands in brackets, since its colons are no port's; the port follows them.
    const bool bracketed = host.startsWith('[');
    qsizetype colon = host.indexOf(':');
    if (bracketed) {
        const qsizetype close = host.indexOf(']');
        colon = close < 0 ? -1 : host.indexOf(':', close);
        if (close < 0 || (close + 1 < host.size() && colon != close + 1))
            return { {}, TUrlFault::BadIpv6, {}, host };
    }
    if (colon >= 0) {
        // Only a port that is no decimal number stops the split; a number too large for a port
        // is a port that no connection can use.
        const QByteArray port = host.mid(colon + 1);
        if (!IsDecimal(port))
            return { {}, TUrlFault::BadPort, {}, port };
        bool ok = false;
        const uint value = port.toUInt(&ok);
        if (ok && value <= std::numeric_limits<quint16>::max())
            target.Port = static_cast<quint16>(value);
        else
            unreachable = TUrlFault::BadPort;
        detail = port;
        host.truncate(colon);
    }
    // The address without its brackets: what the connection goes to, and what a certificate names.
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) {
        unreachable = TUrlFault::NoHost;
    } else if (bracketed && !Ipv6Literal(host)) {
        // Neither to be connected to nor to be looked up.
        unreachable = TUrlFault::BadIpv6;
        detail = host;
        host.clear();
    }
    // A blank or control byte in the host would end the Host line early and let the rest of the
    // list line become request lines of its own, so such a host never enters a target; no name
    // with one can be looked up either.
    for (const char c : host) {
        if (IsControlOrSpace(c)) {
            unreachable = TUrlFault::HostCharacter;
            host.clear();
            break;
        }
    }
    target.Host = host;

    const QByteArray path = url.mid(hostEnd);
    target.Path = path.isEmpty() ? QByteArrayLiteral("/") : EncodeRequestPath(path);
    return { target, TUrlFault::None, unreachable, detail };
}

QByteArray EncodeRequestPath(const QByteArray& path)
{
    return EncodeBlanksAndControls(path);
}

std::optional<QHostAddress> Ipv6Literal(const QByteArray& host)
{
    // Hex digits, colons, and the dots of an IPv4 address at its end; nothing else (no zone).
    if (!host.contains(':'))
        return std::nullopt;
    for (const char c : host) {
        if (!IsAsciiDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':'
            && c != '.')
            return std::nullopt;
    }
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(host))
        || address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return address;
}

QByteArray UrlHost(const QByteArray& host)
{
    return host.contains(':') ? '[' + host + ']' : host;
}

QByteArray BuildGetRequest(const THttpTarget& target, const QList<QByteArray>& extraLines)
{
    QByteArray request;
    request.reserve(256 + target.Path.size() + target.Host.size());
    request += "GET ";
    request += target.Path;
    request += " HTTP/1.0\r\n";
    request += "Host: ";
    request += UrlHost(target.Host);
    request += "\r\n";
    request += "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n";
    request += "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
    request += "Content-type: application/x-www-form-urlencoded\r\n";
    for (const QByteArray& line : extraLines) {
        request += line;
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}

QByteArray BuildPostRequest(
    const THttpTarget& target, QByteArrayView contentType, QByteArrayView body)
{
    QByteArray request;
    request.reserve(256 + target.Path.size() + target.Host.size() + body.size());
    request += "POST ";
    request += target.Path;
    request += " HTTP/1.0\r\n";
    request += "Host: ";
    request += UrlHost(target.Host);
    request += "\r\n";
    request += "Content-Type: ";
    request += contentType;
    request += "\r\n";
    request += "Content-Length: ";
    request += QByteArray::number(body.size());
    request += "\r\n";
    request += "\r\n";
    request += body;
    return request;
}

qsizetype FindHeaderEnd(const QByteArray& data, qsizetype& scanFrom)
{
    for (;;) {
        const qsizetype lf = data.indexOf('\n', scanFrom);
        if (lf < 0)
            return -1;
        const qsizetype begin = scanFrom;
        scanFrom = lf + 1;
        if (lf == begin || (lf == begin + 1 && data[begin] == '\r'))
            return lf + 1;
    }
}

namespace {

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// Where the status code of a first line is: "HTTP/" and the rest of the version, one or more
// blanks or tabs, three digits, then the line's end or a blank or tab. The reason phrase begins
// after the blanks and tabs that follow the code.
struct TStatusLine {
    int Code = 0;
    qsizetype ReasonBegin = 0;
    qsizetype End = 0; // the line's end, before any CR LF
};

std::optional<TStatusLine> ReadStatusLine(QByteArrayView line)
{
    TStatusLine status;
    status.End = line.size();
    while (status.End > 0 && (line[status.End - 1] == '\n' || line[status.End - 1] == '\r'))
        --status.End;
    const QByteArrayView text = line.first(status.End);
    // The version's name in any case, as curl reads it; its number is not looked at.
    if (text.size() < 5 || qstrnicmp(text.data(), 5, "HTTP/", 5) != 0)
        return std::nullopt;
    qsizetype at = 5;
    while (at < text.size() && !IsBlankOrTab(text[at]))
        ++at;
    const qsizetype codeBegin = at;
    while (at < text.size() && IsBlankOrTab(text[at]))
        ++at;
    if (at == codeBegin || text.size() - at < 3)
        return std::nullopt;
    for (qsizetype k = at; k < at + 3; ++k) {
        if (!IsAsciiDigit(text[k]))
            return std::nullopt;
        status.Code = status.Code * 10 + (text[k] - '0');
    }
    at += 3;
    // "404Not Found" or "4040": no code stands there, only a longer word.
    if (status.Code < 100 || (at < text.size() && !IsBlankOrTab(text[at])))
        return std::nullopt;
    while (at < text.size() && IsBlankOrTab(text[at]))
        ++at;
    status.ReasonBegin = at;
    return status;
}

} // namespace

std::optional<int> ParseStatusLine(QByteArrayView line)
{
    const std::optional<TStatusLine> status = ReadStatusLine(line);
    if (!status)
        return std::nullopt;
    return status->Code;
}

QByteArray ParseReasonPhrase(QByteArrayView line)
{
    const std::optional<TStatusLine> status = ReadStatusLine(line);
    if (!status)
        return {};
    return line.sliced(status->ReasonBegin, status->End - status->ReasonBegin).toByteArray();
}

std::optional<THeaderLine> SplitHeaderLine(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype begin = colon + 1;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return THeaderLine { line.first(colon), line.sliced(begin, end - begin) };
}

TAnswerHeader ParseAnswerHeader(const QByteArray& header)
{
    // Read in place: an answer's header is read for every submission.
    const auto isName = [](QByteArrayView name, QByteArrayView wanted) {
        return name.size() == wanted.size()
            && qstrnicmp(name.data(), name.size(), wanted.data(), wanted.size()) == 0;
    };
    TAnswerHeader result;
    qsizetype begin = 0;
    bool first = true;
    while (begin < header.size()) {
        qsizetype lf = header.indexOf('\n', begin);
        if (lf < 0)
            lf = header.size();
        qsizetype end = lf;
        if (end > begin && header[end - 1] == '\r')
            --end;
        const QByteArrayView line(header.constData() + begin, end - begin);
        begin = lf + 1;
        if (first) {
            result.Status = ParseStatusLine(line);
            result.StatusLine = line.toByteArray();
            first = false;
            continue;
        }
        const std::optional<THeaderLine> field = SplitHeaderLine(line);
        if (!field)
            continue;
        if (isName(field->Name, "Location")) {
            // An empty value is still a place: the host's root.
            result.Location = field->Value.toByteArray();
        } else if (isName(field->Name, "Content-Length")) {
            const QByteArray value = field->Value.toByteArray();
            bool ok = IsDecimal(value);
            const qint64 length = ok ? value.toLongLong(&ok) : 0;
            result.ContentLength = ok ? length : 0;
        } else if (isName(field->Name, "Retry-After")) {
            result.RetryAfter = field->Value.toByteArray();
        }
    }
    return result;
}

std::optional<qint64> RetryAfterMs(QByteArrayView value, const QDateTime& now)
{
    const QByteArray text = value.toByteArray();
    if (IsDecimal(text)) {
        bool ok = false;
        const qlonglong seconds = text.toLongLong(&ok);
        // A number too large for any pause is still a long one.
        return ok && seconds < std::numeric_limits<qint64>::max() / 1000
            ? seconds * 1000
            : std::numeric_limits<qint64>::max();
    }
    // An HTTP date, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
    QDateTime when = QLocale::c().toDateTime(
        QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, now.msecsTo(when));
}

std::optional<qint64> ParseRetryAfterMs(const QByteArray& header, const QDateTime& now)
{
    const std::optional<QByteArray> value = ParseAnswerHeader(header).RetryAfter;
    return value ? RetryAfterMs(*value, now) : std::nullopt;
}

namespace {

// A URI reference split as RFC 3986 (appendix B) splits it, with the scheme checked against its
// syntax: "a b:c" is a path, not a scheme. The fragment is left out.
struct TReference {
    std::optional<QByteArray> Scheme;
    std::optional<QByteArray> Authority;
    QByteArray Path;
    std::optional<QByteArray> Query;
};

TReference SplitReference(const QByteArray& text)
{
    TReference reference;
    qsizetype at = 0;
    const qsizetype colon = text.indexOf(':');
    if (colon > 0 && IsAsciiLetter(text[0])) {
        bool isScheme = true;
        for (qsizetype i = 1; i < colon && isScheme; ++i) {
            const char c = text[i];
            isScheme = IsAsciiLetter(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
        }
        if (isScheme) {
            reference.Scheme = text.left(colon);
            at = colon + 1;
        }
    }
    const auto endOf = [&text](qsizetype from, const char* stops) {
        qsizetype end = from;
        while (end < text.size() && !std::strchr(stops, text[end]))
            ++end;
        return end;
    };
    if (text.mid(at, 2) == "//") {
        const qsizetype end = endOf(at + 2, "/?#");
        reference.Authority = text.mid(at + 2, end - at - 2);
        at = end;
    }
    const qsizetype pathEnd = endOf(at, "?#");
    reference.Path = text.mid(at, pathEnd - at);
    if (pathEnd < text.size() && text[pathEnd] == '?') {
        const qsizetype queryEnd = endOf(pathEnd + 1, "#");
        reference.Query = text.mid(pathEnd + 1, queryEnd - pathEnd - 1);
    }
    return reference;
}

// RFC 3986, section 5.2.4: "." and ".." segments taken out of a path.
QByteArray RemoveDotSegments(QByteArray input)
{
    QByteArray output;
    const auto dropLastSegment
        = [&output] { output.truncate(std::max<qsizetype>(0, output.lastIndexOf('/'))); };
    while (!input.isEmpty()) {
        if (input.startsWith("../")) {
            input.remove(0, 3);
        } else if (input.startsWith("./")) {
            input.remove(0, 2);
        } else if (input.startsWith("/./")) {
            input.remove(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.startsWith("/../")) {
            input.remove(0, 3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            qsizetype end = input.indexOf('/', 1);
            if (end < 0)
                end = input.size();
            output += input.left(end);
            input.remove(0, end);
        }
    }
    return output;
}

} // namespace

TRedirect ResolveRedirect(const THttpTarget& from, const QByteArray& location)
{
    const QByteArray scheme = from.Tls ? QByteArrayLiteral("https") : QByteArrayLiteral("http");
    // Blanks around the value are the header's, not the URL's.
    const QByteArray value = location.trimmed();
    if (value.isEmpty())
        return { scheme + "://" + UrlHost(from.Host) + '/' };

    // The request's own URL is the base. Its port is written out, so that the redirection goes
    // where the request went whatever port a URL without one would take.
    TReference base;
    const qsizetype fragment = from.Path.indexOf('#');
    const QByteArray basePath = fragment < 0 ? from.Path : from.Path.left(fragment);
    const qsizetype question = basePath.indexOf('?');
    base.Path = question < 0 ? basePath : basePath.left(question);
    if (question >= 0)
        base.Query = basePath.mid(question + 1);
    const QByteArray baseAuthority = UrlHost(from.Host) + ':' + QByteArray::number(from.Port);

    // RFC 3986, section 5.2.2.
    const TReference reference = SplitReference(value);
    TReference target;
    if (reference.Scheme) {
        target = reference;
        target.Path = RemoveDotSegments(reference.Path);
    } else if (reference.Authority) {
        target = reference;
        target.Scheme = scheme;
        target.Path = RemoveDotSegments(reference.Path);
    } else {
        target.Scheme = scheme;
        target.Authority = baseAuthority;
        if (reference.Path.isEmpty()) {
            target.Path = base.Path;
            target.Query = reference.Query ? reference.Query : base.Query;
        } else {
            // A relative path goes beside the last segment of the request's path.
            const QByteArray merged = reference.Path.startsWith('/')
                ? reference.Path
                : base.Path.left(base.Path.lastIndexOf('/') + 1) + reference.Path;
            target.Path = RemoveDotSegments(merged);
            target.Query = reference.Query;
        }
    }

    const QByteArray targetScheme = target.Scheme->toLower();
    const bool otherScheme = targetScheme != "http" && targetScheme != "https";
    QByteArray url = *target.Scheme + ':';
    // An http URL always has the "//" of its host, even an empty one ("http:80" names no host,
    // and must not be taken for the host "http" on port 80).
    if (target.Authority || !otherScheme) {
        url += "//" + target.Authority.value_or(QByteArray());
        if (!target.Path.isEmpty() && !target.Path.startsWith('/'))
            url += '/';
    }
    url += target.Path;
    if (target.Query)
        url += '?' + *target.Query;
    return { url, otherScheme };
}
