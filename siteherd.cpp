// Siteherd: announces a list of web sites to a list of search engines.
//
// Start-up: the command line (read before anything needs a display, so that --help, --version and
// --batch work anywhere); then either the batch run without a window, or the application, the
// start folder, the state shared by the run and the window for the program's life, the main window
// (whose creation reads the start-up list), the hidden about box, and the message loop until the
// main window closes, or until a signal asks the program to end.

#include "BatchRun.h"
#include "BatchSitemaps.h"
#include "CommandLine.h"
#include "ControlFile.h"
#include "Copyright.h"
#include "ErrorBox.h"
#include "FileNames.h"
#include "GermanTexts.h"
#include "Hauptprogramm.h"
#include "HistoryReport.h"
#include "ListCheck.h"
#include "ProgramNames.h"
#include "RunState.h"
#include "SignalNotifier.h"
#include "SiteherdResources.h"
#include "StandardStreams.h"
#include "StartFolder.h"
#include "SubmissionList.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The arguments as the system gives them: a list or report name of any bytes stays that name
// (FileNames.h).
QStringList ArgumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileNameText(argv[i]);
    return arguments;
}

// --help, --version or a refused command line: answered on the terminal, with no window. An answer
// that could not be written was not given: a script that reads it must not take it for one.
int AnswerWithoutWindow(const TCommandLine& commandLine)
{
    const bool refused = commandLine.Action == TCommandLine::TAction::Refuse;
    if (!WriteStandard(refused ? stderr : stdout, commandLine.Text.toLocal8Bit())) {
        WriteStandard(stderr, "siteherd: " + StandardStreamFailure().toLocal8Bit() + '\n');
        return ExitBadCommandLine;
    }
    return refused ? ExitBadCommandLine : EXIT_SUCCESS;
}

// Goes to the start folder and returns the start-up list for the window to read; nothing when the
// user's folder cannot be used, which the user has then been told.
std::optional<QString> EnterStartFolder(const TCommandLine& commandLine)
{
    if (commandLine.UserFolder) {
        const QString error = EnterUserFolder(UserFolderPath(), InstalledSamplesPath());
        if (!error.isEmpty()) {
            ShowError(error);
            return std::nullopt;
        }
    }
    if (!commandLine.List.isEmpty())
        return EnterListFolder(commandLine.List);
    return DefaultListName();
}

// The program as the command line asks for it. endedBy receives the signal that ended the window,
// if one did.
int RunSiteherd(int argc, char* argv[], int& endedBy)
{
    QCoreApplication::setApplicationName(QStringLiteral("Siteherd"));
    QCoreApplication::setApplicationVersion(ProgramVersion());
    const TCommandLine commandLine = ReadCommandLine(ArgumentsOf(argc, argv));

    // The command line above is the program's whole command line: Qt gets only the program's
    // name, so that nothing on it (not even a LIST after "--") is taken for one of Qt's options.
    int qtArgc = 1;
    switch (commandLine.Action) {
    case TCommandLine::TAction::StartWindow:
        break;
    case TCommandLine::TAction::RunBatch: {
        // No window, no display, no sound: the core application is all a batch run needs.
        QCoreApplication app(qtArgc, argv);
        return RunBatch({ commandLine.List, commandLine.Report,
            commandLine.SpreadsheetReport ? TCsvForm::Spreadsheet : TCsvForm::Comma,
            commandLine.ControlFiles, commandLine.Parallel, commandLine.MinIntervalMs,
            commandLine.GiveUpAfter, commandLine.Retry, commandLine.AcceptWarnings,
            commandLine.History, commandLine.ChangedOnly, commandLine.Sitemaps });
    }
    case TCommandLine::TAction::HistoryReport: {
        QCoreApplication app(qtArgc, argv);
        return PrintHistoryReport(
            commandLine.History.isEmpty() ? QString() : AbsoluteFileName(commandLine.History),
            commandLine.List);
    }
    case TCommandLine::TAction::CheckList: {
        QCoreApplication app(qtArgc, argv);
        return CheckList(commandLine.List, commandLine.Online, commandLine.Sitemaps);
    }
    default:
        return AnswerWithoutWindow(commandLine);
    }

    QApplication app(qtArgc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.siteherd.Siteherd"));
    InitSiteherdResources();
    InstallGermanQtTexts();

    // SIGTERM, SIGINT and SIGHUP end the window: until it stands, only an error box of the start
    // can be open, and quitting closes that; then the window abandons its run and quits.
    TSignalNotifier endSignals({ SIGTERM, SIGINT, SIGHUP });
    TFProgram* window = nullptr;
    QObject::connect(&endSignals, &TSignalNotifier::Received, &app, [&](int signalNumber) {
        if (endedBy != 0)
            return;
        endedBy = signalNumber;
        if (window)
            window->EndBySignal();
        else
            QCoreApplication::quit();
    });

    // Named from where the program started, before the start folder becomes the current one.
    const QString historyPath
        = commandLine.History.isEmpty() ? QString() : AbsoluteFileName(commandLine.History);
    const QStringList sitemaps = SitemapArguments(commandLine.Sitemaps);
    const std::optional<QString> startList = EnterStartFolder(commandLine);
    if (!startList)
        return EXIT_FAILURE;

    TSubmissionList list;
    TRunState state;

    TFProgram FProgram(list, state, *startList);
    if (!historyPath.isEmpty())
        FProgram.SetHistoryPath(historyPath);
    FProgram.SetCommandLineSitemaps(sitemaps);
    // Without a usable list there is nothing to do: the user has seen why, and the window never
    // comes up, so no jingle plays either.
    if (FProgram.StartUpFailed())
        return EXIT_FAILURE;

    window = &FProgram;
    // A list kept in a folder of its own plays the installed sounds that its folder lacks.
    FProgram.SetDefaultSoundFolder(InstalledSamplesPath());

    TFCopyright FCopyright;
    FProgram.SetAboutBox(&FCopyright);

    // The program ends when the main window has closed for good, and only then. The main window
    // alone knows when that is, since it puts a close during a run off until the run returns; the
    // about box and the results window close without ending anything, whatever Qt's rule of the
    // last window would make of them.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&FProgram, &TFProgram::Closed, &app, &QCoreApplication::quit);
    FProgram.show();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // A control file that meets a file size limit, or anything written into a closed pipe, fails
    // that one write instead of ending the program.
    IgnoreWriteSignals();
    KeepStandardDescriptorsTaken();
    int endedBy = 0;
    const int status = RunSiteherd(argc, argv, endedBy);
    if (endedBy == 0)
        return status;
    // Everything is cleaned up by now: the program ends by the signal that ended it, as its
    // default action would have, so that whoever started it sees how it ended.
    std::signal(endedBy, SIG_DFL);
    std::raise(endedBy);
    return 128 + endedBy;
}
