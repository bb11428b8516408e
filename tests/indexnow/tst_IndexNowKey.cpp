// The key and its file: which keys the protocol takes, which addresses are pages of which host,
// which pages a key file proves, and which answers hold the key.

#include "IndexNowKey.h"

#include <QTest>

// The tests follow the functions as they build on each other: the form of a key, the splitting of
// an address, the folder a key file stands for, the address of that file, and the judgement of its
// answer. keyFolder() needs SplitPageUrl() to work, so when both fail, look at pageUrl() first.
class tst_IndexNowKey : public QObject {
    Q_OBJECT

private slots:
    void keyForm_data();
    void keyForm();
    void pageUrl_data();
    void pageUrl();
    void notPageUrl_data();
    void notPageUrl();
    void keyFolder_data();
    void keyFolder();
    void keyFileUrl_data();
    void keyFileUrl();
    void keyFileCheck_data();
    void keyFileCheck();
};

void tst_IndexNowKey::keyForm_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("valid");

    QTest::newRow("hex, 16") << QByteArray("8f3b2c9d41e7a6f0") << true;
    QTest::newRow("letters of both cases, digits, dashes")
        << QByteArray("Shop-Key-2026-abcXYZ") << true;
    // QByteArray(n, c) gives n times the same character. The four rows from here stand on both
    // sides of each limit, 8 and 7, 128 and 129, so a comparison that is off by one fails.
    QTest::newRow("8, the least") << QByteArray(8, 'a') << true;
    QTest::newRow("7 is too short") << QByteArray(7, 'a') << false;
    QTest::newRow("128, the most") << QByteArray(128, 'Z') << true;
    QTest::newRow("129 is too long") << QByteArray(129, 'Z') << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Seventeen characters, well within the limits, so it is the underscore that is refused. The
    // dot and the slash below are tested the same way.
    QTest::newRow("underscore") << QByteArray("8f3b2c9d_41e7a6f0") << false;
    QTest::newRow("dot, as in a file name") << QByteArray("8f3b2c9d41e7a6f0.txt") << false;
    QTest::newRow("slash would be a path") << QByteArray("8f3b2c9d/41e7a6f0") << false;
    // The ä is two bytes here, fourteen in all, so the length is fine. Bytes above 127 must not
    // pass as letters.
    QTest::newRow("letter beyond ASCII") << QByteArray("8f3b2c9d41e7\xc3\xa4") << false;
}

void tst_IndexNowKey::keyForm()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, valid);
    QCOMPARE(IsIndexNowKey(key), valid);
}

