// Lists with the mistakes people make, through the real program: what --check says of each, line
// by line, and what a batch run of the same list sends. An engine whose URL line is misspelt,
// commented out or empty must send nothing: before, it sent every site to the site itself and
// counted the answers as successes.

#include "GzipData.h"
#include "Nginx.h"
#include "ScratchDirectory.h"
#include "ScriptedPeer.h"
#include "SitemapDocuments.h"
#include "TrustedNginx.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// QVERIFY and QCOMPARE return from this helper alone: a failure here is recorded against the
// running test, but the calling test goes on to its next line.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Closed, and so flushed, when the function returns; the program started afterwards therefore
    // reads the list whole.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Compares the count written with the size asked for, so that a short write shows here and not
    // later as a puzzling message about the list.
    QCOMPARE(file.write(bytes), bytes.size());
}

// The program in dir with arguments; serves the test's event loop (where the peer lives) until
// it ends.
struct TProgram {
    // Public because the tests read the exit code from it after Run().
    QProcess Process;
    QByteArray Out;
    QByteArray Err;

    // True means that the program ended within 30 seconds and did not crash; it says nothing of
    // the exit code, which the caller checks itself. Out and Err are filled only when the program
    // ended in time.
    bool Run(const QStringList& arguments, const QString& dir)
    {
        // The tests pass bare names such as shops.ini, which the program resolves against this
        // folder and repeats as given in its --check messages.
        Process.setWorkingDirectory(dir);
        Process.start(QStringLiteral(SITEHERD_PROGRAM), arguments);
        const QDeadlineTimer deadline(30000);
        // Polls with qWait instead of blocking in waitForFinished(): a blocked event loop could
        // not answer the program's requests, and both sides would wait for each other until the
        // deadline.
        while (Process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        if (Process.state() != QProcess::NotRunning) {
            // Ends a hanging program and waits for it to go, so that it does not live on into the
            // next test.
            Process.kill();
            Process.waitForFinished(5000);
            return false;
        }
        // Read after the end, when both streams are complete. They stay apart, since the tests
        // check which of the two a message goes to.
        Out = Process.readAllStandardOutput();
        Err = Process.readAllStandardError();
        return Process.exitStatus() == QProcess::NormalExit;
    }
};

} // namespace

// Each _data slot fills the table for the test of the same name, and Qt Test runs that test once
// per row. A test writes its list into the scratch folder, runs the real program there and
// compares exit code and output. With --check, 0 means nothing to warn of, 1 warnings and 2 a list
// that cannot be run.
class tst_ListCheck : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mistakes_data();
    void mistakes();
    void cleanListCountsInWords_data();
    void cleanListCountsInWords();
    void queryValueSitesNoted();
    void indexNowLists_data();
    void indexNowLists();
    void keyFilesFetchedOnline();
    void sitemapsSaidOneByOne_data();
    void sitemapsSaidOneByOne();
    void unusableList_data();
    void unusableList();
    void emptySiteListIsNoSuccess();
    void nameHoldingPlaceholders_data();
    void nameHoldingPlaceholders();

private:
    // Held by pointer so that init() can put a new folder in place for each row and cleanup() can
    // drop it.
    std::unique_ptr<TScratchDirectory> m_dir;
};

// Qt Test calls this before each data row, not just once per test function, so a shops.ini written
// for one row is not there for the next.
void tst_ListCheck::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

// Runs after a failed row as well, so the folder object does not outlive the row that used it.
void tst_ListCheck::cleanup()
{
    m_dir.reset();
}

