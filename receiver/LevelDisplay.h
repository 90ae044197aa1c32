#pragma once
// The level read-outs of every block: Image1 and Label6 (the noise blanker),
// Label5 (input level, "weak", " over"), the hints of Label5 and the two
// bars, the bars' positions and Label4 (SnrDb).
#include "platform/Display.h"
#include "receiver/NoiseBlanker.h"
#include "receiver/ToneFilters.h"

namespace receiver {

// Image1 shows when more than 60 samples of the block were blanked, and
// Label6 gives the threshold in dB; with the blanker off Image1 is hidden.
void ShowBlanker(platform::Display& display, const NoiseBlanker::Result& blanker);

// Bars and Label4 stay as they are until anything has been heard (inputLevel > 0).
void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones);

}  // namespace receiver
