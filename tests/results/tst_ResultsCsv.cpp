/*
 * Tests how recorded results turn into CSV at three levels: a single field through CsvField, a
 * single row through ResultsCsvRow and a whole document through WriteResultsCsv. A test that needs
 * records fills a TRunResults itself, with BeginRun first and Add after it, so no network is
 * involved. Fields and rows are compared byte by byte. Text full of separators and odd bytes takes
 * a longer way: it is written, decoded from UTF-8 and split again by ParseCsv, a reader that calls
 * nothing of the writer. The last test holds the README against CauseText.
 */
#include "ResultsCsv.h"
#include "RunResults.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QTest>
#include <QTimeZone>

// QTest keeps the values of a data column by their meta-type; rowsOfEachOutcome_data has a column
// of this type.
Q_DECLARE_METATYPE(TExchangeOutcome)

namespace {

// Reads CSV as RFC 4180 defines it: records ended by CR LF, fields split by commas, a quoted field
// with its quotes doubled. Returns no records at all when the text breaks the rules.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    // Kept apart from field.isEmpty(), because a quoted empty field ("") has begun although it
    // holds no text.
    bool fieldStarted = false;
    while (i < text.size()) {
        const QChar c = text[i];
        // A quote opens a quoted field only as the field's first character; after other text it
        // falls through to the branch that refuses it.
        if (!fieldStarted && c == u'"') {
            ++i;
            for (;;) {
                if (i >= text.size())
                    return {};
                if (text[i] == u'"') {
                    // Two quotes stand for one: in "a""b" the reader adds one quote and steps over
                    // both, giving a"b. A quote without a second one closes the field.
                    if (i + 1 < text.size() && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            fieldStarted = true;
            // After the closing quote only a comma or the record's end may follow, so "a"b is
            // refused. The end of the text passes here and is caught after the loop, as
            // fieldStarted is set.
            if (i < text.size() && text[i] != u',' && text[i] != u'\r')
                return {};
            continue;
        }
        if (c == u',') {
            // Added even when empty, so a,,b gives three fields.
            record << field;
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != u'\n')
                return {};
            record << field;
            records << record;
            record.clear();
            field.clear();
            fieldStarted = false;
            i += 2;
        } else if (c == u'\n' || c == u'"') {
            // A bare line feed or quote inside an unquoted field.
            return {};
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    // Both tests are needed: "a," leaves a record of one field with nothing started after it,
    // while "a" leaves a started field and an empty record. An empty text also gives no records,
    // so callers must check the count they expect.
    if (!record.isEmpty() || fieldStarted)
        return {}; // the last record lacks its CR LF
    return records;
}

// The CSV of results, decoded; fails the test when it is not UTF-8.
QString WrittenCsv(const TRunResults& results, TLanguage language)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // This function returns text and so cannot use QVERIFY. Its message ends in ">" without a CR
    // LF, which ParseCsv answers with no records, and a direct comparison with the expected CSV
    // fails and shows the message.
    if (!WriteResultsCsv(results, buffer, language, &error))
        return QStringLiteral("<write failed: ") + error + u'>';
    // Stateless makes a sequence cut off at the end an error at once; otherwise the decoder would
    // keep it and wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(buffer.data());
    if (utf8.hasError())
        return QStringLiteral("<not UTF-8>");
    return text;
}

// Time and size are fixed, so each row built from such an outcome holds 12 and 345 in its
// milliseconds and bytes columns. A status of -1 means that none was received and gives an empty
// column; an empty lastUrl makes the row repeat the first URL.
TExchangeOutcome Outcome(TExchangeEnd end, int status, const QByteArray& statusText = {},
    const QString& detail = {}, const QByteArray& lastUrl = {})
{
    TExchangeOutcome outcome;
    outcome.End = end;
    outcome.Status = status;
    outcome.StatusText = statusText;
    outcome.Detail = detail;
    outcome.LastUrl = lastUrl;
    outcome.Milliseconds = 12;
    outcome.BytesReceived = 345;
    return outcome;
}

// The order is part of the format: hostileFieldsReadBack reads its columns by position, with 0 the
// engine and 6 the reason. The names stay the same when the reasons are written in German.
const QStringList Header { "engine", "site", "first_url", "last_url", "outcome", "status", "reason",
    "milliseconds", "bytes", "cause", "control_file", "list", "started" };

} // namespace

// QTest finds the rows of a test by name: the slot with the suffix _data runs first and fills the
// table for the slot without it, so the two must be renamed together.
class tst_ResultsCsv : public QObject {
    Q_OBJECT

private slots:
    void field_data();
    void field();
    void hostileFieldsReadBack_data();
    void hostileFieldsReadBack();
    void rowsOfEachOutcome_data();
    void rowsOfEachOutcome();
    void emptyRunIsTheHeader();
    void spreadsheetForm();
    void runAndControlFileNamed();
    void failedWriteReported();
    void readmeNamesEveryCause();
};

// Two rules meet in these rows. A field is quoted when it holds a comma, a quote, a line end or a
// tab, and it gets an apostrophe in front when its first character is =, +, -, @, a tab or a CR.
void tst_ResultsCsv::field_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("plain") << "Alpha" << QByteArray("Alpha");
    QTest::newRow("empty") << "" << QByteArray("");
    // Blanks at either end neither call for quotes nor get trimmed.
    QTest::newRow("blanks kept unquoted") << " a b " << QByteArray(" a b ");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quotes doubled") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("CR LF inside") << "one\r\ntwo" << QByteArray("\"one\r\ntwo\"");
    QTest::newRow("LF alone") << "one\ntwo" << QByteArray("\"one\ntwo\"");
    // A tab separates nothing in this form, yet it calls for quotes like a comma.
    QTest::newRow("tab") << "a\tb" << QByteArray("\"a\tb\"");
    QTest::newRow("umlaut as UTF-8") << "Müller" << QByteArray("M\xc3\xbcller");
    // What a spreadsheet would take for a formula is written as text.
    QTest::newRow("= begins a formula") << "=1+2" << QByteArray("'=1+2");
    // The rule looks at the first character alone, so a telephone number gets the apostrophe as
    // well.
    QTest::newRow("+ begins a formula") << "+49 30 1234" << QByteArray("'+49 30 1234");
    QTest::newRow("- begins a formula") << "-2+3" << QByteArray("'-2+3");
    QTest::newRow("@ begins a formula") << "@SUM(A1:A9)" << QByteArray("'@SUM(A1:A9)");
    // Both rules apply: the apostrophe goes before the tab, and the quotes then enclose the two.
    QTest::newRow("tab first") << "\t=1" << QByteArray("\"'\t=1\"");
    QTest::newRow("CR first") << "\r=1" << QByteArray("\"'\r=1\"");
    QTest::newRow("a formula with commas and quotes")
        << "=HYPERLINK(\"http://evil.example/\",\"Details\")"
        << QByteArray("\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"Details\"\")\"");
    QTest::newRow("= further on") << "a.example/?x=1" << QByteArray("a.example/?x=1");
    // The first character is the blank, so the = after it brings no apostrophe.
    QTest::newRow("a blank before =") << " =1" << QByteArray(" =1");
}

