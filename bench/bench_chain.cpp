// Time per 1200-frame block (100 ms of audio) of the receiving loop, stage by
// stage and as a whole. real_time_factor is seconds of audio per second of
// work (shown as "k/s": thousands).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "config/Settings.h"
#include "decode/StationDecoder.h"
#include "dsp/Convolve.h"
#include "dsp/Filters.h"
#include "platform/Display.h"
#include "platform/VirtualClock.h"
#include "receiver/Demodulator.h"
#include "receiver/DfMeter.h"
#include "receiver/LevelDisplay.h"
#include "receiver/NoiseBlanker.h"
#include "receiver/ProcessingThread.h"
#include "receiver/ToneFilters.h"

namespace {

constexpr int BlockSize = platform::BlockSize;
constexpr int Blocks = 100;

// 10 s of DCF39-like audio: FSK on 2830/3170 Hz at 200 baud, noise, impulses.
// With `idle`, the line rests on the lower tone all the time, as between
// telegrams, where the dF meter takes a reading from every block.
std::vector<float> MakeRecording(bool idle) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> out(Blocks * BlockSize);
    double phase = 0;
    int bit = 1;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 60 == 0)
            bit = idle ? 1 : static_cast<int>(rng() & 1);
        phase += 2 * std::numbers::pi * (bit ? 2830.0 : 3170.0) / platform::SampleRate;
        double x = 0.3 * std::sin(phase) + noise(rng);
        if (i % 2399 == 1000)
            x = 0.95;
        out[i] = static_cast<float>(x);
    }
    return out;
}

const std::vector<float>& Recording(bool idle = false) {
    static const std::vector<float> fsk = MakeRecording(false);
    static const std::vector<float> rest = MakeRecording(true);
    return idle ? rest : fsk;
}

void SetAudioSeconds(benchmark::State& state) {
    state.counters["real_time_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BlockSize / platform::SampleRate,
        benchmark::Counter::kIsRate);
}

config::Settings BenchSettings() {
    return config::Settings(std::filesystem::path("/nonexistent/horavex-bench.ini"));
}

// The loop fed block after block; every stage's output of block b is there to
// benchmark one stage alone on it.
struct Loop {
    config::Settings Settings = BenchSettings();
    platform::NullDisplay Display;
    receiver::ProcessingThread Thread{Settings, Display};

    explicit Loop(bool idle = false) : Audio(Recording(idle).data()) {
        // Settle the levels and the blanker's threshold first.
        for (int b = 0; b < Blocks; ++b)
            Next();
    }
    void Next() {
        Thread.LoadBlock(Audio + B * BlockSize);
        Thread.ProcessBlock();
        B = (B + 1) % Blocks;
    }

    const float* Audio;
    int B = 0;
};

