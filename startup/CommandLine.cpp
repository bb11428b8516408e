/*
 * Turns the program's arguments into one TCommandLine that says what to do, or into a refusal that
 * carries its message; nothing is printed or opened here. CommandLineOptions holds the table of
 * options, Qt matches the arguments against it, and ReadCommandLine then checks by hand which
 * options go together, which Qt's parser does not do. The checks run in a fixed order: version and
 * help, what the modes share, then the history report, the list check and the batch run. That
 * order decides which complaint appears when several would fit.
 */
#include "CommandLine.h"
#include "ProgramNames.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The table of options, the lookups and the complaints all take their names from these constants,
// so a renamed option stays consistent. They have to stand above BatchOnlyOptions, which copies
// them: globals of one source file are initialised in the order of their definition.
const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");
const QString UserFolderOption = QStringLiteral("user-folder");
const QString BatchOption = QStringLiteral("batch");
const QString ReportOption = QStringLiteral("report");
const QString ReportFormatOption = QStringLiteral("report-format");
const QString ControlFilesOption = QStringLiteral("control-files");
const QString CheckOption = QStringLiteral("check");
const QString ParallelOption = QStringLiteral("parallel");
const QString MinIntervalOption = QStringLiteral("min-interval");
const QString GiveUpAfterOption = QStringLiteral("give-up-after");
const QString RetryOption = QStringLiteral("retry");
const QString AcceptWarningsOption = QStringLiteral("accept-warnings");
const QString HistoryOption = QStringLiteral("history");
const QString OnlineOption = QStringLiteral("online");
const QString HistoryReportOption = QStringLiteral("history-report");
const QString ChangedOnlyOption = QStringLiteral("changed-only");
const QString SitemapOption = QStringLiteral("sitemap");

// The batch run's options besides --batch itself.
const QStringList BatchOnlyOptions { ReportOption, ReportFormatOption, ControlFilesOption,
    ParallelOption, MinIntervalOption, GiveUpAfterOption, RetryOption, AcceptWarningsOption,
    ChangedOnlyOption };

// Takes the place of the first line of Qt's help text, so it has to end in a line break and needs
// changing by hand when the form of the command line changes.
const QString Usage = QStringLiteral("Usage: siteherd [options] [LIST]\n");

// Goes after Qt's help text; the line break at its start sets it off with a blank line. The signal
// rule by example: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143. The text is fixed, so
// it has to be kept in step with the statuses the program really returns.
const QString Epilogue = QStringLiteral(
    "\nExit status of --batch: 0 when every submission succeeded, 1 when any failed,\n"
    "timed out or was skipped, 2 when the list cannot be read or run (a list whose\n"
    "warnings change which engine gets which requests is not run without\n"
    "--accept-warnings) or the report or the output cannot be written, and 128 + the\n"
    "signal's number when a signal stopped the run, the submission in flight abandoned\n"
    "(Ctrl-C: 130).\n"
    "Exit status of --check: 0 when the list is clean, 1 when it holds warnings, 2 when\n"
    "it cannot be used.\n");

// Wraps a complaint in the form command-line tools use, with the program's name before it and a
// pointer to --help after it. The complaint should be a full sentence without a line break of its
// own. ReadCommandLine returns the result at once, so only the first problem found is reported.
TCommandLine Refused(const QString& complaint)
{
    TCommandLine refused;
    refused.Action = TCommandLine::TAction::Refuse;
    refused.Text = QStringLiteral("siteherd: %1\nTry 'siteherd --help' for more information.\n")
                       .arg(complaint);
    return refused;
}

} // namespace

