/*
 * Checks how the bytes of a submission list become engines, sites, IndexNow settings, sitemaps,
 * warnings and error reasons. The arrays for engines and sites count from 1, and a read writes
 * into the list it is called on, so several tests read twice into one object to see what an
 * earlier list leaves behind. A read returns 0, or -2 when the list cannot be used. Helpers in the
 * unnamed namespace write the input into one temporary folder shared by the tests, and the _data
 * slots build files there before the rows that use them run.
 */
#include "RunController.h"
#include "Sanitizer.h"
#include "SitemapSources.h"
#include "SubmissionList.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Bytes = QByteArrayList;

// Entries 1..n of an array as a list, for comparing with the expected entries.
Bytes Entries(const std::vector<QByteArray>& entries, qsizetype n)
{
    Bytes result;
    // Entry 0 is unused in these arrays, so counting begins at 1. The subscript is unchecked: n
    // has to stay below entries.size(), which is one more than the number of usable entries.
    for (qsizetype i = 1; i <= n; ++i)
        result << entries[i];
    return result;
}

// Compares the whole arrays, including entries beyond the counts, so that leftovers of an earlier
// list count as a difference too. LastError and Warnings are not compared: a failed read can set
// its reason and still have changed nothing in this sense.
bool SameList(const TSubmissionList& a, const TSubmissionList& b)
{
    return a.EngineNames == b.EngineNames && a.EngineUrls == b.EngineUrls && a.Sites == b.Sites
        && a.EngineCount == b.EngineCount && a.SiteCount == b.SiteCount && a.Encoding == b.Encoding
        && a.EngineSettings == b.EngineSettings;
}

// Creates the file or replaces one of the same name, which lets the rows of a table reuse one
// name. A failure here is no test result, so it ends the program through qFatal. The QFile is
// destroyed on return, which flushes and closes it before the caller reads the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// SITEHERD_FIXTURES has to be a string literal, since it is joined with the slash when compiled.
QString Fixture(const char* name)
{
    return QStringLiteral(SITEHERD_FIXTURES "/") + QLatin1String(name);
}

// The bytes of address space this process holds now.
[[maybe_unused]] qint64 AddressSpaceInUse()
{
    // The kernel gives the size in a line such as "VmSize:  123456 kB". The seven characters of
    // the label are cut off, the number before the blank is taken, and times 1024 it is in bytes:
    // 126418944 here. The one caller is compiled out under the address sanitizer, hence
    // maybe_unused.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    // qFatal does not return, so this path needs no return value.
    qFatal("no VmSize in /proc/self/status");
}

// A pipe that nobody writes to. Opening it for reading in the ordinary blocking way would wait for
// a writer that never comes, so a test that uses it would hang instead of failing. mkfifo refuses
// a name that exists, so each call in the shared folder needs a name of its own.
QString MakeFifo(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("cannot make the pipe %s", qPrintable(path));
    return path;
}

// Makes a symbolic link at name that points to target. The target need not exist yet, which is
// what lets a link point to itself. As with pipes, the name must still be free.
QString MakeLink(const QTemporaryDir& dir, const QString& name, const QString& target)
{
    const QString path = dir.filePath(name);
    if (!QFile::link(target, path))
        qFatal("cannot make the link %s", qPrintable(path));
    return path;
}

// Text in Windows-1252, which holds the characters used here where Latin-1 does, except the euro
// sign.
QByteArray Windows1252(const QString& text)
{
    QByteArray bytes;
    // The euro sign U+20AC becomes 0x80; every other character is cut to its low byte, so ß,
    // U+00DF, becomes 0xDF. That is right for characters up to U+00FF outside 0x80 to 0x9F, and a
    // test text must keep to these.
    for (const QChar c : text)
        bytes += c == QChar(0x20AC) ? '\x80' : char(c.unicode());
    return bytes;
}

// The worked example of the list format with two names that are not ASCII (the third engine and
// the first site), its lines ended as asked: "mixed" takes CR LF, LF and CR in turn. In UTF-8 or
// in Windows-1252, with or without a byte-order mark.
QByteArray WorkedExample(const QByteArray& lineEnd, bool utf8, bool byteOrderMark)
{
    // Two engines have a URL line. The third has none and lies outside EngineCount, and [Delta]
    // stands after [SITES] and is therefore the fourth site. Other lines carry a comment behind an
    // address, a line that is no setting, leading blanks, a blank inside a site, and a # that cuts
    // a site short.
    const QList<QString> lines {
        "#Submission list of the shop",
        "[Alpha]",
        "URL = engine-alpha.example/add?url=    #Alpha's service",
        "[Beta Search]",
        "Name=this line is ignored",
        "URL=engine-beta.example/cgi/submit?site=",
        "[Gämma €]",
        "[SITES]",
        "shop.example/größe.html",
        "   my site.example/index.html",
        "#a comment line",
        "blog.example/posts/#part2",
        "",
        "[Delta]",
    };
    const QByteArrayList mixed { "\r\n", "\n", "\r" };
    QByteArray content = byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        content += utf8 ? lines[i].toUtf8() : Windows1252(lines[i]);
        content += lineEnd == "mixed" ? mixed[i % mixed.size()] : lineEnd;
    }
    return content;
}

} // namespace

// Each slot without the _data ending is a test, and those with a partner of that name run once per
// row. The tests share no list: each builds its own TSubmissionList, so they depend on one another
// only through names in the folder.
class TestSubmissionList : public QObject {
    Q_OBJECT

private slots:
    void workedExample();
    void lineEndsAndEncodings_data();
    void lineEndsAndEncodings();
    void edges_data();
    void edges();
    void errorReasons_data();
    void errorReasons();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void memoryRunningOutFailsTheRead();
    void secondReadOverwritesFromOneUpward();
    void prefixNeverTakenOverFromAnEarlierList();
    void indexNowSections_data();
    void indexNowSections();
    void indexNowSettingsNeverTakenOverFromAnEarlierList();
    void indexNowWarnings_data();
    void indexNowWarnings();
    void indexNowWarningsInGerman_data();
    void indexNowWarningsInGerman();
    void limits_data();
    void limits();
    void sitemapsSection_data();
    void sitemapsSection();
    void sitemapListKeepsNoSitesOfAnEarlierList();
    void sitemapPagesJoinTheSites_data();
    void sitemapPagesJoinTheSites();
    void removeChar_data();
    void removeChar();

private:
    // Lives as long as the test object and removes its content at the end. Because it is shared, a
    // pipe or link needs a name no other test has used, while ordinary files may be overwritten.
    QTemporaryDir m_dir;
};

void TestSubmissionList::workedExample()
{
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);

    // The fourth entry is asked for as well, to show that the site line [Delta] opened no engine.
    QCOMPARE(Entries(list.EngineNames, 4), (Bytes { "Alpha", "Beta Search", "Gamma", "" }));
    QCOMPARE(Entries(list.EngineUrls, 3),
        (Bytes { "engine-alpha.example/add?url=", "engine-beta.example/cgi/submit?site=", "" }));
    // Three engines are named but the count is 2: it is the number of the last engine that has an
    // address line, and Gamma has none.
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(Entries(list.Sites, 5),
        (Bytes {
            "shop.example/", "my site.example/index.html", "blog.example/posts/", "[Delta]", "" }));
    // A line in brackets after [SITES] is a site like any other, which makes [Delta] the fourth.
    QCOMPARE(list.SiteCount, 4);
}

// The word "mixed" is no line end itself; WorkedExample turns it into the three ends in rotation.
// The byte-order mark is paired with UTF-8 here; what it means in a Windows-1252 file is a row of
// edges.
void TestSubmissionList::lineEndsAndEncodings_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("byteOrderMark");

    QTest::newRow("CR LF, UTF-8") << QByteArray("\r\n") << true << false;
    QTest::newRow("LF, UTF-8") << QByteArray("\n") << true << false;
    QTest::newRow("CR, UTF-8") << QByteArray("\r") << true << false;
    QTest::newRow("mixed, UTF-8") << QByteArray("mixed") << true << false;
    QTest::newRow("CR LF, UTF-8 with BOM") << QByteArray("\r\n") << true << true;
    QTest::newRow("LF, UTF-8 with BOM") << QByteArray("\n") << true << true;
    QTest::newRow("CR LF, Windows-1252") << QByteArray("\r\n") << false << false;
    QTest::newRow("LF, Windows-1252") << QByteArray("\n") << false << false;
    QTest::newRow("mixed, Windows-1252") << QByteArray("mixed") << false << false;
}

