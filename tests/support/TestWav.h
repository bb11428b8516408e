#pragma once

#include <QByteArray>

#include <vector>

// The bytes of a mono 16-bit PCM WAV file holding samples at rate samples per second.
QByteArray MakeWav(const std::vector<qint16>& samples, int rate);

// A WAV of silence lasting milliseconds, at 8 kHz: enough for the player to open and play it.
QByteArray SilentWav(int milliseconds);
