/*
 * Plays short generated WAV files through SDL's dummy or disk driver and checks what the sound
 * player puts out, how long it blocks and what it reports. A test writes its sounds into a fresh
 * temporary folder, builds a player on that folder with a callback that collects messages, and
 * calls PlayWavSound. Where the sound itself matters, the disk driver turns the device into a file
 * whose samples are compared or counted. The driver is chosen through environment variables, so it
 * has to be set before a player opens its device, and the output is read after the player is gone.
 */
#include "SoundCues.h"
#include "TestWav.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace {

// Samples per second, used both for the lengths and for the WAV header, so that milliseconds and
// samples agree: 100 ms are 2205 samples.
constexpr int Rate = 22050;

// Compared whole with the first line of a message, so a change of wording or spacing in the
// player's text has to be made here too.
const QString DeviceError = QStringLiteral(
    "Programm konnte den Media-Player nicht installieren, da die entsprechende Klangdatei nicht "
    "gefunden wurde ! Klang steht nicht zur Verfügung.");

// The raw 16-bit samples as they appear in a WAV's data chunk and in the disk driver's output.
QByteArray SampleBytes(const std::vector<qint16>& samples)
{
    QByteArray bytes;
    for (qint16 s : samples) {
        // Low byte first, the order of WAV data, whatever the machine's own order: 0x1234 becomes
        // 34 12.
        bytes.append(char(s & 0xff));
        bytes.append(char((s >> 8) & 0xff));
    }
    return bytes;
}

std::vector<qint16> Constant(int milliseconds, qint16 value)
{
    // Multiplied before the division, as Rate / 1000 alone would drop the fraction: 50 ms give
    // 1102 samples, not 1100. A part of a sample left over is cut off.
    return std::vector<qint16>(std::size_t(Rate) * milliseconds / 1000, value);
}

// A ramp never found in silence nor in a constant tone.
std::vector<qint16> Ramp(int milliseconds)
{
    std::vector<qint16> samples(std::size_t(Rate) * milliseconds / 1000);
    // Values run from 1000 in steps of 7 and wrap below 21000, so they fit 16 bits and are never
    // 0. Neighbours differ, which makes a dropped or repeated sample show up in a comparison.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(1000 + (i * 7) % 20000);
    return samples;
}

// Mono 16-bit PCM.
void WriteWav(const QString& path, const std::vector<qint16>& samples)
{
    // A failed QVERIFY marks the test as failed but returns from this helper only; the caller runs
    // on. The file is closed on return, so a player started next finds all of it.
    const QByteArray wav = MakeWav(samples, Rate);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

// Counts how often value occurs, 0 for empty output. Samples are read in the machine's byte order;
// the tones looked for, 0x1111 and 0x2222, have two equal bytes and read the same either way. An
// odd last byte is left out.
int CountSample(const QByteArray& output, qint16 value)
{
    int count = 0;
    const auto* samples = reinterpret_cast<const qint16*>(output.constData());
    for (qsizetype i = 0; i < output.size() / 2; ++i)
        count += samples[i] == value;
    return count;
}

} // namespace

// Qt Test runs init and cleanup around each test function, and for a function with a _data partner
// around each of its rows, so no row sees another's files or messages.
class TestSoundCues : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unticked_touchesNothing();
    void failedOpen_reportsOnceThenSilence_data();
    void failedOpen_reportsOnceThenSilence();
    void defaultFolder_fillsOnlyWhatTheStartLacks_data();
    void defaultFolder_fillsOnlyWhatTheStartLacks();
    void waited_lastsAtLeastItsLength();
    void waited_tickDueMeanwhileComesOnceAfterwards();
    void diskOutput_holdsTheSamples();
    void newRequest_cutsUnwaitedSound();

private:
    // Plays through SDL's disk driver into the returned file from the next player on.
    QString UseDiskDriver();

    // Replaced by init, which deletes the previous folder with all its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled by the callbacks the tests hand to their players, emptied by init.
    QStringList m_messages;
};

// The environment belongs to the whole process and outlasts a test. Setting the dummy driver here
// also undoes a disk driver chosen by the test before, so the tests do not depend on their order.
void TestSoundCues::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages.clear();
    qputenv("SDL_AUDIODRIVER", "dummy");
}

void TestSoundCues::cleanup()
{
    // Every player is gone by now, so nothing of SDL's audio may be left running.
    QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    qunsetenv("SDL_DISKAUDIOFILE");
}

