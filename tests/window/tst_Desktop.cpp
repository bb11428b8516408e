// The real program on a desktop's terms, started as its own process on a private X server: its
// main window as taskbars and window managers read it, the windows beside it that close without
// ending the program, and the desktop's own file dialog (GTK's, as under GNOME) opened in the
// middle of a run, which must not stop the request timer, the window's paints or its own close.

#include "ProgramNames.h"
#include "ScriptedPeer.h"
#include "TestWav.h"
#include "XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <iterator>
#include <memory>
#include <optional>

namespace {

const QString MainTitle = ProgramTitle();
// The main window's client area below its menu bar is this high; the menu bar takes the rest.
constexpr int ClientHeight = 278;
// The Timer display in the client area: the counters panel sits at 2, 29 and the display at
// 124, 70 in it; four cells of 8 x 15 in a frame of 2.
const QRect TimerInClient(2 + 124, 29 + 70, 4 * 8 + 4, 15 + 4);
// Long enough for the request timer to tick at least once, whatever the phase of its second.
constexpr int TickSpanMs = 2100;

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../siteherd"));
}

QString GtkThemePlugin()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath))
        .filePath(QStringLiteral("platformthemes/libqgtk3.so"));
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A start folder as users have one: a list of one engine and one site, and the four sounds.
void WriteStartFolder(const QString& dir, const QByteArray& engineUrl)
{
    WriteFile(QDir(dir).filePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=" + engineUrl + "\r\n[SITES]\r\nshop.example/index.html\r\n");
    for (const char* name : { "jipie.wav", "jip.wav", "ohoh.wav", "Timeout.wav" })
        WriteFile(QDir(dir).filePath(QLatin1String(name)), SilentWav(10));
}

// The program in dir on the X server, with the desktop's platform theme when one is named.
void StartProgram(
    QProcess& program, const TXServer& x, const QString& dir, const QString& theme = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.Display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!theme.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), theme);
        // GTK's dialog writes its size and last folder to the desktop's settings: kept in memory,
        // so that a test run from a developer's session leaves that session's settings alone.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    }
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ProgramPath(), {});
}

// The window's place and size on the screen; empty when xdotool cannot tell.
QRect Geometry(const TXServer& x, const QByteArray& window)
{
    const std::optional<QByteArray> shell = x.Xdotool({ QStringLiteral("getwindowgeometry"),
        QStringLiteral("--shell"), QString::fromLatin1(window) });
    if (!shell)
        return {};
    QRect geometry;
    for (const QByteArray& line : shell->split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1);
        if (line.startsWith("X="))
            geometry.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            geometry.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            geometry.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            geometry.setHeight(value.toInt());
    }
    return geometry;
}

