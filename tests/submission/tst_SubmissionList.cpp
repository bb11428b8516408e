/*
 * Checks what TSubmissionList holds after reading a list of engines and sites, and which result
 * the read returns. The rows feed small contents through LoadIniFile and LoadIniBytes and compare
 * the result, the two counts and the array entries, which are numbered from 1. Other tests read
 * into a list that is already filled, to show what a failed or a second read leaves in place.
 * RemoveChar is tested apart from the list.
 */
#include "SubmissionList.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

using Bytes = QByteArrayList;

// Entries 1..n of an array as a list, for comparing with the expected entries.
Bytes Entries(const std::vector<QByteArray>& entries, qsizetype n)
{
    Bytes result;
    // Entry 0 is skipped, and n must stay below entries.size() because operator[] does not check
    // its index.
    for (qsizetype i = 1; i <= n; ++i)
        result << entries[i];
    return result;
}

// Whole arrays are compared, not just the entries within the counts, so a stray write beyond
// EngineCount or SiteCount shows too.
bool SameList(const TSubmissionList& a, const TSubmissionList& b)
{
    return a.EngineNames == b.EngineNames && a.EngineUrls == b.EngineUrls && a.Sites == b.Sites
        && a.EngineCount == b.EngineCount && a.SiteCount == b.SiteCount;
}

// A failed write ends the whole run through qFatal, so callers can use the returned path at once.
// An older file of the same name is truncated, and the QFile closes on return, before anything
// reads the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString Fixture(const char* name)
{
    return QStringLiteral(SITEHERD_FIXTURES "/") + QLatin1String(name);
}

} // namespace

class TestSubmissionList : public QObject {
    Q_OBJECT

private slots:
    void workedExample();
    void edges_data();
    void edges();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void secondReadOverwritesFromOneUpward();
    void limits_data();
    void limits();
    void removeChar_data();
    void removeChar();

private:
    // Lives as long as the test object, so a file that a _data function writes is still there when
    // its test runs.
    QTemporaryDir m_dir;
};

