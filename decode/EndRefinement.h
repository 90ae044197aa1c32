#pragma once
// The end of a telegram whose bytes are known, to a fraction of a sample:
// the whole telegram's correlation with its waveform at every sample near a
// rough end, and a parabola through the best three. The receiver's tuning
// error is measured first, from how the characters' phases drift, and the
// waveform follows it.
#include <complex>
#include <cstdint>
#include <vector>

#include "decode/BitGrid.h"
#include "decode/TimeTelegram.h"

namespace decode {

// Audio held for a telegram: `Count` samples from sample `First`.
struct AudioStretch {
    const float* Samples = nullptr;
    int64_t First = 0;
    int64_t Count = 0;
};

struct RefinedEnd {
    bool Valid = false;
    double EndSample = 0;  // where the last stop bit ends
    double OffsetHz = 0;   // the tuning error measured on this telegram
};

class EndRefiner {
  public:
    // Refine looks at most `maxHalfWidth` samples either side of a rough end.
    EndRefiner(double markHz, double spaceHz, int maxHalfWidth);
    // `offsetHz`: the tuning error assumed so far. Looks `halfWidth` samples
    // either side of `roughEnd`; invalid when the audio does not reach.
    RefinedEnd Refine(const CharacterPatterns& patterns, const AudioStretch& audio,
                      const telegram::Bytes& bytes, double roughEnd, int halfWidth,
                      double offsetHz);

  private:
    // The prefix sums of `length` samples mixed down at both tones moved
    // by `hz`.
    void MixDown(const float* samples, int64_t length, double hz);
    // One character's correlation with its waveform, its start `at` samples
    // into the stretch mixed down.
    std::complex<double> Character(const CharacterPatterns& patterns, int64_t at,
                                   uint8_t value) const;
    // The tuning error, from how the characters' phases drift from one to
    // the next, the first character starting at `first`.
    double TuningError(const CharacterPatterns& patterns, const telegram::Bytes& bytes,
                       int64_t first) const;
    // The whole telegram's energy, its first character starting at `first`.
    double Energy(const CharacterPatterns& patterns, const telegram::Bytes& bytes,
                  int64_t first) const;

    double MarkHz, SpaceHz;
    std::vector<std::complex<double>> MarkPrefix, SpacePrefix;
    // How far the space tone's phase has run ahead of the mark's, per sample
    // of the stretch.
    std::vector<std::complex<double>> Lead;
};

}  // namespace decode
