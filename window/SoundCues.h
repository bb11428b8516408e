#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The program's one sound player: short WAV cues from the start directory, played through SDL's
// audio on a device opened for each sound. A cue that the start directory lacks is taken from the
// default folder (the installed default sounds), if one is set: a list kept in a folder of its own
// needs no copies of the sounds. The start directory's own file always wins, even one that does not
// play.
//
// A request opens its file, which first stops and releases whatever the player held, and plays it
// from the beginning. A waited sound blocks the calling thread until it has been heard to the end,
// without handling a single message, so the run pauses for its cue exactly as long as the cue
// lasts. An unwaited sound plays on in SDL's audio thread until it ends or the next request cuts
// it short.
//
// The first file that cannot be opened for playback (missing from both folders, not a WAV, no audio
// device at all) switches sound off for the player's life and reports one message through the
// error function, saying which file it looked for in which folders, or what the audio system said.
// SDL's audio system starts with the first file that opens, and a request that is not played
// (enabled false, or sound switched off) touches nothing at all.
class TSoundPlayer final {
public:
    using TErrorFunction = std::function<void(const QString& text)>;

    TSoundPlayer(const QString& startDir, TErrorFunction showError);
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    // Where a file missing from the start directory is looked up next; empty for nowhere.
    void SetDefaultFolder(const QString& folder);

    // fileName is a bare name, looked up in the start directory, then in the default folder, and
    // nowhere else, case included. With enabled false, or after a failed open, nothing happens at
    // all.
    void PlayWavSound(const QString& fileName, bool enabled, bool wait);

    // True until the first file could not be opened; never true again after that.
    bool SoundAvailable() const { return m_soundAvailable; }

private:
    // Opens fileName from the start directory or the default folder; on failure, what the user is
    // told about it.
    std::optional<QString> Open(const QString& fileName);
    void Play(bool wait);
    void WaitForEnd();
    void Close();

    QString m_startDir;
    QString m_defaultFolder;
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