void tst_IndexNowKey::pageUrl_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("path");
    // The scheme, user name, host and port as written, without the tidying that the host column
    // shows.
    QTest::addColumn<QByteArray>("origin");

    // The host is compared without regard to case, so it is put in lower case. A path may differ
    // by case and stays untouched.
    QTest::newRow("host in lower case, path as written")
        << QByteArray("https://Shop.Example/Catalog/a.html") << QByteArray("shop.example")
        << QByteArray("/Catalog/a.html") << QByteArray("https://Shop.Example");
    // An address that ends with the host has the path "/", so it can be compared with folders like
    // any other.
    QTest::newRow("scheme in any case, no path")
        << QByteArray("HTTP://shop.example") << QByteArray("shop.example") << QByteArray("/")
        << QByteArray("HTTP://shop.example");
    QTest::newRow("the scheme's own port is no part of the host")
        << QByteArray("https://shop.example:443/x") << QByteArray("shop.example")
        << QByteArray("/x") << QByteArray("https://shop.example:443");
    // The port is read as a number, so 0080 is 80 and drops out of the host. The origin still
    // shows 0080.
    QTest::newRow("http's own port too")
        << QByteArray("http://shop.example:0080/x") << QByteArray("shop.example")
        << QByteArray("/x") << QByteArray("http://shop.example:0080");
    // 443 belongs to https. Under http it is a port like any other, so what is dropped depends on
    // the scheme.
    QTest::newRow("another port is")
        << QByteArray("http://shop.example:443/x") << QByteArray("shop.example:443")
        << QByteArray("/x") << QByteArray("http://shop.example:443");
    // A colon without digits after it counts as no port at all.
    QTest::newRow("empty port is the scheme's")
        << QByteArray("https://shop.example:/x") << QByteArray("shop.example") << QByteArray("/x")
        << QByteArray("https://shop.example:");
    // The path ends at the question mark, so the slash inside the query cannot be taken for a
    // folder.
    QTest::newRow("address and port, query and fragment cut from the path")
        << QByteArray("https://127.0.0.1:8443/a/b?x=/c#d") << QByteArray("127.0.0.1:8443")
        << QByteArray("/a/b") << QByteArray("https://127.0.0.1:8443");
    // The host may end at a question mark as well as at a slash; otherwise "?page=2" would become
    // part of the host name.
    QTest::newRow("query without path")
        << QByteArray("https://shop.example?page=2") << QByteArray("shop.example")
        << QByteArray("/") << QByteArray("https://shop.example");
    // The colons inside the brackets belong to the address; the port begins after the closing one.
    QTest::newRow("IPv6 address with port")
        << QByteArray("https://[::1]:8443/x") << QByteArray("[::1]:8443") << QByteArray("/x")
        << QByteArray("https://[::1]:8443");
    // What stands before the @ names a user. The page belongs to other.example, so a key file on
    // shop.example must not count for it.
    QTest::newRow("a user name is no part of the host")
        << QByteArray("https://shop.example@other.example/x") << QByteArray("other.example")
        << QByteArray("/x") << QByteArray("https://shop.example@other.example");
    // Dots are resolved while splitting, so /catalog/../help/x is already /help/x when a folder is
    // compared with it.
    QTest::newRow(".. leaves the folder")
        << QByteArray("https://shop.example/catalog/../help/x") << QByteArray("shop.example")
        << QByteArray("/help/x") << QByteArray("https://shop.example");
    // A dot at the end stands for the folder itself, hence /a/b/ with its slash and not /a/b.
    QTest::newRow(". stays, the last / kept")
        << QByteArray("https://shop.example/a/./b/.") << QByteArray("shop.example")
        << QByteArray("/a/b/") << QByteArray("https://shop.example");
    // Both steps up find nothing left to remove and are dropped, as RFC 3986 has it.
    QTest::newRow(".. above the root stays at the root")
        << QByteArray("https://shop.example/../../x") << QByteArray("shop.example")
        << QByteArray("/x") << QByteArray("https://shop.example");
    // Accepted in a path and kept as it is, whereas a blank in the host makes the address invalid
    // in notPageUrl_data().
    QTest::newRow("a blank in the path is the path's")
        << QByteArray("https://shop.example/my page.html") << QByteArray("shop.example")
        << QByteArray("/my page.html") << QByteArray("https://shop.example");
}

void tst_IndexNowKey::pageUrl()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, origin);

    const std::optional<TPageUrl> page = SplitPageUrl(url);
    // Stops the row before the arrows below would read an empty optional.
    QVERIFY(page);
    QCOMPARE(page->Host, host);
    QCOMPARE(page->Path, path);
    QCOMPARE(page->Origin, origin);
}

void tst_IndexNowKey::notPageUrl_data()
{
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("no scheme, as GET engines take sites") << QByteArray("www.shop.example/");
    QTest::newRow("another scheme") << QByteArray("ftp://shop.example/");
    QTest::newRow("scheme-relative") << QByteArray("//shop.example/");
    // The third slash begins the path at once, which leaves the host empty.
    QTest::newRow("no host") << QByteArray("https:///x");
    // A port does not make up for the missing host, even when it is the scheme's own.
    QTest::newRow("port alone") << QByteArray("https://:443/x");
    QTest::newRow("blank in the host") << QByteArray("https://shop example/");
    QTest::newRow("control byte in the host") << QByteArray("https://shop\x01.example/");
    // One letter among the digits is enough to refuse the whole address; the port is not cut to
    // 44.
    QTest::newRow("port no number") << QByteArray("https://shop.example:44a/");
    // One above 65535, the highest port there is.
    QTest::newRow("port too large") << QByteArray("https://shop.example:65536/");
    // The value 443 would be fine, but six digits are refused. Leading zeros as such are allowed,
    // as 0080 in pageUrl_data() shows.
    QTest::newRow("port too long") << QByteArray("https://shop.example:000443/");
    QTest::newRow("IPv6 without ]") << QByteArray("https://[::1/x");
    // After the closing bracket there may be a port, a path or the end, but no further text of the
    // host.
    QTest::newRow("IPv6 with text after ]") << QByteArray("https://[::1]x/");
    QTest::newRow("empty IPv6") << QByteArray("https://[]/");
    QTest::newRow("empty") << QByteArray();
}

