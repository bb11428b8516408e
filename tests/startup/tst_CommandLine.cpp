/*
 * Checks how ReadCommandLine() turns an argument list into a TCommandLine, without starting the
 * program, and then that the documents agree with the options it takes. Each table of cases
 * belongs to the test function named like it without _data, which reads one row per call. For the
 * documents CommandLineOptions() is the measure: the names found in the man page, README.md and
 * the --help text are compared with it in both directions. initTestCase() sets the application's
 * name and version first, since the version text is expected to hold them.
 */
#include "CommandLine.h"
#include "ProgramNames.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using TAction = TCommandLine::TAction;
// Lets Qt Test keep the action in a column and hand it back through QFETCH. The macro must stand
// outside any namespace or class, so it comes here, before the tests.
Q_DECLARE_METATYPE(TCommandLine::TAction)

// The command line is the program's whole interface on the terminal; the man page describes it.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void readsBatch_data();
    void readsBatch();
    void readsPacing_data();
    void readsPacing();
    void readsSitemaps_data();
    void readsSitemaps();
    void manPageDescribesEveryOption();
    void documentsNameEveryOption_data();
    void documentsNameEveryOption();
};

namespace {

// The man page's text with troff's escaped hyphens made plain ("\-\-user\-folder").
QString ManPage()
{
    QFile file(QStringLiteral(SITEHERD_SOURCE_DIR "/data/siteherd.1.in"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The part of the man page under the heading named, up to the next heading.
QString Section(const QString& page, const QString& heading)
{
    // The newline after the heading makes the match exact: "OPTIONS" does not find ".SH OPTIONS
    // FOR BATCH". A missing heading gives an empty text, which the caller's checks then report.
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + heading + QLatin1Char('\n'));
    if (start < 0)
        return {};
    // The last section has no heading after it: end is then -1, and mid() with a length of -1
    // takes the rest of the page.
    const qsizetype end = page.indexOf(QStringLiteral("\n.SH "), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

// The options that README.md gives on a command line of the program: in its code (`...` spans and
// the lines of ``` blocks), the words after "siteherd" (the program, not a folder of that name),
// and a span that is an option itself (`--check`, `--report FILE`, `-h`). Other programs' options
// (`cmake --install`, `crontab -e`, `-DSITEHERD_...` for cmake) and sample output are not the
// program's.
QStringList ReadmeOptionMentions()
{
    QFile file(QStringLiteral(SITEHERD_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString readme = QString::fromUtf8(file.readAll());
    QStringList code;
    bool inBlock = false;
    for (const QString& line : readme.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("```"))) {
            inBlock = !inBlock;
            continue;
        }
        if (inBlock) {
            code << line;
            continue;
        }
        const QRegularExpression span(QStringLiteral("`([^`]+)`"));
        for (const QRegularExpressionMatch& match : span.globalMatch(line))
            code << match.captured(1);
    }
    // What follows siteherd is captured up to the first >, | or ;, so the options of another
    // program further down a pipe are not taken for ours. "build/siteherd --batch --report r.csv >
    // log" gives " --batch --report r.csv ", while "siteherd/data" does not match, because a space
    // or the end must follow the name.
    const QRegularExpression program(QStringLiteral("(?:^|[\\s/])siteherd(?=\\s|$)([^>|;]*)"));
    // A single dash counts only with one lower-case letter that a space or the end follows: "-h"
    // passes, "-DSITEHERD_X" does not.
    const QRegularExpression option(QStringLiteral("^(--[a-z]|-[a-z](\\s|$))"));
    QStringList commands;
    for (const QString& piece : std::as_const(code)) {
        if (option.match(piece).hasMatch())
            commands << piece;
        else if (const QRegularExpressionMatch match = program.match(piece); match.hasMatch())
            commands << match.captured(1);
    }
    return commands;
}

// QCommandLineOption gives its names without dashes: "h" becomes "-h" and "help" becomes "--help".
QString Dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

void TestCommandLine::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Siteherd"));
    QCoreApplication::setApplicationVersion(ProgramVersion());
}

void TestCommandLine::reads_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TAction>("action");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("userFolder");
    QTest::addColumn<QString>("inText");

    // Puts the program's name in front, since an argument list starts with it and it must not be
    // read as a LIST.
    const auto row = [](const char* name, const QStringList& arguments, TAction action,
                         const QString& list, bool userFolder, const QString& inText) {
        QTest::newRow(name) << (QStringList { QStringLiteral("siteherd") } + arguments) << action
                            << list << userFolder << inText;
    };
    // Started by hand: the current directory's SITEHERD.INI, as always.
    row("nothing", {}, TAction::StartWindow, {}, false, {});
    row("a list", { "lists/shops.ini" }, TAction::StartWindow, "lists/shops.ini", false, {});
    row("a list that looks like an option, after --", { "--", "-shops.ini" }, TAction::StartWindow,
        "-shops.ini", false, {});
    row("the menu's start", { "--user-folder" }, TAction::StartWindow, {}, true, {});

    const QString version = "Siteherd " + ProgramVersion() + '\n';
    row("--version", { "--version" }, TAction::PrintVersion, {}, false, version);
    row("-v", { "-v" }, TAction::PrintVersion, {}, false, version);
    row("--version wins over a list", { "--version", "shops.ini" }, TAction::PrintVersion, {},
        false, version);
    row("--help", { "--help" }, TAction::PrintHelp, {}, false,
        "Usage: siteherd [options] [LIST]\n");
    row("-h names the menu's option", { "-h" }, TAction::PrintHelp, {}, false, "--user-folder");

    // A refusal names the option without its dashes, in quotes, so the user sees which argument
    // was not understood.
    row("unknown option", { "--bogus" }, TAction::Refuse, {}, false, "'bogus'");
    row("a bad option spoils --version", { "--version", "--bogus" }, TAction::Refuse, {}, false,
        "'bogus'");
    // Qt's own options are not the program's: the window system is set through QT_QPA_PLATFORM.
    row("Qt's -platform", { "-platform", "xcb" }, TAction::Refuse, {}, false, "Unknown options");
    row("two lists", { "a.ini", "b.ini" }, TAction::Refuse, {}, false, "Only one LIST");
    row("a list and the user's folder", { "--user-folder", "a.ini" }, TAction::Refuse, {}, false,
        "exclude each other");
    row("refusals point to --help", { "--bogus" }, TAction::Refuse, {}, false,
        "Try 'siteherd --help'");
}

void TestCommandLine::reads()
{
    QFETCH(QStringList, arguments);
    QFETCH(TAction, action);
    QFETCH(QString, list);
    QFETCH(bool, userFolder);
    QFETCH(QString, inText);

    const TCommandLine read = ReadCommandLine(arguments);
    QCOMPARE(read.Action, action);
    QCOMPARE(read.List, list);
    QCOMPARE(read.UserFolder, userFolder);
    QVERIFY2(read.Text.contains(inText), qPrintable(read.Text));
    // A start of the window must carry no text at all, which the contains() check above would let
    // through.
    if (action == TAction::StartWindow)
        QVERIFY(read.Text.isEmpty());
}

void TestCommandLine::readsBatch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TAction>("action");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("controlFiles");
    QTest::addColumn<bool>("acceptWarnings");
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<QString>("inText");

    const auto row = [](const char* name, const QStringList& arguments, TAction action,
                         const QString& list, const QString& report, bool controlFiles,
                         const QString& inText) {
        // The last two flags are worked out from the arguments instead of being written in each
        // row. They are expected only for RunBatch; a refused command line must leave both false.
        // contains() compares whole arguments, so a row that wants the spreadsheet form must give
        // "spreadsheet" as an argument of its own: "--report-format=spreadsheet" would leave the
        // expectation false.
        const bool batch = action == TAction::RunBatch;
        QTest::newRow(name) << (QStringList { QStringLiteral("siteherd") } + arguments) << action
                            << list << report << controlFiles
                            << (batch && arguments.contains(QStringLiteral("--accept-warnings")))
                            << (batch && arguments.contains(QStringLiteral("spreadsheet")))
                            << inText;
    };
    row("batch on SITEHERD.INI", { "--batch" }, TAction::RunBatch, {}, {}, false, {});
    row("batch with everything", { "--batch", "--report", "out.csv", "--control-files", "my.ini" },
        TAction::RunBatch, "my.ini", "out.csv", true, {});
    row("report on standard output", { "--batch", "--report=-", "my.ini" }, TAction::RunBatch,
        "my.ini", "-", false, {});
    row("a list after -- that looks like --batch", { "--", "--batch" }, TAction::StartWindow,
        "--batch", {}, false, {});
    row("--help wins over --batch", { "--batch", "-h" }, TAction::PrintHelp, {}, {}, false,
        "Exit status of --batch");
    row("report without batch", { "--report", "x.csv" }, TAction::Refuse, {}, {}, false,
        "--report needs --batch.");
    row("control files without batch", { "--control-files" }, TAction::Refuse, {}, {}, false,
        "--control-files needs --batch.");
    row("report without a file", { "--batch", "--report" }, TAction::Refuse, {}, {}, false,
        "Missing value after '--report'.");
    // An empty value is a different mistake from a missing one. With "--report=" the option does
    // have a value, so it is refused with a message of its own and not with "Missing value".
    row("empty report name", { "--batch", "--report=" }, TAction::Refuse, {}, {}, false,
        "--report needs a FILE");
    row("batch in the user's folder", { "--batch", "--user-folder" }, TAction::Refuse, {}, {},
        false, "exclude each other");
    row("warnings accepted", { "--batch", "--accept-warnings", "my.ini" }, TAction::RunBatch,
        "my.ini", {}, false, {});
    row("warnings accepted without batch", { "--accept-warnings" }, TAction::Refuse, {}, {}, false,
        "--accept-warnings needs --batch.");
    row("warnings accepted in a check", { "--check", "--accept-warnings" }, TAction::Refuse, {}, {},
        false, "--check and --accept-warnings exclude each other.");
    row("a report for spreadsheets",
        { "--batch", "--report", "r.csv", "--report-format", "spreadsheet" }, TAction::RunBatch, {},
        "r.csv", false, {});
    row("a report with commas", { "--batch", "--report", "r.csv", "--report-format=comma" },
        TAction::RunBatch, {}, "r.csv", false, {});
    row("a report form without a report", { "--batch", "--report-format", "spreadsheet" },
        TAction::Refuse, {}, {}, false, "--report-format needs --report.");
    row("a report form unknown", { "--batch", "--report", "r.csv", "--report-format", "excel" },
        TAction::Refuse, {}, {}, false, "--report-format takes comma or spreadsheet.");
}

void TestCommandLine::readsBatch()
{
    QFETCH(QStringList, arguments);
    QFETCH(TAction, action);
    QFETCH(QString, inText);

    const TCommandLine read = ReadCommandLine(arguments);
    QCOMPARE(read.Action, action);
    // QTEST fetches the expected value from the column named and compares it, so these columns
    // need no QFETCH. The name must match a column of readsBatch_data() exactly.
    QTEST(read.List, "list");
    QTEST(read.Report, "report");
    QTEST(read.ControlFiles, "controlFiles");
    QTEST(read.AcceptWarnings, "acceptWarnings");
    QTEST(read.SpreadsheetReport, "spreadsheet");
    QVERIFY2(read.Text.contains(inText), qPrintable(read.Text));
}

// Every option the program takes is described under OPTIONS, and the man page offers no option
// that the program does not take.
void TestCommandLine::readsPacing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<int>("minIntervalMs");
    QTest::addColumn<int>("giveUpAfter");
    QTest::addColumn<QString>("retry");
    QTest::addColumn<QString>("refusal"); // empty: read

    // Every row runs under --batch, because these options belong to it. In rows with a refusal the
    // numbers have no effect: readsPacing() returns before it compares them.
    const auto row = [](const char* name, const QStringList& options, int parallel, int interval,
                         int giveUp, const QString& retry, const QString& refusal) {
        QTest::newRow(name) << (QStringList { "siteherd", "--batch" } + options) << parallel
                            << interval << giveUp << retry << refusal;
    };
    // Without the options Parallel and MinIntervalMs are 0 and GiveUpAfter is 3. A Parallel of 0
    // thus means that none was given, as "--parallel 0" itself is refused below.
    row("defaults", {}, 0, 0, 3, {}, {});
    // 0 is a valid value for --give-up-after, unlike for --parallel, and must replace the default
    // 3.
    row("all given",
        { "--parallel", "2", "--min-interval", "1500", "--give-up-after", "0", "--retry",
            "last.csv" },
        2, 1500, 0, "last.csv", {});
    row("no engine at a time", { "--parallel", "0" }, 0, 0, 3, {}, "--parallel needs");
    row("a negative interval", { "--min-interval", "-1" }, 0, 0, 3, {}, "--min-interval needs");
    row("no number", { "--give-up-after", "three" }, 0, 0, 3, {}, "--give-up-after needs");
    row("retry without a report", { "--retry", "" }, 0, 0, 3, {}, "--retry needs");
}

void TestCommandLine::readsPacing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const TCommandLine read = ReadCommandLine(arguments);
    if (!refusal.isEmpty()) {
        QCOMPARE(read.Action, TAction::Refuse);
        QVERIFY2(read.Text.contains(refusal), qPrintable(read.Text));
        return;
    }
    QCOMPARE(read.Action, TAction::RunBatch);
    QTEST(read.Parallel, "parallel");
    QTEST(read.MinIntervalMs, "minIntervalMs");
    QTEST(read.GiveUpAfter, "giveUpAfter");
    QTEST(read.Retry, "retry");
    // Without --batch they are refused, as the report is.
    const TCommandLine window = ReadCommandLine(QStringList { "siteherd" } + arguments.mid(2));
    // mid(2) took away "siteherd" and "--batch". The row of defaults then has no option left that
    // needs --batch, so it is passed over here.
    if (arguments.size() > 2)
        QCOMPARE(window.Action, TAction::Refuse);
}

