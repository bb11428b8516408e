#pragma once

// The program's command line, all in one place: the options, how they are read and what --help
// and --version print. It is read before the application object exists, so that --help,
// --version, a refused command line and a batch run work without a display. A new option is one
// entry in CommandLineOptions, one field here, one paragraph in data/siteherd.1.in and a mention
// in README.md; a test checks that the man page, README.md and --help name every option.

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class TAction {
        StartWindow,   // start the window as the fields below say
        RunBatch,      // run List without a window, as the batch fields say
        CheckList,     // read List, say what is wrong or looks unintended in it, and end
        HistoryReport, // print the history of List's engines and sites, and end
        PrintHelp,     // print Text on standard output and end
        PrintVersion,  // print Text on standard output and end
        Refuse,        // print Text on standard error and end with ExitBadCommandLine
    };

    TAction Action = TAction::StartWindow;
    // The list named on the command line, as given; empty for the default list in the current
    // directory.
    QString List;
    // Work in the user's own folder (the application menu's entry asks for this).
    bool UserFolder = false;
    // For a batch run: where the CSV report goes ("-" for standard output; empty for none), and
    // whether the control files are written.
    QString Report;
    // The report in the spreadsheet form (semicolons, a byte-order mark) instead of the comma form.
    bool SpreadsheetReport = false;
    bool ControlFiles = false;
    // For a batch run: how many engines at once (0: as many as the list has, at most 8), the
    // spacing between two submissions to one engine, after how many submissions in a row without
    // an answer an engine is given up (0: never), and a report whose failed pairs alone are sent.
    int Parallel = 0;
    int MinIntervalMs = 0;
    int GiveUpAfter = 3;
    QString Retry;
    // For a batch run: send a list whose warnings change which engine gets which requests.
    bool AcceptWarnings = false;
    // For a batch run: leave out the pairs whose page has not changed since the engine's last
    // success, as the history has it.
    bool ChangedOnly = false;
    // For --check: fetch what the list's engines need on the internet (IndexNow key files).
    bool Online = false;
    // The history that runs record in and reports read, as given; empty for the default one.
    QString History;
    // Sitemaps (addresses, or files relative to the current directory) whose pages a run or
    // --check takes besides the list's, in the order given.
    QStringList Sitemaps;
    QString Text;
};

// The exit status for a command line that was not understood.
inline constexpr int ExitBadCommandLine = 2;

// Every option the program knows, in the order --help lists them.
QList<QCommandLineOption> CommandLineOptions();

// Reads the program's arguments (its own name first, as in argv). The version line is the
// application's name and version as set on QCoreApplication.
TCommandLine ReadCommandLine(const QStringList& arguments);