void TestSubmissionList::workedExample()
{
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);

    // Asks for one entry more than the file fills; the empty string at the end shows that nothing
    // was written past the last engine.
    QCOMPARE(Entries(list.EngineNames, 4), (Bytes { "Alpha", "Beta Search", "Gamma", "" }));
    QCOMPARE(Entries(list.EngineUrls, 3),
        (Bytes { "engine-alpha.example/add?url=", "engine-beta.example/cgi/submit?site=", "" }));
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(Entries(list.Sites, 5),
        (Bytes {
            "shop.example/", "my site.example/index.html", "blog.example/posts/", "[Delta]", "" }));
    QCOMPARE(list.SiteCount, 4);
}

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
    // With no CR the whole content is one line. Its first bracket pair names engine A, and neither
    // a URL line nor the site region is ever met, hence -2.
    QTest::newRow("LF alone does not end a line")
        << QByteArray("[A]\nURL=x\n[SITES]\ns\n") << -2 << 0 << 0 << Bytes { "A" } << Bytes {}
        << Bytes {};
    QTest::newRow("lone CR ends a line, last line without end")
        << QByteArray("[A]\rURL=x\r[SITES]\rs") << 0 << 1 << 1 << Bytes { "A" } << Bytes { "x" }
        << Bytes { "s" };
    // The counts are kept on failure: engine A was complete, so EngineCount is 1 although the
    // result is -2 for want of a [SITES] line.
    QTest::newRow("byte 26 ends the file before SITES")
        << QByteArray("[A]\r\nURL=x\r\n\x1a[SITES]\r\ns\r\n") << -2 << 1 << 0 << Bytes { "A" }
        << Bytes { "x" } << Bytes {};
    QTest::newRow("byte 26 inside a line keeps its start")
        << QByteArray("[A]\r\nURL=x\r\n[SITES]\r\ns1\x1as2\r\ns3\r\n") << 0 << 1 << 1
        << Bytes { "A" } << Bytes { "x" } << Bytes { "s1" };
    // Two engines are stored but EngineCount is 1, because the second has no URL line.
    QTest::newRow("[sites] in lower case opens an engine")
        << QByteArray("[A]\r\nURL=x\r\n[sites]\r\ns\r\n") << -2 << 1 << 0 << Bytes { "A", "sites" }
        << Bytes { "x", "" } << Bytes {};
    QTest::newRow("[ SITES ] opens an engine with the blanks kept")
        << QByteArray("[ SITES ]\r\nURL=x\r\n[SITES]\r\ns\r\n") << 0 << 1 << 1
        << Bytes { " SITES " } << Bytes { "x" } << Bytes { "s" };
    QTest::newRow("abc[SITES]def opens the site region")
        << QByteArray("[A]\r\nURL=x\r\nabc[SITES]def\r\ns\r\n") << 0 << 1 << 1 << Bytes { "A" }
        << Bytes { "x" } << Bytes { "s" };
    // Both brackets make a section line in either order. The name starts after the "[", and here
    // nothing follows it.
    QTest::newRow("]x[ opens an engine with an empty name")
        << QByteArray("]x[\r\nURL=x\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "" } << Bytes { "x" }
        << Bytes {};
    QTest::newRow("name runs to the end without a closing bracket after [")
        << QByteArray("x]y[ab c\r\nURL=x\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "ab c" }
        << Bytes { "x" } << Bytes {};
    QTest::newRow("url= in lower case is ignored")
        << QByteArray("[A]\r\nurl=abc\r\n[SITES]\r\ns\r\n") << -2 << 0 << 1 << Bytes { "A" }
        << Bytes { "" } << Bytes { "s" };
    QTest::newRow("U R L = a b loses blanks and tabs")
        << QByteArray("[A]\r\nU R L = a b\r\n[B]\r\n\tURL=\tc\td \r\n[SITES]\r\n") << 0 << 2 << 0
        << Bytes { "A", "B" } << Bytes { "ab", "cd" } << Bytes {};
    // The bracket pair wins over the "URL=" before it: the line opens engine 2 with the name "1",
    // and no prefix is stored for either engine.
    QTest::newRow("a prefix with brackets makes a section line")
        << QByteArray("[A]\r\nURL=x[1]\r\n[SITES]\r\n") << -2 << 0 << 0 << Bytes { "A", "1" }
        << Bytes { "", "" } << Bytes {};
    QTest::newRow("[URL=abc] names an engine and gives its prefix")
        << QByteArray("[URL=abc]\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "URL=abc" }
        << Bytes { "abc" } << Bytes {};
    // Cut at the "#", the line is "[B", which lacks its closing bracket and so opens no engine.
    // The extra empty name checks that entry 2 stays unused.
    QTest::newRow("a # cuts a bracket away")
        << QByteArray("[A]\r\nURL=x\r\n[B#]\r\n[SITES]\r\n") << 0 << 1 << 0 << Bytes { "A", "" }
        << Bytes { "x" } << Bytes {};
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
    // EngineCount is the number of the engine that was open at the last URL line, here 2 for B. A
    // is counted without a prefix, while C is stored as entry 3 but not counted.
    QTest::newRow("engines after the last URL line lie outside the count")
        << QByteArray("[A]\r\n[B]\r\nURL=b\r\n[C]\r\n[SITES]\r\n") << 0 << 2 << 0
        << Bytes { "A", "B", "C" } << Bytes { "", "b", "" } << Bytes {};
    // No engine is open yet, so the count is set to 0. The result is still 0, since that takes a
    // URL line and a [SITES] line but not a counted engine; a caller must look at EngineCount as
    // well.
    QTest::newRow("a URL line before any section counts and is stored nowhere")
        << QByteArray("URL=lost\r\n[A]\r\n[SITES]\r\ns\r\n") << 0 << 0 << 1 << Bytes { "A" }
        << Bytes { "" } << Bytes { "s" };
    // Trimming takes bytes up to the blank: \x01, \x1f and the tab go, while \x7f and \xa0 stay at
    // the ends of the site.
    QTest::newRow("bytes from 127 up are kept, controls trimmed")
        << QByteArray("\x01[\x80\xff]\x1f\r\nURL=a\xe9\r\n[SITES]\r\n\t\xa0s\x7f \r\n") << 0 << 1
        << 1 << Bytes { "\x80\xff" } << Bytes { "a\xe9" } << Bytes { "\xa0s\x7f" };
    QTest::newRow("an LF inside a site stays in it")
        << QByteArray("[A]\r\nURL=x\r\n[SITES]\r\na b\nc\r\n") << 0 << 1 << 1 << Bytes { "A" }
        << Bytes { "x" } << Bytes { "a b\nc" };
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
    // One entry past the expected ones is read and must be empty, which catches a write too many.
    QCOMPARE(Entries(list.EngineNames, names.size() + 1), names + Bytes { "" });
    QCOMPARE(Entries(list.EngineUrls, urls.size() + 1), urls + Bytes { "" });
    QCOMPARE(Entries(list.Sites, sites.size() + 1), sites + Bytes { "" });

    // The same bytes from memory give the same list.
    TSubmissionList fromBytes;
    QCOMPARE(fromBytes.LoadIniBytes(content), result);
    QVERIFY(SameList(list, fromBytes));
}

void TestSubmissionList::unreadableFileChangesNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("no-such.ini"));
    QTest::newRow("a directory") << m_dir.path();
    QTest::newRow("empty file") << WriteFile(m_dir, QStringLiteral("empty.ini"), {});
}

// A read that fails on its content may already have changed entries. A path that gives no bytes
// must leave the filled list as it was, which the copy taken beforehand proves.
void TestSubmissionList::unreadableFileChangesNothing()
{
    QFETCH(QString, path);
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);
    TSubmissionList before = list;

    QCOMPARE(list.LoadIniFile(path), -2);
    QVERIFY(SameList(list, before));
}