void tst_IndexNowKey::notPageUrl()
{
    QFETCH(QByteArray, url);
    QVERIFY(!SplitPageUrl(url));
}

void tst_IndexNowKey::keyFolder_data()
{
    QTest::addColumn<QByteArray>("keyFile");
    QTest::addColumn<QByteArray>("folder"); // as the words of a reason name it
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("proves");

    // A key file that is not at the root, shared by the rows on folders. It stands for /catalog/
    // and what lies below it.
    const QByteArray catalog = "https://shop.example/catalog/8f3b2c9d41e7a6f0.txt";
    QTest::newRow("root file, any page of the host")
        << QByteArray("https://shop.example/8f3b2c9d41e7a6f0.txt")
        << QByteArray("https://shop.example/") << QByteArray("https://shop.example/a/b/c.html")
        << true;
    // Without a path the page counts as "/", which lies in the root folder "/".
    QTest::newRow("root file, the host itself")
        << QByteArray("https://shop.example/8f3b2c9d41e7a6f0.txt")
        << QByteArray("https://shop.example/") << QByteArray("https://shop.example") << true;
    // The whole host must match. A subdomain that ends in the same name is another host.
    QTest::newRow("root file, another host")
        << QByteArray("https://shop.example/8f3b2c9d41e7a6f0.txt")
        << QByteArray("https://shop.example/") << QByteArray("https://blog.shop.example/a")
        << false;
    QTest::newRow("folder file, a page in it")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalog/a.html") << true;
    QTest::newRow("folder file, a page below it")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalog/autumn/a.html") << true;
    // Only the host counts here, not the scheme: SHOP.example:80 under http becomes shop.example
    // before it is compared.
    QTest::newRow("folder file, http and https mix as the protocol allows")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("http://SHOP.example:80/catalog/a.html") << true;
    // /catalogue/a.html begins with /catalog but not with /catalog/. The slash at the folder's end
    // is what keeps the two apart.
    QTest::newRow("folder file, a name that begins alike")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalogue/a.html") << false;
    // For the same reason /catalog itself stays outside: it lacks the slash the folder ends with.
    QTest::newRow("folder file, the folder without its /")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalog") << false;
    // The text begins with the folder, but the path resolves to /help/a.html. Comparing the
    // address as written would let it in.
    QTest::newRow("folder file, .. out of the folder")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalog/../help/a.html") << false;
    // The counterpart: this resolves to /catalog/a.html, so dots alone do not shut a page out.
    QTest::newRow("folder file, .. within the folder")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/catalog/x/../a.html") << true;
    QTest::newRow("folder file, another port")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example:8443/catalog/a.html") << false;
    // The folder's name stands in the query, which is cut off; the path is just "/".
    QTest::newRow("folder file, a query in the page is no folder")
        << catalog << QByteArray("https://shop.example/catalog/")
        << QByteArray("https://shop.example/?p=/catalog/a") << false;
    // The port appears in the folder's text too, so a message names the address where the key file
    // really is.
    QTest::newRow("port named in the key file")
        << QByteArray("https://127.0.0.1:8443/k/8f3b2c9d41e7a6f0.txt")
        << QByteArray("https://127.0.0.1:8443/k/") << QByteArray("https://127.0.0.1:8443/k/a")
        << true;
}

void tst_IndexNowKey::keyFolder()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, page);
    QFETCH(bool, proves);

    const std::optional<TKeyFolder> keyFolder = KeyFolderOf(keyFile);
    QVERIFY(keyFolder);
    // Text is what messages show; whether a page lies inside is asked of LiesInFolder() below.
    QCOMPARE(keyFolder->Text, folder);
    const std::optional<TPageUrl> pageUrl = SplitPageUrl(page);
    // A page that cannot be split would say nothing about folders, so it ends the row here.
    QVERIFY(pageUrl);
    QCOMPARE(LiesInFolder(*pageUrl, *keyFolder), proves);
}