// What xprop says of one property of a window, as words: the atoms or values it lists, "not set"
// when the window has none, and for the two structured properties the fields that matter here.
QStringList PropertyWords(const TXServer& x, const QByteArray& window, const QString& property)
{
    const std::optional<QByteArray> output = x.Run(
        QStringLiteral("xprop"), { QStringLiteral("-id"), QString::fromLatin1(window), property });
    if (!output)
        return { QStringLiteral("xprop failed") };
    const QString text = QString::fromLocal8Bit(*output);
    if (text.contains(QLatin1String("not found")))
        return { QStringLiteral("not set") };

    if (property == QLatin1String("WM_NORMAL_HINTS")) {
        const auto size = [&text](const QString& which) {
            const QRegularExpressionMatch match
                = QRegularExpression(which + QStringLiteral(" size: (\\d+) by (\\d+)")).match(text);
            return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                    : QSize();
        };
        const QSize minimum = size(QStringLiteral("minimum"));
        if (minimum.isValid() && minimum == size(QStringLiteral("maximum")))
            return { QStringLiteral("minimum = maximum") };
        return { text };
    }

    // "NAME(TYPE) = a, b" or "NAME(TYPE): protocols  a, b": the values after the name.
    const QStringList values
        = text.mid(text.indexOf(QLatin1Char(')')) + 1)
              .split(QRegularExpression(QStringLiteral("[\\s,=:]+")), Qt::SkipEmptyParts);
    if (property != QLatin1String("_MOTIF_WM_HINTS"))
        return values;
    // Flags, functions, decorations: a field that the flags leave out allows everything.
    if (values.size() < 3)
        return { text };
    const auto number = [](const QString& value) { return value.toUInt(nullptr, 0); };
    const uint flags = number(values[0]);
    const uint functions = flags & 1u ? number(values[1]) : 1u;
    const uint decorations = flags & 2u ? number(values[2]) : 1u;
    const char* functionNames[] = { "MWM_FUNC_ALL", "MWM_FUNC_RESIZE", "MWM_FUNC_MOVE",
        "MWM_FUNC_MINIMIZE", "MWM_FUNC_MAXIMIZE", "MWM_FUNC_CLOSE" };
    const char* decorationNames[] = { "MWM_DECOR_ALL", "MWM_DECOR_BORDER", "MWM_DECOR_RESIZEH",
        "MWM_DECOR_TITLE", "MWM_DECOR_MENU", "MWM_DECOR_MINIMIZE", "MWM_DECOR_MAXIMIZE" };
    QStringList words;
    for (uint bit = 0; bit < std::size(functionNames); ++bit) {
        if (functions & (1u << bit))
            words << QLatin1String(functionNames[bit]);
    }
    for (uint bit = 0; bit < std::size(decorationNames); ++bit) {
        if (decorations & (1u << bit))
            words << QLatin1String(decorationNames[bit]);
    }
    return words;
}

// A program with its main window on the screen, ended when this goes.
struct TShownProgram {
    QTemporaryDir Dir;
    QProcess Program;
    QByteArray Window;

    ~TShownProgram() { KillAndWait(Program); }
};

// Whether the window is mapped and on the screen; false once it is unmapped or destroyed.
bool Viewable(const TXServer& x, const QByteArray& window)
{
    const std::optional<QByteArray> info
        = x.Run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::fromLatin1(window) });
    return info && info->contains("Map State: IsViewable");
}

// GTK's file dialog of the program, once it is on the screen; empty after 15 s without it.
QByteArray AwaitGtkFileDialog(const TXServer& x, const QProcess& program)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(15000)) {
        const std::optional<QByteArray> found
            = x.Xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--pid"), QString::number(program.processId()) });
        for (const QByteArray& window : found ? found->split('\n') : QList<QByteArray>()) {
            const std::optional<QByteArray> role = x.Run(QStringLiteral("xprop"),
                { QStringLiteral("-id"), QString::fromLatin1(window),
                    QStringLiteral("WM_WINDOW_ROLE") });
            if (role && role->contains("\"GtkFileChooserDialog\""))
                return window;
        }
        QTest::qWait(200);
    }
    return {};
}

// The main window's Timer display as the screen shows it now.
QImage TimerOnScreen(const TXServer& x, const QByteArray& mainWindow, int menuHeight)
{
    const QImage window = x.Snapshot(mainWindow);
    return window.isNull() ? window : window.copy(TimerInClient.translated(0, menuHeight));
}

} // namespace

class TestDesktop final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsBesideCloseAlone_data();
    void windowsBesideCloseAlone();
    void gtkFileDialogDuringRun();
    // Last: the idle program that its rows share runs until the end of the test.
    void mainWindowAsTaskbarsSeeIt_data();
    void mainWindowAsTaskbarsSeeIt();

private:
    std::unique_ptr<TShownProgram> ShowProgram(const QString& theme = {});

    std::unique_ptr<TXServer> m_x;
    std::unique_ptr<TShownProgram> m_idle;
};

void TestDesktop::initTestCase()
{
    if (!TXServer::ToolsFound())
        QSKIP("needs Xvfb and xdotool (tools/setup installs them)");
    for (const char* tool : { "xprop", "xwininfo", "import" }) {
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
            qPrintable(QStringLiteral("%1 is missing: tools/setup installs it").arg(tool)));
    }
    QVERIFY2(QFileInfo(ProgramPath()).isExecutable(), qPrintable(ProgramPath()));
    m_x = std::make_unique<TXServer>();
    QVERIFY2(!m_x->Display.isEmpty(), "Xvfb did not come up");
}

