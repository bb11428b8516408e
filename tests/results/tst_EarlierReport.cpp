// An earlier run's report read back, as --retry reads it: what the writer wrote comes back whole,
// however its bytes are cut; what is no report, or passes the bounds of any report, is refused
// without being read into memory.
#include "EarlierReport.h"
#include "ResultsCsv.h"
#include "RunResults.h"
#include "ScratchDirectory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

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
    QString Error;
};

TReadBack ReadInPieces(const QByteArray& report, qsizetype pieceSize)
{
    TReadBack back;
    TReportReader reader([&back](const QString& engine, const QString& site, bool succeeded) {
        back.Rows << engine + QStringLiteral(" | ") + site
                + (succeeded ? QStringLiteral(" | success") : QStringLiteral(" | not"));
    });
    bool read = true;
    for (qsizetype at = 0; read && at < report.size(); at += pieceSize)
        read = reader.Feed(
            QByteArrayView(report).sliced(at, std::min(pieceSize, report.size() - at)));
    if (read)
        read = reader.Finish();
    if (!read)
        back.Error = reader.Error();
    return back;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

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
    for (const qsizetype size : { qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(1 << 20) }) {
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
    QTest::newRow("a short row") << header + "A,a/,success\r\nB,b/\r\n"
                                 << "row 3 is short";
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
    QCOMPARE(ReadInPieces(report, 4096).Error, error);
    QCOMPARE(ReadInPieces(report, 1 << 20).Error, error);
}

void tst_EarlierReport::files_data()
{
    QTest::addColumn<QString>("kind"); // what stands under the name
    QTest::addColumn<QString>("error");

    QTest::newRow("a report") << "report" << QString();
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
    const QByteArray header = "engine,site,first_url,last_url,outcome\r\n";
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
    QCOMPARE(why, error);
    QCOMPARE(read, error.isEmpty());
    if (kind == QLatin1String("report"))
        QCOMPARE(rows, QStringList({ "A a/ ok", "A b/" }));
    else
        QCOMPARE(rows, QStringList());
}

QTEST_GUILESS_MAIN(tst_EarlierReport)
#include "tst_EarlierReport.moc"