// Values must be streamed in the order of the columns and with their types. A bare string literal
// arrives as a QString, which is why a list made of literals alone is wrapped in QByteArray(...).
void tst_ListCheck::mistakes_data()
{
    // In list, %peer stands for the recording peer: the engines' prefixes and the sites name it, so
    // that a request sent to a site itself (an engine without a prefix) reaches it as well.
    QTest::addColumn<QByteArray>("list");
    // mistakes() splits at the first colon: "2: the URL= line names no address" is expected as
    // "shops.ini:2: warning: the URL= line names no address". The entries stand in the order in
    // which the program prints them.
    QTest::addColumn<QStringList>("warnings"); // "LINE: the beginning of the warning"
    // The lines a batch run names as it refuses the list, whose warnings change which engine gets
    // which requests; empty when it runs the list.
    QTest::addColumn<QString>("refused");
    // What a batch run sends, with --accept-warnings where it refuses the list without, and its
    // exit status.
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<int>("batchExit");

    const QByteArray good = "[Good]\nURL=%peer/add?url=\n";
    QTest::newRow("clean") << good + "[SITES]\n%peer/a.html\n%peer/b.html\n"
                           << QStringList() << QString()
                           << QByteArrayList { "/add?url=%peer/a.html", "/add?url=%peer/b.html" }
                           << 0;
    QTest::newRow("URl= typo")
        << "[Typo]\nURl=%peer/typo?url=\n" + good + "[SITES]\n%peer/a.html\n"
        << QStringList { "1: section [Typo] has no URL= line",
               "2: \"URl=%peer/typo?url=\" looks like a URL= line but is none (URL= in capitals, "
               "with an equals sign); [Typo] gets no address and is skipped" }
        << "line 2" << QByteArrayList { "/add?url=%peer/a.html" } << 1;
    // The second warning is given only up to where it differs from the row above; mistakes()
    // compares beginnings, so the rest may be left out.
    QTest::newRow("URL : with a colon")
        << "[Colon]\nURL : %peer/colon?url=\n" + good + "[SITES]\n%peer/a.html\n"
        << QStringList { "1: section [Colon] has no URL= line",
               "2: \"URL : %peer/colon?url=\" looks like a URL= line" }
        << "line 2" << QByteArrayList { "/add?url=%peer/a.html" } << 1;
    // A commented-out line is not taken for a misspelt one, so there is a single warning and the
    // batch run does not refuse the list. It still ends with 1, as [Off] is skipped.
    QTest::newRow("URL line commented out")
        << "[Off]\n#URL=%peer/off?url=\n" + good + "[SITES]\n%peer/a.html\n"
        << QStringList { "1: section [Off] has no URL= line" } << QString()
        << QByteArrayList { "/add?url=%peer/a.html" } << 1;
    QTest::newRow("empty URL line") << "[Empty]\nURL=\n" + good + "[SITES]\n%peer/a.html\n"
                                    << QStringList { "2: the URL= line names no address" }
                                    << QString() << QByteArrayList { "/add?url=%peer/a.html" } << 1;
    // Without its "]" the line is no section: the next URL line is the previous engine's.
    QTest::newRow("section line without ]")
        << good + "[Second\nURL=%peer/second?url=\n[SITES]\n%peer/a.html\n"
        << QStringList { "3: \"[Second\" looks like a section line but lacks a bracket: the URL= "
                         "line in line 4 becomes that of [Good]",
               "4: a second URL= line in section [Good]: it replaces the one in line 2, and the "
               "requests of [Good] go to this address" }
        << "lines 3 and 4" << QByteArrayList { "/second?url=%peer/a.html" } << 0;
    // The two typos together: the first engine's sites would all go to the second's address.
    QTest::newRow("URl= and a lost ], one engine's sites to the other")
        << QByteArray("[Suchmaschine Nord]\nURl=%peer/nord?url=\n[Drossel-Suche\n"
                      "URL=%peer/drossel?url=\n[SITES]\n%peer/a.html\n%peer/b.html\n")
        << QStringList { "2: \"URl=%peer/nord?url=\" looks like a URL= line but is none (URL= in "
                         "capitals, with an equals sign); [Suchmaschine Nord] takes the address "
                         "of the URL= line in line 4 instead",
               "3: \"[Drossel-Suche\" looks like a section line but lacks a bracket: the URL= "
               "line in line 4 becomes that of [Suchmaschine Nord]" }
        << "lines 2 and 3"
        << QByteArrayList { "/drossel?url=%peer/a.html", "/drossel?url=%peer/b.html" } << 0;
    // The later line wins: the request goes to /second and none to /first. No engine is left
    // without an address, so the accepted run ends with 0.
    QTest::newRow("two URL lines")
        << QByteArray("[Twice]\nURL=%peer/first?url=\n"
                      "URL=%peer/second?url=\n[SITES]\n%peer/a.html\n")
        << QStringList { "3: a second URL= line in section [Twice]: it "
                         "replaces the one in line 2" }
        << "line 3" << QByteArrayList { "/second?url=%peer/a.html" } << 0;
    // A warning without a refusal: both engines keep their own address, so the shared name changes
    // nothing in what is sent. The requests come in the order of the engines.
    QTest::newRow("two engines of one name")
        << QByteArray("[Same]\nURL=%peer/one?url=\n[Same]\nURL=%peer/two?url=\n[SITES]\n"
                      "%peer/a.html\n")
        << QStringList { "3: a second engine is named [Same] (as in line 1); the results name "
                         "both alike" }
        << QString() << QByteArrayList { "/one?url=%peer/a.html", "/two?url=%peer/a.html" } << 0;
    QTest::newRow("[sites] near miss before the real one")
        << good + "[sites]\n[SITES]\n%peer/a.html\n"
        << QStringList { "3: section [sites] is not [SITES]", "3: section [sites] has no URL=" }
        << QString() << QByteArrayList { "/add?url=%peer/a.html" } << 0;
    QTest::newRow("a site twice") << good + "[SITES]\n%peer/a.html\n%peer/b.html\n%peer/a.html\n"
                                  << QStringList { "6: the site %peer/a.html is already on line 4" }
                                  << QString()
                                  << QByteArrayList { "/add?url=%peer/a.html",
                                         "/add?url=%peer/b.html", "/add?url=%peer/a.html" }
                                  << 0;
    // The blank goes out as %20. The site does not name the peer, but the request reaches it all
    // the same, because the engine's prefix does.
    QTest::newRow("a site with a blank")
        << good + "[SITES]\nmy site.example/\n"
        << QStringList { "4: \"my site.example/\" holds blanks" } << QString()
        << QByteArrayList { "/add?url=my%20site.example/" } << 0;
    QTest::newRow("URL line before any section")
        << "URL=%peer/nowhere?url=\n" + good + "[SITES]\n%peer/a.html\n"
        << QStringList { "1: the URL= line comes before the first section" } << QString()
        << QByteArrayList { "/add?url=%peer/a.html" } << 0;
}