void TestCommandLine::readsSitemaps_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<TAction>("action");
    QTest::addColumn<QStringList>("sitemaps");
    QTest::addColumn<QString>("inText");

    // One value is a URL and the other a path: both are expected back unchanged, in one list and
    // in the order given.
    const QStringList two { "--sitemap", "https://shop.example/sitemap.xml", "--sitemap",
        "maps/blog.xml.gz" };
    const QStringList given { "https://shop.example/sitemap.xml", "maps/blog.xml.gz" };
    QTest::newRow("repeated, in order, for a batch run")
        << QStringList { "siteherd", "--batch" } + two + QStringList { "shop.ini" }
        << TAction::RunBatch << given << QString();
    QTest::newRow("for --check") << QStringList { "siteherd", "--check" } + two
                                 << TAction::CheckList << given << QString();
    QTest::newRow("for the window")
        << QStringList { "siteherd" } + two << TAction::StartWindow << given << QString();
    QTest::newRow("an empty one") << QStringList { "siteherd", "--batch", "--sitemap", "" }
                                  << TAction::Refuse << QStringList() << "--sitemap needs a URL";
    QTest::newRow("not for the history report")
        << QStringList { "siteherd", "--history-report", "--sitemap", "s.xml" } << TAction::Refuse
        << QStringList() << "--history-report and --sitemap exclude each other";
}

