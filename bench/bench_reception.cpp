// How well the chain receives DCF39 on the 136000 Hz dial: ten minutes of
// generated signal at each SNR from 30 dB down, with both demodulators; the
// share of time telegrams accepted, of frames rejected, any telegram accepted
// with a wrong time, and dT against the truth. Then the off-air recording.
// (dF and the SNR read-out: bench_df.)
//
//   bench_reception [--report=FILE.md --data=FILE.dat]
//
// With --report the figures also go into a Markdown page and a data file for
// gnuplot (scripts/reception draws the plot).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/Report.h"
#include "platform/UtcText.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

namespace {

using bench::Figure;
using bench::Point;
using bench::Shares;
using support::ChainFeeder;
using tools::GenOptions;
using tools::SignalGenerator;
using tools::Transmission;

constexpr double Minutes = 10;

struct Reception {
    int Sent = 0, Accepted = 0, Rejected = 0, Wrong = 0;
    double MeanMs = NAN, SdMs = NAN;
};
// SNR -> result, per demodulator (true: two filters).
std::map<bool, std::map<int, Reception>> Results;

struct FixtureResult {
    bool Present = false;
    std::vector<std::string> Accepted;
};
FixtureResult Fixture;

platform::UtcTime At(const char* text) {
    return platform::ParseUtc(text).value();
}

void BM_Reception(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    const bool two = state.range(1) != 0;
    Reception r;
    for (auto _ : state) {
        GenOptions o;
        o.Start = At("2026-05-04T10:00:00Z");
        o.DurationSeconds = Minutes * 60;
        o.SnrDb = snr;
        o.Seed = 1000 + static_cast<uint64_t>(snr);
        SignalGenerator g(o);
        const auto audio = g.RenderAll();
        ChainFeeder chain(o.Dial, o.Start, 0, two);
        chain.Settings.WEAK_DECODER = false;  // the receiver alone; bench_weak does the rest
        chain.Feed(audio);

        r = {};
        for (const auto& t : g.Transmissions())
            r.Sent += t.What == Transmission::Kind::Time;
        for (const auto& line : chain.StatusLines())
            r.Rejected += line.find(": L=") != std::string::npos;
        // The clock is right: dT is the chain's lag alone, a wrong second or
        // date shows as a second or more.
        double sum = 0, squares = 0;
        int good = 0;
        for (double dt : chain.RawDt) {
            ++r.Accepted;
            if (std::abs(dt) > 0.5) {
                ++r.Wrong;
                continue;
            }
            sum += dt;
            ++good;
        }
        if (good > 0) {
            r.MeanMs = 1e3 * sum / good;
            for (double dt : chain.RawDt)
                if (std::abs(dt) <= 0.5)
                    squares += (1e3 * dt - r.MeanMs) * (1e3 * dt - r.MeanMs);
            r.SdMs = std::sqrt(squares / good);
        }
    }
    Results[two][snr] = r;
    state.counters["decoded_pct"] = 100.0 * r.Accepted / r.Sent;
    state.counters["rejected_pct"] = 100.0 * r.Rejected / r.Sent;
    state.counters["wrong"] = r.Wrong;
    state.counters["dT_mean_ms"] = r.MeanMs;
    state.counters["dT_sd_ms"] = r.SdMs;
}
BENCHMARK(BM_Reception)
    ->ArgNames({"snr_db", "two_filters"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 30, 2), {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The real recording; its start is not known, so only the telegrams count.
void BM_OffAirFixture(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::path(HORAVEX_FIXTURES_DIR) / "dcf39-offair-136000.wav";
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.samplerate != 12000 || info.channels != 1) {
        if (file)
            sf_close(file);
        state.SkipWithError("off-air recording absent");
        return;
    }
    std::vector<float> audio(static_cast<size_t>(info.frames));
    sf_readf_float(file, audio.data(), info.frames);
    sf_close(file);
    for (auto _ : state) {
        ChainFeeder chain(136000, At("2025-10-20T05:38:20Z"));
        chain.Settings.WEAK_DECODER = false;
        chain.Feed(audio);
        Fixture = {true, {}};
        for (const auto& line : chain.StatusLines())
            if (line.find(" dT=") != std::string::npos)
                Fixture.Accepted.push_back(line.substr(0, line.find(" dT=")));
    }
    state.counters["accepted"] = static_cast<double>(Fixture.Accepted.size());
}
BENCHMARK(BM_OffAirFixture)->Iterations(1)->Unit(benchmark::kMillisecond);

void WriteReport(const std::string& mdPath, const std::string& dataPath) {
    std::ofstream data(dataPath);
    data << "# snr_db two_filters_pct one_filter_pct\n";
    for (const auto& [snr, r] : Results[true]) {
        const auto& one = Results[false][snr];
        data << snr << ' ' << 100.0 * r.Accepted / r.Sent << ' '
             << (one.Sent ? 100.0 * one.Accepted / one.Sent : NAN) << '\n';
    }

    std::ofstream md(mdPath);
    md << "# Reception figures\n\n"
          "How well horavex receives DCF39 on the 136000 Hz dial, measured by\n"
          "`bench/bench_reception` (run by `make bench`) on signals from `horavex-gen`:\n"
          "for each SNR ten minutes of time telegrams (60 telegrams, no other traffic),\n"
          "white Gaussian noise, SNR being the tone's power over the noise power in\n"
          "500 Hz. The replayed PC clock is right, so dT is the chain's own lag between\n"
          "the end of a telegram's last stop bit and the moment the end is recognised.\n"
          "A telegram counts as wrong when it is accepted with a time off by a second or\n"
          "more.\n\n"
          "![Share of time telegrams decoded against SNR](reception.png)\n\n";
    md << "| SNR (dB) | two filters: decoded | rejected | wrong | dT mean (ms) | dT sd (ms) "
          "| one filter: decoded | rejected | wrong | dT mean (ms) | dT sd (ms) |\n"
          "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (auto it = Results[true].rbegin(); it != Results[true].rend(); ++it) {
        const int snr = it->first;
        md << "| " << snr;
        for (bool two : {true, false}) {
            const auto& r = Results[two][snr];
            if (r.Sent == 0) {
                md << " | - | - | - | - | -";
                continue;
            }
            md << " | " << Figure(100.0 * r.Accepted / r.Sent, "%.0f %%") << " | "
               << Figure(100.0 * r.Rejected / r.Sent, "%.0f %%") << " | " << r.Wrong << " | "
               << Figure(r.MeanMs, "%.3f") << " | " << Figure(r.SdMs, "%.3f");
        }
        md << " |\n";
    }
    md << "\n";
    for (bool two : {true, false}) {
        md << "- 50 % of the telegrams decoded, " << (two ? "two filters" : "one filter") << ": "
           << Point(Shares(Results[two]), 0.5) << "\n";
    }
    int wrong = 0;
    for (const auto& [two, rows] : Results)
        for (const auto& [snr, r] : rows)
            wrong += r.Wrong;
    md << "- telegrams accepted with a wrong time, all runs: " << wrong << "\n\n";
    md << "An independent model of a faithful chain, run on signals made to the same\n"
          "conventions, expects with two filters every telegram at 10 dB and above,\n"
          "about four in five at 8 dB, about one in three at 6 dB and almost none at\n"
          "4 dB; with one filter about two thirds at 12 dB and the first telegram after\n"
          "a start lost; dT about +8.6 ms with a standard deviation below 0.4 ms at\n"
          "10 dB and below 0.1 ms at 30 dB; never a wrong time.\n\n";

    md << "## The off-air recording\n\n";
    if (!Fixture.Present) {
        md << "The recording `../shared/fixtures/dcf39-offair-136000.wav` was not there.\n";
    } else {
        md << "`dcf39-offair-136000.wav` (26 s, three time telegrams): " << Fixture.Accepted.size()
           << " of 3 accepted.\n\n";
        for (const auto& line : Fixture.Accepted)
            md << "    " << line << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAndReport(argc, argv, [](const bench::ReportPaths& paths) {
        WriteReport(paths.Report, paths.Data.empty() ? paths.Report + ".dat" : paths.Data);
    });
}