// An option with a value name at its end, such as FILE or N, takes a value; one without is a plain
// switch, and Qt refuses a value given to it. The help lists the options in the order they have
// here. Which options need or exclude each other is only described in these texts: ReadCommandLine
// enforces it, so a new option usually needs a check there, and an entry in BatchOnlyOptions if it
// belongs to --batch.
QList<QCommandLineOption> CommandLineOptions()
{
    return {
        QCommandLineOption(
            { QStringLiteral("h"), HelpOption }, QStringLiteral("Print this summary and exit.")),
        QCommandLineOption({ QStringLiteral("v"), VersionOption },
            QStringLiteral("Print the program's name and version and exit.")),
        QCommandLineOption(UserFolderOption,
            QStringLiteral("Work in ~/Siteherd; its first use creates it with the sample list "
                           "and the default sounds. The application menu starts Siteherd so.")),
        QCommandLineOption(BatchOption,
            QStringLiteral("Submit the whole list without a window, a display or sounds, with "
                           "the same requests, order and bounds as the window; print one line "
                           "per submission (a progress bar on a terminal) and a summary per "
                           "engine.")),
        QCommandLineOption(ReportOption,
            QStringLiteral("With --batch: write the result of every submission to FILE as CSV "
                           "(- for standard output; the progress then goes to standard error)."),
            QStringLiteral("FILE")),
        QCommandLineOption(ReportFormatOption,
            QStringLiteral("With --report: the form of the CSV, comma (the default: commas, as "
                           "RFC 4180 has it, for scripts) or spreadsheet (semicolons and a UTF-8 "
                           "byte-order mark, which a spreadsheet in a German locale opens in "
                           "columns)."),
            QStringLiteral("FORM")),
        QCommandLineOption(ControlFilesOption,
            QStringLiteral("With --batch: save each answer's body as a control file "
                           "<engine>_<last part of the site> in the list's folder.")),
        QCommandLineOption(ParallelOption,
            QStringLiteral("With --batch: work on up to N engines at the same time, each still "
                           "one submission at a time in list order (default: every engine of the "
                           "list, at most 8)."),
            QStringLiteral("N")),
        QCommandLineOption(MinIntervalOption,
            QStringLiteral("With --batch: at least MS milliseconds between the starts of two "
                           "submissions to one engine, for engines that publish a rate."),
            QStringLiteral("MS")),
        QCommandLineOption(GiveUpAfterOption,
            QStringLiteral("With --batch: after N submissions in a row to one engine without any "
                           "answer (refused, unreachable, no address, out of time) or without one "
                           "to trust (a certificate not trusted, a failed TLS handshake), send it "
                           "no more and note its remaining sites as not sent (default 3; 0: "
                           "never)."),
            QStringLiteral("N")),
        QCommandLineOption(RetryOption,
            QStringLiteral("With --batch: send only the pairs whose row in REPORT, a report of an "
                           "earlier run, is not a success."),
            QStringLiteral("REPORT")),
        QCommandLineOption(AcceptWarningsOption,
            QStringLiteral("With --batch: send a list whose warnings change which engine gets "
                           "which requests (a misspelt URL= line, a section line without its "
                           "bracket, a second URL= line in a section) as it stands; without it "
                           "such a list is refused with exit status 2.")),
        QCommandLineOption(ChangedOnlyOption,
            QStringLiteral("With --batch: send a pair only when the history holds no success of "
                           "the engine with the site, or the page changed since: its sitemap "
                           "lastmod is newer, or else a conditional GET of the page (its ETag, "
                           "its Last-Modified) or the hash of its body says so. The pairs left "
                           "out are rows \"unchanged\"; a page that cannot be checked is sent.")),
        QCommandLineOption(OnlineOption,
            QStringLiteral("With --check: also fetch every key file the list's IndexNow engines "
                           "need, as a run would, and say which hold the key.")),
        QCommandLineOption(SitemapOption,
            QStringLiteral("Also send the pages of the sitemap at URL or in FILE (relative to the "
                           "current directory), after the list's own sites and those of its "
                           "[SITEMAPS] section; may be given more than once. With --check: say "
                           "what it holds."),
            QStringLiteral("URL|FILE")),
        QCommandLineOption(HistoryOption,
            QStringLiteral("Record every submission in the history FILE, and read it there, "
                           "instead of ~/.local/share/siteherd/history.sqlite (under "
                           "$XDG_DATA_HOME where that is set)."),
            QStringLiteral("FILE")),
        QCommandLineOption(HistoryReportOption,
            QStringLiteral("Print, for each engine of the list, its last runs (when, sent, "
                           "successes, failures, time-outs, unchanged) and when each site was last "
                           "announced successfully; submit nothing.")),
        QCommandLineOption(CheckOption,
            QStringLiteral("Read the list and print, line by line, what will go wrong or looks "
                           "unintended in it (an engine without its own URL= line, a misspelt "
                           "URL= line, a lost bracket, a site named twice ...); submit "
                           "nothing.")),
    };
}

