// The real program, started as its own process on a private X server: what a user sees when the
// start-up list is missing or unusable, and that the program then ends without its window and
// without its jingle.
//
// The error box is answered the way a user answers it, with the Enter key sent to it on that X
// server, so the program needs no switch of any kind for this test. The jingle is caught by SDL's
// disk driver, which writes whatever the program plays into a file.

#include "TestWav.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

void KillAndWait(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

// A private X server for one test, on a display number it picks itself.
class TXServer final {
public:
    TXServer()
    {
        m_process.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp") });
        if (!m_process.waitForStarted(5000))
            return;
        // It writes its display number once it accepts clients.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
        const QByteArray number = m_process.readLine().trimmed();
        if (!number.isEmpty())
            Display = QLatin1Char(':') + QString::fromLatin1(number);
    }
    ~TXServer() { KillAndWait(m_process); }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QByteArray> Xdotool(const QStringList& arguments, int timeoutMs = 10000) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), Display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            KillAndWait(tool);
            return std::nullopt;
        }
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput().trimmed();
    }

    // The first visible window whose title is exactly title, waiting up to 10 s for it.
    QByteArray AwaitWindow(const QString& title) const
    {
        const std::optional<QByteArray> found = Xdotool(
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') });
        return found ? found->split('\n').constFirst() : QByteArray();
    }

    bool WindowVisible(const QString& title) const
    {
        return Xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') })
            .has_value();
    }

    QString Display;

private:
    QProcess m_process;
};

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../siteherd"));
}

// Starts the program in dir on the X server, with its sound going into dir/audio.raw.
void StartProgram(
    QProcess& program, const TXServer& x, const QString& dir, const QStringList& arguments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.Display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    environment.insert(QStringLiteral("SDL_DISKAUDIOFILE"), QDir(dir).filePath("audio.raw"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ProgramPath(), arguments);
}

qint64 AudioWritten(const QString& dir)
{
    return QFileInfo(QDir(dir).filePath(QStringLiteral("audio.raw"))).size();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestStartUp final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void goodListShowsWindowAndPlaysJingle();
    void badListEndsAfterErrorBox_data();
    void badListEndsAfterErrorBox();
    void namedListStartsInItsFolder();

private:
    std::unique_ptr<TXServer> m_x;
};

void TestStartUp::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb and xdotool (tools/setup installs them)");
    QVERIFY2(QFileInfo(ProgramPath()).isExecutable(), qPrintable(ProgramPath()));
    m_x = std::make_unique<TXServer>();
    QVERIFY2(!m_x->Display.isEmpty(), "Xvfb did not come up");
}

// The counterpart that shows the checks below can see a window and hear a jingle at all.
void TestStartUp::goodListShowsWindowAndPlaysJingle()
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n");
    WriteFile(dir.filePath(QStringLiteral("jipie.wav")), SilentWav(1000));

    QProcess program;
    StartProgram(program, *m_x, dir.path());
    QVERIFY(program.waitForStarted(5000));
    QVERIFY(!m_x->AwaitWindow(QStringLiteral("Siteherd v1.6")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWritten(dir.path()) > 0, 10000);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Fehler")));
    KillAndWait(program);
}

void TestStartUp::badListEndsAfterErrorBox_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("missing") << QByteArray() << QStringList();
    QTest::newRow("no SITES section")
        << QByteArray("[Alpha]\r\nURL=127.0.0.1:1/?u=\r\nsite\r\n") << QStringList();
    // The list named on the command line is the one read, not the SITEHERD.INI beside it.
    QTest::newRow("named list missing")
        << QByteArray("[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n")
        << QStringList { QStringLiteral("absent.ini") };
}

void TestStartUp::badListEndsAfterErrorBox()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    if (!list.isNull())
        WriteFile(dir.filePath(QStringLiteral("SITEHERD.INI")), list);
    WriteFile(dir.filePath(QStringLiteral("jipie.wav")), SilentWav(1000));

    QProcess program;
    StartProgram(program, *m_x, dir.path(), arguments);
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });

    // The box comes up, and nothing else: no main window.
    const QByteArray box = m_x->AwaitWindow(QStringLiteral("Fehler"));
    QVERIFY(!box.isEmpty());
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Siteherd v1.6")));
    QCOMPARE(program.state(), QProcess::Running); // it waits for the user

    // The user presses Enter; the program ends on its own, without ever showing its window.
    QVERIFY(m_x->Xdotool(
                   { QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                       QString::fromLatin1(box), QStringLiteral("key"), QStringLiteral("Return") })
                .has_value());
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), EXIT_FAILURE);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Siteherd v1.6")));
    QCOMPARE(AudioWritten(dir.path()), 0);
}

// Started elsewhere on a list named by a relative path: the list's folder becomes the start
// folder, so the window comes up and its jingle plays from there, though the current directory
// has neither a list nor sounds.
void TestStartUp::namedListStartsInItsFolder()
{
    QTemporaryDir lists;
    QTemporaryDir elsewhere;
    WriteFile(lists.filePath(QStringLiteral("shops.ini")),
        "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n");
    WriteFile(lists.filePath(QStringLiteral("jipie.wav")), SilentWav(1000));

    QProcess program;
    StartProgram(program, *m_x, elsewhere.path(),
        { QDir(elsewhere.path()).relativeFilePath(lists.filePath(QStringLiteral("shops.ini"))) });
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });
    QVERIFY(!m_x->AwaitWindow(QStringLiteral("Siteherd v1.6")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWritten(elsewhere.path()) > 0, 10000);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Fehler")));
}

QTEST_MAIN(TestStartUp)
#include "TestWav.h"
#include "tst_StartUp.moc"
