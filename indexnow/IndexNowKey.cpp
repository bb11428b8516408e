/*
 * Takes page and key file addresses apart, decides which pages a key file covers, and judges a
 * fetched key file. SplitPageUrl is the base: KeyFolderOf runs the key file's address through it
 * too, so LiesInFolder compares hosts and paths brought to the same form. CheckKeyFile works on an
 * answer already fetched, and KeyFileFoundText turns its result into words by way of Printable. No
 * function here keeps state or uses the network.
 */
#include "IndexNowKey.h"

#include <QByteArrayList>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace {

bool IsKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsControlOrBlank(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass as "<= 32"; the cast
    // keeps a host with UTF-8 letters from being refused.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127;
}

// The path with its "." and ".." segments resolved, as a server resolves them before it looks for
// a file.
QByteArray RemoveDotSegments(QByteArrayView path)
{
    // The path must begin with "/": the empty part before that slash is parts[0], which the loop
    // skips.
    const QList<QByteArray> parts = path.toByteArray().split('/');
    std::vector<QByteArray> kept;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray& segment = parts[i];
        const bool last = i == parts.size() - 1;
        if (segment == "." || segment == "..") {
            // Size 2 means "..", which drops the segment before it; at the root there is nothing
            // to drop, so "/../a" becomes "/a".
            if (segment.size() == 2 && !kept.empty())
                kept.pop_back();
            // "/a/." and "/a/b/.." name a folder: the path keeps its last "/".
            if (last)
                kept.emplace_back();
            continue;
        }
        kept.push_back(segment);
    }
    // An empty last segment yields the closing "/": "/a/b/.." keeps "a" and "", giving "/a/".
    QByteArray resolved("/");
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            resolved += '/';
        resolved += kept[i];
    }
    return resolved;
}

// Text for the words of a failure: controls as escapes, and no more than the bound of characters.
QString Printable(const QByteArray& bytes, bool cut)
{
    // A byte-order mark is kept as a character, not skipped: it is what makes such a file differ.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    QString shown;
    qsizetype characters = 0;
    for (const QChar c : text) {
        // Counts UTF-16 units of the input, not the length of the output: one control character
        // counts once though its escape takes up to six. Text of exactly 40 units is not marked as
        // cut here.
        if (characters == IndexNowBounds::ShownKeyFileCharacters) {
            cut = true;
            break;
        }
        ++characters;
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\r')
            shown += QStringLiteral("\\r");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || !c.isPrint())
            // A byte-order mark or another invisible character is what makes a file that looks
            // right differ from the key: it must show.
            shown += QStringLiteral("\\u")
                + QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    if (cut)
        shown += QStringLiteral("...");
    return shown;
}

} // namespace

bool IsIndexNowKey(QByteArrayView key)
{
    return key.size() >= IndexNowBounds::MinKeyLength && key.size() <= IndexNowBounds::MaxKeyLength
        && std::all_of(key.begin(), key.end(), IsKeyCharacter);
}