void tst_IndexNowKey::keyFileUrl_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("keyLocation");
    QTest::addColumn<QByteArray>("url");

    // The host comes without a scheme, and the address is built with https, the key as file name
    // and .txt after it.
    QTest::newRow("at the host's root")
        << QByteArray("shop.example") << QByteArray("8f3b2c9d41e7a6f0") << QByteArray()
        << QByteArray("https://shop.example/8f3b2c9d41e7a6f0.txt");
    QTest::newRow("a host with its port")
        << QByteArray("127.0.0.1:8443") << QByteArray("8f3b2c9d41e7a6f0") << QByteArray()
        << QByteArray("https://127.0.0.1:8443/8f3b2c9d41e7a6f0.txt");
    // KEYLOCATION is taken over unchanged. Its file name my-key.txt need not be the key.
    QTest::newRow("KEYLOCATION names it")
        << QByteArray("shop.example") << QByteArray("8f3b2c9d41e7a6f0")
        << QByteArray("https://shop.example/catalog/my-key.txt")
        << QByteArray("https://shop.example/catalog/my-key.txt");
}

void tst_IndexNowKey::keyFileUrl()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, keyLocation);
    QFETCH(QByteArray, url);
    QCOMPARE(KeyFileUrl(host, key, keyLocation), url);
}

