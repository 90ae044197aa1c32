#include "receiver/LevelDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/FloatToStr.h"

namespace receiver {

namespace {

using platform::Control;

// Toward zero; far beyond the bars' 0..100 in either direction only the sign matters.
int64_t TruncateToPosition(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}

// prefix followed by FloatToStr(value), into a fixed buffer.
template <size_t N>
const char* NumberText(char (&buffer)[N], const char* prefix, double value) {
    const size_t n = std::strlen(prefix);
    std::memcpy(buffer, prefix, n);
    platform::FloatToStr(value, buffer + n, N - n);
    return buffer;
}

}  // namespace

void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones) {
    char text[64];
    if (inputLevel > 0.0001)
        std::snprintf(text, sizeof text, "%.1f dB", 20 * std::log10(inputLevel));
    else
        std::strcpy(text, "weak");
    if (inputLevel > 0.5) {
        display.SetFontColour(Control::Label5, platform::Colour::clRed);
        std::strcat(text, " over");
    } else {
        display.SetFontColour(Control::Label5, platform::Colour::clNavy);
    }
    display.SetCaption(Control::Label5, text);

    char hint[64];
    display.SetHint(Control::Label5, NumberText(hint, "Input Level=", inputLevel));
    display.SetHint(Control::ProgressBar1, NumberText(hint, "Filtr 2 = ", tones.Fir2Level));
    display.SetHint(Control::ProgressBar2, NumberText(hint, "Filtr 1 = ", tones.Fir1Level));

    if (!(inputLevel > 0))
        return;  // nothing heard since the start
    const double sum = tones.Fir1Level + tones.Fir2Level;
    if (sum > 0) {
        display.SetPosition(Control::ProgressBar2,
                            TruncateToPosition(100.0 * tones.Fir1BlockMean / sum));
        display.SetPosition(Control::ProgressBar1,
                            TruncateToPosition(100.0 * tones.Fir2BlockMean / sum));
    }
    std::snprintf(text, sizeof text, "%.1fdB", tones.SnrDb);
    display.SetCaption(Control::Label4, text);
    display.Repaint(Control::ProgressBar2);
    display.Repaint(Control::ProgressBar1);
}

}  // namespace receiver