// Runs the program two or three times on one list: --check, then, if the row says so, a batch run
// that must refuse, then the batch run that sends. One peer serves them all, so its connection
// count must still be 0 until the last run starts.
void tst_ListCheck::mistakes()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, warnings);
    QFETCH(QString, refused);
    QFETCH(QByteArrayList, requests);

    TScriptedPeer peer;
    QVERIFY(peer.Listen());
    peer.Answer(TPeerScript().Send("HTTP/1.0 200 OK\r\n\r\nDanke"));
    // The port is known only once the peer listens, so the placeholder is filled in here. Warnings
    // and requests need it too, since the program quotes lines of the list and the requests carry
    // the sites.
    const QByteArray address = "127.0.0.1:" + QByteArray::number(peer.Port());
    list.replace("%peer", address);
    for (QString& warning : warnings)
        warning.replace(QStringLiteral("%peer"), QString::fromLatin1(address));
    for (QByteArray& request : requests)
        request.replace("%peer", address);
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")), list);

    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QCOMPARE(check.Process.exitCode(), warnings.isEmpty() ? 0 : 1);
    // --check must not contact an engine.
    QCOMPARE(peer.Connections(), 0);
    const QStringList lines = QString::fromUtf8(check.Out).split(u'\n', Qt::SkipEmptyParts);
    if (warnings.isEmpty()) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("nothing to warn of")), qPrintable(lines[0]));
    } else {
        // The count is compared first: it rules out additional warnings and keeps the index into
        // warnings valid in the loop.
        QCOMPARE(lines.size(), warnings.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The first section() gives the line number, the second everything after the first
            // colon with its leading blank. Later colons, as in "URL : ", stay in the text.
            const QString expected = QStringLiteral("shops.ini:") + warnings[i].section(u':', 0, 0)
                + QStringLiteral(": warning:") + warnings[i].section(u':', 1);
            QVERIFY2(lines[i].startsWith(expected), qPrintable(lines[i] + u'\n' + expected));
        }
    }

    // A list whose warnings change which engine gets which requests is refused by a batch run,
    // which names the lines and sends nothing; the same list is sent as it stands when the user
    // accepts its warnings.
    QStringList arguments { "--batch", "shops.ini" };
    if (!refused.isEmpty()) {
        TProgram refusing;
        QVERIFY(refusing.Run(arguments, m_dir->Path()));
        // 2 tells a refused list from a run in which an engine was skipped, which ends with 1.
        QCOMPARE(refusing.Process.exitCode(), 2);
        QCOMPARE(peer.Connections(), 0);
        // Standard output carries the log of a run; a refused list must not even begin one.
        QVERIFY2(refusing.Out.isEmpty(), refusing.Out.constData());
        const QStringList said = QString::fromUtf8(refusing.Err).split(u'\n', Qt::SkipEmptyParts);
        // The warnings come first, one line each, and the refusal is the line after them, which is
        // why last() is examined below.
        QCOMPARE(said.size(), warnings.size() + 1);
        QVERIFY2(said.last().contains(QStringLiteral("shops.ini: the warnings of %1 change which "
                                                     "engine gets which requests")
                                          .arg(refused)),
            qPrintable(said.last()));
        QVERIFY2(
            said.last().contains(QStringLiteral("--accept-warnings")), qPrintable(said.last()));
        // Gives --batch --accept-warnings shops.ini: the option goes before the name of the list.
        arguments.insert(1, QStringLiteral("--accept-warnings"));
    }

    // The batch run of the same list says the same before its first request, and sends nothing
    // for an engine without a prefix of its own.
    TProgram batch;
    QVERIFY(batch.Run(arguments, m_dir->Path()));
    QTEST(batch.Process.exitCode(), "batchExit");
    // The whole list of paths is compared, in order. A request sent to a site itself would show up
    // as /a.html, without an engine's prefix, and make this fail.
    QCOMPARE(peer.RequestPaths(), requests);
    const QStringList said = QString::fromUtf8(batch.Err).split(u'\n', Qt::SkipEmptyParts);
    // After acceptance the warnings are still printed, but without the refusal line, hence no + 1
    // here. The wording was checked through --check; here the number of lines and their prefix are
    // enough.
    QCOMPARE(said.size(), warnings.size());
    for (qsizetype i = 0; i < said.size(); ++i)
        QVERIFY2(said[i].startsWith(QStringLiteral("siteherd: ")), qPrintable(said[i]));
    // The log names its list and when it began, in ISO 8601.
    static const QRegularExpression firstLine(QStringLiteral(
        "^Siteherd [0-9.]+: .*shops\\.ini, started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"));
    QVERIFY2(firstLine.match(QString::fromUtf8(batch.Out)).hasMatch(), batch.Out.constData());
    // An engine without a prefix of its own shows in the log as skipped, with the reason.
    if (batch.Process.exitCode() == 1)
        QVERIFY2(batch.Out.contains("skipped: the list gives this engine no URL= line"),
            batch.Out.constData());
}

