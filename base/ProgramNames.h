#pragma once

#include <QString>

#include <array>

// Names the program says in more than one place, said once here.

// The version, as the build gives it (the CMake project's version).
inline QString ProgramVersion()
{
    return QStringLiteral(SITEHERD_VERSION);
}

// The main window's caption, and the name and version in the about box.
inline QString ProgramTitle()
{
    return QStringLiteral("Siteherd v") + ProgramVersion();
}

// The list that a start without a named list reads from its start folder.
inline QString DefaultListName()
{
    return QStringLiteral("SITEHERD.INI");
}

// The sound cues, looked up in the start folder.
namespace SoundNames {
inline constexpr char Jingle[] = "jipie.wav"; // the window comes up, a run has ended
inline constexpr char Success[] = "jip.wav";
inline constexpr char Failure[] = "ohoh.wav";
inline constexpr char TimeOut[] = "Timeout.wav";
inline constexpr std::array<const char*, 4> All { Jingle, Success, Failure, TimeOut };
} // namespace SoundNames
