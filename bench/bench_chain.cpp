// Time per 1200-frame block of the receiver's front end (the read aside):
// input level, noise blanker, the four filters, levels, level display,
// demodulator, dF. real_time_factor is seconds of audio per second of work
// (shown as "k/s": thousands).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "config/Settings.h"
#include "dsp/Filters.h"
#include "platform/Display.h"
#include "receiver/ProcessingThread.h"

namespace {

constexpr int BlockSize = platform::BlockSize;
constexpr int Blocks = 100;

// 10 s of DCF39-like audio: FSK on 2830/3170 Hz at 200 baud, noise, impulses.
const std::vector<float>& Recording() {
    static const std::vector<float> audio = [] {
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<float> out(Blocks * BlockSize);
        double phase = 0;
        int bit = 1;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 60 == 0)
                bit = static_cast<int>(rng() & 1);
            phase += 2 * std::numbers::pi * (bit ? 2830.0 : 3170.0) / platform::SampleRate;
            double x = 0.3 * std::sin(phase) + noise(rng);
            if (i % 2399 == 1000)
                x = 0.95;
            out[i] = static_cast<float>(x);
        }
        return out;
    }();
    return audio;
}

void SetAudioSeconds(benchmark::State& state) {
    state.counters["real_time_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BlockSize / platform::SampleRate,
        benchmark::Counter::kIsRate);
}

void BM_ChainBlock(benchmark::State& state) {
    config::Settings settings(std::filesystem::path("/nonexistent/horavex-bench.ini"));
    platform::NullDisplay display;
    receiver::ProcessingThread loop(settings, display);
    const float* audio = Recording().data();
    // Settle the levels and the blanker's threshold first.
    for (int b = 0; b < Blocks; ++b) {
        std::memcpy(loop.SignalBlock.data(), audio + b * BlockSize, sizeof(float) * BlockSize);
        loop.ProcessBlock();
    }
    int b = 0;
    for (auto _ : state) {
        std::memcpy(loop.SignalBlock.data(), audio + b * BlockSize, sizeof(float) * BlockSize);
        loop.ProcessBlock();
        benchmark::DoNotOptimize(loop.Demod().BitBlock().data());
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
// Ten runs: the median is the figure to quote.
BENCHMARK(BM_ChainBlock)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// One FIR over a block, as computed by the chain...
void BM_FirBlock(benchmark::State& state) {
    dsp::TFilter fir(2630.0f / 12000, 3030.0f / 12000);
    std::vector<float> out(BlockSize);
    int b = 0;
    for (auto _ : state) {
        fir.FilterBlock(Recording().data() + b * BlockSize, BlockSize, out.data());
        benchmark::DoNotOptimize(out.data());
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_FirBlock)->Unit(benchmark::kMicrosecond);

// ...and as plainly defined, shifting the delay line on every sample; the
// two must agree bit for bit.
void BM_FirBlockPlain(benchmark::State& state) {
    dsp::TFilter fir(2630.0f / 12000, 3030.0f / 12000);
    const int n = fir.GetTapCount();
    std::vector<float> line(n, 0.0f), out(BlockSize);
    auto plain = [&](const float* x) {
        for (int i = 0; i < BlockSize; ++i) {
            for (int j = n - 2; j >= 0; --j)
                line[j + 1] = line[j];
            line[0] = x[i];
            float y = 0;
            for (int j = 0; j < n; ++j)
                y += line[j] * fir.GetTaps()[j];
            out[i] = y;
        }
    };
    {
        dsp::TFilter fast(2630.0f / 12000, 3030.0f / 12000);
        std::vector<float> got(BlockSize);
        for (int b = 0; b < Blocks; ++b) {
            const float* x = Recording().data() + b * BlockSize;
            plain(x);
            fast.FilterBlock(x, BlockSize, got.data());
            if (std::memcmp(got.data(), out.data(), sizeof(float) * BlockSize) != 0) {
                state.SkipWithError("fast FIR differs from the plain definition");
                return;
            }
        }
    }
    int b = 0;
    for (auto _ : state) {
        plain(Recording().data() + b * BlockSize);
        benchmark::DoNotOptimize(out.data());
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_FirBlockPlain)->Unit(benchmark::kMicrosecond);

void BM_ResonatorPairBlock(benchmark::State& state) {
    dsp::TIIRBPF2 narrow(2830.4f / 12000, 50.0f / 12000), wide(2830.4f / 12000, 500.0f / 12000);
    std::vector<float> a(BlockSize), w(BlockSize);
    int b = 0;
    for (auto _ : state) {
        dsp::FilterBlockPair(narrow, wide, Recording().data() + b * BlockSize, BlockSize, a.data(),
                             w.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(w.data());
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_ResonatorPairBlock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