// Singular and plural are separate rows because "1 engine" and "2 engines" are different words in
// the message, not just different numbers.
void tst_ListCheck::cleanListCountsInWords_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("said");

    QTest::newRow("one of each") << QByteArray("[A]\nURL=127.0.0.1:9/?u=\n[SITES]\na/\n")
                                 << "shops.ini: 1 engine, 1 site, nothing to warn of\n";
    QTest::newRow("more of each") << QByteArray(
        "[A]\nURL=127.0.0.1:9/?u=\n[B]\nURL=127.0.0.1:9/?v=\n[SITES]\na/\nb/\n")
                                  << "shops.ini: 2 engines, 2 sites, nothing to warn of\n";
}

void tst_ListCheck::cleanListCountsInWords()
{
    QFETCH(QByteArray, list);
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")), list);
    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QCOMPARE(check.Process.exitCode(), 0);
    // Compared whole, with the final line break, so that one more line of output would fail.
    QTEST(QString::fromUtf8(check.Out), "said");
}

void tst_ListCheck::queryValueSitesNoted()
{
    // Sites that an engine takes as a query value are noted with the form it receives, where that
    // differs from the list's; notes are no warnings. A site with a blank alone is warned of
    // already.
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")),
        "[IndexNow]\nURL=127.0.0.1:9/indexnow?key=K&url=\n[Ping]\nURL=127.0.0.1:9/ping/\n"
        "[SITES]\nhttps://shop.example/produkt?id=7&lang=de\nhttps://www.my-shop.example/\n"
        "https://shop.example/k\xC3\xA4se+wein\n");
    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QCOMPARE(check.Process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(check.Out),
        QStringLiteral(
            "shops.ini:6: note: the site https://shop.example/produkt?id=7&lang=de goes "
            "to [IndexNow] encoded as a query value: "
            "https://shop.example/produkt?id=7%26lang=de\n"
            "shops.ini:8: note: the site https://shop.example/käse+wein goes to "
            "[IndexNow] encoded as a query value: https://shop.example/k%C3%A4se%2Bwein\n"
            "shops.ini: 2 engines, 3 sites, nothing to warn of\n"));
}