// Only sets the environment and names the file; SDL creates it when a device is opened. That is
// why a test can take the file's absence as proof that no device was opened.
QString TestSoundCues::UseDiskDriver()
{
    const QString output = m_dir->filePath(QStringLiteral("device-output.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    return output;
}

// The second argument is false in both calls, one for a file that is there and one for a file that
// is not. The missing one would bring a message if the player looked for it, the present one an
// output file if it were played.
void TestSoundCues::unticked_touchesNothing()
{
    const QString output = UseDiskDriver();
    WriteWav(m_dir->filePath("jip.wav"), Ramp(100));
    TSoundPlayer player(m_dir->path(), [this](const QString& text) { m_messages << text; });

    player.PlayWavSound("jip.wav", false, true);
    player.PlayWavSound("missing.wav", false, false);

    QVERIFY(m_messages.isEmpty());
    QVERIFY(player.SoundAvailable());
    QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    QVERIFY(!QFile::exists(output));
}

void TestSoundCues::failedOpen_reportsOnceThenSilence_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QByteArray>("content"); // of jip.wav in the start directory; empty: none
    QTest::addColumn<bool>("inCurrentDir");  // a good jip.wav in the current directory instead
    // The line below the message's sentence; %1 stands for the start directory.
    QTest::addColumn<QString>("detail");

    // Qt Test calls a _data function before init, so the row's m_dir is not there yet. This folder
    // only serves to get the bytes of a good WAV, which the rows then carry themselves.
    QTemporaryDir scratch;
    WriteWav(scratch.filePath("good.wav"), Ramp(50));
    QFile good(scratch.filePath("good.wav"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray goodWav = good.readAll();

    const QString missing = QStringLiteral("Gesucht wurde jip.wav im Ordner %1.");
    // The ending decides how the test compares: a text closing with a full stop has to be the
    // whole line, one closing with a colon and a space only its beginning, as a reason in other
    // words follows.
    const QString unplayable = QStringLiteral("jip.wav im Ordner %1 lässt sich nicht abspielen: ");
    QTest::newRow("missing file") << QByteArray("dummy") << QByteArray() << false << missing;
    QTest::newRow("only in the current directory")
        << QByteArray("dummy") << QByteArray() << true << missing;
    QTest::newRow("not a WAV") << QByteArray("dummy") << QByteArray("RIFF? no, plain text\n")
                               << false << unplayable;
    // A PCM WAV has at least 44 bytes before its first sample, so 30 bytes break off inside the
    // header.
    QTest::newRow("truncated WAV")
        << QByteArray("dummy") << goodWav.left(30) << false << unplayable;
    // The audio system's own reason follows; its words are SDL's.
    QTest::newRow("no audio device")
        << QByteArray("no-such-driver") << goodWav << false
        << "Die Klangdatei ist da, aber das Audiogerät lässt sich nicht öffnen: ";
}

void TestSoundCues::failedOpen_reportsOnceThenSilence()
{
    QFETCH(QByteArray, driver);
    QFETCH(QByteArray, content);
    QFETCH(bool, inCurrentDir);
    QFETCH(QString, detail);

    const QString startDir = m_dir->filePath("start");
    QVERIFY(QDir().mkpath(startDir));
    if (!content.isEmpty()) {
        QFile file(QDir(startDir).filePath("jip.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString previousDir = QDir::currentPath();
    // The current directory is shared by the whole process, and the checks below leave the
    // function early when they fail; the guard puts it back on that way out too.
    auto restoreDir = qScopeGuard([&] { QDir::setCurrent(previousDir); });
    if (inCurrentDir) {
        WriteWav(m_dir->filePath("jip.wav"), Ramp(50));
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    qputenv("SDL_AUDIODRIVER", driver);

    // The callback needs the player that is still being built, so it goes through a pointer set
    // right after the construction and before the first sound. It must not be called from the
    // constructor.
    TSoundPlayer* self = nullptr;
    // Starts as true, so the check below also fails if the callback never ran. It has to turn
    // false inside the callback: the sound is to be off already while the message is shown.
    bool availableWhenShown = true;
    TSoundPlayer player(startDir, [&](const QString& text) {
        availableWhenShown = self->SoundAvailable();
        m_messages << text;
    });
    self = &player;

    player.PlayWavSound("jip.wav", true, true);
    QCOMPARE(m_messages.size(), 1);
    const QStringList lines = m_messages[0].split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], DeviceError);
    // The text for the missing audio device has no %1, and arg hands it back unchanged.
    const QString expected = detail.arg(startDir);
    if (expected.endsWith(QLatin1Char('.')))
        QCOMPARE(lines[1], expected);
    else
        QVERIFY2(lines[1].startsWith(expected) && lines[1].size() > expected.size() + 1,
            qPrintable(lines[1]));
    QVERIFY(!availableWhenShown);
    QVERIFY(!player.SoundAvailable());

    // Good files and a working device do not bring the sound back, and nothing more is said.
    const QString output = UseDiskDriver();
    // The cause of the failure is removed, whichever row it was. Of the three calls that follow,
    // the one for missing.wav would add a second message if the player still looked for files.
    WriteWav(QDir(startDir).filePath("jip.wav"), Ramp(50));
    WriteWav(QDir(startDir).filePath("ohoh.wav"), Ramp(50));
    player.PlayWavSound("jip.wav", true, true);
    player.PlayWavSound("ohoh.wav", true, false);
    player.PlayWavSound("missing.wav", true, false);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(!player.SoundAvailable());
    QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    QVERIFY(!QFile::exists(output));
}

void TestSoundCues::defaultFolder_fillsOnlyWhatTheStartLacks_data()
{
    // jip.wav in each folder: "tone" a sound of its own, "junk" a file that is no WAV, "" none.
    QTest::addColumn<QString>("inStart");
    QTest::addColumn<QString>("inDefaults");
    QTest::addColumn<bool>("defaultsExist");
    QTest::addColumn<QString>("heard"); // "start", "defaults" or "" for none
    // The line below the message's sentence, empty for no message; %1 stands for the start
    // folder, %2 for the default folder.
    QTest::addColumn<QString>("detail");

    // Rows pass plain C strings; Qt Test stores a const char* as a QString, which fits the QString
    // columns.
    const auto row = [](const char* name, const char* inStart, const char* inDefaults,
                         bool defaultsExist, const char* heard, const QString& detail) {
        QTest::newRow(name) << inStart << inDefaults << defaultsExist << heard << detail;
    };
    row("the start's own file wins", "tone", "tone", true, "start", {});
    row("missing from the start: the default", "", "tone", true, "defaults", {});
    row("the start's file does not play: no default", "junk", "tone", true, "",
        "jip.wav im Ordner %1 lässt sich nicht abspielen: ");
    row("the default does not play", "", "junk", true, "",
        "jip.wav im Ordner %2 lässt sich nicht abspielen: ");
    row("missing from both", "", "", true, "", "Gesucht wurde jip.wav in den Ordnern %1 und %2.");
    row("no default folder installed", "", "", false, "", "Gesucht wurde jip.wav im Ordner %1.");
}

void TestSoundCues::defaultFolder_fillsOnlyWhatTheStartLacks()
{
    QFETCH(QString, inStart);
    QFETCH(QString, inDefaults);
    QFETCH(bool, defaultsExist);
    QFETCH(QString, heard);
    QFETCH(QString, detail);

    const QString startDir = m_dir->filePath("list");
    const QString defaultsDir = m_dir->filePath("share/siteherd");
    QVERIFY(QDir().mkpath(startDir));
    // When the folder is left out, the row's inDefaults is empty, so put writes nothing there and
    // needs no folder.
    if (defaultsExist)
        QVERIFY(QDir().mkpath(defaultsDir));
    // Each folder's tone a value of its own, so that the device's output tells which was heard.
    const auto put = [](const QString& folder, const QString& content, qint16 value) {
        const QString path = QDir(folder).filePath("jip.wav");
        if (content == "tone") {
            WriteWav(path, Constant(100, value));
        } else if (content == "junk") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a sound\n");
        }
    };
    put(startDir, inStart, 0x1111);
    put(defaultsDir, inDefaults, 0x2222);
    const QString output = UseDiskDriver();

    {
        // The inner block ends the player, and with it the device, before the output file is read.
        TSoundPlayer player(startDir, [this](const QString& text) { m_messages << text; });
        player.SetDefaultFolder(defaultsDir);
        player.PlayWavSound("jip.wav", true, true);
        QCOMPARE(player.SoundAvailable(), detail.isEmpty());
    }

    if (detail.isEmpty()) {
        QCOMPARE(m_messages, QStringList());
    } else {
        QCOMPARE(m_messages.size(), 1);
        const QStringList lines = m_messages[0].split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // Replaced by name and not with arg, which fills the lowest number present: in a text with
        // only %2 it would put the start folder where the default folder belongs.
        const QString expected = QString(detail).replace("%1", startDir).replace("%2", defaultsDir);
        if (expected.endsWith(QLatin1Char('.')))
            QCOMPARE(lines[1], expected);
        else
            QVERIFY2(lines[1].startsWith(expected), qPrintable(lines[1]));
    }

    QFile device(output);
    // A row in which nothing is heard may leave no output file at all; that counts as no samples.
    const QByteArray samples = device.open(QIODevice::ReadOnly) ? device.readAll() : QByteArray();
    // Both tones are checked in each row, so a player that plays the right file and the other one
    // as well fails too.
    QCOMPARE(CountSample(samples, 0x1111) > 0, heard == "start");
    QCOMPARE(CountSample(samples, 0x2222) > 0, heard == "defaults");
}

// Only the lower bound is checked: buffers and a busy machine may make the call return later, but
// not before the 300 ms are over.
void TestSoundCues::waited_lastsAtLeastItsLength()
{
    WriteWav(m_dir->filePath("Timeout.wav"), Ramp(300));
    TSoundPlayer player(m_dir->path(), [this](const QString& text) { m_messages << text; });

    QElapsedTimer clock;
    clock.start();
    player.PlayWavSound("Timeout.wav", true, true);
    const qint64 elapsed = clock.elapsed();

    QVERIFY(m_messages.isEmpty());
    QVERIFY2(elapsed >= 300, qPrintable(QString("returned after %1 ms").arg(elapsed)));
}

void TestSoundCues::waited_tickDueMeanwhileComesOnceAfterwards()
{
    // 450 ms end midway between the ticks due at 400 and 500 ms, which leaves room for a little
    // delay on either side.
    WriteWav(m_dir->filePath("ohoh.wav"), Ramp(450));
    TSoundPlayer player(m_dir->path(), [this](const QString& text) { m_messages << text; });

    bool playing = false;
    int ticks = 0;
    int ticksWhilePlaying = 0;
    QTimer timer;
    // Qt's default timer type may shift its ticks by some percent to save wake-ups; the precise
    // one keeps the count of due intervals dependable.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        ticksWhilePlaying += playing;
    });
    timer.start();

    playing = true;
    player.PlayWavSound("ohoh.wav", true, true);
    playing = false;
    // Zero ticks mean that the waiting call does not run the event loop; otherwise the window's
    // timers could fire in the middle of a sound.
    QCOMPARE(ticksWhilePlaying, 0);
    QCOMPARE(ticks, 0);

    // Four intervals fell due during the sound; the timer makes up for them with one tick.
    QCoreApplication::processEvents();
    QCOMPARE(ticks, 1);
    QVERIFY(m_messages.isEmpty());
}

void TestSoundCues::diskOutput_holdsTheSamples()
{
    const QString output = UseDiskDriver();
    const std::vector<qint16> samples = Ramp(150);
    WriteWav(m_dir->filePath("jipie.wav"), samples);
    {
        TSoundPlayer player(m_dir->path(), [this](const QString& text) { m_messages << text; });
        player.PlayWavSound("jipie.wav", true, true);
    }
    QVERIFY(m_messages.isEmpty());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Contained, not equal, since the device may write silence before and after the sound. The
    // samples themselves have to come in one piece and unconverted.
    QVERIFY(file.readAll().contains(SampleBytes(samples)));
}

void TestSoundCues::newRequest_cutsUnwaitedSound()
{
    // The disk driver opens its file anew with every device, so each sound gets its own file.
    const QString jingleOutput = UseDiskDriver();
    const QString cueOutput = m_dir->filePath("cue-output.raw");
    const std::vector<qint16> jingle = Constant(2000, 0x1111);
    const std::vector<qint16> cue = Ramp(100);
    WriteWav(m_dir->filePath("jipie.wav"), jingle);
    WriteWav(m_dir->filePath("jip.wav"), cue);
    {
        TSoundPlayer player(m_dir->path(), [this](const QString& text) { m_messages << text; });
        player.PlayWavSound("jipie.wav", true, false);
        // Gives the jingle time to reach the device; cut at once, it might leave no sample to
        // count.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Changed between the two calls: the jingle's device has its file by now, and the cue's
        // device picks up the new name when it opens.
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(cueOutput));
        player.PlayWavSound("jip.wav", true, true);
    }
    QVERIFY(m_messages.isEmpty());

    QFile jingleFile(jingleOutput);
    QVERIFY(jingleFile.open(QIODevice::ReadOnly));
    const int jingleHeard = CountSample(jingleFile.readAll(), 0x1111);
    QVERIFY2(jingleHeard > 0, "the unwaited jingle never started");
    // The jingle has 44100 samples and about 300 ms of it, some 6600, are due before the cut. The
    // limit of 22050 leaves room for buffering and still fails if the jingle plays to its end.
    QVERIFY2(jingleHeard < int(jingle.size()) / 2,
        qPrintable(QString("%1 of %2 jingle samples heard").arg(jingleHeard).arg(jingle.size())));

    QFile cueFile(cueOutput);
    QVERIFY(cueFile.open(QIODevice::ReadOnly));
    QVERIFY(cueFile.readAll().contains(SampleBytes(cue)));
}

// A QCoreApplication is enough: the timer test needs its event handling, and no test needs a
// display.
QTEST_GUILESS_MAIN(TestSoundCues)
#include "tst_SoundCues.moc"