void tst_IndexNowKey::keyFileCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reasonPhrase");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("holds");
    // Both text columns stay empty in the rows that hold the key, since nothing else was found.
    QTest::addColumn<QString>("german"); // what was found instead, after "... fehlt oder falsch: "
    QTest::addColumn<QString>("english");

    const QByteArray key = "8f3b2c9d41e7a6f0";
    QTest::newRow("the key alone, as the protocol's examples")
        << 200 << QByteArray("OK") << key << true << QString() << QString();
    // One line end after the key is forgiven, because many tools add it without being asked.
    QTest::newRow("the key and LF, as echo and most editors write it")
        << 200 << QByteArray("OK") << key + "\n"
        << true << QString() << QString();
    QTest::newRow("the key and CR LF, as Windows editors write it")
        << 200 << QByteArray("OK") << key + "\r\n"
        << true << QString() << QString();
    // One line end is the limit. The text shows both, so it quotes the body as it came and not a
    // trimmed copy, with line ends written as \n.
    QTest::newRow("two line ends")
        << 200 << QByteArray("OK") << key + "\n\n"
        << false << QStringLiteral("sie enthält „8f3b2c9d41e7a6f0\\n\\n“")
        << QStringLiteral("it holds \"8f3b2c9d41e7a6f0\\n\\n\"");
    // CR counts as part of a line end only when LF follows it.
    QTest::newRow("a lone CR") << 200 << QByteArray("OK") << key + "\r" << false
                               << QStringLiteral("sie enthält „8f3b2c9d41e7a6f0\\r“")
                               << QStringLiteral("it holds \"8f3b2c9d41e7a6f0\\r\"");
    QTest::newRow("a blank after it") << 200 << QByteArray("OK") << key + " " << false
                                      << QStringLiteral("sie enthält „8f3b2c9d41e7a6f0 “")
                                      << QStringLiteral("it holds \"8f3b2c9d41e7a6f0 \"");
    QTest::newRow("a byte-order mark before it, shown")
        << 200 << QByteArray("OK") << "\xEF\xBB\xBF" + key << false
        << QStringLiteral("sie enthält „\\uFEFF8f3b2c9d41e7a6f0“")
        << QStringLiteral("it holds \"\\uFEFF8f3b2c9d41e7a6f0\"");
    QTest::newRow("another key") << 200 << QByteArray("OK") << QByteArray("0a1b2c3d4e5f6a7b\n")
                                 << false << QStringLiteral("sie enthält „0a1b2c3d4e5f6a7b\\n“")
                                 << QStringLiteral("it holds \"0a1b2c3d4e5f6a7b\\n\"");
    // Keys are compared byte by byte, so upper case is a different key.
    QTest::newRow("the key in other case") << 200 << QByteArray("OK") << key.toUpper() << false
                                           << QStringLiteral("sie enthält „8F3B2C9D41E7A6F0“")
                                           << QStringLiteral("it holds \"8F3B2C9D41E7A6F0\"");
    // These eight characters would be a valid key themselves, so the comparison must cover the
    // full length and not just the part both have.
    QTest::newRow("a prefix of the key")
        << 200 << QByteArray("OK") << key.first(8) << false
        << QStringLiteral("sie enthält „8f3b2c9d“") << QStringLiteral("it holds \"8f3b2c9d\"");
    // An empty body gets words of its own, as a pair of empty quotes would be easy to overlook.
    QTest::newRow("empty") << 200 << QByteArray("OK") << QByteArray() << false
                           << QStringLiteral("sie ist leer") << QStringLiteral("it is empty");
    // The quote ends after 40 characters: 15 for the doctype, 1 for the line end, 19 for the three
    // tags and 5 for "Seite". The line end counts as one although it is shown as two.
    QTest::newRow("a page instead, cut")
        << 200 << QByteArray("OK")
        << QByteArray("<!DOCTYPE html>\n<html><head><title>Seite nicht gefunden</title>") << false
        << QStringLiteral("sie enthält „<!DOCTYPE html>\\n<html><head><title>Seite...“")
        << QStringLiteral("it holds \"<!DOCTYPE html>\\n<html><head><title>Seite...\"");
    // Of 5000 characters the message still shows 40 and three dots.
    QTest::newRow("a long body, cut at what it keeps")
        << 200 << QByteArray("OK") << QByteArray(5000, 'x') << false
        << QStringLiteral("sie enthält „") + QString(40, u'x') + QStringLiteral("...“")
        << QStringLiteral("it holds \"") + QString(40, u'x') + QStringLiteral("...\"");
    // The ä and ü are two bytes each in UTF-8. They are decoded and shown as letters, not escaped
    // like control characters.
    QTest::newRow("letters beyond ASCII stay whole")
        << 200 << QByteArray("OK") << QStringLiteral("Schlüssel: ä").toUtf8() << false
        << QStringLiteral("sie enthält „Schlüssel: ä“")
        << QStringLiteral("it holds \"Schlüssel: ä\"");
    // With a status other than 200 the text gives the status line and leaves the body out.
    QTest::newRow("missing") << 404 << QByteArray("Not Found") << QByteArray("<html>404</html>")
                             << false << QStringLiteral("HTTP 404 Not Found")
                             << QStringLiteral("HTTP 404 Not Found");
    // The body is the right key and still does not count, because the status is judged first. An
    // empty phrase leaves no blank after the number.
    QTest::newRow("forbidden, without a phrase")
        << 403 << QByteArray() << key << false << QStringLiteral("HTTP 403")
        << QStringLiteral("HTTP 403");
    // 204 reports success, but 200 is what is needed. The text names the status and does not say
    // that the file is empty.
    QTest::newRow("no content is no key")
        << 204 << QByteArray("No Content") << QByteArray() << false
        << QStringLiteral("HTTP 204 No Content") << QStringLiteral("HTTP 204 No Content");
}

void tst_IndexNowKey::keyFileCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reasonPhrase);
    QFETCH(QByteArray, body);
    QFETCH(bool, holds);
    QFETCH(QString, german);
    QFETCH(QString, english);

    // The key must be the same literal as in keyFileCheck_data(), where the bodies are built from
    // it.
    const TKeyFileCheck check = CheckKeyFile(status, reasonPhrase, body, "8f3b2c9d41e7a6f0");
    QCOMPARE(check.Holds(), holds);
    // One result serves both languages, so it holds what was found and the wording is chosen
    // afterwards.
    QCOMPARE(KeyFileFoundText(check, TLanguage::German), german);
    QCOMPARE(KeyFileFoundText(check, TLanguage::English), english);
}

QTEST_GUILESS_MAIN(tst_IndexNowKey)
#include "tst_IndexNowKey.moc"