void tst_ResultsCsv::field()
{
    QFETCH(QString, text);
    QTEST(CsvField(text), "field");
}

void tst_ResultsCsv::hostileFieldsReadBack_data()
{
    // A Windows-1252 list's every byte is a character, so no byte is lost or made up; a UTF-8
    // list is read as UTF-8.
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("engine");
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("statusText");
    // The inputs above are raw bytes as a list or a server holds them; the columns from here on
    // are the characters expected after writing, decoding and parsing.
    QTest::addColumn<QString>("engineField");
    QTest::addColumn<QString>("siteField");
    // After a prefix that ends in a query value, the address requested holds the site encoded.
    QTest::addColumn<QString>("urlField");
    QTest::addColumn<QString>("reasonField");

    // The site's comma, "?" and "=" are not encoded in the query value, so the URL column ends in
    // the site unchanged.
    QTest::newRow("comma and quote")
        << false << QByteArray("Alpha, \"Beta\"") << QByteArray("a.example/?x=1,2")
        << QByteArray("Bad, \"Request\"") << "Alpha, \"Beta\""
        << "a.example/?x=1,2"
        << "a.example/?x=1,2"
        << "HTTP 400 Bad, \"Request\"";
    // The site column keeps its LF and CR, while the URL holds them as %0A and %0D. The header
    // line hidden in the reason must stay inside its quoted field and not begin a record of its
    // own.
    QTest::newRow("line ends") << false << QByteArray("Al\r\npha") << QByteArray("a\nb\rc")
                               << QByteArray("Bad\r\nX-Injected: 1") << "Al\r\npha"
                               << "a\nb\rc"
                               << "a%0Ab%0Dc"
                               << "HTTP 400 Bad\r\nX-Injected: 1";
    // The URL encodes the list's bytes and not the decoded characters: é is the one byte E9 here
    // and becomes %E9. In the UTF-8 row below, the same letter is two bytes and becomes %C3%A9.
    QTest::newRow("bytes that are no UTF-8")
        << false << QByteArray("M\xfcller \x80") << QByteArray("caf\xe9.example/\xff")
        << QByteArray("\xc3(") << QStringLiteral("Müller €") << QStringLiteral("café.example/ÿ")
        << QStringLiteral("caf%E9.example/%FF") << QStringLiteral("HTTP 400 Ã(");
    // Windows-1252 assigns no character to 81, 8D and 9D; each is expected back as the control
    // character of the same number. The empty status text leaves "HTTP 400" with no blank after
    // it.
    QTest::newRow("undefined code page bytes")
        << false << QByteArray("A\x81\x8d") << QByteArray("\x9d") << QByteArray()
        << QStringView(u"A\u0081\u008D").toString() << QStringView(u"\u009D").toString() << "%9D"
        << "HTTP 400";
    // The length 3 is given because a plain string literal would end at the NUL and leave only
    // "A".
    QTest::newRow("NUL byte") << false << QByteArray("A\0B", 3) << QByteArray("s") << QByteArray()
                              << QStringView(u"A\0B", 3).toString() << "s"
                              << "s"
                              << "HTTP 400";
    QTest::newRow("a UTF-8 list") << true << QByteArray("M\xc3\xbcller, \xe2\x82\xac")
                                  << QByteArray("caf\xc3\xa9.example/")
                                  << QByteArray("Zu gro\xc3\x9f") << QStringLiteral("Müller, €")
                                  << QStringLiteral("café.example/")
                                  << QStringLiteral("caf%C3%A9.example/")
                                  << QStringLiteral("HTTP 400 Zu groß");
}

