/*
 * Supplies a display and sound cues that do nothing, since TRunCarrier holds references and a
 * carrier without them still needs objects.
 */
#include "WindowOperations.h"

namespace {

class TNoDisplay final : public TRunDisplay {
public:
    void ShowCount(TDigitDisplay, int) override { }
    void ShowEngine(const QByteArray&) override { }
    void SetProgress(TGaugeValue, int) override { }
    void ShowStatus(const QString&) override { }
    void SetButtonEnabled(TToolButton, bool) override { }
};

class TNoSounds final : public TSoundCues {
public:
    void PlayWavSound(const QString&, bool, bool) override { }
};

} // namespace

TRunDisplay& NoDisplay()
{
    // Built at the first call and shared by every caller; it has no state.
    static TNoDisplay display;
    return display;
}

TSoundCues& NoSounds()
{
    static TNoSounds sounds;
    return sounds;
}