void TestSubmissionList::secondReadOverwritesFromOneUpward()
{
    TSubmissionList list;
    QCOMPARE(list.LoadIniFile(Fixture("shop.ini")), 0);

    // Fewer engines and an empty site region: the surplus and the sites stay, and so does
    // SiteCount.
    QCOMPARE(list.LoadIniBytes("[One]\r\nURL=1\r\n[SITES]\r\n"), 0);
    // Only entry 1 is overwritten; Beta Search and Gamma remain from the first read but now lie
    // outside EngineCount. SiteCount stays 4 because no site line followed to set it.
    QCOMPARE(Entries(list.EngineNames, 3), (Bytes { "One", "Beta Search", "Gamma" }));
    QCOMPARE(Entries(list.EngineUrls, 2), (Bytes { "1", "engine-beta.example/cgi/submit?site=" }));
    QCOMPARE(list.EngineCount, 1);
    QCOMPARE(list.SiteCount, 4);
    QCOMPARE(Entries(list.Sites, 4),
        (Bytes {
            "shop.example/", "my site.example/index.html", "blog.example/posts/", "[Delta]" }));

    // An engine without a URL line keeps the prefix its number had; fewer sites leave the rest.
    QCOMPARE(list.LoadIniBytes("[X]\r\n[Y]\r\nURL=y\r\n[SITES]\r\nz\r\n"), 0);
    QCOMPARE(Entries(list.EngineNames, 3), (Bytes { "X", "Y", "Gamma" }));
    // X has no URL line, so entry 1 still holds the "1" that the read before stored for One.
    QCOMPARE(Entries(list.EngineUrls, 2), (Bytes { "1", "y" }));
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(list.SiteCount, 1);
    QCOMPARE(Entries(list.Sites, 2), (Bytes { "z", "my site.example/index.html" }));

    // No URL line at all: the read fails, EngineCount stays, what was met is written.
    QCOMPARE(list.LoadIniBytes("[Q]\r\n[SITES]\r\nq\r\n"), -2);
    // Only a URL line sets EngineCount, so it keeps the 2 of the read before, even though the name
    // in entry 1 is already replaced by Q.
    QCOMPARE(list.EngineCount, 2);
    QCOMPARE(list.EngineNames[1], QByteArray("Q"));
    QCOMPARE(list.Sites[1], QByteArray("q"));
    QCOMPARE(list.SiteCount, 1);
}

void TestSubmissionList::limits_data()
{
    QTest::addColumn<int>("engines");
    QTest::addColumn<int>("sites");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("engineCount");
    QTest::addColumn<int>("siteCount");

    QTest::newRow("1000 engines and 10000 sites fit") << 1000 << 10000 << 0 << 1000 << 10000;
    // The read stops at [E1001], before it reaches [SITES], so SiteCount stays 0 while the first
    // 1000 engines are kept.
    QTest::newRow("a 1001st engine stops the read") << 1001 << 1 << -2 << 1000 << 0;
    // Here a URL line and [SITES] were both met, yet one site too many still turns the result into
    // -2. The 10000 sites before it remain.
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
    // The arrays keep their full size however little is read: 1001 and 10001 entries, one more
    // than the limits because entry 0 is unused.
    QCOMPARE(list.EngineNames.size(), size_t(TSubmissionList::MaxEngines + 1));
    QCOMPARE(list.EngineUrls.size(), size_t(TSubmissionList::MaxEngines + 1));
    QCOMPARE(list.Sites.size(), size_t(TSubmissionList::MaxSites + 1));
    // The last engine that fits must be in its own place: with 1001 engines entry 1000 is E1000,
    // with one engine entry 1 is E1.
    QCOMPARE(list.EngineNames[std::min(engines, 1000)],
        "E" + QByteArray::number(std::min(engines, 1000)));
    QVERIFY(
        list.EngineNames[0].isEmpty() && list.EngineUrls[0].isEmpty() && list.Sites[0].isEmpty());
}

void TestSubmissionList::removeChar_data()
{
    QTest::addColumn<char>("c");
    QTest::addColumn<QByteArray>("s");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("blanks") << ' ' << QByteArray(" a b  c ") << QByteArray("abc");
    QTest::newRow("tabs only") << '\t' << QByteArray("\ta b\t") << QByteArray("a b");
    QTest::newRow("nothing to remove") << ' ' << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty") << ' ' << QByteArray() << QByteArray();
    // Where char is signed, '\xe9' is negative, so the argument and the bytes of the string must
    // be compared as the same type to match.
    QTest::newRow("high bytes") << '\xe9' << QByteArray("\xe9x\xe9") << QByteArray("x");
}

void TestSubmissionList::removeChar()
{
    QFETCH(char, c);
    QFETCH(QByteArray, s);
    QFETCH(QByteArray, expected);
    QCOMPARE(RemoveChar(c, s), expected);
}

QTEST_GUILESS_MAIN(TestSubmissionList)
#include "tst_SubmissionList.moc"