void tst_ResultsCsv::hostileFieldsReadBack()
{
    QFETCH(bool, utf8);
    QFETCH(QByteArray, engine);
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, statusText);

    TRunResults results;
    results.BeginRun(1);
    results.Add(engine, "engine.example/add?url=", site,
        Outcome(TExchangeEnd::HttpFailure, 400, statusText),
        utf8 ? TListEncoding::Utf8 : TListEncoding::Windows1252);
    const QString text = WrittenCsv(results, TLanguage::German);
    const QList<QStringList> records = ParseCsv(text);
    // The header and one record. Checked before indexing, since a text that breaks the rules gives
    // an empty list; the message then shows the CSV itself.
    QVERIFY2(records.size() == 2, qPrintable(text));
    QCOMPARE(records[0], Header);
    const QStringList& row = records[1];
    QCOMPARE(row.size(), Header.size());
    QTEST(row[0], "engineField");
    QTEST(row[1], "siteField");
    QFETCH(QString, urlField);
    // The prefix is written as given; only the site after it is encoded.
    QCOMPARE(row[2], "engine.example/add?url=" + urlField);
    QTEST(row[6], "reasonField");
}

void tst_ResultsCsv::rowsOfEachOutcome_data()
{
    QTest::addColumn<TExchangeOutcome>("outcome");
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("row");

    const int german = int(TLanguage::German);
    // The language is stored as an int, a type QTest can hold as it is, and the test casts it
    // back.
    const int english = int(TLanguage::English);
    // The engine, site and first_url columns, equal in all rows. What each row adds begins with
    // last_url and ends in three empty columns, as the results get neither a control file nor a
    // name for the run.
    const QByteArray first = "Alpha,www.site.de/,engine.example/add?url=www.site.de/,";
    // A success has no reason, hence the two commas between 200 and 12.
    QTest::newRow("success") << Outcome(TExchangeEnd::Success, 200) << german
                             << first
            + "engine.example/add?url=www.site.de/,success,200,,12,345,answer,,,\r\n";
    QTest::newRow("redirected") << Outcome(
        TExchangeEnd::Success, 200, {}, {}, "https://engine.example/add?url=www.site.de/")
                                << german
                                << first
            + "https://engine.example/add?url=www.site.de/,success,200,,12,345,answer,,,\r\n";
    QTest::newRow("429 in German")
        << Outcome(TExchangeEnd::HttpFailure, 429, "Too Many Requests") << german
        << first
            + "engine.example/add?url=www.site.de/,failure,429,HTTP 429 Too Many Requests,12,"
              "345,answer,,,\r\n";
    // No answer is a time-out, whatever kept it, as the window counts it.
    QTest::newRow("refused in German") << Outcome(TExchangeEnd::Refused, -1) << german
                                       << first
            + "engine.example/add?url=www.site.de/,timeout,,Verbindung "
              "abgelehnt,12,345,refused,,,\r\n";
    // Compared with the German row above, only the reason changes: the outcome and the cause are
    // fixed words for programs to read.
    QTest::newRow("refused in English") << Outcome(TExchangeEnd::Refused, -1) << english
                                        << first
            + "engine.example/add?url=www.site.de/,timeout,,connection "
              "refused,12,345,refused,,,\r\n";
    // The redirection was not followed, so last_url still repeats the first URL and the target
    // shows up only in the reason.
    QTest::newRow("redirection to another scheme")
        << Outcome(TExchangeEnd::RedirectToOtherScheme, 302, {}, "ftp://engine.example/f")
        << english
        << first
            + "engine.example/add?url=www.site.de/,failure,302,redirection to another scheme: "
              "ftp://engine.example/f,12,345,redirection,,,\r\n";
    // Where the engine sent the request on is the engine's choice.
    QTest::newRow("redirected to a formula")
        << Outcome(TExchangeEnd::Success, 200, {}, {}, "=HYPERLINK(\"http://evil.example/\")")
        << english
        << first
            + "\"'=HYPERLINK(\"\"http://evil.example/\"\")\",success,200,,12,345,answer,,,\r\n";
    // The detail "60 s" is set into the sentence here, while the redirection above puts its detail
    // after a colon.
    QTest::newRow("time-out in English")
        << Outcome(TExchangeEnd::AnswerTimedOut, -1, {}, "60 s") << english
        << first
            + "engine.example/add?url=www.site.de/,timeout,,no answer after 60 s,12,345,time "
              "bound,,,\r\n";
    // The comma is what brings the quotes, and they enclose the whole reason with the German words
    // in front; the semicolon alone would not call for them in this form.
    QTest::newRow("TLS words with a comma") << Outcome(TExchangeEnd::TlsUntrusted, -1, {},
        "The certificate has expired; No certificates could be verified, sorry")
                                            << german
                                            << first
            + "engine.example/add?url=www.site.de/,timeout,,\"Zertifikat nicht vertrauenswürdig: "
              "The certificate has expired; No certificates could be verified, "
              "sorry\",12,345,TLS,,,\r\n";
}

