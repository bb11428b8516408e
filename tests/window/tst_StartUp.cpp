// The real program, started as its own process on a private X server: what a user sees when the
// start-up list is missing or unusable, and that the program then ends without its window and
// without its jingle.
//
// The error box is answered the way a user answers it, with the Enter key sent to it on that X
// server, so the program needs no switch of any kind for this test. The jingle is caught by SDL's
// disk driver, which writes whatever the program plays into a file.

#include "ProgramNames.h"
#include "Sanitizer.h"
#include "TestWav.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../siteherd"));
}

// Starts the program in dir on the X server with arguments, its sound going into dir/audio.raw;
// with limits, under prlimit with those arguments; with asanOptions, with those added to the
// address sanitizer's options.
void StartProgram(QProcess& program, const TXServer& x, const QString& dir,
    const QStringList& arguments = {}, const QStringList& limits = {},
    const QString& asanOptions = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!asanOptions.isEmpty()) {
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QLatin1Char(':') + asanOptions);
    }
    environment.insert(QStringLiteral("DISPLAY"), x.Display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    environment.insert(QStringLiteral("SDL_DISKAUDIOFILE"), QDir(dir).filePath("audio.raw"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (limits.isEmpty())
        program.start(ProgramPath(), arguments);
    else
        program.start(
            QStringLiteral("prlimit"), limits + QStringList { "--", ProgramPath() } + arguments);
}

// The most address space the process has held so far, in bytes; 0 when it cannot be read.
[[maybe_unused]] qint64 PeakAddressSpace(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return 0;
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
    void buildTreeProgramHasTheDefaultSounds();
    void memoryRunningOutWhileReadingEndsStartUp();

private:
    std::unique_ptr<TXServer> m_x;
};

void TestStartUp::initTestCase()
{
    if (!TXServer::ToolsFound())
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
    QVERIFY(!m_x->AwaitWindow(ProgramTitle()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWritten(dir.path()) > 0, 10000);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Fehler")));
    KillAndWait(program);
}

void TestStartUp::badListEndsAfterErrorBox_data()
{
    QTest::addColumn<QByteArray>("list"); // null: no such file
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("linkTarget"); // SITEHERD.INI is a link to this instead
    QTest::addColumn<bool>("pipe");          // SITEHERD.INI is a pipe that nobody writes to

    QTest::newRow("missing") << QByteArray() << QStringList() << QString() << false;
    QTest::newRow("no SITES section") << QByteArray("[Alpha]\r\nURL=127.0.0.1:1/?u=\r\nsite\r\n")
                                      << QStringList() << QString() << false;
    // The list named on the command line is the one read, not the SITEHERD.INI beside it.
    QTest::newRow("named list missing")
        << QByteArray("[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n")
        << QStringList { QStringLiteral("absent.ini") } << QString() << false;
    // Neither may hold the start: a pipe would wait for a writer, /dev/zero never ends.
    QTest::newRow("a pipe") << QByteArray() << QStringList() << QString() << true;
    QTest::newRow("a link to /dev/zero")
        << QByteArray() << QStringList() << QStringLiteral("/dev/zero") << false;
}

void TestStartUp::badListEndsAfterErrorBox()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, arguments);
    QFETCH(QString, linkTarget);
    QFETCH(bool, pipe);
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("SITEHERD.INI"));
    if (!list.isNull())
        WriteFile(listPath, list);
    if (!linkTarget.isEmpty())
        QVERIFY(QFile::link(linkTarget, listPath));
    if (pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(listPath).constData(), 0600), 0);
    WriteFile(dir.filePath(QStringLiteral("jipie.wav")), SilentWav(1000));

    QProcess program;
    StartProgram(program, *m_x, dir.path(), arguments);
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });

    // The box comes up, and nothing else: no main window.
    const QByteArray box = m_x->AwaitWindow(QStringLiteral("Fehler"));
    QVERIFY(!box.isEmpty());
    QVERIFY(!m_x->WindowVisible(ProgramTitle()));
    QCOMPARE(program.state(), QProcess::Running); // it waits for the user

    // The user presses Enter; the program ends on its own, without ever showing its window.
    QVERIFY(m_x->Xdotool(
                   { QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                       QString::fromLatin1(box), QStringLiteral("key"), QStringLiteral("Return") })
                .has_value());
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), EXIT_FAILURE);
    QVERIFY(!m_x->WindowVisible(ProgramTitle()));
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
    QVERIFY(!m_x->AwaitWindow(ProgramTitle()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWritten(elsewhere.path()) > 0, 10000);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Fehler")));
}

