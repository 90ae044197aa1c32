#include "receiver/LevelDisplay.h"

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

using platform::Control;

// Toward zero; far beyond the bars' 0..100 in either direction only the sign matters.
int64_t TruncateToPosition(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

void ShowBlanker(platform::Display& display, const NoiseBlanker::Result& blanker) {
    if (!blanker.Blanking) {
        display.SetVisible(Control::Image1, false);
        return;
    }
    display.SetVisible(Control::Image1, blanker.BlankedCount > 60);
    display.SetCaptionNumber(Control::Label6, 20 * std::log10(blanker.ThresholdFactor), " dB");
}

void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones) {
    const bool over = inputLevel > 0.5;
    display.SetFontColour(Control::Label5,
                          over ? platform::Colour::clRed : platform::Colour::clNavy);
    if (inputLevel > 0.0001)
        display.SetCaptionNumber(Control::Label5, 20 * std::log10(inputLevel),
                                 over ? " dB over" : " dB");
    else
        display.SetCaption(Control::Label5, "weak");

    display.SetHintNumber(Control::Label5, "Input Level=", inputLevel);
    display.SetHintNumber(Control::ProgressBar1, "Filtr 2 = ", tones.Fir2Level);
    display.SetHintNumber(Control::ProgressBar2, "Filtr 1 = ", tones.Fir1Level);

    if (!(inputLevel > 0))
        return;  // nothing heard since the start
    const double sum = tones.Fir1Level + tones.Fir2Level;
    if (sum > 0) {
        display.SetPosition(Control::ProgressBar2,
                            TruncateToPosition(100.0 * tones.Fir1BlockMean / sum));
        display.SetPosition(Control::ProgressBar1,
                            TruncateToPosition(100.0 * tones.Fir2BlockMean / sum));
    }
    display.SetCaptionNumber(Control::Label4, tones.SnrDb, "dB");
    display.Repaint(Control::ProgressBar2);
    display.Repaint(Control::ProgressBar1);
}

}  // namespace receiver
