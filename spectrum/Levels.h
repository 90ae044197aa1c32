#pragma once
// Reading levels off a spectrum: the dB range to show, and the strongest peaks.
#include <vector>

#include "spectrum/Band.h"

namespace spectrum {

struct DbRange {
    float Bottom = -120;
    float Top = 0;
};

// The level scale for a band, set from what the band holds: the top a few dB
// above its strongest bin, the bottom below its noise floor (the median), on
// 5 dB steps and at least MinimumSpan apart. A stronger signal or a lower
// floor widens the range at once; it narrows by at most 1 dB per update, so
// that the picture does not breathe with every block.
class AutoRange {
  public:
    static constexpr float MinimumSpan = 30;

    void Reset() { Started = false; }
    DbRange Update(const std::vector<float>& db, double binHz, Band band);
    DbRange Current() const { return Range; }

  private:
    bool Started = false;
    DbRange Range;
};

struct Peak {
    double Hz = 0;
    float Db = 0;
};

// The `count` strongest local maxima in `band`, at least `separationHz`
// apart and no more than `withinDb` below the strongest, strongest first;
// each placed between bins by the parabola through its bin and the two
// beside it, and never outside the band.
std::vector<Peak> StrongestPeaks(const std::vector<float>& db, double binHz, Band band, int count,
                                 double separationHz, float withinDb = 30);

}  // namespace spectrum