// Built but not installed, the program plays the bundled default sounds for a list whose folder
// has none, as the installed one does: the window comes up with its jingle and no sound box.
void TestStartUp::buildTreeProgramHasTheDefaultSounds()
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("SITEHERD.INI")),
        "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n");

    QProcess program;
    StartProgram(program, *m_x, dir.path());
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });
    QVERIFY(!m_x->AwaitWindow(ProgramTitle()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AudioWritten(dir.path()) > 0, 10000);
    QVERIFY(!m_x->WindowVisible(QStringLiteral("Fehler")));
    // Nothing was copied into the list's folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "SITEHERD.INI", "audio.raw" }));
}

void TestStartUp::memoryRunningOutWhileReadingEndsStartUp()
{
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("SITEHERD.INI"));

#if SITEHERD_ADDRESS_SANITIZER
    // The sanitizer reserves more address space than any limit could leave; its allocator refuses
    // every single allocation above 64 MiB instead, as a full memory would.
    const QStringList limits;
    const QString asanOptions
        = QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=64");
#else
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("needs prlimit (util-linux)");
    // How much address space the program holds by the time it has refused a small list and shows
    // its box, as it will below; the limit leaves 64 MiB beyond that.
    WriteFile(listPath, "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\nno SITES line\r\n");
    qint64 programBytes = 0;
    {
        QProcess program;
        StartProgram(program, *m_x, dir.path());
        QVERIFY(program.waitForStarted(5000));
        auto guard = qScopeGuard([&program] { KillAndWait(program); });
        QVERIFY(!m_x->AwaitWindow(QStringLiteral("Fehler")).isEmpty());
        programBytes = PeakAddressSpace(program.processId());
        QVERIFY(programBytes > 0);
    }
    const QStringList limits { QStringLiteral("--as=%1").arg(programBytes + 64 * 1024 * 1024) };
    const QString asanOptions;
#endif

    // A good list just within the size bound: a small one, then blank lines of zero bytes that
    // take no disk space. Read whole, it needs more memory than there is.
    WriteFile(listPath, "[Alpha]\r\nURL=127.0.0.1:1/?u=\r\n[SITES]\r\nshop.example/\r\n");
    {
        QFile file(listPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        constexpr qint64 size = 128 * 1024 * 1024 - 1024;
        QVERIFY(file.resize(size));
        for (qint64 at = 32 * 1024; at < size; at += 32 * 1024)
            QVERIFY(file.seek(at) && file.putChar('\n'));
    }
    QProcess program;
    StartProgram(program, *m_x, dir.path(), {}, limits, asanOptions);
    QVERIFY(program.waitForStarted(5000));
    auto guard = qScopeGuard([&program] { KillAndWait(program); });

    const QByteArray box = m_x->AwaitWindow(QStringLiteral("Fehler"));
    QVERIFY(!box.isEmpty());
    QVERIFY(!m_x->WindowVisible(ProgramTitle()));
    QVERIFY(m_x->Xdotool(
                   { QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                       QString::fromLatin1(box), QStringLiteral("key"), QStringLiteral("Return") })
                .has_value());
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), EXIT_FAILURE);
    QVERIFY(!m_x->WindowVisible(ProgramTitle()));
}

QTEST_MAIN(TestStartUp)
#include "TestWav.h"
#include "tst_StartUp.moc"