void TestSubmissionList::lineEndsAndEncodings()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, utf8);
    QFETCH(bool, byteOrderMark);

    TSubmissionList list;
    // A failed read first: the good one must not keep its reason.
    QCOMPARE(list.LoadIniBytes("no list"), -2);
    const QByteArray content = WorkedExample(lineEnd, utf8, byteOrderMark);
    QCOMPARE(list.LoadIniFile(WriteFile(m_dir, QStringLiteral("example.ini"), content)), 0);
    QCOMPARE(list.LastError.Problem, TListProblem::None);
    // No line of the content names its encoding, so the read has to tell it from the bytes. In
    // Windows-1252 the ä of Gämma is a lone 0xE4 before an m, which cannot be UTF-8.
    QCOMPARE(list.Encoding, utf8 ? TListEncoding::Utf8 : TListEncoding::Windows1252);

    // Every line end gives the arrays that CR LF gives, byte for byte.
    TSubmissionList crLf;
    // Built without a byte-order mark even for the rows that have one, so the mark must leave no
    // trace in the arrays either.
    QCOMPARE(crLf.LoadIniBytes(WorkedExample("\r\n", utf8, false)), 0);
    QVERIFY(SameList(list, crLf));
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(list.SiteCount, 4);

    // Names read as written, whatever the encoding; sites keep the file's bytes for the requests.
    QStringList shown;
    // Goes to 3 although EngineCount is 2: the third name is stored even though its engine is not
    // counted, and it is the one with the letters that matter here.
    for (int n = 1; n <= 3; ++n)
        shown << AnsiToDisplay(list.EngineNames[n], list.Encoding);
    QCOMPARE(shown, QStringList({ "Alpha", "Beta Search", "Gämma €" }));
    const QString firstSite = QStringLiteral("shop.example/größe.html");
    // toLatin1 serves for Windows-1252 because ö and ß have the same byte in both.
    QCOMPARE(list.Sites[1], utf8 ? firstSite.toUtf8() : firstSite.toLatin1());
    // Name and path part are joined as bytes of the list's encoding and converted once, so both
    // must come from the same list. The result is UTF-8 whichever encoding the list had.
    QCOMPARE(AnsiToFileName(list.EngineNames[3] + '_' + LastPathPart(list.Sites[1]), list.Encoding),
        QStringLiteral("Gämma €_größe.html").toUtf8());
    // The first site was checked above and stands here for itself; the other three are ASCII and
    // the same in both encodings.
    QCOMPARE(Entries(list.Sites, 4),
        (Bytes { list.Sites[1], "my site.example/index.html", "blog.example/posts/", "[Delta]" }));
}

