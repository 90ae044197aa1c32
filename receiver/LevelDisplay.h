#pragma once
// The level read-outs of every block: whether the noise blanker cuts and its
// threshold, the input level ("weak", " over") with its hint, the two tone
// shares with their hints, and the SNR.
#include "platform/Display.h"
#include "receiver/NoiseBlanker.h"
#include "receiver/ToneFilters.h"

namespace receiver {

// Blanking shows when more than 60 samples of the block were blanked, and
// BlankerThreshold gives the threshold in dB; with the blanker off Blanking
// is hidden.
void ShowBlanker(platform::Display& display, const NoiseBlanker::Result& blanker);

// The tone shares and the SNR stay as they are until anything has been heard
// (inputLevel > 0).
void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones);

}  // namespace receiver