void tst_ResultsCsv::rowsOfEachOutcome()
{
    QFETCH(TExchangeOutcome, outcome);
    QFETCH(int, language);

    TRunResults results;
    results.BeginRun(1);
    results.Add("Alpha", "engine.example/add?url=", "www.site.de/", outcome);
    QTEST(ResultsCsvRow(results, 0, static_cast<TLanguage>(language)), "row");
}

void tst_ResultsCsv::emptyRunIsTheHeader()
{
    TRunResults results;
    results.BeginRun(0);
    // Compared as raw text and not through ParseCsv, so that quotes around a name or a wrong line
    // end would show.
    QCOMPARE(WrittenCsv(results, TLanguage::English),
        QStringLiteral("engine,site,first_url,last_url,outcome,status,reason,milliseconds,bytes,"
                       "cause,control_file,list,started\r\n"));
}

void tst_ResultsCsv::spreadsheetForm()
{
    // A spreadsheet in a German locale splits at semicolons and needs the byte-order mark to read
    // UTF-8; a comma is then plain text, a semicolon is quoted.
    TRunResults results;
    results.BeginRun(1);
    results.Add("Müller, Söhne", "engine.example/add?url=", "a;b.example/",
        Outcome(TExchangeEnd::Success, 200), TListEncoding::Utf8);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The error argument may be null when the caller does not want the words.
    QVERIFY(WriteResultsCsv(results, buffer, TLanguage::German, nullptr, TCsvForm::Spreadsheet));
    // Splitting at LF leaves the CR at the end of each line, which is why the expected lines end
    // in \r. It works because no field here holds a line feed.
    const QList<QByteArray> lines = buffer.data().split('\n');
    // The byte-order mark stands in a literal of its own: a hex escape takes in every hex digit
    // that follows, so the "e" of engine would become part of \xBF.
    QCOMPARE(lines[0],
        QByteArray("\xEF\xBB\xBF"
                   "engine;site;first_url;last_url;outcome;status;reason;milliseconds;bytes;cause;"
                   "control_file;list;started\r"));
    // The semicolon in the site brings quotes to three columns, as it is not encoded in the two
    // URLs. The comma in the engine's name brings none.
    QCOMPARE(lines[1],
        QByteArray(
            "M\xC3\xBCller, S\xC3\xB6hne;\"a;b.example/\";\"engine.example/add?url=a;b.example/"
            "\";\"engine.example/add?url=a;b.example/\";success;200;;12;345;answer;;;\r"));
}