// The counts and the arrays are given apart because they can differ: an array may hold an engine
// the count leaves out, and a read that returns -2 may still have stored what it met.
void TestSubmissionList::edges_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("engineCount");
    QTest::addColumn<int>("siteCount");
    QTest::addColumn<Bytes>("names");
    QTest::addColumn<Bytes>("urls");
    QTest::addColumn<Bytes>("sites");

    // Each row starts from a fresh list; names, urls and sites are entries 1..n, and entry n + 1 is
    // checked to be empty.
    QTest::newRow("empty file") << QByteArray() << -2 << 0 << 0 << Bytes {} << Bytes {} << Bytes {};
    QTest::newRow("LF alone ends a line") << QByteArray("[A]\nURL=x\n[SITES]\ns\n") << 0 << 1 << 1
                                          << Bytes { "A" } << Bytes { "x" } << Bytes { "s" };
    // The LF ends [A] and the CR then ends an empty line. Were the pair taken for one end, the
    // list would be the same, as blank lines are skipped; what must not happen is a CR left at the
    // front of URL=x.
    QTest::newRow("LF CR is two line ends, the blank line between is skipped")
        << QByteArray("[A]\n\rURL=x\n\r[SITES]\n\rs1\n\rs2") << 0 << 1 << 2 << Bytes { "A" }
        << Bytes { "x" } << Bytes { "s1", "s2" };
    QTest::newRow("lone CR ends a line, last line without end")
        << QByteArray("[A]\rURL=x\r[SITES]\rs") << 0 << 1 << 1 << Bytes { "A" } << Bytes { "x" }
        << Bytes { "s" };
    // Byte 26 works as an end of file, so [SITES] is never seen and the read fails. The engine met
    // before it stays stored and counted.
    QTest::newRow("byte 26 ends the file before SITES")
        << QByteArray("[A]\r\nURL=x\r\n\x1a[SITES]\r\ns\r\n") << -2 << 1 << 0 << Bytes { "A" }
        << Bytes { "x" } << Bytes {};
    // The cut falls inside the line: s1 before it is kept as a site, while s2 and the whole line
    // s3 are not read.
    QTest::newRow("byte 26 inside a line keeps its start")
        << QByteArray("[A]\r\nURL=x\r\n[SITES]\r\ns1\x1as2\r\ns3\r\n") << 0 << 1 << 1
        << Bytes { "A" } << Bytes { "x" } << Bytes { "s1" };
    // The comparison is exact. A second engine named sites is opened, the line s falls into its
    // section and is ignored, and without a site region the result is -2.
    QTest::newRow("[sites] in lower case opens an engine")
        << QByteArray("[A]\r\nURL=x\r\n[sites]\r\ns\r\n") << -2 << 1 << 0 << Bytes { "A", "sites" }
        << Bytes { "x", "" } << Bytes {};
    QTest::newRow("[ SITES ] opens an engine with the blanks kept")
        << QByteArray("[ SITES ]\r\nURL=x\r\n[SITES]\r\ns\r\n") << 0 << 1 << 1
        << Bytes { " SITES " } << Bytes { "x" } << Bytes { "s" };
    QTest::newRow("abc[SITES]def opens the site region")
        << QByteArray("[A]\r\nURL=x\r\nabc[SITES]def\r\ns\r\n") << 0 << 1 << 1 << Bytes { "A" }
        << Bytes { "x" } << Bytes { "s" };
    // Both brackets are there, which makes it a section line, but nothing follows the opening one.
    // An engine with an empty name is still engine 1 and can be given a prefix.
    QTest::newRow("]x[ opens an engine with an empty name")
        << QByteArray("]x[\r\nURL=x\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "" } << Bytes { "x" }
        << Bytes {};
    // The name begins after the opening bracket. The closing bracket stands before it and does not
    // end the name, so it runs to the end of the line with its blank kept.
    QTest::newRow("name runs to the end without a closing bracket after [")
        << QByteArray("x]y[ab c\r\nURL=x\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "ab c" }
        << Bytes { "x" } << Bytes {};
    // The read does not stop at the missing address: the site is stored and counted, and the
    // verdict -2 comes with EngineCount still 0.
    QTest::newRow("url= in lower case is ignored")
        << QByteArray("[A]\r\nurl=abc\r\n[SITES]\r\ns\r\n") << -2 << 0 << 1 << Bytes { "A" }
        << Bytes { "" } << Bytes { "s" };
    // Blanks and tabs are dropped from the whole line, in the word URL as well as in the address.
    // Section names and sites keep theirs, as other rows show.
    QTest::newRow("U R L = a b loses blanks and tabs")
        << QByteArray("[A]\r\nU R L = a b\r\n[B]\r\n\tURL=\tc\td \r\n[SITES]\r\n") << 0 << 2 << 0
        << Bytes { "A", "B" } << Bytes { "ab", "cd" } << Bytes {};
    // The brackets win over the URL= at the front: the line opens engine 2 with the name 1, and
    // engine 1 is left without a prefix.
    QTest::newRow("a prefix with brackets makes a section line")
        << QByteArray("[A]\r\nURL=x[1]\r\n[SITES]\r\n") << -2 << 0 << 0 << Bytes { "A", "1" }
        << Bytes { "", "" } << Bytes {};
    // One line does two things here. It opens engine 1 under the name URL=abc and then gives that
    // same engine the prefix abc, so the list is usable.
    QTest::newRow("[URL=abc] names an engine and gives its prefix")
        << QByteArray("[URL=abc]\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "URL=abc" }
        << Bytes { "abc" } << Bytes {};
    // The comment is cut off first. What is left, "[B", has no closing bracket and opens no
    // engine, so entry 2 stays empty.
    QTest::newRow("a # cuts a bracket away")
        << QByteArray("[A]\r\nURL=x\r\n[B#]\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "A", "" }
        << Bytes { "x" } << Bytes {};
    // Neither a section line nor a URL= line nor a second [SITES] has a meaning once the site
    // region is open. The last one loses the blanks and the tab around it.
    QTest::newRow("after [SITES] every line is a site")
        << QByteArray("[A]\r\nURL=x\r\n[SITES]\r\n[Engine]\r\nURL=abc\r\n  [SITES]\t\r\n") << 0 << 1
        << 3 << Bytes { "A", "" } << Bytes { "x", "" }
        << Bytes { "[Engine]", "URL=abc", "[SITES]" };
    QTest::newRow("[SITES] before any engine stores sites but fails")
        << QByteArray("[SITES]\r\n[A]\r\nURL=x\r\n") << -2 << 0 << 2 << Bytes { "" } << Bytes { "" }
        << Bytes { "[A]", "URL=x" };
    QTest::newRow("two URL lines: the later holds")
        << QByteArray("[A]\r\nURL=first\r\nURL=second\r\n[SITES]\r\n") << 0 << 1 << 0
        << Bytes { "A" } << Bytes { "second" } << Bytes {};
    // The count is the number of the last engine with a URL line, here 2. It therefore takes in A,
    // which has no prefix, and leaves out C: a count does not promise that each engine below it
    // has an address.
    QTest::newRow("engines after the last URL line lie outside the count")
        << QByteArray("[A]\r\n[B]\r\nURL=b\r\n[C]\r\n[SITES]\r\n") << 0 << 2 << 0
        << Bytes { "A", "B", "C" } << Bytes { "", "b", "" } << Bytes {};
    // The line satisfies the demand for a URL line, so the result is 0, but no engine is open to
    // take the address. A successful read can thus have an EngineCount of 0.
    QTest::newRow("a URL line before any section counts and is stored nowhere")
        << QByteArray("URL=lost\r\n[A]\r\n[SITES]\r\ns\r\n") << 0 << 0 << 1 << Bytes { "A" }
        << Bytes { "" } << Bytes { "s" };
    // 0x01, 0x1F, tabs and blanks are trimmed from the ends while 0x7F, 0x80, 0xA0 and 0xFF stay.
    // Where char is signed, a plain comparison with the blank would take the bytes from 0x80 up
    // for negative numbers and trim them as well.
    QTest::newRow("bytes from 127 up are kept, controls trimmed")
        << QByteArray("\x01[\x80\xff]\x1f\r\nURL=a\xe9\r\n[SITES]\r\n\t\xa0s\x7f \r\n") << 0 << 1
        << 1 << Bytes { "\x80\xff" } << Bytes { "a\xe9" } << Bytes { "\xa0s\x7f" };
    QTest::newRow("an LF inside a CR LF file ends a line too")
        << QByteArray("[A]\r\nURL=x\r\n[SITES]\r\na b\nc\r\n") << 0 << 1 << 2 << Bytes { "A" }
        << Bytes { "x" } << Bytes { "a b", "c" };
    // The lone 0xE4 makes the file Windows-1252, and the three bytes of the mark are then ordinary
    // text. The first line no longer begins with URL=, so no address line is found and the read
    // fails.
    QTest::newRow("a byte-order mark in a Windows-1252 file is text")
        << QByteArray("\xEF\xBB\xBFURL=x\r\n[A\xE4]\r\n[SITES]\r\n") << -2 << 0 << 0
        << Bytes { "A\xE4" } << Bytes {} << Bytes {};
    // The same list in UTF-8. The mark is dropped, the first line is a URL line before any
    // section, and the read succeeds with no engine counted.
    QTest::newRow("a byte-order mark in a UTF-8 file is skipped")
        << QByteArray("\xEF\xBB\xBFURL=x\r\n[A\xC3\xA4]\r\n[SITES]\r\n") << 0 << 0 << 0
        << Bytes { "A\xC3\xA4" } << Bytes {} << Bytes {};
    // 65536 bytes are the longest line allowed; one byte more is refused, which errorReasons
    // checks.
    QTest::newRow("a line of 64 KiB is read")
        << "[A]\r\nURL=x\r\n[SITES]\r\n" + QByteArray(64 * 1024, 's') << 0 << 1 << 1
        << Bytes { "A" } << Bytes { "x" } << Bytes { QByteArray(64 * 1024, 's') };
}

void TestSubmissionList::edges()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(int, engineCount);
    QFETCH(int, siteCount);
    QFETCH(Bytes, names);
    QFETCH(Bytes, urls);
    QFETCH(Bytes, sites);

    const QString path = WriteFile(m_dir, QStringLiteral("edge.ini"), content);
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(path), result);
    QCOMPARE(list.EngineCount, engineCount);
    QCOMPARE(list.SiteCount, siteCount);
    // Asks for one entry more than expected and wants it empty, so an engine too many is noticed
    // even when EngineCount leaves it out.
    QCOMPARE(Entries(list.EngineNames, names.size() + 1), names + Bytes { "" });
    QCOMPARE(Entries(list.EngineUrls, urls.size() + 1), urls + Bytes { "" });
    QCOMPARE(Entries(list.Sites, sites.size() + 1), sites + Bytes { "" });

    // The same bytes from memory give the same list.
    TSubmissionList fromBytes;
    QCOMPARE(fromBytes.LoadIniBytes(content), result);
    QVERIFY(SameList(list, fromBytes));
}

// The files, links and pipes are made here, while the table is built, and the row carries just the
// path. The expected texts are given in both languages because the test compares both.
void TestSubmissionList::errorReasons_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");  // the line below the box's sentence, after the path
    QTest::addColumn<QString>("english"); // the same, as the batch run says it

    // The row's name is also the file's name, so two rows of this helper must not share one: the
    // later file would replace the earlier before either row has run.
    const auto row = [this](const char* name, const QByteArray& content, const QString& reason,
                         const QString& english) {
        QTest::newRow(name) << WriteFile(
            m_dir, QLatin1String(name) + QStringLiteral(".ini"), content)
                            << reason << english;
    };
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("no-such.ini"))
                             << "Die Datei wurde nicht gefunden."
                             << "no such file";
    QTest::newRow("in a missing folder") << m_dir.filePath(QStringLiteral("no-such/SITEHERD.INI"))
                                         << "Die Datei wurde nicht gefunden."
                                         << "no such file";
    // Following the link leads back to it, and the system gives up with ELOOP. The expected text
    // takes its wording from qt_error_string, so it fits whatever the system says for that error.
    QTest::newRow("a link to itself")
        << MakeLink(m_dir, QStringLiteral("loop.ini"), m_dir.filePath(QStringLiteral("loop.ini")))
        << "Die Datei kann nicht gelesen werden: " + qt_error_string(ELOOP) + "."
        << "it cannot be read (" + qt_error_string(ELOOP) + ")";
    QTest::newRow("a directory") << m_dir.path()
                                 << "Das ist keine gewöhnliche Datei, sondern ein Verzeichnis."
                                 << "it is not a regular file but a directory";
    // The reader must find out what the path is without waiting for data, otherwise this row would
    // never end.
    QTest::newRow("a pipe without writer")
        << MakeFifo(m_dir, QStringLiteral("pipe.ini"))
        << "Das ist keine gewöhnliche Datei, sondern eine Pipe (FIFO)."
        << "it is not a regular file but a pipe (FIFO)";
    // The link is followed and what it leads to is judged. /dev/zero gives bytes without end, so
    // reading until the end of the file would not finish.
    QTest::newRow("a link to /dev/zero")
        << MakeLink(m_dir, QStringLiteral("zero.ini"), QStringLiteral("/dev/zero"))
        << "Das ist keine gewöhnliche Datei, sondern ein Gerät."
        << "it is not a regular file but a device";
    row("empty", {}, "Die Datei ist leer.", "it is empty");
    // The end-of-file byte comes first, so nothing counts as content and the reason is the one for
    // an empty file, although a complete list follows it.
    row("ends at once with byte 26", "\x1a[A]\r\nURL=x\r\n[SITES]\r\n", "Die Datei ist leer.",
        "it is empty");
    // [SITES] is the first line, which turns [A] and URL=x into sites. The missing engine is named
    // as the reason, not the missing URL line.
    row("no engine section", "[SITES]\r\n[A]\r\nURL=x\r\n",
        "Keine Suchmaschine gefunden: vor [SITES] fehlt eine Zeile wie [Name].",
        "no engine: a line like [Name] must come before [SITES]");
    row("url= in lower case", "[A]\nurl=x\n[SITES]\ns\n",
        "Keine Zeile URL= in einem Abschnitt einer Suchmaschine gefunden.",
        "no URL= line in an engine's section");
    row("no SITES", "[A]\nURL=x\ns\n", "Keine Zeile [SITES] gefunden.", "no [SITES] line");
    row("[sites] in lower case", "[A]\nURL=x\n#\n[sites]\ns\n",
        "Keine Zeile [SITES] gefunden. Zeile 4 lautet [sites]: SITES muss in Großbuchstaben und "
        "ohne Leerzeichen zwischen den Klammern stehen.",
        "no [SITES] line; line 4 reads [sites], but SITES must be written in capitals without "
        "blanks between the brackets");
    row("[ SITES ] with blanks", "[A]\nURL=x\n[ SITES ]\ns\n",
        "Keine Zeile [SITES] gefunden. Zeile 3 lautet [ SITES ]: SITES muss in Großbuchstaben und "
        "ohne Leerzeichen zwischen den Klammern stehen.",
        "no [SITES] line; line 3 reads [ SITES ], but SITES must be written in capitals without "
        "blanks between the brackets");

    QByteArray engines;
    for (int n = 1; n <= 1001; ++n)
        engines += "[E" + QByteArray::number(n) + "]\nURL=u\n";
    row("1001 engines", engines + "[SITES]\n", "Zeile 2001: mehr als 1000 Suchmaschinen.",
        "line 2001: more than 1000 engines");
    QByteArray sites = "[A]\r\nURL=x\r\n[SITES]\r\n";
    for (int k = 1; k <= 10001; ++k)
        sites += "s" + QByteArray::number(k) + "\r\n";
    row("10001 sites", sites, "Zeile 10004: mehr als 10000 Seiten.",
        "line 10004: more than 10000 sites");
    // One byte over 64 KiB, in a list that would otherwise be read with success, so the length is
    // the one thing to refuse it for.
    row("a line too long", "[A]\r\nURL=x\r\n" + QByteArray(64 * 1024 + 1, 'x') + "\r\n[SITES]\r\n",
        "Zeile 3 ist länger als 64 KiB.", "line 3 is longer than 64 KiB");

    // Larger than any list may be: refused before a byte is read (the file takes no disk space).
    const QString huge = WriteFile(m_dir, QStringLiteral("huge.ini"), {});
    if (!QFile(huge).resize(TSubmissionList::MaxFileBytes + 1))
        qFatal("cannot grow %s", qPrintable(huge));
    QTest::newRow("too large") << huge << "Die Datei ist größer als 128 MiB."
                               << "it is larger than 128 MiB";
}

void TestSubmissionList::errorReasons()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(path), -2);
    // The line for the message box is the path, a colon and the German reason; no language is
    // passed to ListErrorLine.
    QCOMPARE(ListErrorLine(path, list.LastError), path + QStringLiteral(": ") + reason);
    QTEST(ListErrorText(list.LastError, TLanguage::English), "english");
}