void BM_WholeIteration(benchmark::State& state) {
    Loop loop;
    platform::VirtualClock clock(platform::UtcTime{1'800'000'000, 0});
    decode::StationDecoder decoder(loop.Settings, loop.Display, clock);
    loop.Thread.SetDecoder(&decoder);
    for (auto _ : state) {
        loop.Next();
        loop.Thread.DecodeBlock();
    }
    SetAudioSeconds(state);
}
// Ten runs: the median is the figure to quote.
BENCHMARK(BM_WholeIteration)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_NoiseBlanker(benchmark::State& state) {
    Loop loop;
    receiver::NoiseBlanker blanker(loop.Settings);
    receiver::SampleBlock block;
    int b = 0;
    for (auto _ : state) {
        std::memcpy(block.data(), loop.Audio + b * BlockSize, sizeof block);
        benchmark::DoNotOptimize(blanker.Process(block));
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_NoiseBlanker)->Unit(benchmark::kMicrosecond);

void BM_ToneFilters(benchmark::State& state) {
    Loop loop;
    receiver::ToneFilters tones(loop.Settings, receiver::ForDial(136000));
    std::vector<receiver::SampleBlock> blocks(Blocks);
    for (int b = 0; b < Blocks; ++b)
        std::memcpy(blocks[b].data(), loop.Audio + b * BlockSize, sizeof(receiver::SampleBlock));
    int b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tones.Process(blocks[b], 0.1));
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_ToneFilters)->Unit(benchmark::kMicrosecond);

void BM_LevelDisplay(benchmark::State& state) {
    Loop loop;
    const receiver::ToneFilters::Levels levels = loop.Thread.Filters().Result();
    const double input = loop.Thread.Blanker().Levels().InputLevel;
    for (auto _ : state)
        receiver::ShowLevels(loop.Display, input, levels);
    SetAudioSeconds(state);
}
BENCHMARK(BM_LevelDisplay)->Unit(benchmark::kMicrosecond);

void BM_Demodulator(benchmark::State& state) {
    Loop loop;
    receiver::Demodulator demod(loop.Settings);
    const receiver::ToneFilters& tones = loop.Thread.Filters();
    for (auto _ : state)
        benchmark::DoNotOptimize(demod.Process(tones.Fir1Out(), tones.Fir2Out(),
                                               tones.Result().Fir1Level,
                                               decode::ReceiveMode::Telegrams));
    SetAudioSeconds(state);
}
BENCHMARK(BM_Demodulator)->Unit(benchmark::kMicrosecond);

// With the line at rest every block is counted and gives a reading.
void BM_DfMeter(benchmark::State& state) {
    Loop loop(true);
    const receiver::ToneFilters& tones = loop.Thread.Filters();
    const receiver::DfMeter::Gate gate{tones.Result().SnrDb, tones.Result().Fir1BlockMean,
                                       tones.Result().Fir2BlockMean, 0.1};
    if (!gate.Open()) {
        state.SkipWithError("the gate must be open");
        return;
    }
    receiver::DfMeter df;
    const float centre = tones.NarrowResonator().GetCentre();
    for (auto _ : state)
        df.Process(tones.NarrowOut(), gate, centre);
    benchmark::DoNotOptimize(df.DfMean());
    SetAudioSeconds(state);
}
BENCHMARK(BM_DfMeter)->Unit(benchmark::kMicrosecond);

// The decoder step: carrier count, start detector, bit sampling; on FSK
// (0) and on the line at rest between telegrams (1).
void BM_DecoderStep(benchmark::State& state) {
    Loop loop(state.range(0) == 1);
    platform::VirtualClock clock(platform::UtcTime{1'800'000'000, 0});
    decode::StationDecoder decoder(loop.Settings, loop.Display, clock);
    std::vector<receiver::DecisionBlock> bits(Blocks);
    for (auto& block : bits) {
        loop.Next();
        block = loop.Thread.Demod().BitBlock();
    }
    decode::BlockContext context;
    context.InputLevel = 0.1;
    int b = 0;
    for (auto _ : state) {
        context.BitBlock = bits[b].data();
        benchmark::DoNotOptimize(decoder.DecodeBlock(context));
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_DecoderStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// The FIR's sums over a block on each path this processor has (the portable
// one is ARM's), with the chain's 65 taps.
void BM_FirPath(benchmark::State& state) {
    const dsp::ConvolvePath path = dsp::ConvolvePaths()[size_t(state.range(0))];
    state.SetLabel(path.Name);
    dsp::TFilter fir(2630.0f / 12000, 3030.0f / 12000);
    const int taps = fir.GetTapCount();
    std::vector<float> line(size_t(taps - 1 + BlockSize)), out(BlockSize);
    int b = 0;
    for (auto _ : state) {
        std::memcpy(line.data() + taps - 1, Recording().data() + b * BlockSize,
                    sizeof(float) * BlockSize);
        path.Run(line.data(), fir.GetTaps(), taps, BlockSize, out.data());
        benchmark::DoNotOptimize(out.data());
        b = (b + 1) % Blocks;
    }
    SetAudioSeconds(state);
}
BENCHMARK(BM_FirPath)
    ->DenseRange(0, int(dsp::ConvolvePaths().size()) - 1)
    ->Unit(benchmark::kMicrosecond);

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
