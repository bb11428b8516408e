// The real program, started as its own process on a private X server, asked to end by a signal:
// idle, and in the middle of a submission whose answer streams into a control file. It must end
// by that signal, soon, and leave its folder as it was: no temporary, no half-written control
// file, the earlier control file untouched.

#include "ProgramNames.h"
#include "StreamingPeer.h"
#include "TestWav.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

#include <signal.h>

namespace {

const QByteArray ControlFileName = "Alpha_index.html";
const QByteArray Earlier = "an earlier, complete answer";

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../siteherd"));
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The folder's entries, hidden ones included, by name.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool HoldsTemporary(const QString& dir)
{
    return !QDir(dir)
                .entryList({ QStringLiteral(".siteherd-*") }, QDir::Hidden | QDir::Files)
                .isEmpty();
}

} // namespace

class TestEndSignals final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void endsBySignal_data();
    void endsBySignal();

private:
    std::unique_ptr<TXServer> m_x;
};

void TestEndSignals::initTestCase()
{
    if (!TXServer::ToolsFound())
        QSKIP("needs Xvfb and xdotool (tools/setup installs them)");
    QVERIFY2(QFileInfo(ProgramPath()).isExecutable(), qPrintable(ProgramPath()));
    m_x = std::make_unique<TXServer>();
    QVERIFY2(!m_x->Display.isEmpty(), "Xvfb did not come up");
}

void TestEndSignals::endsBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("duringSubmission");

    QTest::newRow("SIGTERM, idle") << int(SIGTERM) << false;
    QTest::newRow("SIGTERM, during a submission") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, during a submission") << int(SIGINT) << true;
    QTest::newRow("SIGHUP, during a submission") << int(SIGHUP) << true;
}

void TestEndSignals::endsBySignal()
{
    QFETCH(int, signal);
    QFETCH(bool, duringSubmission);

    // An answer without end, so that the submission is still in flight when the signal comes.
    TStreamingPeer peer("HTTP/1.0 200 OK\r\n\r\n", TStreamingPeer::Endless, 30000);
    QVERIFY(peer.Port() != 0);
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=" + peer.Url("/add?url=") + "\r\n[SITES]\r\nshop.example/index.html\r\n");
    for (const char* name : { "jipie.wav", "jip.wav", "ohoh.wav", "Timeout.wav" })
        WriteFile(dir.filePath(QLatin1String(name)), SilentWav(10));
    WriteFile(dir.filePath(QString::fromLatin1(ControlFileName)), Earlier);
    const QStringList before = Entries(dir.path());

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_x->Display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test run from a background job inherits SIGINT ignored, which the program rightly keeps.
    program.setChildProcessModifier([] {
        for (const int ending : { SIGTERM, SIGINT, SIGHUP })
            std::signal(ending, SIG_DFL);
    });
    program.start(ProgramPath(), {});
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });

    const QByteArray window = m_x->AwaitWindow(ProgramTitle());
    QVERIFY(!window.isEmpty());
    if (duringSubmission) {
        // The window carries its menu bar above the fixed client area of 172 x 278.
        const std::optional<QByteArray> geometry
            = m_x->Xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                QString::fromLatin1(window) });
        QVERIFY(geometry.has_value());
        int height = 0;
        for (const QByteArray& line : geometry->split('\n')) {
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        const int menuHeight = height - 278;
        QVERIFY2(menuHeight > 0, geometry->constData());
        // "Kontroll - Dateien schreiben", then Start.
        QVERIFY(m_x->Click(window, 16, menuHeight + 203));
        QVERIFY(m_x->Click(window, 11, menuHeight + 13));
        // The answer streams into the control file's temporary.
        QTRY_VERIFY_WITH_TIMEOUT(peer.Sent() > 0 && HoldsTemporary(dir.path()), 10000);
    }

    QVERIFY(::kill(static_cast<pid_t>(program.processId()), signal) == 0);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signal);
    // The folder is as it was: the earlier control file whole, nothing half-written beside it.
    QCOMPARE(Entries(dir.path()), before);
    QFile earlier(dir.filePath(QString::fromLatin1(ControlFileName)));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), Earlier);
}

QTEST_MAIN(TestEndSignals)
#include "tst_EndSignals.moc"
