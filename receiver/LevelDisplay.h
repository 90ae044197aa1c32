#pragma once
// The level read-outs of every block: Label5 (input level, "weak", " over"),
// the hints of Label5 and the two bars, the bars' positions and Label4 (SnrDb).
#include "platform/Display.h"
#include "receiver/ToneFilters.h"

namespace receiver {

// Bars and Label4 stay as they are until anything has been heard (inputLevel > 0).
void ShowLevels(platform::Display& display, double inputLevel, const ToneFilters::Levels& tones);

}  // namespace receiver
