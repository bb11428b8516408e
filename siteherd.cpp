// Siteherd: announces a list of web sites to a list of search engines.
//
// Start-up: the application, the state shared by the run and the window for the program's life,
// the main window (whose creation reads SITEHERD.INI from the current directory), the hidden about
// box, and the message loop until the main window closes.

#include "Copyright.h"
#include "Hauptprogramm.h"
#include "RunState.h"
#include "SiteherdResources.h"
#include "SubmissionList.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Siteherd"));
    QApplication::setApplicationVersion(QStringLiteral("1.6"));
    InitSiteherdResources();

    TSubmissionList list;
    TRunState state;

    TFProgram FProgram(list, state);
    // Without a usable list there is nothing to do: the user has seen why, and the window never
    // comes up, so no jingle plays either.
    if (FProgram.StartUpFailed())
        return EXIT_FAILURE;

    TFCopyright FCopyright;
    FProgram.SetAboutBox(&FCopyright);

    // The main window is a tool window, which Qt does not count when it decides that the last
    // window has closed: it would end the program when the about box closes, and not when the
    // main window does. So only the main window's own close ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&FProgram, &TFProgram::Closed, &app, &QCoreApplication::quit);
    FProgram.show();
    return app.exec();
}
