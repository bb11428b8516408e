/*
 * Finds the command that opens a web address in the user's default browser and starts it. The
 * BROWSER variable is asked first; failing that, the mimeapps.list files name desktop entries for
 * the address's type, and the first entry that can be run supplies the program and its arguments.
 * Each lookup reads the environment and the files afresh, so nothing is cached between calls.
 * TGoToWeb holds one function that checks for a browser and one that starts it; both use this
 * lookup until SetBrowser replaces them.
 */
#include "GoToWeb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace {

// A variable that is set but empty counts as unset. Cleaning strips trailing slashes, so callers
// can append "/name" to each path.
QStringList EnvironmentPaths(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    QStringList paths = (value.isEmpty() ? fallback : value).split(u':', Qt::SkipEmptyParts);
    for (QString& path : paths)
        path = QDir::cleanPath(path);
    return paths;
}

QString EnvironmentPath(const char* name, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::cleanPath(value.isEmpty() ? QDir::homePath() + u'/' + fallbackUnderHome : value);
}

// A name with a slash is tested as a file at that path, a bare name is searched for in PATH. An
// empty name is refused first.
bool ProgramExists(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The key=value lines of one [group] of an INI-like freedesktop file. Later duplicates lose, as
// the first entry is the one that counts there.
QHash<QString, QString> ReadGroup(const QString& path, const QString& group)
{
    // A file that can't be opened gives an empty table, the same as one without the group, so
    // callers need not test whether a list exists.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A position of 0 or less covers both a line without "=" and one with nothing before it.
        if (!inGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

// The user's own directory comes before the system's, so both the entries and the defaults found
// there win.
QStringList ApplicationDirs()
{
    QStringList dirs { EnvironmentPath("XDG_DATA_HOME", QStringLiteral(".local/share")) };
    dirs += EnvironmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (QString& dir : dirs)
        dir += QStringLiteral("/applications");
    return dirs;
}

// The mimeapps.list files in the order in which their defaults count.
QStringList MimeAppsLists()
{
    QStringList desktops;
    for (const QString& desktop :
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << desktop.toLower();

    QStringList dirs { EnvironmentPath("XDG_CONFIG_HOME", QStringLiteral(".config")) };
    dirs += EnvironmentPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs += ApplicationDirs();

    // Within a directory the desktop-specific lists precede the general one. With
    // XDG_CURRENT_DESKTOP "ubuntu:GNOME" the order is ubuntu-mimeapps.list, gnome-mimeapps.list,
    // mimeapps.list, then the same three in the next directory.
    QStringList lists;
    for (const QString& dir : std::as_const(dirs)) {
        for (const QString& desktop : std::as_const(desktops))
            lists << dir + u'/' + desktop + QStringLiteral("-mimeapps.list");
        lists << dir + QStringLiteral("/mimeapps.list");
    }
    return lists;
}

// Stops at the first directory that has the file. A user's entry therefore hides a system one of
// the same id, even when FromDesktopEntry then rejects it as hidden.
QString FindDesktopEntry(const QString& id)
{
    for (const QString& dir : ApplicationDirs()) {
        const QString path = dir + u'/' + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Splits an Exec value into words: blanks separate, double quotes group, and a backslash inside
// quotes takes the next character literally.
QStringList SplitExec(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size())
                word += exec.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                word += c;
        } else if (c == u'"') {
            // The quote alone begins a word, so "" yields an empty argument instead of vanishing.
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << std::exchange(word, QString());
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Takes the last word, which no blank ends; a quote left open runs to the end of the text.
    if (inWord)
        words << word;
    return words;
}

// The words of a command line with its place holder for the address filled in; the address is
// appended when there is no place holder. placeHolders are the letters after "%" that stand for
// it; "%%" is a percent sign, any other field code (%i, %c, ...) is dropped, and so is a word
// that held nothing else.
QStringList FillIn(const QStringList& words, const QString& placeHolders, const QString& address)
{
    // For example, the words "--new-window", "%u", "%i" become "--new-window" and the address:
    // "%i" leaves its word empty, and that word is dropped.
    QStringList filled;
    bool used = false;
    for (const QString& word : words) {
        QString out;
        for (qsizetype i = 0; i < word.size(); ++i) {
            // A "%" that ends a word has no code after it and stays as it is.
            if (word.at(i) != u'%' || i + 1 >= word.size()) {
                out += word.at(i);
                continue;
            }
            const QChar code = word.at(++i);
            if (code == u'%') {
                out += u'%';
            } else if (placeHolders.contains(code)) {
                // The flag spans all words, so the address goes in once and later place holders
                // vanish.
                if (!used)
                    out += address;
                used = true;
            }
        }
        // A word that was empty from the start was a deliberate argument and is kept.
        if (!out.isEmpty() || word.isEmpty())
            filled << out;
    }
    if (!used)
        filled << address;
    return filled;
}

std::optional<TBrowserCommand> FromBrowserVariable(const QString& address)
{
    // Entries are tried in order; one whose program is not found is passed over for the next.
    for (const QString& entry : qEnvironmentVariable("BROWSER").split(u':', Qt::SkipEmptyParts)) {
        const QStringList words = QProcess::splitCommand(entry);
        if (words.isEmpty() || !ProgramExists(words.first()))
            continue;
        const QStringList filled = FillIn(words.mid(1), QStringLiteral("s"), address);
        return TBrowserCommand { words.first(), filled };
    }
    return std::nullopt;
}

std::optional<TBrowserCommand> FromDesktopEntry(const QString& id, const QString& address)
{
    const QString path = FindDesktopEntry(id);
    if (path.isEmpty())
        return std::nullopt;
    const QHash<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return std::nullopt;
    const QString tryExec = entry.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && !ProgramExists(tryExec))
        return std::nullopt;
    const QStringList words = SplitExec(entry.value(QStringLiteral("Exec")));
    if (words.isEmpty() || !ProgramExists(words.first()))
        return std::nullopt;
    // The address goes in after the splitting, so it stays within one argument whatever characters
    // it holds.
    return TBrowserCommand { words.first(), FillIn(words.mid(1), QStringLiteral("uUfF"), address) };
}

} // namespace

std::optional<TBrowserCommand> DefaultBrowserCommand(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (auto command = FromBrowserVariable(address))
        return command;

    // The handler for the scheme, such as x-scheme-handler/https, is sought through every list
    // before text/html is tried in any. An address without a scheme has only text/html.
    QStringList types;
    if (!url.scheme().isEmpty())
        types << QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    types << QStringLiteral("text/html");
    const QStringList lists = MimeAppsLists();
    for (const QString& type : std::as_const(types)) {
        for (const QString& list : lists) {
            const QString ids = ReadGroup(list, QStringLiteral("Default Applications")).value(type);
            // A list may name several entries for a type; those not installed or not runnable are
            // skipped, and the search goes on to the later lists.
            for (const QString& id : ids.split(u';', Qt::SkipEmptyParts)) {
                if (auto command = FromDesktopEntry(id.trimmed(), address))
                    return command;
            }
        }
    }
    return std::nullopt;
}

// The check only tells whether a command can be found. The start looks it up again rather than
// relying on an earlier check, and returns false if there is none or the process can't be started;
// it does not wait for the browser to end.
TGoToWeb::TGoToWeb()
    : m_check([](const QUrl& url) { return DefaultBrowserCommand(url).has_value(); })
    , m_start([](const QUrl& url) {
        const std::optional<TBrowserCommand> command = DefaultBrowserCommand(url);
        return command && QProcess::startDetached(command->Program, command->Arguments);
    })
{
}

// Both functions are exchanged together, so neither default lookup stays in use beside a caller's
// own.
void TGoToWeb::SetBrowser(TBrowserCheck check, TBrowserStart start)
{
    m_check = std::move(check);
    m_start = std::move(start);
}