void TestSubmissionList::unreadableFileChangesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("no-such.ini"));
    QTest::newRow("a directory") << m_dir.path();
    QTest::newRow("empty file") << WriteFile(m_dir, QStringLiteral("empty.ini"), {});
    // Named differently from the pipe of errorReasons, which lies in the same folder: mkfifo would
    // fail on a name in use. The same holds for the link in the next row.
    QTest::newRow("a pipe") << MakeFifo(m_dir, QStringLiteral("unchanged-pipe.ini"));
    QTest::newRow("a link to /dev/zero")
        << MakeLink(m_dir, QStringLiteral("unchanged-zero.ini"), QStringLiteral("/dev/zero"));
}

// These inputs give nothing to parse, and the list must come out as it went in. That differs from
// a file that is read and then found wanting: such a read also returns -2 but has overwritten
// entries by then, as secondReadOverwritesFromOneUpward shows.
void TestSubmissionList::unreadableFileChangesNothing()
{
    QFETCH(QString, path);
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);
    // A copy by value, which the next read into list cannot change.
    TSubmissionList before = list;

    QCOMPARE(list.LoadIniFile(path), -2);
    QVERIFY(SameList(list, before));
}

void TestSubmissionList::memoryRunningOutFailsTheRead()
{
#if SITEHERD_ADDRESS_SANITIZER
    QSKIP("the address sanitizer reserves more address space than any limit this test sets");
#else
    // A list within the size bound, on a machine whose memory runs out while it is read.
    const QString path = WriteFile(m_dir, QStringLiteral("big.ini"), "[A]\r\nURL=x\r\n[SITES]\r\n");
    // Grown without writing data, so it takes hardly any disk space. It stays 1024 bytes below the
    // size bound, so the read cannot refuse it for its size and has to try for the memory.
    QVERIFY(QFile(path).resize(TSubmissionList::MaxFileBytes - 1024));
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);
    // Taken before the limit is set, while memory can still be had.
    const TSubmissionList before = list;

    rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &previous), 0);
    // A failing QCOMPARE returns from the function at once, and without the guard the tight limit
    // would stay for the tests that follow. On the normal path the limit is lifted by hand right
    // after the read, because the checks need memory themselves; the guard then sets the same
    // values again.
    const auto restore = qScopeGuard([&previous] { ::setrlimit(RLIMIT_AS, &previous); });
    rlimit tight = previous;
    // Leaves 32 MiB above what the process holds now: enough for small allocations, too little for
    // the content of a file near 128 MiB. The soft limit alone is lowered, since a process without
    // privileges could not raise the hard one again.
    tight.rlim_cur = rlim_t(AddressSpaceInUse() + 32 * 1024 * 1024);
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    const int result = list.LoadIniFile(path);
    ::setrlimit(RLIMIT_AS, &previous);

    QCOMPARE(result, -2);
    QCOMPARE(ListErrorText(list.LastError),
        QStringLiteral("Zu wenig Speicher, um die Datei einzulesen."));
    // Running out of memory counts as a file that could not be read: the list loaded first has to
    // be whole, with nothing half written.
    QVERIFY(SameList(list, before));
#endif
}

// A read does not clear the list first. Entries beyond the new list's own keep their old content,
// so code that uses a list again must go by EngineCount and SiteCount and not by the first empty
// entry.
void TestSubmissionList::secondReadOverwritesFromOneUpward()
{
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);

    // Fewer engines and an empty site region: the surplus and the sites stay, and so does
    // SiteCount.
    QCOMPARE(list.LoadIniBytes("[One]\r\nURL=1\r\n[SITES]\r\n"), 0);
    QCOMPARE(Entries(list.EngineNames, 3), (Bytes { "One", "Beta Search", "Gamma" }));
    QCOMPARE(Entries(list.EngineUrls, 2), (Bytes { "1", "engine-beta.example/cgi/submit?site=" }));
    QCOMPARE(list.EngineCount, 1);
    // An empty site region leaves the count as well as the sites: the four of the first list would
    // be submitted to the new engine.
    QCOMPARE(list.SiteCount, 4);
    QCOMPARE(Entries(list.Sites, 4),
        (Bytes {
            "shop.example/", "my site.example/index.html", "blog.example/posts/", "[Delta]" }));

    // An engine without a URL line has no prefix (it does not keep the one its number had, which
    // was another list's); fewer sites leave the rest.
    QCOMPARE(list.LoadIniBytes("[X]\r\n[Y]\r\nURL=y\r\n[SITES]\r\nz\r\n"), 0);
    QCOMPARE(Entries(list.EngineNames, 3), (Bytes { "X", "Y", "Gamma" }));
    QCOMPARE(Entries(list.EngineUrls, 2), (Bytes { "", "y" }));
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(list.SiteCount, 1);
    QCOMPARE(Entries(list.Sites, 2), (Bytes { "z", "my site.example/index.html" }));

    // No URL line at all: the read fails, EngineCount stays, what was met is written.
    QCOMPARE(list.LoadIniBytes("[Q]\r\n[SITES]\r\nq\r\n"), -2);
    // EngineCount still speaks of the list before, while name and site 1 are already those of the
    // failed one. After -2 from a list that was parsed, the object is a mixture of both.
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(list.EngineNames[1], QByteArray("Q"));
    QCOMPARE(list.Sites[1], QByteArray("q"));
    QCOMPARE(list.SiteCount, 1);
}

void TestSubmissionList::prefixNeverTakenOverFromAnEarlierList()
{
    // The arrays keep an earlier list's entries, but an engine of the new list whose section has
    // no URL line, or an empty one, has no prefix: the earlier prefix is not its own.
    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes("[A]\nURL=a/?u=\n[B]\nURL=b/?u=\n[SITES]\ns\n"), 0);
    // Shows that both engines had a prefix before the second read; without this the checks below
    // would also pass on a list that never held one.
    QVERIFY(list.HasOwnPrefix(1) && list.HasOwnPrefix(2));
    QCOMPARE(list.LoadIniBytes("[New A]\n[New B]\nURL=\n[C]\nURL=c/?u=\n[SITES]\ns\n"), 0);
    // The third engine has an address, so the count takes in the two before it that have none.
    // HasOwnPrefix is what tells them apart, and it treats a missing URL line and an empty one
    // alike.
    QCOMPARE(list.EngineCount, 3);
    QCOMPARE(list.EngineUrls[1], QByteArray());
    QVERIFY(!list.HasOwnPrefix(1));
    QVERIFY(!list.HasOwnPrefix(2));
    QVERIFY(list.HasOwnPrefix(3));
}

