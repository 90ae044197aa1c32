#include "receiver/NoiseBlanker.h"

#include <cmath>
#include <cstdio>

namespace receiver {

using platform::Control;

NoiseBlanker::NoiseBlanker(const config::Settings& settings, platform::Display& display)
    : Config(settings), Output(display) {}

void NoiseBlanker::Reset() {
    Out = Result{};
}

int NoiseBlanker::BlankAbove(std::span<float> block, double threshold) {
    int blanked = 0;
    for (float& x : block) {
        if (std::fabs(x) > threshold) {
            x = 0;
            ++blanked;
        }
    }
    return blanked;
}

const NoiseBlanker::Result& NoiseBlanker::Process(SampleBlock& signalBlock) {
    // A single-precision sum, as the level has always been measured.
    float sum = 0;
    for (float x : signalBlock)
        sum += std::fabs(x);
    Out.InputLevel = 0.05 * (sum / BlockSize) + 0.95 * Out.InputLevel;

    if (!Config.NB_ENABLE.load()) {
        Out.BlankedCount = 0;
        Output.SetVisible(Control::Image1, false);
        return Out;
    }
    const double factor = Config.NbThresholdFactor.load();
    Out.BlankedCount = BlankAbove(signalBlock, factor * Out.InputLevel);
    Output.SetVisible(Control::Image1, Out.BlankedCount > 60);
    char text[48];
    std::snprintf(text, sizeof text, "%.1f dB", 20 * std::log10(factor));
    Output.SetCaption(Control::Label6, text);
    return Out;
}

}  // namespace receiver
