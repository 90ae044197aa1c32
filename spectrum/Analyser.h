#pragma once
// The audio spectrum for tuning: the last FftSize samples through a Hann
// window and FFTW, as a level in dB per bin, where a sine of full-scale
// amplitude reads 0 dB. The default size gives 1 Hz bins over one second of
// audio. A stage: one call takes one block of the loop.
#include <memory>
#include <vector>

#include "platform/SignalConstants.h"

namespace spectrum {

struct AnalyserSettings {
    int FftSize = platform::SampleRate;  // even; bins are SampleRate / FftSize apart
};

struct Spectrum {
    double BinHz = 1;
    std::vector<float> Db;  // bins 0 to FftSize / 2, 0 Hz to SampleRate / 2
};

class Analyser {
  public:
    explicit Analyser(AnalyserSettings settings = {});
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // Back to silence: the spectrum of FftSize zeros.
    void Reset();
    // Appends `count` samples; the spectrum then covers the newest FftSize
    // samples (silence before the first).
    void Process(const float* block, int count);
    const Spectrum& Result() const { return Levels; }

  private:
    struct Transform;

    AnalyserSettings Settings;
    std::vector<float> Window;
    std::vector<float> History;  // a ring of the newest FftSize samples
    size_t HistoryEnd = 0;       // where the next sample goes
    std::unique_ptr<Transform> Fft;
    Spectrum Levels;
};

// dB of a power ratio, with silence read as -200 dB rather than minus infinity.
float PowerToDb(double power);
double DbToPower(float db);

}  // namespace spectrum