void TestCommandLine::readsSitemaps()
{
    QFETCH(QStringList, arguments);
    QFETCH(TAction, action);
    QFETCH(QStringList, sitemaps);
    QFETCH(QString, inText);

    const TCommandLine read = ReadCommandLine(arguments);
    QCOMPARE(read.Action, action);
    QVERIFY2(read.Text.contains(inText), qPrintable(read.Text));
    if (action != TAction::Refuse)
        QCOMPARE(read.Sitemaps, sitemaps);
}

void TestCommandLine::manPageDescribesEveryOption()
{
    const QString page = ManPage();
    QVERIFY2(!page.isEmpty(), "data/siteherd.1.in does not read");
    const QString options = Section(page, QStringLiteral("OPTIONS"));
    QVERIFY(!options.isEmpty());

    QSet<QString> known;
    for (const QCommandLineOption& option : CommandLineOptions()) {
        for (const QString& name : option.names()) {
            known << Dashed(name);
            // The name must stand on a line that starts with .B or .BR, the macros that set it in
            // bold, so a mention in running text is not enough. escape() keeps any special
            // character in a name literal, and the multiline option lets ^ match at each line, not
            // only at the start of the section.
            const QRegularExpression item(QStringLiteral("^\\.(B|BR) .*")
                    + QRegularExpression::escape(Dashed(name)) + QStringLiteral("\\b"),
                QRegularExpression::MultilineOption);
            QVERIFY2(options.contains(item), qPrintable(Dashed(name) + " is not under OPTIONS"));
        }
    }
    // LIST is an argument and not an option, so the loop over CommandLineOptions() does not cover
    // it and it is looked for by hand.
    QVERIFY2(options.contains(QRegularExpression(
                 QStringLiteral("^\\.I LIST$"), QRegularExpression::MultilineOption)),
        "LIST is not under OPTIONS");
    QVERIFY(Section(page, QStringLiteral("SYNOPSIS")).contains(QStringLiteral("LIST")));

    // The look-behind keeps a hyphen inside a word from starting a match: "user-folder" alone
    // gives nothing, and "--user-folder" is found once, whole. The search covers the full page,
    // not only OPTIONS.
    const QRegularExpression mentioned(QStringLiteral("(?<![\\w-])--?[a-z][\\w-]*"));
    for (const QRegularExpressionMatch& match : mentioned.globalMatch(page))
        QVERIFY2(known.contains(match.captured()),
            qPrintable(match.captured() + " is in the man page but not on the command line"));
}