// The kinds column sets how many engines a row checks, and the other columns must have as many
// entries. It can be more than engineCount, for engines that are stored but not counted.
void TestSubmissionList::indexNowSections_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("engineCount");
    // Per engine, entries 1..n: "get" or "indexnow", then what the section gives.
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<Bytes>("urls");
    QTest::addColumn<Bytes>("endpoints");
    QTest::addColumn<Bytes>("keys");
    QTest::addColumn<Bytes>("keyLocations");

    const QStringList get { "get" };
    const QStringList indexNow { "indexnow" };
    // An INDEXNOW= line does for the count and for success what a URL= line does. The prefix stays
    // empty, as this engine has an endpoint instead.
    QTest::newRow("an IndexNow engine alone makes a usable list")
        << QByteArray("[Bulk]\r\nINDEXNOW=https://e.example/indexnow\r\nKEY=8f3b2c9d41e7a6f0\r\n"
                      "KEYLOCATION=https://shop.example/k/8f3b2c9d41e7a6f0.txt\r\n[SITES]\r\ns\r\n")
        << 0 << 1 << indexNow << Bytes { "" } << Bytes { "https://e.example/indexnow" }
        << Bytes { "8f3b2c9d41e7a6f0" } << Bytes { "https://shop.example/k/8f3b2c9d41e7a6f0.txt" };
    // B's INDEXNOW= line sets the count to 2. C has no address line, lies outside it and shows the
    // kind of an engine that was given nothing, a GET engine.
    QTest::newRow("the last engine an IndexNow engine: inside the count")
        << QByteArray(
               "[A]\r\nURL=a/?u=\r\n[B]\r\nINDEXNOW=https://b.example/\r\n[C]\r\n[SITES]\r\n")
        << 0 << 2 << QStringList { "get", "indexnow", "get" } << Bytes { "a/?u=", "", "" }
        << Bytes { "", "https://b.example/", "" } << Bytes { "", "", "" } << Bytes { "", "", "" };
    QTest::newRow("blanks and tabs dropped anywhere, as in URL lines")
        << QByteArray("[A]\r\n INDEX NOW = https://e.example / x \r\n\tK E Y=\t8f3b 2c9d\r\n"
                      "KEY LOCATION = https://s.example/k.txt\r\n[SITES]\r\n")
        << 0 << 1 << indexNow << Bytes { "" } << Bytes { "https://e.example/x" }
        << Bytes { "8f3b2c9d" } << Bytes { "https://s.example/k.txt" };
    QTest::newRow("lower case is no setting, and no address")
        << QByteArray("[A]\r\nindexnow=https://e.example/\r\nkey=8f3b2c9d\r\n[SITES]\r\n") << -2
        << 0 << get << Bytes { "" } << Bytes { "" } << Bytes { "" } << Bytes { "" };
    // The change of kind clears the endpoint but keeps the key, which then has no use. The row
    // after this one is the reverse: there the prefix is cleared.
    QTest::newRow("a URL= line after INDEXNOW=: the later holds, a GET engine") << QByteArray(
        "[A]\r\nINDEXNOW=https://e.example/\r\nKEY=8f3b2c9d\r\nURL=g/?u=\r\n"
        "[SITES]\r\n") << 0 << 1 << get << Bytes { "g/?u=" } << Bytes { "" } << Bytes { "8f3b2c9d" }
                                                                                << Bytes { "" };
    QTest::newRow("INDEXNOW= after a URL= line: the later holds, no prefix stays")
        << QByteArray("[A]\r\nURL=g/?u=\r\nINDEXNOW=https://e.example/\r\n[SITES]\r\n") << 0 << 1
        << indexNow << Bytes { "" } << Bytes { "https://e.example/" } << Bytes { "" }
        << Bytes { "" };
    QTest::newRow("a KEY= line of a GET engine is kept, and the engine stays a GET engine")
        << QByteArray("[A]\r\nURL=g/?u=\r\nKEY=8f3b2c9d\r\n[SITES]\r\n") << 0 << 1 << get
        << Bytes { "g/?u=" } << Bytes { "" } << Bytes { "8f3b2c9d" } << Bytes { "" };
    // A section line can give a prefix, as [URL=u] does for engine 3, but no endpoint and no key.
    // The count is 3 because of that one prefix.
    QTest::newRow("a section line sets no IndexNow setting, but its URL= as always")
        << QByteArray("[INDEXNOW=https://e.example/]\r\n[KEY=8f3b2c9d]\r\n[URL=u]\r\n[SITES]\r\n")
        << 0 << 3 << QStringList { "get", "get", "get" } << Bytes { "", "", "u" }
        << Bytes { "", "", "" } << Bytes { "", "", "" } << Bytes { "", "", "" };
    // Parallel to a URL= line before any section: the read succeeds with an EngineCount of 0, and
    // engine A does not inherit endpoint or key.
    QTest::newRow("INDEXNOW= before any section counts and is stored nowhere")
        << QByteArray("INDEXNOW=https://e.example/\r\nKEY=8f3b2c9d\r\n[A]\r\n[SITES]\r\n") << 0 << 0
        << get << Bytes { "" } << Bytes { "" } << Bytes { "" } << Bytes { "" };
    // The kind is set by the line, not by its value. The engine is counted as an IndexNow engine,
    // yet HasOwnAddress must say no.
    QTest::newRow("an empty INDEXNOW= counts, with no address")
        << QByteArray("[A]\r\nINDEXNOW=\r\nKEY=8f3b2c9d\r\n[SITES]\r\n") << 0 << 1 << indexNow
        << Bytes { "" } << Bytes { "" } << Bytes { "8f3b2c9d" } << Bytes { "" };
    QTest::newRow("a second KEY= line holds")
        << QByteArray("[A]\r\nINDEXNOW=https://e.example/\r\nKEY=first-key\r\nKEY=second-key\r\n"
                      "[SITES]\r\n")
        << 0 << 1 << indexNow << Bytes { "" } << Bytes { "https://e.example/" }
        << Bytes { "second-key" } << Bytes { "" };
    QTest::newRow("a # ends the key as any line")
        << QByteArray("[A]\r\nINDEXNOW=https://e.example/\r\nKEY=8f3b2c9d#41e7\r\n[SITES]\r\n") << 0
        << 1 << indexNow << Bytes { "" } << Bytes { "https://e.example/" } << Bytes { "8f3b2c9d" }
        << Bytes { "" };
}

void TestSubmissionList::indexNowSections()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(int, engineCount);
    QFETCH(QStringList, kinds);
    QFETCH(Bytes, urls);
    QFETCH(Bytes, endpoints);
    QFETCH(Bytes, keys);
    QFETCH(Bytes, keyLocations);

    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes(content), result);
    QCOMPARE(list.EngineCount, engineCount);
    QStringList readKinds;
    Bytes readEndpoints;
    Bytes readKeys;
    Bytes readKeyLocations;
    // Goes by the number of kinds and not by EngineCount, so that engines outside the count are
    // checked as well.
    for (qsizetype n = 1; n <= kinds.size(); ++n) {
        const TEngineSettings& settings = list.EngineSettings[size_t(n)];
        readKinds << (settings.Kind == TEngineKind::IndexNow ? "indexnow" : "get");
        readEndpoints << settings.Endpoint;
        readKeys << settings.Key;
        readKeyLocations << settings.KeyLocation;
        // A run that sends one GET per site finds no prefix for an IndexNow engine; one that
        // knows them finds its address.
        QCOMPARE(list.IsIndexNow(int(n)), settings.Kind == TEngineKind::IndexNow);
        // What counts as an address depends on the kind: the endpoint for an IndexNow engine, the
        // prefix for any other.
        QCOMPARE(list.HasOwnAddress(int(n)),
            list.IsIndexNow(int(n)) ? !settings.Endpoint.isEmpty() : list.HasOwnPrefix(int(n)));
        if (list.IsIndexNow(int(n)))
            QVERIFY(!list.HasOwnPrefix(int(n)));
    }
    QCOMPARE(readKinds, kinds);
    QCOMPARE(Entries(list.EngineUrls, urls.size()), urls);
    QCOMPARE(readEndpoints, endpoints);
    QCOMPARE(readKeys, keys);
    QCOMPARE(readKeyLocations, keyLocations);
}

// The first list gives both numbers a key. In the second, engine 1 is again an IndexNow engine but
// without a key, and engine 2 is a GET engine. A key left over would announce pages under another
// list's key.
void TestSubmissionList::indexNowSettingsNeverTakenOverFromAnEarlierList()
{
    // As with prefixes: a section of the new list keeps nothing the earlier list gave its number,
    // least of all a key.
    TSubmissionList list;
    QCOMPARE(
        list.LoadIniBytes("[A]\nINDEXNOW=https://a.example/\nKEY=8f3b2c9d41e7a6f0\n"
                          "KEYLOCATION=https://s.example/k.txt\n[B]\nINDEXNOW=https://b.example/\n"
                          "KEY=0a1b2c3d4e5f6a7b\n[SITES]\ns\n"),
        0);
    QVERIFY(list.IsIndexNow(1) && list.IsIndexNow(2));
    QCOMPARE(list.LoadIniBytes("[New A]\nINDEXNOW=https://n.example/\n[New B]\nURL=b/?u=\n"
                               "[SITES]\ns\n"),
        0);
    QVERIFY(list.IsIndexNow(1));
    QCOMPARE(list.EngineSettings[1].Key, QByteArray());
    QCOMPARE(list.EngineSettings[1].KeyLocation, QByteArray());
    QVERIFY(!list.IsIndexNow(2));
    // Compared with a fresh object, so kind, endpoint, key and key location must all be back at
    // their defaults.
    QCOMPARE(list.EngineSettings[2], TEngineSettings {});
    QVERIFY(list.HasOwnPrefix(2));
}