// The output is given whole, so a row also shows what must not be printed, such as the closing
// "nothing to warn of" line when there are warnings.
void tst_ListCheck::indexNowLists_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("said"); // standard output whole

    const QByteArray engine
        = "[Bulk]\nINDEXNOW=https://engine.example/indexnow\nKEY=8f3b2c9d41e7a6f0\n";
    // POSTs are grouped by host: the https and the http site of shop.example share one,
    // blog.example gets the other, hence 3 sites in 2 POSTs. These are notes, so the exit code
    // stays 0.
    QTest::newRow("clean: what goes in which POST, and which key file each host needs")
        << engine
            + "[SITES]\nhttps://shop.example/a\nhttps://blog.example/1\nhttp://shop.example/b\n"
        << 0
        << "shops.ini: note: [Bulk] gets 3 sites in 2 POSTs to https://engine.example/indexnow, "
           "each host's once its key file holds the key: shop.example (2 sites, key file "
           "https://shop.example/8f3b2c9d41e7a6f0.txt), blog.example (1 site, key file "
           "https://blog.example/8f3b2c9d41e7a6f0.txt)\n"
           "shops.ini: 1 engine, 3 sites, nothing to warn of\n";
    QTest::newRow("no key, misspelt: nothing goes, nothing noted")
        << QByteArray("[Bulk]\nINDEXNOW=https://engine.example/indexnow\nkey=8f3b2c9d41e7a6f0\n"
                      "[SITES]\nhttps://shop.example/a\n")
        << 1
        << "shops.ini:1: warning: section [Bulk] has an INDEXNOW= line but no KEY= line; nothing "
           "is sent to [Bulk]\n"
           "shops.ini:3: warning: \"key=8f3b2c9d41e7a6f0\" looks like a KEY= line but is none "
           "(KEY= in capitals, with an equals sign); it is ignored\n";
    QTest::newRow("a key file in a folder: the sites outside it are not sent")
        << engine
            + "KEYLOCATION=https://shop.example/catalog/8f3b2c9d41e7a6f0.txt\n[SITES]\n"
              "https://shop.example/catalog/a\nhttps://shop.example/b\nwww.shop.example/c\n"
        << 1
        << "shops.ini:7: warning: the key of [Bulk] may not announce the site "
           "https://shop.example/b: it lies outside the key file's folder "
           "https://shop.example/catalog/; it is not sent to [Bulk]\n"
           "shops.ini:8: warning: the key of [Bulk] may not announce the site www.shop.example/c: "
           "not an absolute http(s) URL; it is not sent to [Bulk]\n"
           "shops.ini: note: [Bulk] gets 1 site in 1 POST to https://engine.example/indexnow, "
           "each host's once its key file holds the key: shop.example (1 site, key file "
           "https://shop.example/catalog/8f3b2c9d41e7a6f0.txt)\n";
}

// What --check says of IndexNow engines, through the program.
void tst_ListCheck::indexNowLists()
{
    QFETCH(QByteArray, list);
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")), list);
    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QTEST(check.Process.exitCode(), "exit");
    QTEST(QString::fromUtf8(check.Out), "said");
}