std::unique_ptr<TShownProgram> TestDesktop::ShowProgram(const QString& theme)
{
    auto shown = std::make_unique<TShownProgram>();
    // An engine where nothing listens: nobody clicks Start in these programs.
    WriteStartFolder(shown->Dir.path(), "127.0.0.1:1/add?url=");
    StartProgram(shown->Program, *m_x, shown->Dir.path(), theme);
    if (shown->Program.waitForStarted(5000))
        shown->Window = m_x->AwaitWindow(MainTitle, shown->Program.processId());
    return shown;
}

void TestDesktop::mainWindowAsTaskbarsSeeIt_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("unwanted");

    const auto addRow = [](const char* tag, const char* property, const QStringList& wanted,
                            const QStringList& unwanted) {
        QTest::newRow(tag) << QString::fromLatin1(property) << wanted << unwanted;
    };
    // Taskbars and Alt+Tab list normal windows that no other window owns.
    addRow("an ordinary window", "_NET_WM_WINDOW_TYPE", { "_NET_WM_WINDOW_TYPE_NORMAL" },
        { "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_DIALOG",
            "_NET_WM_WINDOW_TYPE_TOOLBAR" });
    addRow("owned by no other window", "WM_TRANSIENT_FOR", { "not set" }, {});
    addRow("kept in taskbar and pager", "_NET_WM_STATE", {},
        { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" });
    // Window managers offer no resizing and no maximising to a window whose least and greatest
    // sizes are the same.
    addRow("fixed size", "WM_NORMAL_HINTS", { "minimum = maximum" }, {});
    // The caption: a title and the close box, no buttons to minimise or maximise. Qt names
    // resizing among the functions of every window it decorates; the fixed size above is what
    // takes it away.
    addRow("a caption with only a close box", "_MOTIF_WM_HINTS",
        { "MWM_FUNC_CLOSE", "MWM_DECOR_TITLE" },
        { "MWM_FUNC_ALL", "MWM_FUNC_MINIMIZE", "MWM_FUNC_MAXIMIZE", "MWM_DECOR_ALL",
            "MWM_DECOR_MINIMIZE", "MWM_DECOR_MAXIMIZE" });
    addRow("closed through the window manager", "WM_PROTOCOLS", { "WM_DELETE_WINDOW" }, {});
}

void TestDesktop::mainWindowAsTaskbarsSeeIt()
{
    QFETCH(QString, property);
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, unwanted);

    // One idle program serves every row: nothing here changes what it shows.
    if (!m_idle)
        m_idle = ShowProgram();
    QVERIFY(!m_idle->Window.isEmpty());

    const QStringList words = PropertyWords(*m_x, m_idle->Window, property);
    for (const QString& word : wanted)
        QVERIFY2(
            words.contains(word), qPrintable(word + QStringLiteral(" not in ") + words.join(u' ')));
    for (const QString& word : unwanted)
        QVERIFY2(
            !words.contains(word), qPrintable(word + QStringLiteral(" in ") + words.join(u' ')));
}

void TestDesktop::windowsBesideCloseAlone_data()
{
    QTest::addColumn<QStringList>("keys"); // typed into the main window to open it
    QTest::addColumn<QString>("title");

    QTest::newRow("about box") << QStringList { QStringLiteral("alt+i") }
                               << QStringLiteral("Copyright");
    QTest::newRow("results window") << QStringList { QStringLiteral("alt+d"), QStringLiteral("e") }
                                    << QStringLiteral("Ergebnisse");
}