void tst_ResultsCsv::runAndControlFileNamed()
{
    TRunResults results;
    results.BeginRun(1);
    // An offset of 3600 seconds is one hour east of UTC, written as +01:00 in the started column.
    results.NameRun(QStringLiteral("/home/u/lists/shops.ini"),
        QDateTime(QDate(2026, 12, 17), QTime(3, 12, 45), QTimeZone(3600)));
    results.Add("Alpha", "engine.example/add?url=", "www.site.de/index.html",
        Outcome(TExchangeEnd::Success, 200), TListEncoding::Utf8, "Alpha_index (2).html");
    // The blank and the brackets in the control file's name need no quotes, and the list is named
    // with its full path.
    QCOMPARE(ResultsCsvRow(results, 0, TLanguage::English),
        QByteArray("Alpha,www.site.de/index.html,engine.example/add?url=www.site.de/index.html,"
                   "engine.example/add?url=www.site.de/index.html,success,200,,12,345,answer,"
                   "Alpha_index (2).html,/home/u/lists/shops.ini,2026-12-17T03:12:45+01:00\r\n"));
}

void tst_ResultsCsv::failedWriteReported()
{
    // A full disk: the write fails at once, without buffering, and the caller learns why.
    QFile full(QStringLiteral("/dev/full"));
    // Opening this Linux device succeeds; only writing to it fails. With a buffer, QFile would
    // take the bytes and meet the error no sooner than at the flush.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    TRunResults results;
    results.BeginRun(1);
    results.Add(
        "Alpha", "engine.example/add?url=", "www.site.de/", Outcome(TExchangeEnd::Success, 200));
    QString error;
    QVERIFY(!WriteResultsCsv(results, full, TLanguage::English, &error));
    QVERIFY(!error.isEmpty());
}

// The README tells a site owner what each cause in the results and the CSV means: it names every
// cause a row can carry, in the window's words and in the CSV's.
void tst_ResultsCsv::readmeNamesEveryCause()
{
    // The macro must expand to a string literal, as it is joined with the one after it.
    QFile file(QStringLiteral(SITEHERD_SOURCE_DIR "/README.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    // Every end of an exchange, and so every cause a row can carry.
    for (int end = 0; end <= int(LastExchangeEnd); ++end) {
        // Several ends can share a cause, as Success and HttpFailure do with "answer"; its words
        // are then looked up again. The loop needs the ends to be numbered from 0 without gaps up
        // to LastExchangeEnd.
        const TCause cause = CauseOf(TExchangeEnd(end));
        const QString german = CauseText(cause, TLanguage::German);
        // The English words are expected between backticks, so the same words in running text do
        // not count; the German ones may stand anywhere.
        const QString english = u'`' + CauseText(cause, TLanguage::English) + u'`';
        QVERIFY2(readme.contains(german), qPrintable(german));
        QVERIFY2(readme.contains(english), qPrintable(english));
    }
}

// The .moc include below must stay, as the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_ResultsCsv)
#include "tst_ResultsCsv.moc"