// A warning does not fail the read. The third column names the lines whose warnings alter the
// address that requests go to; those that merely stop or limit the sending to an engine are not in
// it.
void TestSubmissionList::indexNowWarnings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("warnings"); // "LINE: English text", in the order of the lines
    QTest::addColumn<QList<int>>("changingWhereRequestsGo");

    const QByteArray engine = "[Bulk]\nINDEXNOW=https://e.example/indexnow\nKEY=8f3b2c9d41e7a6f0\n";
    QTest::newRow("a clean IndexNow list")
        << engine + "[SITES]\nhttps://shop.example/\nhttp://blog.example/a\n"
        << QStringList() << QList<int>();
    QTest::newRow("no KEY= line")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\n[SITES]\nhttps://shop.example/\n")
        << QStringList { "1: section [Bulk] has an INDEXNOW= line but no KEY= line; nothing is "
                         "sent to [Bulk]" }
        << QList<int>();
    QTest::newRow("an empty KEY= line")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\nKEY=\n[SITES]\nhttps://s.example/\n")
        << QStringList { "3: the KEY= line names no key; nothing is sent to [Bulk]" }
        << QList<int>();
    // my_key breaks the form twice: it has six characters where eight are the least, and the
    // underscore is not among those allowed.
    QTest::newRow("a key of the wrong form")
        << QByteArray(
               "[Bulk]\nINDEXNOW=https://e.example/\nKEY=my_key\n[SITES]\nhttps://s.example/\n")
        << QStringList { "3: the key my_key is not of the form IndexNow asks for (8 to 128 "
                         "characters of a-z, A-Z, 0-9 and -); nothing is sent to [Bulk]" }
        << QList<int>();
    QTest::newRow("an endpoint without https")
        << QByteArray("[Bulk]\nINDEXNOW=http://e.example/indexnow\nKEY=8f3b2c9d41e7a6f0\n[SITES]\n"
                      "https://s.example/\n")
        << QStringList { "2: the INDEXNOW= address http://e.example/indexnow is not https://: the "
                         "key and the pages go to [Bulk] unencrypted, and anyone on the way can "
                         "read and change them" }
        << QList<int>();
    // Without an address the engine is skipped anyway, so neither the missing key nor the site,
    // which is not an absolute URL, is worth a warning.
    QTest::newRow("an empty endpoint: skipped, nothing more said")
        << QByteArray("[Bulk]\nINDEXNOW=\n[SITES]\nshop.example/\n")
        << QStringList { "2: the INDEXNOW= line names no address; the engine [Bulk] is skipped" }
        << QList<int>();
    // The unusable location is reported once. No folder can be told from it, and there is no
    // further warning for each site.
    QTest::newRow("KEYLOCATION no address")
        << engine + "KEYLOCATION=/catalog/key.txt\n[SITES]\nhttps://s.example/\n"
        << QStringList { "4: KEYLOCATION=/catalog/key.txt is not an absolute http(s) address: no "
                         "key file can be checked, and nothing is sent to [Bulk]" }
        << QList<int>();
    QTest::newRow("KEYLOCATION over plain http")
        << engine + "KEYLOCATION=http://s.example/key.txt\n[SITES]\nhttp://s.example/a\n"
        << QStringList { "4: KEYLOCATION=http://s.example/key.txt is not https://: the key file is "
                         "fetched unencrypted, and anyone on the way can change what the check "
                         "and the engine read" }
        << QList<int>();
    QTest::newRow("sites the key may not announce, each with why")
        << engine
            + "KEYLOCATION=https://shop.example/catalog/key.txt\n[SITES]\n"
              "https://shop.example/catalog/a.html\nshop.example/catalog/b.html\n"
              "https://shop.example/help/\nhttps://blog.example/catalog/c\n"
        << QStringList { "7: the key of [Bulk] may not announce the site "
                         "shop.example/catalog/b.html: "
                         "not an absolute http(s) URL; it is not sent to [Bulk]",
               "8: the key of [Bulk] may not announce the site https://shop.example/help/: it "
               "lies outside the key file's folder https://shop.example/catalog/; it is not sent "
               "to [Bulk]",
               "9: the key of [Bulk] may not announce the site https://blog.example/catalog/c: it "
               "lies outside the key file's folder https://shop.example/catalog/; it is not sent "
               "to [Bulk]" }
        << QList<int>();
    // The site is fine for the two GET engines, so the one warning names [Bulk]. It has the site's
    // line, 9, not the engine's.
    QTest::newRow("GET engines take any site")
        << "[Get]\nURL=g.example/?u=\n" + engine
            + "[Last]\nURL=l.example/?u=\n[SITES]\nshop.example/\n"
        << QStringList { "9: the key of [Bulk] may not announce the site shop.example/: not an "
                         "absolute http(s) URL; it is not sent to [Bulk]" }
        << QList<int>();
    QTest::newRow("INDEXNOW= after URL=: the later holds, and where requests go changes")
        << QByteArray("[A]\nURL=g.example/?u=\nINDEXNOW=https://e.example/\nKEY=8f3b2c9d41e7a6f0\n"
                      "[SITES]\nhttps://s.example/\n")
        << QStringList { "3: INDEXNOW= after the URL= line in line 2 in section [A]: the later one "
                         "holds, [A] gets its sites in bulk, one POST per host, at this address" }
        << QList<int> { 3 };
    QTest::newRow("URL= after INDEXNOW=, and the key is then unused")
        << QByteArray("[A]\nINDEXNOW=https://e.example/\nKEY=8f3b2c9d41e7a6f0\nURL=g.example/?u=\n"
                      "[SITES]\ns\n")
        << QStringList { "3: KEY= serves only an engine with an INDEXNOW= line; [A] gets one GET "
                         "per site and does not use it",
               "4: URL= after the INDEXNOW= line in line 2 in section [A]: the later one holds, "
               "[A] "
               "gets one GET per site at this address" }
        << QList<int> { 4 };
    QTest::newRow("two INDEXNOW= lines")
        << QByteArray("[A]\nINDEXNOW=https://e.example/\nINDEXNOW=https://f.example/\n"
                      "KEY=8f3b2c9d41e7a6f0\n[SITES]\nhttps://s.example/\n")
        << QStringList { "3: a second INDEXNOW= line in section [A]: it replaces the one in line "
                         "2, "
                         "[A] gets its sites in bulk, one POST per host, at this address" }
        << QList<int> { 3 };
    // The key changes, the address does not: the last column stays empty, unlike for a second
    // INDEXNOW= line.
    QTest::newRow("two KEY= lines")
        << engine + "KEY=0a1b2c3d4e5f6a7b\n[SITES]\nhttps://s.example/\n"
        << QStringList { "4: a second KEY= line in section [Bulk]: it replaces the one in line 3" }
        << QList<int>();
    QTest::newRow("two URL= lines: as always")
        << QByteArray("[A]\nURL=a.example/?u=\nURL=b.example/?u=\n[SITES]\ns\n")
        << QStringList { "3: a second URL= line in section [A]: it replaces the one in line 2, and "
                         "the requests of [A] go to this address" }
        << QList<int> { 3 };
    // One slip gives three warnings: the section has no address, the line looks like INDEXNOW=,
    // and the key has no use. Of these, just the misspelt line counts as changing where requests
    // go.
    QTest::newRow("misspelt INDEXNOW=: the engine has no address")
        << QByteArray("[Bulk]\nIndexNow=https://e.example/\nKEY=8f3b2c9d41e7a6f0\n[Get]\n"
                      "URL=g.example/?u=\n[SITES]\ns\n")
        << QStringList { "1: section [Bulk] has no URL= line of its own; the engine is skipped",
               "2: \"IndexNow=https://e.example/\" looks like an INDEXNOW= line but is none "
               "(INDEXNOW= in capitals, with an equals sign); [Bulk] gets no address and is "
               "skipped",
               "3: KEY= serves only an engine with an INDEXNOW= line; [Bulk] gets one GET per site "
               "and does not use it" }
        << QList<int> { 2 };
    QTest::newRow("misspelt INDEXNOW= beside a URL= line: the engine takes that")
        << QByteArray("[A]\nINDEX-NOW: https://e.example/\nURL=g.example/?u=\n[SITES]\ns\n")
        << QStringList { "2: \"INDEX-NOW: https://e.example/\" looks like an INDEXNOW= line but is "
                         "none (INDEXNOW= in capitals, with an equals sign); [A] takes line 3 "
                         "instead" }
        << QList<int> { 2 };
    // Compared without regard to capitals and blanks, the line is a KEY= line, but it is not taken
    // as one. The engine has no key, which is reported on the section's line.
    QTest::newRow("misspelt KEY=, and so no key")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\nKey = 8f3b2c9d41e7a6f0\n[SITES]\n"
                      "https://s.example/\n")
        << QStringList { "1: section [Bulk] has an INDEXNOW= line but no KEY= line; nothing is "
                         "sent to [Bulk]",
               "3: \"Key = 8f3b2c9d41e7a6f0\" looks like a KEY= line but is none (KEY= in "
               "capitals, with an equals sign); it is ignored" }
        << QList<int>();
    QTest::newRow("misspelt KEYLOCATION= beside the right one")
        << engine
            + "KEY_LOCATION=https://s.example/a.txt\nKEYLOCATION=https://s.example/k.txt\n"
              "[SITES]\nhttps://s.example/\n"
        << QStringList { "4: \"KEY_LOCATION=https://s.example/a.txt\" looks like a KEYLOCATION= "
                         "line but is none (KEYLOCATION= in capitals, with an equals sign); [Bulk] "
                         "takes line 5 instead" }
        << QList<int>();
    // The three lines in front push the engine's own to 4 to 6. They belong to no engine and do
    // not disturb the section that follows, which is complete and gives no warning.
    QTest::newRow("settings before the first section")
        << "INDEXNOW=https://e.example/\nKEY=8f3b2c9d41e7a6f0\nkey=x\n" + engine
            + "[SITES]\nhttps://s.example/\n"
        << QStringList { "1: the INDEXNOW= line comes before the first section and belongs to no "
                         "engine",
               "2: the KEY= line comes before the first section and belongs to no engine",
               "3: \"key=x\" looks like a KEY= line but is none (KEY= in capitals, with an equals "
               "sign); it is ignored" }
        << QList<int>();
    QTest::newRow("a lost bracket before an INDEXNOW= line")
        << engine + "[Other\nINDEXNOW=https://o.example/\n[SITES]\nhttps://s.example/\n"
        << QStringList { "4: \"[Other\" looks like a section line but lacks a bracket: the "
                         "INDEXNOW= line in line 5 becomes that of [Bulk]",
               "5: a second INDEXNOW= line in section [Bulk]: it replaces the one in line 2, "
               "[Bulk] gets its sites in bulk, one POST per host, at this address" }
        << QList<int> { 4, 5 };
    QTest::newRow("misspelt URL= in an IndexNow engine's section")
        << engine + "URl=g.example/?u=\n[SITES]\nhttps://s.example/\n"
        << QStringList { "4: \"URl=g.example/?u=\" looks like a URL= line but is none (URL= in "
                         "capitals, with an equals sign); [Bulk] takes the address of the "
                         "INDEXNOW= line in line 2 instead" }
        << QList<int> { 4 };
    // Keywords and KEYS begin like KEY but are different words. The search for misspelt settings
    // must not take them for one, or lists with notes of their own would be full of warnings.
    QTest::newRow("lines of other names stay silent") << QByteArray(
        "[A]\nName=Nord\nKeywords=shop, news\nKEYS=x\nURL=a.example/?u=\n[SITES]\ns\n")
                                                      << QStringList() << QList<int>();
}

void TestSubmissionList::indexNowWarnings()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, warnings);
    QFETCH(QList<int>, changingWhereRequestsGo);

    TSubmissionList list;
    // Every row expects success: however many warnings there are, the list remains usable.
    QCOMPARE(list.LoadIniBytes(content), 0);
    QStringList read;
    for (const TListWarning& warning : list.Warnings)
        read << QString::number(warning.Line) + QStringLiteral(": ")
                + ListWarningText(warning, TLanguage::English);
    QCOMPARE(read, warnings);
    QList<int> changing;
    // Filters the same warnings, and the result keeps the order of the lines.
    for (const TListWarning& warning : WarningsThatChangeWhereRequestsGo(list.Warnings))
        changing << warning.Line;
    QCOMPARE(changing, changingWhereRequestsGo);
}

