// An earlier run's report read back, as --retry reads it: what the writer wrote comes back whole,
// however its bytes are cut; what is no report, or passes the bounds of any report, is refused
// without being read into memory.
#include "EarlierReport.h"
#include "ResultsCsv.h"
#include "RunResults.h"
#include "ScratchDirectory.h"
#include "SubmissionList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

// Only End and Status are set; whatever else TExchangeOutcome holds keeps its initial value. The
// tests pass -1 as status for the ends Refused and Skipped, and an HTTP status such as 200 or 404
// for the others.
TExchangeOutcome Outcome(TExchangeEnd end, int status)
{
    TExchangeOutcome outcome;
    outcome.End = end;
    outcome.Status = status;
    return outcome;
}

// Every row the reader hands on, as "engine | site | success or not", and the reader's error.
struct TReadBack {
    QStringList Rows;
    // Stays empty when the whole report was read, so a test can take an empty text for success.
    QString Error;
};

// Feeds the report to a TReportReader in pieces of pieceSize bytes, which must be above zero or
// the loop would not advance. Rows handed on before an error stay in the result.
TReadBack ReadInPieces(const QByteArray& report, qsizetype pieceSize)
{
    TReadBack back;
    TReportReader reader([&back](const QString& engine, const QString& site, bool succeeded) {
        back.Rows << engine + QStringLiteral(" | ") + site
                + (succeeded ? QStringLiteral(" | success") : QStringLiteral(" | not"));
    });
    bool read = true;
    // The last piece is cut to what is left, because sliced() must not reach past the end: 10
    // bytes in pieces of 7 go in as 7 and 3. The loop ends at the first refused piece. An empty
    // report never enters it, so its error can come from Finish() alone.
    for (qsizetype at = 0; read && at < report.size(); at += pieceSize)
        read = reader.Feed(
            QByteArrayView(report).sliced(at, std::min(pieceSize, report.size() - at)));
    // Finish() is called only when every piece was accepted, so an error from Feed() is the one
    // reported. Some errors can show only here, such as a quote still open when the bytes end.
    if (read)
        read = reader.Finish();
    if (!read)
        back.Error = reader.Error();
    return back;
}

// Has to return void: QVERIFY and QCOMPARE leave the function with a plain return when they fail.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data, so
// a test and its table must be renamed together.
class tst_EarlierReport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writtenReadBack_data();
    void writtenReadBack();
    void noReport_data();
    void noReport();
    void files_data();
    void files();
    void matchedToTheList_data();
    void matchedToTheList();

private:
    std::unique_ptr<TScratchDirectory> m_dir;
};

void tst_EarlierReport::init()
{
    m_dir = std::make_unique<TScratchDirectory>();
    QVERIFY(m_dir->IsReady());
}

void tst_EarlierReport::cleanup()
{
    m_dir.reset();
}

void tst_EarlierReport::writtenReadBack_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("language");
    QTest::addColumn<qsizetype>("pieceSize");
    // Pieces of one byte cut at every possible place: between CR and LF, between two quotes,
    // inside the two bytes of a UTF-8 letter. Sizes 2 and 7 move the cuts about, and 1 << 20 hands
    // over this small report in one piece.
    for (const qsizetype size : { qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(1 << 20) }) {
        // The enums travel as int, a type QTest columns know without registration; the test casts
        // them back.
        QTest::addRow("comma, English, pieces of %lld", qlonglong(size))
            << int(TCsvForm::Comma) << int(TLanguage::English) << size;
        QTest::addRow("spreadsheet, German, pieces of %lld", qlonglong(size))
            << int(TCsvForm::Spreadsheet) << int(TLanguage::German) << size;
    }
}

void tst_EarlierReport::writtenReadBack()
{
    // What a run wrote is read back, every row with its names and sites as they were: separators,
    // quotes, line ends and formula guards in them included, in either form, however cut.
    QFETCH(int, form);
    QFETCH(int, language);
    QFETCH(qsizetype, pieceSize);
    TRunResults results;
    results.BeginRun(5);
    // Each result aims at something the CSV has to protect: the name holds a semicolon and quotes,
    // the next site a comma, later ones start with "=" or "-", and the last name contains a line
    // end and a non-ASCII letter.
    results.Add("Alpha; \"One\"", "a/?u=", "ok.example/", Outcome(TExchangeEnd::Success, 200),
        TListEncoding::Utf8);
    results.Add("Alpha; \"One\"", "a/?u=", "x,y.example/", Outcome(TExchangeEnd::HttpFailure, 404),
        TListEncoding::Utf8);
    results.Add("=Beta", "b/?u=", "-dash.example/", Outcome(TExchangeEnd::Refused, -1),
        TListEncoding::Utf8);
    results.Add("Gamma", "", "g.example/", Outcome(TExchangeEnd::Skipped, -1), TListEncoding::Utf8);
    results.Add("D\xc3\xa9lta\r\nX", "d/?u=", "=quoted.example/",
        Outcome(TExchangeEnd::Success, 200), TListEncoding::Utf8);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteResultsCsv(
        results, buffer, static_cast<TLanguage>(language), nullptr, static_cast<TCsvForm>(form)));

    const TReadBack back = ReadInPieces(buffer.data(), pieceSize);
    QVERIFY2(back.Error.isEmpty(), qPrintable(back.Error));
    // Only TExchangeEnd::Success comes back as a success; the HTTP failure, the refusal and the
    // skipped pair all read as "not". The order is that of the Add() calls.
    QCOMPARE(back.Rows,
        QStringList(
            { "Alpha; \"One\" | ok.example/ | success", "Alpha; \"One\" | x,y.example/ | not",
                "=Beta | -dash.example/ | not", "Gamma | g.example/ | not",
                QString::fromUtf8("D\xc3\xa9lta\r\nX | =quoted.example/ | success") }));
}

