// Replay speed: a one-hour recording through the replay driver and TSound
// alone (no processing), at 12000 frames/s as recorded and at 48000 frames/s
// (resampled). Reported per hour of audio.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "audio/ReplayDriver.h"
#include "audio/Sound.h"

namespace {

constexpr int Seconds = 3600;

// A one-hour mono 16-bit file of a 1000 Hz tone with noise, written once.
std::filesystem::path HourFile(int rate) {
    static std::filesystem::path dir = [] {
        std::random_device rd;
        auto d = std::filesystem::temp_directory_path() / ("horavex-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const auto path = dir / ("hour" + std::to_string(rate) + ".wav");
    if (std::filesystem::exists(path))
        return path;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<short> chunk(static_cast<size_t>(rate));
    std::minstd_rand noise(1);
    const double step = 2 * M_PI * 1000 / rate;
    for (int s = 0; s < Seconds; ++s) {
        for (int i = 0; i < rate; ++i)
            chunk[i] = short(8000 * std::sin(step * i) + int(noise() % 2001) - 1000);
        sf_writef_short(file, chunk.data(), rate);
    }
    sf_close(file);
    return path;
}

void CleanUp() {
    std::error_code ec;
    for (int rate : {12000, 48000})
        std::filesystem::remove(HourFile(rate), ec);
}

void ReplayHour(benchmark::State& state) {
    const int rate = int(state.range(0));
    const auto path = HourFile(rate);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    int64_t blocks = 0;
    for (auto _ : state) {
        platform::VirtualClock clock;
        audio::ReplayOptions options;
        options.Start = platform::UtcTime{1'800'000'000, 0};
        auto driver = std::make_shared<audio::ReplayDriver>(path, clock, options);
        audio::TSound sound(driver);
        sound.OpenInput(12000, 16, 2, 1200);
        std::vector<float> left(1200), right(1200);
        blocks = 0;
        for (;;) {
            sound.ReadSamples(left.data(), right.data(), 1200);
            if (sound.InputEnded())
                break;
            ++blocks;
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["blocks"] = double(blocks);
    state.counters["s_per_hour_of_audio"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(ReplayHour)
    ->Arg(12000)
    ->Arg(48000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CleanUp();
    return 0;
}
