#include "receiver/LevelDisplay.h"

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

using platform::Readout;
using platform::State;

// Toward zero; far beyond the bars' 0..100 in either direction only the sign matters.
int64_t TruncateToPosition(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

void ShowBlanker(platform::Display& display, const NoiseBlanker::Result& blanker) {
    if (!blanker.Blanking) {
        display.SetVisible(Readout::Blanking, false);
        return;
    }
    display.SetVisible(Readout::Blanking, blanker.BlankedCount > 60);
    display.SetCaptionNumber(Readout::BlankerThreshold, 20 * std::log10(blanker.ThresholdFactor),
                             " dB");
}

void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones) {
    const bool over = inputLevel > 0.5;
    display.SetState(Readout::InputLevel, over ? State::Overdriven : State::Normal);
    if (inputLevel > 0.0001)
        display.SetCaptionNumber(Readout::InputLevel, 20 * std::log10(inputLevel),
                                 over ? " dB over" : " dB");
    else
        display.SetCaption(Readout::InputLevel, "weak");

    display.SetHintNumber(Readout::InputLevel, "Input Level=", inputLevel);
    display.SetHintNumber(Readout::UpperToneShare, "Filtr 2 = ", tones.Fir2Level);
    display.SetHintNumber(Readout::LowerToneShare, "Filtr 1 = ", tones.Fir1Level);

    if (!(inputLevel > 0))
        return;  // nothing heard since the start
    const double sum = tones.Fir1Level + tones.Fir2Level;
    if (sum > 0) {
        display.SetPosition(Readout::LowerToneShare,
                            TruncateToPosition(100.0 * tones.Fir1BlockMean / sum));
        display.SetPosition(Readout::UpperToneShare,
                            TruncateToPosition(100.0 * tones.Fir2BlockMean / sum));
    }
    display.SetCaptionNumber(Readout::Snr, tones.SnrDb, "dB");
    display.Repaint(Readout::LowerToneShare);
    display.Repaint(Readout::UpperToneShare);
}

}  // namespace receiver