void TestDesktop::windowsBesideCloseAlone()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, title);

    const std::unique_ptr<TShownProgram> shown = ShowProgram();
    QVERIFY(!shown->Window.isEmpty());
    QVERIFY(m_x->Xdotool(QStringList { QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                             QString::fromLatin1(shown->Window), QStringLiteral("key") }
                   + keys)
                .has_value());
    const QByteArray beside = m_x->AwaitWindow(title, shown->Program.processId());
    QVERIFY(!beside.isEmpty());

    // Its close box closes it, and nothing else: the program and its window stay.
    QVERIFY(m_x->AskToClose(beside));
    QTRY_VERIFY_WITH_TIMEOUT(!Viewable(*m_x, beside), 5000);
    QTest::qWait(500);
    QCOMPARE(shown->Program.state(), QProcess::Running);
    QVERIFY(Viewable(*m_x, shown->Window));

    // The main window's close box ends the program.
    QVERIFY(m_x->AskToClose(shown->Window));
    QVERIFY(shown->Program.waitForFinished(10000));
    QCOMPARE(shown->Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shown->Program.exitCode(), 0);
}

void TestDesktop::gtkFileDialogDuringRun()
{
    if (!QFileInfo::exists(GtkThemePlugin()))
        QSKIP("needs Qt's GTK platform theme (qt6-gtk-platformtheme; tools/setup installs it)");

    // An engine that takes the request and holds its answer until the test lets it go, so that
    // the submission waits, and the request timer ticks, for as long as the test needs.
    TScriptedPeer engine;
    QVERIFY(engine.Listen());
    engine.Answer(TPeerScript().Hold().Send("HTTP/1.0 200 OK\r\n\r\nok"));
    QTemporaryDir dir;
    WriteStartFolder(dir.path(), engine.Url("/add?url="));

    QProcess program;
    StartProgram(program, *m_x, dir.path(), QStringLiteral("gtk3"));
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });
    const QByteArray window = m_x->AwaitWindow(MainTitle, program.processId());
    QVERIFY(!window.isEmpty());
    const QRect geometry = Geometry(*m_x, window);
    const int menuHeight = geometry.height() - ClientHeight;
    QVERIFY2(menuHeight > 0, qPrintable(QString::number(geometry.height())));

    // Start, and the submission waits for the engine.
    QVERIFY(m_x->Click(window, 11, menuHeight + 13));
    QTRY_COMPARE_WITH_TIMEOUT(engine.Connections(), 1, 10000);

    // Datei/Öffnen... from the keyboard: GTK's own dialog comes up.
    QVERIFY(m_x->Xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                             QString::fromLatin1(window), QStringLiteral("key"),
                             QStringLiteral("alt+d"), QStringLiteral("Return") })
                .has_value());
    const QByteArray dialog = AwaitGtkFileDialog(*m_x, program);
    QVERIFY2(!dialog.isEmpty(), "GTK's file dialog did not come up");
    // Dragged aside, as a user would, so that the main window is in full view.
    QVERIFY(m_x->Xdotool({ QStringLiteral("windowmove"), QString::fromLatin1(dialog),
                             QString::number(geometry.right() + 8), QStringLiteral("0") })
                .has_value());

    // While the dialog is open the request timer ticks and the window paints its count.
    QImage before = TimerOnScreen(*m_x, window, menuHeight);
    QTest::qWait(TickSpanMs);
    QImage after = TimerOnScreen(*m_x, window, menuHeight);
    QVERIFY(!before.isNull() && !after.isNull());
    QVERIFY2(before != after, "the Timer display stood still while the dialog was open");

    // Esc closes the dialog, and it leaves the screen at once.
    QVERIFY(m_x->Xdotool({ QStringLiteral("windowfocus"), QString::fromLatin1(dialog),
                             QStringLiteral("key"), QStringLiteral("Escape") })
                .has_value());
    QTRY_VERIFY_WITH_TIMEOUT(!Viewable(*m_x, dialog), 2000);

    // The run goes on as before.
    before = TimerOnScreen(*m_x, window, menuHeight);
    QTest::qWait(TickSpanMs);
    after = TimerOnScreen(*m_x, window, menuHeight);
    QVERIFY(!before.isNull() && !after.isNull());
    QVERIFY2(before != after, "the Timer display stood still after the dialog had closed");

    // Closed during the run, the window goes once the engine has answered, and the program ends.
    QVERIFY(m_x->AskToClose(window));
    engine.Release();
    QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 15000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TestDesktop)
#include "tst_Desktop.moc"
