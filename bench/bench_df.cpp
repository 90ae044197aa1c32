// dF and SNR as the window shows them, on generated signals through the
// whole receiving chain. dF after two minutes for every tuning error from
// -10 to +10 Hz in 0.1 Hz steps, on the three long-wave dials at 20 and
// 10 dB and on RWM at 20 dB (each run with noise of its own), against the
// true offset of the tone from the resonators' centre; the same at lower
// SNR in whole hertz; and the SNR read-out against the SNR in 500 Hz.
//
//   bench_df [--report=FILE.md]
//
// With --report the tables are appended to the page as a section of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/Report.h"
#include "platform/UtcText.h"
#include "receiver/StationFilters.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

namespace {

using bench::Figure;
using support::ChainFeeder;
using tools::GenOptions;
using tools::SignalGenerator;

constexpr double Seconds = 120;

struct Run {
    double Df = 0, Error = 0, Spread = 0;
    bool Within() const { return std::abs(Error) <= Spread; }
};
struct Series {
    std::vector<Run> Runs;
    double Worst() const {
        double worst = 0;
        for (const Run& r : Runs)
            worst = std::max(worst, std::abs(r.Error));
        return worst;
    }
    double WorstDf() const {
        const Run* worst = &Runs.front();
        for (const Run& r : Runs)
            if (std::abs(r.Error) > std::abs(worst->Error))
                worst = &r;
        return worst->Df;
    }
    double Rms() const {
        double sum = 0;
        for (const Run& r : Runs)
            sum += r.Error * r.Error;
        return std::sqrt(sum / Runs.size());
    }
    double MeanSpread() const {
        double sum = 0;
        for (const Run& r : Runs)
            sum += r.Spread;
        return sum / Runs.size();
    }
    double WithinShare() const {
        int within = 0;
        for (const Run& r : Runs)
            within += r.Within();
        return double(within) / Runs.size();
    }
    const Run* At(double df) const {
        for (const Run& r : Runs)
            if (std::abs(r.Df - df) < 1e-9)
                return &r;
        return nullptr;
    }
};
// (dial, snr) -> the runs
std::map<std::pair<int, int>, Series> Fine, Coarse;
// SNR set -> (mean SnrDb shown over the second minute, on 136000 and on RWM)
std::map<int, std::pair<double, double>> SnrShown;

GenOptions Signal(int dial, double snr, double df, uint64_t seed) {
    GenOptions o;
    o.Dial = dial;
    // Off the whole second, so that RWM's pulses fall anywhere in a block.
    o.Start = platform::ParseUtc("2026-05-04T10:00:00.0437Z").value();
    o.DurationSeconds = Seconds;
    o.SnrDb = snr;
    o.DfHz = df;
    o.Seed = seed;
    return o;
}

Run Measure(int dial, int snr, int tenths) {
    const GenOptions o =
        Signal(dial, snr, tenths / 10.0, 5000 + uint64_t(tenths + 1000) * 7 + uint64_t(snr + 50));
    SignalGenerator g(o);
    ChainFeeder chain(dial, o.Start);
    chain.Settings.WEAK_DECODER = false;  // dF does not depend on the decoders
    chain.Feed(g.RenderAll());
    const receiver::StationFilters& s = receiver::ForDial(dial);
    const receiver::DfMeter& df = chain.Loop.DfMeasurement();
    return {o.DfHz, df.DfMean() - (s.LowerToneHz + o.DfHz - s.NarrowCentreHz), df.DfSpread()};
}

void BM_DfAfterTwoMinutes(benchmark::State& state) {
    const int dial = static_cast<int>(state.range(0));
    const int snr = static_cast<int>(state.range(1));
    const int step = static_cast<int>(state.range(2));  // tenths of a hertz
    Series series;
    for (auto _ : state) {
        series.Runs.clear();
        for (int tenths = -100; tenths <= 100; tenths += step)
            series.Runs.push_back(Measure(dial, snr, tenths));
    }
    state.counters["runs"] = double(series.Runs.size());
    state.counters["worst_error_hz"] = series.Worst();
    state.counters["within_spread_pct"] = 100 * series.WithinShare();
    (step == 1 ? Fine : Coarse)[{dial, snr}] = series;
}
BENCHMARK(BM_DfAfterTwoMinutes)
    ->ArgNames({"dial", "snr_db", "step_tenth_hz"})
    ->Args({136000, 20, 1})
    ->Args({136000, 10, 1})
    ->Args({135500, 20, 1})
    ->Args({135500, 10, 1})
    ->Args({135000, 20, 1})
    ->Args({135000, 10, 1})
    ->Args({9995, 20, 1})
    ->Args({136000, 6, 10})
    ->Args({136000, 3, 10})
    ->Args({136000, 0, 10})
    ->Args({9995, 10, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The SNR read-out (SnrDb, Label4) against the SNR in 500 Hz that the
// reception figures use: the mean over the second minute.
void BM_SnrReadout(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    std::pair<double, double> shown;
    for (auto _ : state) {
        for (int dial : {136000, 9995}) {
            SignalGenerator g(Signal(dial, snr, 0, 900 + uint64_t(snr + 50)));
            const std::vector<float> audio = g.RenderAll();
            ChainFeeder chain(dial, g.Options().Start);
            chain.Settings.WEAK_DECODER = false;
            const size_t half = audio.size() / 2 / platform::BlockSize * platform::BlockSize;
            chain.Feed(audio.data(), half);
            double sum = 0;
            int blocks = 0;
            for (size_t at = half; at + platform::BlockSize <= audio.size();
                 at += platform::BlockSize) {
                chain.Feed(audio.data() + at, platform::BlockSize);
                sum += chain.Loop.Filters().Result().SnrDb;
                ++blocks;
            }
            (dial == 9995 ? shown.second : shown.first) = sum / blocks;
        }
    }
    SnrShown[snr] = shown;
    state.counters["shown_dcf39_db"] = shown.first;
    state.counters["shown_rwm_db"] = shown.second;
}
BENCHMARK(BM_SnrReadout)
    ->ArgName("snr_db")
    ->DenseRange(-10, 30, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const char* DialName(int dial) {
    switch (dial) {
        case 136000:
            return "DCF39, 136000 Hz";
        case 135500:
            return "DCF39, 135500 Hz";
        case 135000:
            return "HGA22, 135000 Hz";
        default:
            return "RWM, 9995 kHz";
    }
}

void SummaryRow(std::ofstream& md, const std::pair<int, int>& key, const Series& s) {
    md << "| " << DialName(key.first) << " | " << key.second << " | " << s.Runs.size() << " | "
       << Figure(s.Worst(), "%.4f") << " | " << Figure(s.WorstDf(), "%+.1f") << " | "
       << Figure(s.Rms(), "%.4f") << " | " << Figure(s.MeanSpread(), "%.4f") << " | "
       << Figure(100 * s.WithinShare(), "%.1f %%") << " |\n";
}

// The long-wave dials first, each at its higher SNR first.
std::vector<std::pair<int, int>> InOrder(const std::map<std::pair<int, int>, Series>& runs) {
    std::vector<std::pair<int, int>> keys;
    for (const auto& [key, series] : runs)
        keys.push_back(key);
    auto rank = [](int dial) {
        return dial == 136000 ? 0 : dial == 135500 ? 1 : dial == 135000 ? 2 : 3;
    };
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return rank(a.first) != rank(b.first) ? rank(a.first) < rank(b.first) : a.second > b.second;
    });
    return keys;
}

void WriteReport(const std::string& path) {
    std::ofstream md(path, std::ios::app);
    md << "\n## dF after two minutes, every tuning error\n\n"
          "The dF the window shows (`DfMean`, with its spread `DfSpread`) two minutes\n"
          "after the start, measured by `bench/bench_df` (run by `make bench`) through\n"
          "the whole chain on signals from `horavex-gen`: every tone moved by the\n"
          "tuning error df, white noise of its own in every run, the start 43.7 ms\n"
          "after a whole second. The truth is the lower tone's distance from the\n"
          "resonators' centre (136000 Hz: 2830 Hz + df - 2830.4 Hz; 135500 Hz:\n"
          "3330 + df - 3330.4; 135000 Hz: 430 + df - 430.0; RWM: 1000 + df - 1000).\n"
          "The goal: at most 0.05 Hz off at 20 dB and 0.2 Hz at 10 dB on the\n"
          "long-wave dials, 0.2 Hz on RWM at 20 dB, and the error within the spread\n"
          "shown in at least 9 runs of 10.\n\n"
          "Each reading times half a second of the tone from its first to its last\n"
          "sign change. Counting sign changes over whole 100 ms blocks, as before,\n"
          "read +0.251 Hz at df 0 on the 136000 Hz dial (0.651 Hz off, with a spread\n"
          "of 0.044 Hz), +0.110 Hz off at df -5 and 0.017 Hz at df +3.7.\n\n"
          "Every df from -10 to +10 Hz in steps of 0.1 Hz:\n\n"
          "| dial | SNR (dB) | runs | worst error (Hz) | at df (Hz) | rms error (Hz) | "
          "mean spread (Hz) | error within the spread |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& key : InOrder(Fine))
        SummaryRow(md, key, Fine[key]);

    md << "\nSome of these runs: error and spread (Hz) at the tuning errors that give\n"
          "the tone a whole number of cycles per block (df -10, 0 and +10 Hz: the\n"
          "lower tone at 2820, 2830 or 2840 Hz on the 136000 Hz dial), where\n"
          "counting over whole blocks went wrong, and at one that does not:\n\n"
          "| dial | SNR (dB) | df -10 Hz | df 0 | df +10 Hz | df +3.7 Hz |\n"
          "|---|---:|---:|---:|---:|---:|\n";
    for (const auto& key : InOrder(Fine)) {
        md << "| " << DialName(key.first) << " | " << key.second;
        for (double df : {-10.0, 0.0, 10.0, 3.7}) {
            const Run* r = Fine[key].At(df);
            md << " | "
               << (r ? Figure(r->Error, "%+.4f") + " +-" + Figure(r->Spread, "%.4f")
                     : std::string("-"));
        }
        md << " |\n";
    }

    md << "\nBelow the goal's SNR, every df from -10 to +10 Hz in whole hertz. On RWM at\n"
          "10 dB the SNR the chain estimates stays near the gate's 3 dB (see below),\n"
          "so few blocks count and two minutes give few readings:\n\n"
          "| dial | SNR (dB) | runs | worst error (Hz) | at df (Hz) | rms error (Hz) | "
          "mean spread (Hz) | error within the spread |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& key : InOrder(Coarse))
        SummaryRow(md, key, Coarse[key]);

    md << "\n### The SNR read-out\n\n"
          "The window's SNR (\"%.1fdB\" beside the level) compares the tone in the\n"
          "50 Hz resonator with what the 500 Hz resonator passes beside it, both\n"
          "smoothed over about 0.3 s; it is not the SNR in 500 Hz that the figures\n"
          "above use. RWM's tone is on for a tenth of each second only, so it reads\n"
          "far lower. Mean over the second of two minutes, no tuning error:\n\n"
          "| SNR in 500 Hz (dB) | shown, DCF39 136000 Hz (dB) | shown, RWM (dB) |\n"
          "|---:|---:|---:|\n";
    for (auto it = SnrShown.rbegin(); it != SnrShown.rend(); ++it)
        md << "| " << it->first << " | " << Figure(it->second.first, "%.1f") << " | "
           << Figure(it->second.second, "%.1f") << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAndReport(argc, argv,
                               [](const bench::ReportPaths& paths) { WriteReport(paths.Report); });
}