void tst_ListCheck::keyFilesFetchedOnline()
{
    // Two engines on one host: the key file of one holds its key, the other's is missing. Only
    // --online fetches them, each once, as a run would before its first POST.
    TTrustedNginx web;
    QVERIFY2(web.IsReady(), qPrintable(web.ErrorText()));
    TNginx& nginx = web.Nginx();
    // Only the first engine's key file is put in place. The second one's does not exist on the
    // server, which gives the 404 expected below.
    QVERIFY(nginx.PutFile("127.0.0.1", QStringLiteral("goodkey-0123.txt"), "goodkey-0123"));
    const QByteArray host = "127.0.0.1:" + QByteArray::number(nginx.Port());
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")),
        "[Good]\nINDEXNOW=https://" + host
            + "/indexnow\nKEY=goodkey-0123\n[Missing]\nINDEXNOW=https://" + host
            + "/indexnow\nKEY=otherkey-4567\n[SITES]\nhttps://" + host + "/a\nhttps://" + host
            + "/b\n");

    TProgram offline;
    QVERIFY(offline.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QCOMPARE(offline.Process.exitCode(), 0);
    QVERIFY2(!offline.Out.contains("the key file "), offline.Out.constData());

    TProgram online;
    QVERIFY(online.Run({ "--check", "--online", "shops.ini" }, m_dir->Path()));
    // One missing key file is enough for 1, although the other engine's is in order.
    QCOMPARE(online.Process.exitCode(), 1);
    const QString said = QString::fromUtf8(online.Out);
    const QString url = QStringLiteral("https://") + QString::fromLatin1(host);
    QVERIFY2(said.contains(QStringLiteral("shops.ini: note: the key file %1/goodkey-0123.txt of "
                                          "[Good] holds its key\n")
                               .arg(url)),
        qPrintable(said));
    QVERIFY2(
        said.contains(QStringLiteral("shops.ini: warning: the key file %1/otherkey-4567.txt of "
                                     "[Missing] is missing or wrong (HTTP 404")
                          .arg(url)),
        qPrintable(said));
    // The two messages checked above hold the phrase once each, so a count of 2 shows that neither
    // key file was reported twice.
    QCOMPARE(said.count(QStringLiteral("the key file ")), 2);
}

// The rows share the list and the files that the test writes; they differ in the arguments, which
// decide what is read. Messages about a sitemap from the list carry its line, 4 or 5; those about
// one given with --sitemap carry none.
void tst_ListCheck::sitemapsSaidOneByOne_data()
{
    // @DIR@ stands for the folder of the list, @WEB@ for nginx's /files/.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("err");

    const QString local = QStringLiteral("shops.ini:4: note: sitemap @DIR@/maps/local.xml: 2 URLs, "
                                         "newest lastmod 2026-12-01T08:00:00Z");
    const QString evil = QStringLiteral(
        "shops.ini: warning: sitemap @DIR@/evil.xml: refused: holds a document type declaration "
        "(<!DOCTYPE urlset>), which no sitemap has; not read further");
    QTest::newRow("files read, addresses left to --online")
        << QStringList { "--check", "--sitemap", "evil.xml", "shops.ini" } << 1
        << QStringList { local,
               "shops.ini:5: note: sitemap @WEB@index.xml: not fetched: addresses are fetched "
               "with --check --online",
               evil,
               "shops.ini: note: 1 site of its own and 2 from its sitemaps (2 pages, 0 of them "
               "already its own), 3 in all; a run takes at most 9999 (without the sitemaps at "
               "addresses: addresses are fetched with --check --online)" }
        << QString();
    QTest::newRow("--online fetches the index and the sitemaps it names")
        << QStringList { "--check", "--online", "--sitemap", "evil.xml", "shops.ini" } << 1
        << QStringList { local, "shops.ini:5: note: sitemap @WEB@index.xml: index of 2 sitemaps",
               "shops.ini:5: note: sitemap @WEB@a.xml.gz (in @WEB@index.xml): 2 URLs, newest "
               "lastmod 2026-12-02T10:00:00Z, gzip",
               "shops.ini:5: warning: sitemap @WEB@gone.xml (in @WEB@index.xml): not fetched: "
               "HTTP 404 Not Found",
               evil,
               "shops.ini: note: 1 site of its own and 3 from its sitemaps (4 pages, 1 of them "
               "already its own), 4 in all; a run takes at most 9999" }
        << QString();
    // 1 own site, 2 from local.xml and 9999 from big.xml.gz make 10002. It says "at least" because
    // the sitemap at the address was not fetched and might add more. The notes still go to
    // standard output, the error to standard error.
    QTest::newRow("a sitemap over the bound makes the list unusable")
        << QStringList { "--check", "--sitemap", "big.xml.gz", "shops.ini" } << 2
        << QStringList { local,
               "shops.ini:5: note: sitemap @WEB@index.xml: not fetched: addresses are fetched "
               "with --check --online",
               "shops.ini: note: sitemap @DIR@/big.xml.gz: 9999 URLs, gzip" }
        << "shops.ini: error: with its sitemaps it holds at least 10002 sites, a run takes at "
           "most 9999\n";
}

