#pragma once
// A fresh receiver front end with recorded display changes, and audio to feed it.
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "platform/RecordingDisplay.h"
#include "receiver/ProcessingThread.h"

namespace chaintest {

constexpr int BlockSize = platform::BlockSize;
constexpr double Rate = platform::SampleRate;
constexpr double Pi = std::numbers::pi;

struct Chain {
    config::Settings Settings{std::filesystem::path("/nonexistent/horavex-chain-test.ini")};
    platform::RecordingDisplay Display;
    receiver::ProcessingThread Loop{Settings, Display};
};

// Phase-continuous tone generator with optional white noise and impulses.
class Audio {
  public:
    explicit Audio(unsigned seed = 1) : Rng(seed) {}
    double Amplitude = 0.3;
    double NoiseSigma = 0;
    int ImpulseEvery = 0;  // samples; 0 for none

    // `frames` samples of a tone whose frequency may change per sample.
    template <class FrequencyOf>
    std::vector<float> Make(int frames, FrequencyOf hzAt) {
        std::vector<float> out(frames);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < frames; ++i, ++Position) {
            Phase += 2 * Pi * hzAt(Position) / Rate;
            double x = Amplitude * std::sin(Phase);
            if (NoiseSigma > 0)
                x += NoiseSigma * noise(Rng);
            if (ImpulseEvery > 0 && Position % ImpulseEvery == ImpulseEvery / 2)
                x = 0.95;
            out[i] = static_cast<float>(x);
        }
        return out;
    }
    std::vector<float> Tone(int frames, double hz) {
        return Make(frames, [hz](long) { return hz; });
    }

  private:
    std::mt19937 Rng;
    double Phase = 0;
    long Position = 0;
};

// Bits of a pseudo-random FSK stream, 60 samples each (200 baud).
inline std::vector<int> RandomBits(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> bits(count);
    for (int& b : bits)
        b = static_cast<int>(rng() & 1);
    return bits;
}

inline void Load(receiver::ProcessingThread& loop, const float* samples) {
    loop.LoadBlock(samples);
}

// "Readout.Property" of every change, without the values.
inline std::vector<std::string> Targets(const std::vector<platform::DisplayChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
        out.push_back(std::string(platform::ReadoutName(c.Target)) + "." +
                      platform::PropertyName(c.What));
    return out;
}

inline std::vector<std::string> Described(const std::vector<platform::DisplayChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
        out.push_back(c.Describe());
    return out;
}

}  // namespace chaintest
