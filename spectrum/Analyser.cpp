#include "spectrum/Analyser.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace spectrum {

namespace {

// FFTW's planner is not thread-safe; its executes are.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

AnalyserSettings Checked(AnalyserSettings settings) {
    if (settings.FftSize < 2 || settings.FftSize % 2 != 0)
        throw std::invalid_argument("spectrum: the FFT size must be even");
    return settings;
}

}  // namespace

struct Analyser::Transform {
    explicit Transform(int size)
        : In(fftwf_alloc_real(size_t(size))), Out(fftwf_alloc_complex(size_t(size / 2 + 1))) {
        std::lock_guard lock(PlannerLock());
        Plan = fftwf_plan_dft_r2c_1d(size, In, Out, FFTW_ESTIMATE);
    }
    ~Transform() {
        {
            std::lock_guard lock(PlannerLock());
            fftwf_destroy_plan(Plan);
        }
        fftwf_free(In);
        fftwf_free(Out);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    float* In;
    fftwf_complex* Out;
    fftwf_plan Plan = nullptr;
};

float PowerToDb(double power) {
    return power > 1e-20 ? static_cast<float>(10 * std::log10(power)) : -200.0f;
}

double DbToPower(float db) {
    return std::pow(10.0, db / 10.0);
}

Analyser::Analyser(AnalyserSettings settings)
    : Settings(Checked(settings)),
      Window(size_t(settings.FftSize)),
      History(size_t(settings.FftSize)),
      Fft(std::make_unique<Transform>(settings.FftSize)) {
    const int n = Settings.FftSize;
    // Periodic Hann window.
    for (int i = 0; i < n; ++i)
        Window[size_t(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    Levels.BinHz = double(platform::SampleRate) / n;
    Reset();
}

Analyser::~Analyser() = default;

void Analyser::Reset() {
    std::fill(History.begin(), History.end(), 0.0f);
    HistoryEnd = 0;
    Levels.Db.assign(size_t(Settings.FftSize / 2 + 1), PowerToDb(0));
}

void Analyser::Process(const float* block, int count) {
    const size_t n = History.size();
    for (int i = 0; i < count; ++i) {
        History[HistoryEnd] = block[i];
        HistoryEnd = HistoryEnd + 1 == n ? 0 : HistoryEnd + 1;
    }
    // Oldest sample first, windowed.
    for (size_t i = 0; i < n; ++i) {
        const size_t at = HistoryEnd + i < n ? HistoryEnd + i : HistoryEnd + i - n;
        Fft->In[i] = History[at] * Window[i];
    }
    fftwf_execute(Fft->Plan);
    // A sine of amplitude A gives |X| = A * n / 4 at its bin (the Hann
    // window's coherent gain is 1/2): scaled so that A = 1 reads 0 dB.
    const double scale = 16.0 / (double(n) * double(n));
    for (size_t k = 0; k < Levels.Db.size(); ++k) {
        const double re = Fft->Out[k][0], im = Fft->Out[k][1];
        Levels.Db[k] = PowerToDb((re * re + im * im) * scale);
    }
}

}  // namespace spectrum