void tst_ListCheck::sitemapsSaidOneByOne()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    TNginx nginx;
    QVERIFY2(nginx.IsRunning(), qPrintable(nginx.ErrorText()));
    const QByteArray web = "http://" + nginx.Url("/files/");
    const QDir served(nginx.FilesFolder());
    // gone.xml is named in the index but not written, so nginx answers it with 404.
    WriteFile(served.filePath(QStringLiteral("index.xml")),
        SitemapIndex({ web + "a.xml.gz", web + "gone.xml" }));
    // The part after | is the page's lastmod; a page without one still counts as a URL. The first
    // page repeats the site in the list, to show that it is not counted twice.
    WriteFile(served.filePath(QStringLiteral("a.xml.gz")),
        Gzip(UrlSet({ "https://shop.example/|2026-12-02T10:00:00Z", "https://shop.example/a" })));
    // Opening a file for writing does not create its folder, so maps must exist before local.xml
    // is written.
    QVERIFY(QDir(m_dir->Path()).mkpath(QStringLiteral("maps")));
    WriteFile(m_dir->FilePath(QStringLiteral("maps/local.xml")),
        UrlSet({ "https://shop.example/l1|2026-12-01T08:00:00Z", "https://shop.example/l2" }));
    // The page's address would come from an entity declared in the document type. The expected
    // message shows that reading stops at the declaration, before the entity could matter.
    WriteFile(m_dir->FilePath(QStringLiteral("evil.xml")),
        "<!DOCTYPE urlset [<!ENTITY p \"https://evil.example/\">]><urlset "
        "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>&p;</loc></url></urlset>");
    QByteArrayList many;
    // Exactly as many pages as a run takes, all different. This sitemap alone would still fit; the
    // other sites push the total over the bound.
    for (int i = 0; i < 9999; ++i)
        many << "https://shop.example/p" + QByteArray::number(i);
    WriteFile(m_dir->FilePath(QStringLiteral("big.xml.gz")), Gzip(UrlSet(many)));
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")),
        "[A]\nURL=127.0.0.1:9/?u=\n[SITEMAPS]\nmaps/local.xml\n" + web
            + "index.xml\n[SITES]\nhttps://shop.example/\n");

    TProgram check;
    QVERIFY(check.Run(arguments, m_dir->Path()));
    QCOMPARE(check.Process.exitCode(), exitCode);
    const QString dir = m_dir->Path();
    QStringList expected;
    // Each line is copied, because replace() changes the string in place. The folder and the port
    // differ from run to run, so the placeholders can be filled in only here.
    for (QString line : std::as_const(out))
        expected << line.replace(QLatin1String("@DIR@"), dir)
                        .replace(QLatin1String("@WEB@"), QString::fromLatin1(web));
    // Compares all lines in their order, which also proves that no sitemap is passed over or
    // reported twice.
    QCOMPARE(QString::fromUtf8(check.Out).split(u'\n', Qt::SkipEmptyParts), expected);
    QCOMPARE(QString::fromUtf8(check.Err), err);
}

void tst_ListCheck::unusableList_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("error");

    // No single line is to blame for a missing engine, so the message carries no line number,
    // unlike the next row.
    QTest::newRow("no engine") << QByteArray("[SITES]\n%peer/a.html\n")
                               << "shops.ini: error: no engine";
    // The near miss is only a warning when a real [SITES] follows, as in mistakes_data(); without
    // one the list has no sites to send, and it is an error. The %peer here is not replaced, as
    // nothing is sent.
    QTest::newRow("[SITES] missing, [sites] written")
        << QByteArray("[A]\nURL=x/?u=\n[sites]\n%peer/a.html\n")
        << "shops.ini:3: error: no [SITES] line; line 3 reads [sites]";
}