std::optional<TPageUrl> SplitPageUrl(QByteArrayView url)
{
    const qsizetype separator = url.indexOf(QByteArrayView("://"));
    if (separator < 0)
        return std::nullopt;
    // The scheme is compared as a whole, so anything written before it, even a blank, makes the
    // address fail.
    const QByteArrayView scheme = url.first(separator);
    const bool https = scheme.compare(QByteArrayView("https"), Qt::CaseInsensitive) == 0;
    if (!https && scheme.compare(QByteArrayView("http"), Qt::CaseInsensitive) != 0)
        return std::nullopt;

    const QByteArrayView rest = url.sliced(separator + 3);
    const auto authorityEnd = std::find_if(
        rest.begin(), rest.end(), [](char c) { return c == '/' || c == '?' || c == '#'; });
    const QByteArrayView authority = rest.first(authorityEnd - rest.begin());
    if (std::any_of(authority.begin(), authority.end(), IsControlOrBlank))
        return std::nullopt;
    // A user name before "@" is no part of the host the page lies on.
    const QByteArrayView hostAndPort = authority.sliced(authority.lastIndexOf('@') + 1);
    QByteArrayView host = hostAndPort;
    QByteArrayView port;
    // An IPv6 address holds colons of its own, so the port is looked for only after the "]", and
    // the brackets stay part of the host.
    if (hostAndPort.startsWith('[')) {
        const qsizetype close = hostAndPort.indexOf(']');
        if (close < 0)
            return std::nullopt;
        host = hostAndPort.first(close + 1);
        const QByteArrayView after = hostAndPort.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            return std::nullopt;
        port = after.isEmpty() ? after : after.sliced(1);
    } else if (const qsizetype colon = hostAndPort.indexOf(':'); colon >= 0) {
        // Splits at the first colon: a second one lands in the port and fails the digit test
        // below.
        host = hostAndPort.first(colon);
        port = hostAndPort.sliced(colon + 1);
    }
    if (host.isEmpty() || host == QByteArrayView("[]"))
        return std::nullopt;
    const int defaultPort = https ? 443 : 80;
    int portNumber = defaultPort;
    if (!port.isEmpty()) {
        // Five digits at most, so that toInt cannot overflow; 99999 gets this far and is refused
        // by the range test.
        if (port.size() > 5
            || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        portNumber = port.toByteArray().toInt();
        if (portNumber > 65535)
            return std::nullopt;
    }

    TPageUrl page;
    page.Host = host.toByteArray().toLower();
    if (portNumber != defaultPort)
        page.Host += ':' + QByteArray::number(portNumber);
    QByteArrayView path = rest.sliced(authority.size());
    if (const auto pathEnd
        = std::find_if(path.begin(), path.end(), [](char c) { return c == '?' || c == '#'; });
        pathEnd != path.end())
        path = path.first(pathEnd - path.begin());
    // The cut path is either empty or begins with "/", as RemoveDotSegments needs.
    page.Path = path.isEmpty() ? QByteArray("/") : RemoveDotSegments(path);
    page.Origin = url.first(separator + 3 + authority.size()).toByteArray();
    return page;
}

std::optional<TKeyFolder> KeyFolderOf(QByteArrayView keyFileUrl)
{
    const std::optional<TPageUrl> keyFile = SplitPageUrl(keyFileUrl);
    if (!keyFile)
        return std::nullopt;
    TKeyFolder folder;
    folder.Host = keyFile->Host;
    // Path holds at least one "/", so the index is valid: "/catalog/key.txt" gives "/catalog/",
    // and "/key.txt" gives "/".
    folder.Path = keyFile->Path.first(keyFile->Path.lastIndexOf('/') + 1);
    folder.Text = keyFile->Origin + folder.Path;
    return folder;
}

bool LiesInFolder(const TPageUrl& page, const TKeyFolder& folder)
{
    // The folder's closing "/" makes the prefix end at a segment: "/catalog/" takes in
    // "/catalog/a" but not "/catalogue/a". Letter case counts in the path.
    return page.Host == folder.Host && page.Path.startsWith(folder.Path);
}

QByteArray KeyFileUrl(QByteArrayView host, QByteArrayView key, QByteArrayView keyLocation)
{
    // The address is returned as given and host plays no part, so batches of different hosts may
    // name the same key file.
    if (!keyLocation.isEmpty())
        return keyLocation.toByteArray();
    return "https://" + host.toByteArray() + '/' + key.toByteArray() + ".txt";
}

TKeyFileCheck CheckKeyFile(
    int status, QByteArrayView statusText, QByteArrayView body, QByteArrayView key)
{
    TKeyFileCheck check;
    check.Status = status;
    check.StatusText = statusText.toByteArray();
    // Any other status ends the check, redirects and other 2xx answers included; the body is then
    // neither compared nor kept.
    if (status != 200) {
        check.Finding = TKeyFileFinding::NotFound;
        return check;
    }
    const QByteArrayView rest = body.startsWith(key) ? body.sliced(key.size()) : body;
    // Every body starts with an empty key, so without the isEmpty test an empty file would hold
    // for an empty key.
    if (!key.isEmpty() && body.startsWith(key)
        && (rest.isEmpty() || rest == QByteArrayView("\n") || rest == QByteArrayView("\r\n"))) {
        check.Finding = TKeyFileFinding::Holds;
        return check;
    }
    check.Finding = TKeyFileFinding::OtherBody;
    // Up to four bytes a character, so that the characters shown are whole.
    const qsizetype kept
        = std::min<qsizetype>(body.size(), IndexNowBounds::ShownKeyFileCharacters * 4);
    // At most 160 bytes are kept. A character split at that cut lies beyond the 40 that Printable
    // shows.
    check.Body = body.first(kept).toByteArray();
    check.BodyCut = body.size() > kept;
    return check;
}

QString KeyFileFoundText(const TKeyFileCheck& check, TLanguage language)
{
    const bool german = language == TLanguage::German;
    switch (check.Finding) {
    case TKeyFileFinding::Holds:
        return {};
    case TKeyFileFinding::NotFound: {
        QString text = QStringLiteral("HTTP ") + QString::number(check.Status);
        // The status text comes from the server too, so it gets the same escapes and the same
        // bound.
        if (!check.StatusText.isEmpty())
            text += u' ' + Printable(check.StatusText, false);
        return text;
    }
    case TKeyFileFinding::OtherBody:
        if (check.Body.isEmpty())
            return german ? QStringLiteral("sie ist leer") : QStringLiteral("it is empty");
        return (german ? QStringLiteral("sie enthält „%1“") : QStringLiteral("it holds \"%1\""))
            .arg(Printable(check.Body, check.BodyCut));
    }
    return {};
}