// Expects the program's name as the first element of arguments, which Qt's parser skips. The
// returned Action tells which of the other fields matter; for a refusal, the version and the help
// it is Text.
TCommandLine ReadCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Announces a list of web sites to a list of search engines."));
    parser.addOptions(CommandLineOptions());
    parser.addPositionalArgument(QStringLiteral("LIST"),
        QStringLiteral("The list to start on (default: %1 in the current directory). Its folder "
                       "holds the sounds (the installed ones stand in for any it lacks) and "
                       "receives the control files.")
            .arg(DefaultListName()),
        QStringLiteral("[LIST]"));

    // parse only reports an error, where Qt's process would print it and end the program. It
    // catches unknown options and a missing value, as in a final --report with nothing after it.
    // An empty value, as in --report=, passes it, which is why the options that need a text are
    // checked for emptiness below.
    if (!parser.parse(arguments))
        return Refused(parser.errorText());

    TCommandLine commandLine;
    // Version and help come before the checks of combinations, so --help --online prints the help
    // and does not complain about --check. An argument that Qt cannot parse is still refused
    // first. With both given, the version wins.
    if (parser.isSet(VersionOption)) {
        commandLine.Action = TCommandLine::TAction::PrintVersion;
        // Name and version are static settings of QCoreApplication and can be read without an
        // application object, but they have to be set before this call.
        commandLine.Text = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return commandLine;
    }
    if (parser.isSet(HelpOption)) {
        // Qt names the program in its usage line only once an application object exists, which
        // here it does not yet; the rest of its text is kept.
        commandLine.Action = TCommandLine::TAction::PrintHelp;
        // section counts from 0, so field 1 to the end is all but the first line, the one that
        // Usage replaces.
        commandLine.Text = Usage + parser.helpText().section(QLatin1Char('\n'), 1) + Epilogue;
        return commandLine;
    }

    const QStringList lists = parser.positionalArguments();
    if (lists.size() > 1)
        return Refused(QStringLiteral("Only one LIST can be given."));
    commandLine.UserFolder = parser.isSet(UserFolderOption);
    // Without a LIST the field keeps its default; the default list's name appears only in the help
    // and is not filled in here.
    if (!lists.isEmpty()) {
        if (commandLine.UserFolder)
            return Refused(QStringLiteral("LIST and --user-folder exclude each other."));
        commandLine.List = lists.constFirst();
    }

    // Asked before the modes part, so neither the history report nor the batch run has to deal
    // with --online. With --history-report --online --check, this check passes and the history
    // report then refuses --check.
    if (parser.isSet(OnlineOption) && !parser.isSet(CheckOption))
        return Refused(QStringLiteral("--online needs --check."));
    // History is read ahead of the modes because each of them accepts it. When the option is given
    // twice, value returns the last one.
    commandLine.History = parser.value(HistoryOption);
    if (parser.isSet(HistoryOption) && commandLine.History.isEmpty())
        return Refused(QStringLiteral("--history needs a FILE."));
    // Unlike --history, this option collects all its values, in the order given. Qt counts a null
    // string as equal to an empty one, so a single empty value among several is enough to refuse:
    // --sitemap a.xml --sitemap= does not pass.
    commandLine.Sitemaps = parser.values(SitemapOption);
    if (commandLine.Sitemaps.contains(QString()))
        return Refused(QStringLiteral("--sitemap needs a URL or a FILE."));
    // This mode accepts a LIST and --history but no sitemap, as it reports on past runs only. It
    // returns before the batch checks, so --history-report --retry old.csv is told that the two
    // exclude each other and not that --retry needs --batch.
    if (parser.isSet(HistoryReportOption)) {
        for (const QString& option :
            QStringList { BatchOption, UserFolderOption, CheckOption, SitemapOption }
                + BatchOnlyOptions) {
            if (parser.isSet(option))
                return Refused(
                    QStringLiteral("--history-report and --%1 exclude each other.").arg(option));
        }
        commandLine.Action = TCommandLine::TAction::HistoryReport;
        return commandLine;
    }
    // --sitemap is missing from the excluded options on purpose: its pages can be checked along
    // with the list, and Sitemaps is already filled in.
    if (parser.isSet(CheckOption)) {
        for (const QString& option :
            QStringList { BatchOption, UserFolderOption } + BatchOnlyOptions) {
            if (parser.isSet(option))
                return Refused(QStringLiteral("--check and --%1 exclude each other.").arg(option));
        }
        commandLine.Action = TCommandLine::TAction::CheckList;
        commandLine.Online = parser.isSet(OnlineOption);
        return commandLine;
    }

    const bool batch = parser.isSet(BatchOption);
    // Only the window and the batch run are left here. For the window each batch option is refused
    // and not silently ignored: --parallel 4 alone gives "--parallel needs --batch."
    for (const QString& option : BatchOnlyOptions) {
        if (!batch && parser.isSet(option))
            return Refused(QStringLiteral("--%1 needs --batch.").arg(option));
    }
    if (batch) {
        // The user's folder is the menu's way to the window; a batch run names its list.
        if (commandLine.UserFolder)
            return Refused(QStringLiteral("--batch and --user-folder exclude each other."));
        commandLine.Action = TCommandLine::TAction::RunBatch;
        // The value "-" is passed on as it stands; whoever writes the report has to take it as
        // standard output.
        commandLine.Report = parser.value(ReportOption);
        if (parser.isSet(ReportOption) && commandLine.Report.isEmpty())
            return Refused(QStringLiteral("--report needs a FILE (or - for standard output)."));
        // The form is compared exactly, so "Comma" is refused. Without the option
        // SpreadsheetReport keeps its default.
        if (parser.isSet(ReportFormatOption)) {
            if (!parser.isSet(ReportOption))
                return Refused(QStringLiteral("--report-format needs --report."));
            const QString form = parser.value(ReportFormatOption);
            if (form != QLatin1String("comma") && form != QLatin1String("spreadsheet"))
                return Refused(QStringLiteral("--report-format takes comma or spreadsheet."));
            commandLine.SpreadsheetReport = form == QLatin1String("spreadsheet");
        }
        commandLine.ControlFiles = parser.isSet(ControlFilesOption);
        // A whole number from lowest on, or the option is refused with what it wants.
        const auto number = [&parser](const QString& option, int lowest, int& value) {
            if (!parser.isSet(option))
                return true;
            bool ok = false;
            const int read = parser.value(option).toInt(&ok);
            if (!ok || read < lowest)
                return false;
            value = read;
            return true;
        };
        if (!number(ParallelOption, 1, commandLine.Parallel))
            return Refused(QStringLiteral("--parallel needs a whole number from 1 on."));
        if (!number(MinIntervalOption, 0, commandLine.MinIntervalMs))
            return Refused(QStringLiteral("--min-interval needs milliseconds, 0 or more."));
        if (!number(GiveUpAfterOption, 0, commandLine.GiveUpAfter))
            return Refused(QStringLiteral("--give-up-after needs a whole number, 0 or more."));
        commandLine.AcceptWarnings = parser.isSet(AcceptWarningsOption);
        commandLine.ChangedOnly = parser.isSet(ChangedOnlyOption);
        // Only the name of the earlier report is taken; whether the file exists and can be read
        // shows when it is opened.
        commandLine.Retry = parser.value(RetryOption);
        if (parser.isSet(RetryOption) && commandLine.Retry.isEmpty())
            return Refused(QStringLiteral("--retry needs the REPORT of an earlier run."));
    }
    // Reached by a batch run and by a plain start. For the latter Action was never set, so its
    // default in TCommandLine has to be the one that opens the window.
    return commandLine;
}