void tst_ListCheck::unusableList()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, error);
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")), list);
    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    // 2 and not 1: the list cannot be run at all. The message goes to standard error, where the
    // warnings of --check go to standard output.
    QCOMPARE(check.Process.exitCode(), 2);
    QVERIFY2(QString::fromUtf8(check.Err).startsWith(error), check.Err.constData());
}

void tst_ListCheck::emptySiteListIsNoSuccess()
{
    // A cron job must not report success while nothing was announced.
    WriteFile(m_dir->FilePath(QStringLiteral("shops.ini")), "[A]\nURL=127.0.0.1:9/?u=\n[SITES]\n");
    TProgram check;
    QVERIFY(check.Run({ "--check", "shops.ini" }, m_dir->Path()));
    QCOMPARE(check.Process.exitCode(), 1);
    QVERIFY2(check.Out.contains("shops.ini:3: warning: the [SITES] section names no site"),
        check.Out.constData());
    TProgram batch;
    QVERIFY(batch.Run({ "--batch", "shops.ini" }, m_dir->Path()));
    QCOMPARE(batch.Process.exitCode(), 2);
    QVERIFY2(batch.Err.contains("it names no site"), batch.Err.constData());
}

// Filling a message with chained arg() calls would break on such a name: once x%1y%2.ini is put
// in, the next arg(1) would replace the %1 inside it and give x1y%2.ini.
void tst_ListCheck::nameHoldingPlaceholders_data()
{
    // The list's name and the counts must come out as they are, whatever the name holds.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // the line said; %dir is the list's folder

    // 10000 sites, one more than a run takes, so the message must hold a count next to the name.
    QByteArray manySites = "[A]\nURL=127.0.0.1:9/?u=\n[SITES]\n";
    for (int i = 0; i < 10000; ++i)
        manySites += "s" + QByteArray::number(i) + "/\n";
    QTest::newRow("--check, nothing to warn of")
        << QByteArray("[A]\nURL=127.0.0.1:9/?u=\n[SITES]\na/\nb/\n") << "--check" << 0
        << "x%1y%2.ini: 1 engine, 2 sites, nothing to warn of";
    QTest::newRow("--check, an error on a line")
        << QByteArray("[A]\nURL=x/?u=\n[sites]\na/\n") << "--check" << 2
        << "x%1y%2.ini:3: error: no [SITES] line; line 3 reads [sites]";
    QTest::newRow("--check, too many sites")
        << manySites << "--check" << 2
        << "x%1y%2.ini: error: it holds 10000 sites, a run takes at most 9999";
    // The batch run names the list with its full path, --check by the name it was given; hence
    // %dir in this row alone.
    QTest::newRow("--batch, too many sites")
        << manySites << "--batch" << 2
        << "siteherd: cannot run the list %dir/x%1y%2.ini: it holds 10000 sites, a run takes at "
           "most 9999";
}

void tst_ListCheck::nameHoldingPlaceholders()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, option);
    QFETCH(QString, said);
    WriteFile(m_dir->FilePath(QStringLiteral("x%1y%2.ini")), list);
    TProgram program;
    QVERIFY(program.Run({ option, QStringLiteral("x%1y%2.ini") }, m_dir->Path()));
    QTEST(program.Process.exitCode(), "exitCode");
    // The result goes to standard output and the errors to standard error. Joining the two lets a
    // row give its line without saying where it appears.
    const QStringList lines = QString::fromUtf8(program.Out + program.Err).split(u'\n');
    said.replace(QStringLiteral("%dir"), m_dir->Path());
    // It is enough that one line begins with the expected text; other lines may stand around it.
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                 [&](const QString& line) { return line.startsWith(said); }),
        qPrintable(lines.join(u'\n')));
}

// Makes a main() with a QCoreApplication, which gives qWait() and QProcess their event loop
// without needing a display. The .moc file has to be included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ListCheck)
#include "tst_ListCheck.moc"