void TestSubmissionList::indexNowWarningsInGerman_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("no key")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\n[SITES]\nhttps://s.example/\n")
        << QStringList { "Abschnitt [Bulk] hat eine Zeile INDEXNOW=, aber keine Zeile KEY=; an "
                         "[Bulk] wird nichts gesendet" };
    QTest::newRow("a site outside the key file's folder")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\nKEY=8f3b2c9d41e7a6f0\n"
                      "KEYLOCATION=https://s.example/k/key.txt\n[SITES]\nhttps://s.example/x\n")
        << QStringList { "Der Schlüssel von [Bulk] darf die Seite https://s.example/x nicht "
                         "melden: sie liegt außerhalb des Ordners der Schlüsseldatei "
                         "https://s.example/k/; sie wird nicht an [Bulk] gesendet" };
    // kurz has four characters and fails the form. The empty site region adds a second warning,
    // which shows that the two checks do not hide each other.
    QTest::newRow("a key of the wrong form")
        << QByteArray("[Bulk]\nINDEXNOW=https://e.example/\nKEY=kurz\n[SITES]\n")
        << QStringList { "Der Schlüssel kurz hat nicht die Form, die IndexNow verlangt (8 bis 128 "
                         "Zeichen aus a-z, A-Z, 0-9 und -); an [Bulk] wird nichts gesendet",
               "Der Abschnitt [SITES] nennt keine Seite" };
    QTest::newRow("the kind changes")
        << QByteArray("[A]\nURL=g.example/?u=\nINDEXNOW=https://e.example/\nKEY=8f3b2c9d41e7a6f0\n"
                      "[SITES]\ns\n")
        << QStringList { "Eine Zeile INDEXNOW= nach der Zeile URL= aus Zeile 2 im Abschnitt [A]: "
                         "die spätere gilt, [A] bekommt seine Seiten gebündelt, ein POST je Host, "
                         "an diese Adresse",
               "Der Schlüssel von [A] darf die Seite s nicht melden: keine absolute http(s)-URL; "
               "sie wird nicht an [A] gesendet" };
}

// Compares the texts alone; that the line numbers are right is checked with the English texts.
void TestSubmissionList::indexNowWarningsInGerman()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, warnings);

    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes(content), 0);
    QStringList read;
    for (const TListWarning& warning : list.Warnings)
        read << ListWarningText(warning, TLanguage::German);
    QCOMPARE(read, warnings);
}

// Each limit is tried at its last allowed value and one past it. When a read is stopped, the
// counts say what had been stored by then.
void TestSubmissionList::limits_data()
{
    QTest::addColumn<int>("engines");
    QTest::addColumn<int>("sites");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("engineCount");
    QTest::addColumn<int>("siteCount");

    QTest::newRow("1000 engines and 10000 sites fit") << 1000 << 10000 << 0 << 1000 << 10000;
    // The read stops at the 1001st section line and never reaches [SITES], so the site count is
    // still 0 while the 1000 engines before it are kept.
    QTest::newRow("a 1001st engine stops the read") << 1001 << 1 << -2 << 1000 << 0;
    QTest::newRow("a 10001st site stops the read") << 1 << 10001 << -2 << 1 << 10000;
}

void TestSubmissionList::limits()
{
    QFETCH(int, engines);
    QFETCH(int, sites);
    QFETCH(int, result);
    QFETCH(int, engineCount);
    QFETCH(int, siteCount);

    QByteArray content;
    for (int n = 1; n <= engines; ++n)
        content += "[E" + QByteArray::number(n) + "]\r\nURL=u" + QByteArray::number(n) + "\r\n";
    content += "[SITES]\r\n";
    for (int k = 1; k <= sites; ++k)
        content += "s" + QByteArray::number(k) + "\r\n";

    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(WriteFile(m_dir, QStringLiteral("limits.ini"), content)), result);
    QCOMPARE(list.EngineCount, engineCount);
    QCOMPARE(list.SiteCount, siteCount);
    // The arrays have a fixed size, one more than the limit because entry 0 is unused, and a list
    // that is too long must not make them grow.
    QCOMPARE(list.EngineNames.size(), size_t(TSubmissionList::MaxEngines + 1));
    QCOMPARE(list.EngineUrls.size(), size_t(TSubmissionList::MaxEngines + 1));
    QCOMPARE(list.Sites.size(), size_t(TSubmissionList::MaxSites + 1));
    // The highest engine that fits: number 1000 for 1000 or 1001 engines, and number 1 in the row
    // with one engine.
    QCOMPARE(list.EngineNames[std::min(engines, 1000)],
        "E" + QByteArray::number(std::min(engines, 1000)));
    QVERIFY(
        list.EngineNames[0].isEmpty() && list.EngineUrls[0].isEmpty() && list.Sites[0].isEmpty());
}

void TestSubmissionList::sitemapsSection_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Bytes>("names");
    QTest::addColumn<int>("engineCount");
    QTest::addColumn<Bytes>("sitemaps");
    QTest::addColumn<QList<int>>("sitemapLines");
    QTest::addColumn<Bytes>("sites");
    QTest::addColumn<QStringList>("warnings"); // "LINE: English text", in the order of the lines

    QTest::newRow("[SITEMAPS] between the engines and [SITES]")
        << QByteArray("[A]\r\nURL=x\r\n[SITEMAPS]\r\nhttps://shop.example/sitemap.xml\r\n\r\n"
                      "  maps/local.xml.gz  # the shop's own\r\n[SITES]\r\ns\r\n")
        << Bytes { "A" } << 1 << Bytes { "https://shop.example/sitemap.xml", "maps/local.xml.gz" }
        << QList<int> { 4, 6 } << Bytes { "s" } << QStringList();
    QTest::newRow("[SITEMAPS] first takes no engine number and needs no URL= line")
        << QByteArray("[SITEMAPS]\nmap.xml\n[A]\nURL=x\n[B]\nURL=y\n[SITES]\n")
        << Bytes { "A", "B" } << 2 << Bytes { "map.xml" } << QList<int> { 2 } << Bytes {}
        << QStringList();
    // Among the engines, a line with both brackets would open a section. Here the brackets belong
    // to the IPv6 address and the line must stay whole.
    QTest::newRow("an address with brackets stays a sitemap")
        << QByteArray("[A]\nURL=x\n[SITEMAPS]\nhttp://[::1]:8080/s.xml\n[SITES]\ns\n")
        << Bytes { "A" } << 1 << Bytes { "http://[::1]:8080/s.xml" } << QList<int> { 4 }
        << Bytes { "s" } << QStringList();
    // Inside the region URL= has no meaning, so the prefix of A stays x. The line [B] does end the
    // region and opens engine 2, which takes its own URL line.
    QTest::newRow("a URL= line in [SITEMAPS] is a sitemap, not the engine's prefix")
        << QByteArray("[A]\nURL=x\n[SITEMAPS]\nURL=y\n[B]\nURL=b\n[SITES]\ns\n")
        << Bytes { "A", "B" } << 2 << Bytes { "URL=y" } << QList<int> { 4 } << Bytes { "s" }
        << QStringList();
    // As with other section lines, the site region is not left again: both lines are sites, and
    // the list has no sitemap.
    QTest::newRow("after [SITES] a [SITEMAPS] line is a site")
        << QByteArray("[A]\nURL=x\n[SITES]\n[SITEMAPS]\nm.xml\n") << Bytes { "A" } << 1 << Bytes {}
        << QList<int> {} << Bytes { "[SITEMAPS]", "m.xml" } << QStringList();
    // Each near miss is an ordinary section to the reader, so it gets an engine number and, having
    // no URL line, a second warning. m.xml falls into the section of engine 2 and is lost as a
    // sitemap.
    QTest::newRow("near misses open engines and are warned of")
        << QByteArray("[A]\nURL=x\n[Sitemaps]\nm.xml\n[ SITEMAP ]\n[SITES]\ns\n")
        << Bytes { "A", "Sitemaps", " SITEMAP " } << 1 << Bytes {} << QList<int> {} << Bytes { "s" }
        << QStringList {
               "3: section [Sitemaps] is not [SITEMAPS]: SITEMAPS must be written in capitals "
               "without blanks between the brackets; the lines below it are not read as sitemaps",
               "3: section [Sitemaps] has no URL= line of its own; the engine is skipped",
               "5: section [ SITEMAP ] is not [SITEMAPS]: SITEMAPS must be written in capitals "
               "without blanks between the brackets; the lines below it are not read as sitemaps",
               "5: section [ SITEMAP ] has no URL= line of its own; the engine is skipped",
           };
}

void TestSubmissionList::sitemapsSection()
{
    QFETCH(QByteArray, content);
    QFETCH(Bytes, names);
    QFETCH(int, engineCount);
    QFETCH(Bytes, sitemaps);
    QFETCH(QList<int>, sitemapLines);
    QFETCH(Bytes, sites);
    QFETCH(QStringList, warnings);

    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes(content), 0);
    QCOMPARE(Entries(list.EngineNames, names.size() + 1), names + Bytes { "" });
    QCOMPARE(list.EngineCount, engineCount);
    // Unlike the engines and sites, this array has no unused entry 0 and no separate count: its
    // size is the number of sitemaps. SitemapLines runs beside it, entry for entry.
    QCOMPARE(Bytes(list.Sitemaps.begin(), list.Sitemaps.end()), sitemaps);
    QCOMPARE(QList<int>(list.SitemapLines.begin(), list.SitemapLines.end()), sitemapLines);
    QCOMPARE(list.SiteCount, int(sites.size()));
    QCOMPARE(Entries(list.Sites, sites.size()), sites);
    QStringList read;
    for (const TListWarning& warning : list.Warnings)
        read << QString::number(warning.Line) + QStringLiteral(": ")
                + ListWarningText(warning, TLanguage::English);
    QCOMPARE(read, warnings);
    QVERIFY(WarningsThatChangeWhereRequestsGo(list.Warnings).empty());
}