// Every document that lists the options names each one the program takes, and none that it does
// not: README.md (by the long names; its tables and prose explain the rest) and --help (every
// name, its hand-written lines included). The man page has its own test above.
void TestCommandLine::documentsNameEveryOption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("everyName"); // short names too; otherwise the long ones

    // The pieces are joined by line breaks so that the end of one cannot run into the start of the
    // next. A README.md that does not read gives an empty text, which the test refuses.
    QTest::newRow("README.md") << ReadmeOptionMentions().join(QLatin1Char('\n')) << false;
    QTest::newRow("--help")
        << ReadCommandLine({ QStringLiteral("siteherd"), QStringLiteral("--help") }).Text << true;
}

void TestCommandLine::documentsNameEveryOption()
{
    QFETCH(QString, text);
    QFETCH(bool, everyName);
    // An empty text is reported as such here, and not as a first option that is missing.
    QVERIFY2(!text.isEmpty(), "the document does not read, or names no option at all");

    // Upper-case letters count here too, unlike in the man page's pattern, so a mention such as
    // "-V" is checked against the known names as well.
    const QRegularExpression mentioned(QStringLiteral("(?<![\\w-])--?[A-Za-z][\\w-]*"));
    QSet<QString> mentions;
    for (const QRegularExpressionMatch& match : mentioned.globalMatch(text))
        mentions << match.captured();

    // The short names go into known even when the text need not mention them. So "-h" in README.md
    // is accepted if the program takes it, while only a missing long name fails there.
    QSet<QString> known;
    for (const QCommandLineOption& option : CommandLineOptions()) {
        for (const QString& name : option.names()) {
            known << Dashed(name);
            if (everyName || name.size() > 1)
                QVERIFY2(
                    mentions.contains(Dashed(name)), qPrintable(Dashed(name) + " is not named"));
        }
    }
    for (const QString& mention : std::as_const(mentions))
        QVERIFY2(known.contains(mention),
            qPrintable(mention + " is named, but the program takes no such option"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
