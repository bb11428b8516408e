#pragma once

#include "Language.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The key of an IndexNow engine and the file that proves it. An engine accepts a host's pages
// only when a file on that host holds the key: https://<host>/<key>.txt, or the address the list
// gives in KEYLOCATION=. Such a file proves the key for the pages at or below its own folder on
// its own host, and for no others.

namespace IndexNowBounds {
// What the protocol allows as a key: 8 to 128 characters of a-z, A-Z, 0-9 and "-".
inline constexpr qsizetype MinKeyLength = 8;
inline constexpr qsizetype MaxKeyLength = 128;
// A key file holds a key of at most 128 bytes and a line end; a body this long is surely none,
// and need not be read further to say so.
inline constexpr qsizetype MaxKeyFileBytes = 4096;
// The characters of a wrong key file's body that the words of a failure show.
inline constexpr qsizetype ShownKeyFileCharacters = 40;
} // namespace IndexNowBounds

// Whether key has the protocol's form.
bool IsIndexNowKey(QByteArrayView key);

// The parts of an absolute http:// or https:// address that the protocol's rules look at.
struct TPageUrl {
    // The host the protocol speaks of: the host's name in lower case, followed by ":port" where the
    // address names a port other than its scheme's own ("shop.example", "127.0.0.1:8443"). Pages of
    // one host go in one POST whatever their scheme, as the protocol allows.
    QByteArray Host;
    // From the first "/" after the host up to "?" or "#", with "." and ".." segments resolved (a
    // page "/catalog/../help/" lies in "/help/"); "/" when the address has none.
    QByteArray Path;
    // The scheme and the host as the address writes them: "https://Shop.example:8443".
    QByteArray Origin;
};

// The parts of url, or nothing when it is no absolute http(s) address with a host: no scheme
// (www.shop.example/), another scheme (ftp://), no host, a blank or control byte in the host, a
// port that is no number up to 65535.
std::optional<TPageUrl> SplitPageUrl(QByteArrayView url);

// The folder whose pages a key file proves: the key file's host, and its path up to its last "/".
struct TKeyFolder {
    QByteArray Host; // as TPageUrl::Host
    QByteArray Path; // ends in "/"
    QByteArray Text; // the folder as an address: "https://shop.example/catalog/"
};

// The folder of the key file at keyFileUrl; nothing when that is no absolute http(s) address.
std::optional<TKeyFolder> KeyFolderOf(QByteArrayView keyFileUrl);

// Whether page lies at or below folder: on its host, with a path that begins with the folder's.
bool LiesInFolder(const TPageUrl& page, const TKeyFolder& folder);

// Where the key file for the pages of host lies: keyLocation where the list gives one, else
// https://<host>/<key>.txt.
QByteArray KeyFileUrl(QByteArrayView host, QByteArrayView key, QByteArrayView keyLocation);

// What a fetched key file was found to be.
enum class TKeyFileFinding : quint8 {
    Holds,     // an answer 200 whose body is the key, alone or followed by one LF or one CR LF
    NotFound,  // an answer other than 200
    OtherBody, // an answer 200 whose body is not the key
};

struct TKeyFileCheck {
    TKeyFileFinding Finding = TKeyFileFinding::NotFound;
    int Status = 0;
    QByteArray StatusText;
    // The body's first bytes, enough to show what it holds instead of the key.
    QByteArray Body;
    bool BodyCut = false; // the body is longer than Body
    bool Holds() const { return Finding == TKeyFileFinding::Holds; }
};

// Checks a key file's answer against key. The body must be exactly the key, as the protocol's own
// example files are; a single LF or CR LF after it is taken too, since most editors, and
// "echo KEY > KEY.txt", end a text file's last line, and an engine reads the file as one line of
// text. Anything else (blanks, a byte-order mark, a second line, another key in other case) is not
// the key: an engine that compares bytes would refuse every POST with 403.
TKeyFileCheck CheckKeyFile(
    int status, QByteArrayView statusText, QByteArrayView body, QByteArrayView key);

// What was found instead of the key, for the words "Schlüsseldatei fehlt oder falsch: %1": the
// answer's status ("HTTP 404 Not Found"), or its first characters, printable and cut ("sie enthält
// „other-key\n“"; "it holds \"other-key\n\""), or that it is empty. Empty for a file that holds.
QString KeyFileFoundText(const TKeyFileCheck& check, TLanguage language);
