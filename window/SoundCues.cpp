#include "SoundCues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#define SDL_MAIN_HANDLED
#include <SDL.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Small, so that the end of a waited sound is known closely: the queue runs dry when its last
// chunk enters the device buffer, which still has to be played out.
constexpr Uint16 DeviceBufferSamples = 512;

// A device that stops consuming (a broken audio server) must not hold the program for good.
constexpr milliseconds PlaybackGrace { 2000 };

// What SDL said about its last failure, ended like a sentence.
QString AudioSystemReason()
{
    QString reason = QString::fromUtf8(SDL_GetError()).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("unbekannter Fehler");
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

// The file was there and read: what failed is the device.
QString DeviceFailure(const QString& reason)
{
    return QStringLiteral("Die Klangdatei ist da, aber das Audiogerät lässt sich nicht öffnen: ")
        + reason;
}

} // namespace

TSoundPlayer::TSoundPlayer(const QString& startDir, TErrorFunction showError)
    : m_startDir(startDir)
    , m_showError(std::move(showError))
{
}

TSoundPlayer::~TSoundPlayer()
{
    Close();
    if (m_audioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TSoundPlayer::PlayWavSound(const QString& fileName, bool enabled, bool wait)
{
    if (!m_soundAvailable || !enabled)
        return;
    if (const std::optional<QString> failure = Open(fileName)) {
        // Cleared before the box comes up: requests handled while it is open stay silent, so
        // there is never a second message.
        m_soundAvailable = false;
        if (m_showError)
            m_showError(
                QStringLiteral("Programm konnte den Media-Player nicht installieren, da die "
                               "entsprechende Klangdatei nicht gefunden wurde ! Klang steht nicht "
                               "zur Verfügung.\n")
                + *failure);
        return;
    }
    Play(wait);
}

void TSoundPlayer::SetDefaultFolder(const QString& folder)
{
    // A default folder that is not there (a program run from its build tree) is not worth naming.
    m_defaultFolder = QFileInfo(folder).isDir() ? QDir(folder).absolutePath() : QString();
}

std::optional<QString> TSoundPlayer::Open(const QString& fileName)
{
    Close();

    // The file first: one that cannot be read never wakes the audio system. The start directory's
    // own file is the one the user put there, so only a missing one is taken from the defaults;
    // one there that does not play is said as such.
    const QString startFolder = QDir(m_startDir).absolutePath();
    QString folder = startFolder;
    QString path = QDir(folder).filePath(fileName);
    const QString& defaultFolder = m_defaultFolder;
    if (!QFileInfo::exists(path) && !defaultFolder.isEmpty()
        && QFileInfo::exists(QDir(defaultFolder).filePath(fileName))) {
        folder = defaultFolder;
        path = QDir(folder).filePath(fileName);
    }
    SDL_AudioSpec spec {};
    Uint8* samples = nullptr;
    Uint32 sampleBytes = 0;
    if (!SDL_LoadWAV(QFile::encodeName(path).constData(), &spec, &samples, &sampleBytes)) {
        if (QFileInfo::exists(path))
            return QStringLiteral("%1 im Ordner %2 lässt sich nicht abspielen: %3")
                .arg(fileName, folder, AudioSystemReason());
        if (defaultFolder.isEmpty())
            return QStringLiteral("Gesucht wurde %1 im Ordner %2.").arg(fileName, startFolder);
        return QStringLiteral("Gesucht wurde %1 in den Ordnern %2 und %3.")
            .arg(fileName, startFolder, defaultFolder);
    }

    if (!m_audioInitialised) {
        // SDL's event subsystem, which audio starts, would otherwise swallow SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetMainReady();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            const QString reason = AudioSystemReason();
            SDL_FreeWAV(samples);
            return DeviceFailure(reason);
        }
        m_audioInitialised = true;
    }

    // The device takes the file's own format; SDL converts if the hardware wants another.
    spec.samples = DeviceBufferSamples;
    spec.callback = nullptr;
    spec.userdata = nullptr;
    SDL_AudioSpec obtained {};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &spec, &obtained, 0);
    if (device == 0) {
        const QString reason = AudioSystemReason();
        SDL_FreeWAV(samples);
        return DeviceFailure(reason);
    }

    m_device = device;
    m_samples = samples;
    m_sampleBytes = sampleBytes;
    m_bytesPerSecond = spec.freq * spec.channels * (SDL_AUDIO_BITSIZE(spec.format) / 8);
    m_deviceBufferMs
        = obtained.freq > 0 ? (obtained.samples * 1000 + obtained.freq - 1) / obtained.freq : 0;
    return std::nullopt;
}

void TSoundPlayer::Play(bool wait)
{
    // A file that opened but does not play is not worth a message: the sound is just not heard.
    if (SDL_QueueAudio(m_device, m_samples, m_sampleBytes) != 0)
        return;
    SDL_PauseAudioDevice(m_device, 0);
    if (wait)
        WaitForEnd();
}

void TSoundPlayer::WaitForEnd()
{
    // Plain sleeping, no message handling: whatever falls due meanwhile (a timer tick, a click)
    // is handled once, after the sound.
    const Clock::time_point start = Clock::now();
    const milliseconds length { m_bytesPerSecond > 0
            ? (static_cast<qint64>(m_sampleBytes) * 1000 + m_bytesPerSecond - 1) / m_bytesPerSecond
            : 0 };
    const milliseconds buffer { m_deviceBufferMs };
    const Clock::time_point giveUp = start + length + buffer + PlaybackGrace;

    while (SDL_GetQueuedAudioSize(m_device) > 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(milliseconds(2));
    // The last chunk is now in the device buffer and is heard within one buffer's time; and no
    // device plays a sound in less than its length.
    std::this_thread::sleep_until(
        std::min(giveUp, std::max(Clock::now() + buffer, start + length)));
}

void TSoundPlayer::Close()
{
    // Closing the device stops a sound that is still playing.
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (m_samples) {
        SDL_FreeWAV(m_samples);
        m_samples = nullptr;
    }
    m_sampleBytes = 0;
}
