#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The program's one sound player: short WAV cues from the start directory, played through SDL's
// audio on a device opened for each sound.
//
// A request opens its file, which first stops and releases whatever the player held, and plays it
// from the beginning. A waited sound blocks the calling thread until it has been heard to the end,
// without handling a single message, so the run pauses for its cue exactly as long as the cue
// lasts. An unwaited sound plays on in SDL's audio thread until it ends or the next request cuts
// it short.
//
// The first file that cannot be opened for playback (missing, not a WAV, no audio device at all)
// switches sound off for the player's life and reports one message through the error function,
// saying which file it looked for in which folder, or what the audio system said.
// SDL's audio system starts with the first file that opens, and a request that is not played
// (enabled false, or sound switched off) touches nothing at all.
class TSoundPlayer final {
public:
    using TErrorFunction = std::function<void(const QString& text)>;

    TSoundPlayer(const QString& startDir, TErrorFunction showError);
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    // fileName is a bare name, looked up in the start directory and nowhere else, case included.
    // With enabled false, or after a failed open, nothing happens at all.
    void PlayWavSound(const QString& fileName, bool enabled, bool wait);

    // True until the first file could not be opened; never true again after that.
    bool SoundAvailable() const { return m_soundAvailable; }

private:
    // Opens fileName from the start directory; on failure, what the user is told about it.
    std::optional<QString> Open(const QString& fileName);
    void Play(bool wait);
    void WaitForEnd();
    void Close();

    QString m_startDir;
    TErrorFunction m_showError;
    bool m_soundAvailable = true;
    bool m_audioInitialised = false;

    // What the player holds between requests: the device and the samples it plays.
    std::uint32_t m_device = 0;
    std::uint8_t* m_samples = nullptr;
    std::uint32_t m_sampleBytes = 0;
    int m_bytesPerSecond = 0;
    int m_deviceBufferMs = 0;
};
