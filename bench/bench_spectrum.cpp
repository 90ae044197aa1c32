// What the spectrum view costs. The loop's side: one offer to the block tap
// per block, with the view closed (the tap's whole cost while nobody looks)
// and open with a reader keeping up. The view's side: one update of the
// model (FFT of the last second, level range, peaks) per 100 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "receiver/BlockTap.h"
#include "receiver/StationFilters.h"
#include "spectrum/Analyser.h"
#include "spectrum/Band.h"
#include "spectrum/Levels.h"
#include "spectrum/Waterfall.h"

namespace {

constexpr int BlockSize = platform::BlockSize;

std::vector<float> Tone() {
    std::vector<float> block(BlockSize);
    for (int i = 0; i < BlockSize; ++i)
        block[size_t(i)] =
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 2837.0 * i / 12000));
    return block;
}

void BM_TapOfferViewClosed(benchmark::State& state) {
    receiver::BlockTap tap;
    const std::vector<float> block = Tone();
    for (auto _ : state) {
        tap.Offer(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TapOfferViewClosed);

void BM_TapOfferAndTakeViewOpen(benchmark::State& state) {
    receiver::BlockTap tap;
    tap.Open();
    const std::vector<float> block = Tone();
    std::vector<float> out(BlockSize);
    for (auto _ : state) {
        tap.Offer(block.data());
        tap.Take(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_TapOfferAndTakeViewOpen);

// One update of the view's model; ten of them make a second.
void BM_ViewUpdate(benchmark::State& state) {
    spectrum::Analyser analyser;
    spectrum::AutoRange range;
    spectrum::Waterfall rows(600);
    const spectrum::Band band = spectrum::ZoomBand(spectrum::MarksFor(receiver::Stations[0]));
    const std::vector<float> block = Tone();
    for (auto _ : state) {
        analyser.Process(block.data(), BlockSize);
        const spectrum::Spectrum& s = analyser.Result();
        benchmark::DoNotOptimize(range.Update(s.Db, s.BinHz, band));
        benchmark::DoNotOptimize(spectrum::StrongestPeaks(s.Db, s.BinHz, band, 2, 50));
        rows.Add(s.Db);
    }
    // Ten updates a second: this part of a core.
    state.counters["share_of_a_core"] =
        benchmark::Counter(double(state.iterations()) / 10.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ViewUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
