#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

const QString HelpOption = QStringLiteral("help");
const QString VersionOption = QStringLiteral("version");
const QString UserFolderOption = QStringLiteral("user-folder");

const QString Usage = QStringLiteral("Usage: siteherd [options] [LIST]\n");

TCommandLine Refused(const QString& complaint)
{
    TCommandLine refused;
    refused.Action = TCommandLine::TAction::Refuse;
    refused.Text = QStringLiteral("siteherd: %1\nTry 'siteherd --help' for more information.\n")
                       .arg(complaint);
    return refused;
}

} // namespace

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
    };
}

TCommandLine ReadCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Announces a list of web sites to a list of search engines."));
    parser.addOptions(CommandLineOptions());
    parser.addPositionalArgument(QStringLiteral("LIST"),
        QStringLiteral("The list to start on (default: SITEHERD.INI in the current directory). "
                       "Its folder holds the sounds and receives the control files."),
        QStringLiteral("[LIST]"));

    if (!parser.parse(arguments))
        return Refused(parser.errorText());

    TCommandLine commandLine;
    if (parser.isSet(VersionOption)) {
        commandLine.Action = TCommandLine::TAction::PrintVersion;
        commandLine.Text = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return commandLine;
    }
    if (parser.isSet(HelpOption)) {
        // Qt names the program in its usage line only once an application object exists, which
        // here it does not yet; the rest of its text is kept.
        commandLine.Action = TCommandLine::TAction::PrintHelp;
        commandLine.Text = Usage + parser.helpText().section(QLatin1Char('\n'), 1);
        return commandLine;
    }

    const QStringList lists = parser.positionalArguments();
    if (lists.size() > 1)
        return Refused(QStringLiteral("Only one LIST can be given."));
    commandLine.UserFolder = parser.isSet(UserFolderOption);
    if (!lists.isEmpty()) {
        if (commandLine.UserFolder)
            return Refused(QStringLiteral("LIST and --user-folder exclude each other."));
        commandLine.List = lists.constFirst();
    }
    return commandLine;
}