void TestSubmissionList::sitemapListKeepsNoSitesOfAnEarlierList()
{
    // A list that takes its sites from a sitemap has none of an earlier list's, even with an
    // empty [SITES] section; the next list names sitemaps of its own or none.
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);
    QCOMPARE(list.SiteCount, 4);
    // Set by hand, as a join with a sitemap would set it, so that the end of the test can see
    // whether writing a new site 1 clears it.
    list.SiteLastMods[1] = QStringLiteral("2024-05-01");
    QCOMPARE(list.LoadIniBytes("[A]\nURL=x\n[SITEMAPS]\nm.xml\n[SITES]\n"), 0);
    // An empty [SITES] section leaves the count of the list before, 4 here, when there is no
    // [SITEMAPS]. With one, the count must go to 0, or old sites would be sent along with the
    // sitemap's pages.
    QCOMPARE(list.SiteCount, 0);
    QCOMPARE(list.ListedSiteCount, 0);
    QCOMPARE(list.Sitemaps.size(), size_t(1));
    QCOMPARE(list.LoadIniBytes("[A]\nURL=x\n[SITES]\nnew.example/\n"), 0);
    QVERIFY(list.Sitemaps.empty());
    QCOMPARE(list.SiteCount, 1);
    // A site written anew has no lastmod of the site that stood there before.
    QCOMPARE(list.SiteLastMods[1], QString());
}

// Sites the list names itself come first and pages follow in the sitemap's order. The total is the
// number of different sites after the join, even when the join is refused. A row with an empty
// sites column checks just the last site.
void TestSubmissionList::sitemapPagesJoinTheSites_data()
{
    QTest::addColumn<QByteArray>("listText");
    // Each page "loc" or "loc|lastmod", in the sitemap's order; then generated pages
    // https://gen.example/N.
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("generated");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("total");
    QTest::addColumn<Bytes>("sites"); // every site of the run, when not refused
    QTest::addColumn<QStringList>("lastMods");

    const QByteArray engines = "[A]\nURL=a.example/?u=\n[SITEMAPS]\nm.xml\n[SITES]\n";
    // Two own sites and five pages make six, as one page is named already. The comparison is
    // exact: a capital in the host or a slash at the end makes another site. The date stays with
    // its page, which becomes entry 3.
    QTest::newRow("pages after the list's own, one it names already not again")
        << engines + "https://shop.example/\nhttps://shop.example/b\n"
        << QStringList { "https://shop.example/c|2024-05-01T10:00:00+02:00",
               "https://shop.example/", "https://shop.example/d", "https://Shop.example/c",
               "https://shop.example/c/" }
        << 0 << false << 6
        << Bytes { "https://shop.example/", "https://shop.example/b", "https://shop.example/c",
               "https://shop.example/d", "https://Shop.example/c", "https://shop.example/c/" }
        << QStringList { "", "", "2024-05-01T10:00:00+02:00", "", "", "" };
    // The comment line holds the list's one character that is not ASCII, and as C3 BC it marks the
    // list as UTF-8. The page's ä can then be stored in the same form.
    QTest::newRow("a UTF-8 list takes a page's letters as they are")
        << "# \xC3\xBC\n" + engines << QStringList { "https://shop.example/k\u00e4se|2024-06" } << 0
        << false << 1 << Bytes { "https://shop.example/k\xC3\xA4se" } << QStringList { "2024-06" };
    // In the list's own site the ä is the byte 0xE4, in the page it becomes %C3%A4. The two differ
    // as bytes, so both stand and the total is 2.
    QTest::newRow("a Windows-1252 list takes them as %XX of their UTF-8")
        << "# \xFC\n" + engines + "https://shop.example/k\xE4se\n"
        << QStringList { "https://shop.example/k\u00e4se" } << 0 << false << 2
        << Bytes { "https://shop.example/k\xE4se", "https://shop.example/k%C3%A4se" }
        << QStringList { "", "" };
    // One own site and 9998 pages make 9999, which is accepted. The next row has one page more and
    // is refused at 10000, although the list itself could hold that many.
    QTest::newRow("a run of exactly the bound joins")
        << engines + "own.example/\n"
        << QStringList() << 9998 << false << 9999 << Bytes {} << QStringList {};
    // Refused as a whole: not one page is taken, and the list keeps its single site. The total
    // still tells how many there would have been.
    QTest::newRow("one site over the bound joins nothing")
        << engines + "own.example/\n"
        << QStringList() << 9999 << true << 10000 << Bytes { "own.example/" } << QStringList { "" };
}

void TestSubmissionList::sitemapPagesJoinTheSites()
{
    QFETCH(QByteArray, listText);
    QFETCH(QStringList, pages);
    QFETCH(int, generated);
    QFETCH(bool, refused);
    QFETCH(int, total);
    QFETCH(Bytes, sites);
    QFETCH(QStringList, lastMods);

    for (int i = 1; i <= generated; ++i)
        pages << QStringLiteral("https://gen.example/%1").arg(i);
    QByteArray sitemap = "<?xml version=\"1.0\"?>\n<urlset "
                         "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const QString& page : std::as_const(pages)) {
        const QStringList parts = page.split(u'|');
        sitemap += "<url><loc>" + parts[0].toUtf8() + "</loc>";
        // The element is left out for a page without a date, since an empty one would be a
        // different input.
        if (parts.size() > 1)
            sitemap += "<lastmod>" + parts[1].toUtf8() + "</lastmod>";
        sitemap += "</url>\n";
    }
    sitemap += "</urlset>\n";

    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes(listText), 0);
    // Kept from before the first join, because SiteCount grows with it.
    const int own = list.SiteCount;
    // Joined again for a second run, the pages stand once, where they stood.
    for (int run = 0; run < 2; ++run) {
        // The walk does no fetching itself. It names the next address, is handed the document for
        // it, and is finished when no address is left; the join wants it in that state.
        TSitemapWalk walk({ QStringLiteral("m.xml") });
        QCOMPARE(walk.NextFetch(), std::optional(QStringLiteral("m.xml")));
        walk.Fetched(QStringLiteral("m.xml"), TSitemapFetch::Document(sitemap));
        QVERIFY(walk.Finished());
        const TSitemapJoin join = JoinSitemapSites(list, walk);
        QCOMPARE(join.Refused, refused);
        QCOMPARE(join.Total, qsizetype(total));
        // Remains the number of sites the file named, also after the join. It is the mark from
        // which a second join can lay the pages down again instead of adding them twice.
        QCOMPARE(list.ListedSiteCount, own);
        if (refused) {
            QCOMPARE(list.SiteCount, own);
        } else {
            QCOMPARE(list.SiteCount, total);
            // Pages already named by the list are not counted as joined: 6 - 2 = 4 in the first
            // row. The second run must give the same number, not 0.
            QCOMPARE(join.Joined, qsizetype(total - own));
        }
        if (!sites.isEmpty()) {
            QCOMPARE(Entries(list.Sites, sites.size()), sites);
            // Begins at entry 1, as the dates stand under the same numbers as their sites.
            QCOMPARE(QStringList(list.SiteLastMods.begin() + 1,
                         list.SiteLastMods.begin() + 1 + lastMods.size()),
                lastMods);
        } else if (generated > 0) {
            // With one own site in front, page 9998 is entry 9999, so looking at the last entry
            // shows that none was dropped or moved.
            QCOMPARE(list.Sites[size_t(total)],
                QByteArray::number(generated).prepend("https://gen.example/"));
        }
    }
    // A list read afterwards begins from the sites the file named, not from those joined.
    QCOMPARE(list.LoadIniBytes("[B]\nURL=b\n[SITES]\n"), 0);
    // The new list has an empty site region and so keeps the sites before it, but just the file's
    // own: 2 in the first row, not the 6 of the join.
    QCOMPARE(list.SiteCount, own);
}

// Every occurrence goes, at the ends and inside, and other white space stays: removing tabs leaves
// the blank in "a b". The last row uses a byte that is negative where char is signed.
void TestSubmissionList::removeChar_data()
{
    QTest::addColumn<char>("c");
    QTest::addColumn<QByteArray>("s");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("blanks") << ' ' << QByteArray(" a b  c ") << QByteArray("abc");
    QTest::newRow("tabs only") << '\t' << QByteArray("\ta b\t") << QByteArray("a b");
    QTest::newRow("nothing to remove") << ' ' << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty") << ' ' << QByteArray() << QByteArray();
    QTest::newRow("high bytes") << '\xe9' << QByteArray("\xe9x\xe9") << QByteArray("x");
}

void TestSubmissionList::removeChar()
{
    QFETCH(char, c);
    QFETCH(QByteArray, s);
    QFETCH(QByteArray, expected);
    QCOMPARE(RemoveChar(c, s), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSubmissionList)
#include "tst_SubmissionList.moc"