void tst_EarlierReport::noReport_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("error");

    const QByteArray header = "engine,site,outcome\r\n";
    QTest::newRow("empty") << QByteArray() << "it is empty";
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << "it is empty";
    QTest::newRow("some text") << QByteArray("just some text\n")
                               << "it has no columns engine, site and outcome";
    QTest::newRow("a quote left open") << header + "A,\"a/,success\r\n"
                                       << "it is no CSV: a quote is not closed";
    // Rows are counted with the header as row 1, so the complete row of A is row 2 and the one of
    // B, which lacks its outcome, is row 3.
    QTest::newRow("a short row") << header + "A,a/,success\r\nB,b/\r\n"
                                 << "row 3 is short";
    // One byte above the bound and without a line end, so the reader has to give up on length
    // alone instead of waiting for the row to finish.
    QTest::newRow("a row of one endless line")
        << header + QByteArray(ReportBounds::MaxRowBytes + 1, 'x')
        << "row 2 is longer than 1 MiB, longer than any report's";
    QTest::newRow("a header of one endless line") << QByteArray(ReportBounds::MaxRowBytes + 1,
        '\0') << "row 1 is longer than 1 MiB, longer than any report's";
    // Quoted, a line end is part of the row; unbounded all the same.
    QTest::newRow("an endless quoted field")
        << header + '"' + QByteArray(ReportBounds::MaxRowBytes, '\n')
        << "row 2 is longer than 1 MiB, longer than any report's";
}

void tst_EarlierReport::noReport()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, error);
    // The error must not depend on the cutting. In pieces of 4096 bytes no single piece comes near
    // the row limit, so the length has to be added up across calls of Feed().
    QCOMPARE(ReadInPieces(report, 4096).Error, error);
    QCOMPARE(ReadInPieces(report, 1 << 20).Error, error);
}

void tst_EarlierReport::files_data()
{
    QTest::addColumn<QString>("kind"); // what stands under the name
    QTest::addColumn<QString>("error");

    QTest::newRow("a report") << "report" << QString();
    // A header without rows is a valid report that hands on nothing, unlike an empty file, which
    // noReport_data expects to be refused.
    QTest::newRow("only the header") << "header" << QString();
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("nothing") << "nothing"
                             << "no such file";
    QTest::newRow("a FIFO") << "fifo"
                            << "it is not a regular file but a pipe (FIFO)";
    QTest::newRow("/dev/zero") << "zero"
                               << "it is not a regular file but a device";
    QTest::newRow("a file of one long line")
        << "long line"
        << "row 1 is longer than 1 MiB, longer than any report's";
}

void tst_EarlierReport::files()
{
    // Nothing but a regular file is read, so that nothing can keep the program waiting or fill its
    // memory: not a FIFO that no one writes, nor a device that never ends.
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QString path = m_dir->FilePath(QStringLiteral("run.csv"));
    // The outcome is the fifth column here but the third in noReport_data, so the reader cannot
    // count on a fixed position for it.
    const QByteArray header = "engine,site,first_url,last_url,outcome\r\n";
    // The kind "nothing" has no branch: the path then names a file that was never made.
    if (kind == QLatin1String("report"))
        WriteFile(path, header + "A,a/,x,x,success\r\nA,b/,x,x,failure\r\n");
    else if (kind == QLatin1String("header"))
        WriteFile(path, header);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->Path()).mkdir(QStringLiteral("run.csv")));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        path = QStringLiteral("/dev/zero");
    else if (kind == QLatin1String("long line"))
        WriteFile(path, QByteArray(3 * ReportBounds::MaxRowBytes, 'x'));

    QStringList rows;
    QString why;
    const bool read = ReadReport(
        path,
        [&rows](const QString& engine, const QString& site, bool succeeded) {
            rows << engine + u' ' + site + (succeeded ? QStringLiteral(" ok") : QString());
        },
        &why);
    // On success the reason must be left empty, and the next check ties the return value to it:
    // true exactly when no error is expected.
    QCOMPARE(why, error);
    QCOMPARE(read, error.isEmpty());
    if (kind == QLatin1String("report"))
        QCOMPARE(rows, QStringList({ "A a/ ok", "A b/" }));
    else
        QCOMPARE(rows, QStringList());
}

void tst_EarlierReport::matchedToTheList_data()
{
    // The list: Alpha and Beta, the sites a/ and b/ (and a/ once more where a row says so). A
    // report row is "engine|site|+" for a success, "engine|site|-" for anything else.
    QTest::addColumn<QByteArray>("sites");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("toSend"); // "engine site", in the list's order
    QTest::addColumn<int>("foreign");
    QTest::addColumn<QStringList>("otherCase"); // "report's name=list's name"

    const QByteArray ab = "a/\nb/\n";
    const QStringList all { "Alpha a/", "Alpha b/", "Beta a/", "Beta b/" };
    QTest::newRow("no rows: every pair") << ab << QStringList() << all << 0 << QStringList();
    QTest::newRow("a run stopped after two")
        << ab << QStringList { "Alpha|a/|+", "Alpha|b/|-" }
        << QStringList { "Alpha b/", "Beta a/", "Beta b/" } << 0 << QStringList();
    // One success settles a pair even if an earlier row reports a failure, so only three of the
    // four pairs remain.
    QTest::newRow("a failure and then a success of one pair")
        << ab << QStringList { "Alpha|a/|-", "Alpha|a/|+" }
        << QStringList { "Alpha b/", "Beta a/", "Beta b/" } << 0 << QStringList();
    QTest::newRow("every pair succeeded")
        << ab << QStringList { "Alpha|a/|+", "Alpha|b/|+", "Beta|a/|+", "Beta|b/|+" }
        << QStringList() << 0 << QStringList();
    // Success belongs to the site's text, not its position: Alpha's one success covers both places
    // of a/, which leaves 4 of the 6 pairs. Beta still gets a/ twice.
    QTest::newRow("a site the list names twice")
        << QByteArray("a/\nb/\na/\n") << QStringList { "Alpha|a/|+" }
        << QStringList { "Alpha b/", "Beta a/", "Beta b/", "Beta a/" } << 0 << QStringList();
    QTest::newRow("another list's pairs")
        << ab << QStringList { "Gamma|a/|+", "Alpha|z/|+" } << all << 2 << QStringList();
    // Matching is case-sensitive for engines and sites, so all four rows are foreign and every
    // pair is still to send. Only engine names are reported as differing in case, each spelling
    // once and in order of appearance: "alpha" occurs twice but is listed once, and the site A/
    // adds nothing.
    QTest::newRow("names in another case")
        << ab << QStringList { "alpha|a/|+", "ALPHA|b/|+", "alpha|b/|+", "Beta|A/|+" } << all << 4
        << QStringList { "alpha=Alpha", "ALPHA=Alpha" };
}

void tst_EarlierReport::matchedToTheList()
{
    QFETCH(QByteArray, sites);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, toSend);
    QFETCH(int, foreign);
    QFETCH(QStringList, otherCase);

    TSubmissionList list;
    QCOMPARE(list.LoadIniBytes(
                 "[Alpha]\nURL=a.example/?u=\n[Beta]\nURL=b.example/?u=\n[SITES]\n" + sites),
        TSubmissionList::ReadOk);
    TReportMatch match(list);
    for (const QString& row : rows) {
        // The cells are split at "|", so no engine or site in the table may contain that
        // character.
        const QStringList cells = row.split(u'|');
        match.Row(cells[0], cells[1], cells[2] == QLatin1String("+"));
    }

    QStringList sent;
    // Engines and sites are numbered from 1, both in the list's arrays and in Succeeded(). Walking
    // the engines outside and the sites inside gives the order the toSend column is written in.
    for (int n = 1; n <= list.EngineCount; ++n) {
        for (int k = 1; k <= list.SiteCount; ++k) {
            if (!match.Succeeded(n, k))
                sent << QString::fromLatin1(
                    list.EngineNames[size_t(n)] + ' ' + list.Sites[size_t(k)]);
        }
    }
    QCOMPARE(sent, toSend);
    QCOMPARE(match.PairsToSend(), qint64(toSend.size()));
    QCOMPARE(match.Rows(), qint64(rows.size()));
    QCOMPARE(match.ForeignRows(), qint64(foreign));
    // Every row is either matched or foreign. A failure for a listed pair counts as matched too,
    // although it leaves the pair to be sent.
    QCOMPARE(match.MatchedRows(), qint64(rows.size() - foreign));
    QStringList named;
    for (const auto& [reported, listed] : match.OtherCase())
        named << reported + u'=' + listed;
    QCOMPARE(named, otherCase);
    // Takes the first row as the first foreign one, which holds for the table's rows with a
    // foreign count. A new data row that puts a matched row before its foreign ones would need
    // another expectation here.
    if (foreign > 0) {
        const QStringList first = rows.front().split(u'|');
        QCOMPARE(match.FirstForeignEngine(), first[0]);
        QCOMPARE(match.FirstForeignSite(), first[1]);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_EarlierReport)
#include "tst_EarlierReport.moc"
