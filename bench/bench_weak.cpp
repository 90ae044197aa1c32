// How well and at what cost the weak-signal decoder receives DCF39 on the
// 136000 Hz dial, beside the character receiver:
// - the share of time telegrams the program decodes (both decoders) from a
//   cold start, and after a first telegram at 20 dB has been decoded and the
//   signal faded down; ten minutes per SNR, no wrong time allowed;
// - the share of cold starts with a first fix within 30 s, at random dates
//   with the PC clock up to 12 h off;
// - the stage's own dT against the exact end, at 20, 10 and 0 dB, and the
//   receiver's beside it at 20 dB;
// - 24 hours of noise alone on every telegram dial;
// - the stage's CPU time per second of audio while acquiring and tracking,
//   and the whole chain's replay speed with the decoder on and off.
//
//   bench_weak [--report=FILE.md --data=FILE.dat]
//
// With --report the figures are appended to the Markdown page (after the
// receiver's, which bench_reception writes) and the decoded shares go to a
// data file for gnuplot.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/Report.h"
#include "decode/StationDecoder.h"
#include "decode/WeakDecoder.h"
#include "platform/LocalTime.h"
#include "tests/support/ChainFeeder.h"
#include "tools/AirFormat.h"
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
constexpr int BlockSize = platform::BlockSize;
constexpr double SampleRate = platform::SampleRate;
constexpr double FadeAfterSeconds = 15;  // the first telegram at 20 dB, then the SNR given

platform::UtcTime At(const char* text) {
    return tools::ParseUtc(text).value();
}

// The transmitter's local time of a UTC instant, as the telegram lines show it.
int64_t LocalTime(int64_t utc) {
    return utc + 3600 * (platform::IsEuSummerTime(utc) ? 2 : 1);
}

GenOptions Signal(double snr, double minutes, uint64_t seed) {
    GenOptions o;
    o.Start = At("2026-05-04T10:00:00Z");
    o.DurationSeconds = minutes * 60;
    o.SnrDb = snr;
    o.Seed = seed;
    return o;
}

struct Reception {
    int Sent = 0, Accepted = 0, Soft = 0, Wrong = 0;
};
// Mode (0 cold start, 1 faded after a first telegram) -> SNR -> result.
std::map<int, std::map<int, Reception>> Results;

struct Timing {
    int Count = 0;
    double MeanMs = NAN, SdMs = NAN, ReceiverMeanMs = NAN;
};
std::map<int, Timing> Timings;

struct NoiseRun {
    double Hours = 0;
    uint64_t Accepted = 0;
};
std::map<int, NoiseRun> NoiseRuns;

struct FirstFix {
    int Starts = 0, Fixed = 0, Wrong = 0;
};
std::map<int, FirstFix> FirstFixes;
constexpr double FixWithinSeconds = 30;

std::map<std::string, double> CostPercent;  // of one core
std::map<bool, double> ReplaySpeed;         // seconds of audio per second of work

void BM_WeakReception(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Reception r;
    for (auto _ : state) {
        const GenOptions o = Signal(snr, Minutes, 2000 + static_cast<uint64_t>(snr + 100));
        SignalGenerator g(o);
        std::vector<float> audio = g.RenderAll();
        if (mode == 1) {
            GenOptions strong = o;
            strong.SnrDb = 20;
            const auto first = SignalGenerator(strong).RenderAll();
            std::copy(first.begin(), first.begin() + static_cast<long>(FadeAfterSeconds * 12000),
                      audio.begin());
        }
        ChainFeeder chain(o.Dial, o.Start);
        chain.Feed(audio);
        r = {};
        // Sent telegrams by their local time; after a fade only those after it count.
        std::map<int64_t, bool> sent;
        for (const auto& t : g.Transmissions())
            if (t.What == Transmission::Kind::Time)
                sent[LocalTime(t.StatedUtc)] = mode == 0 || t.EndSeconds > FadeAfterSeconds;
        for (const auto& [local, counts] : sent)
            r.Sent += counts;
        for (const int64_t shown : chain.ShownTimes()) {
            const auto found = sent.find(shown);
            if (found == sent.end())
                ++r.Wrong;
            else
                r.Accepted += found->second;
        }
        r.Soft = static_cast<int>(chain.Decoder.Telegrams.AcceptedSoft.load());
    }
    Results[mode][snr] = r;
    state.counters["decoded_pct"] = 100.0 * r.Accepted / r.Sent;
    state.counters["weak_pct"] = 100.0 * r.Soft / r.Sent;
    state.counters["wrong"] = r.Wrong;
}
BENCHMARK(BM_WeakReception)
    ->ArgNames({"snr_db", "faded"})
    ->ArgsProduct({benchmark::CreateDenseRange(-6, 10, 2), {0}})
    ->ArgsProduct({benchmark::CreateDenseRange(-14, -2, 2), {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Cold starts at random dates and phases, the PC clock up to 12 h off: the
// share with a time shown (TelegramUtc and the ring) within the first 30 s.
void BM_FirstFix(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    constexpr int Starts = 100;
    FirstFix f;
    for (auto _ : state) {
        f = {};
        std::mt19937_64 rng(6000 + static_cast<uint64_t>(snr + 100));
        std::uniform_int_distribution<int64_t> date(platform::UtcFromFields(2024, 1, 1, 0, 0, 0),
                                                    platform::UtcFromFields(2030, 12, 31, 0, 0, 0));
        std::uniform_int_distribution<int> ms(0, 999);
        std::uniform_int_distribution<int64_t> pcOff(-12 * 3600, 12 * 3600);
        for (int start = 0; start < Starts; ++start) {
            GenOptions o;
            o.Start = platform::UtcTime{date(rng), ms(rng) * 1'000'000};
            o.DurationSeconds = FixWithinSeconds;
            o.SnrDb = snr;
            o.Seed = 6000 + static_cast<uint64_t>(start);
            SignalGenerator g(o);
            ChainFeeder chain(o.Dial, o.Start, pcOff(rng) * 1'000'000'000);
            chain.Feed(g.RenderAll());
            std::set<int64_t> sent;
            for (const auto& t : g.Transmissions())
                if (t.What == Transmission::Kind::Time)
                    sent.insert(LocalTime(t.StatedUtc));
            const std::vector<int64_t> shown = chain.ShownTimes();
            bool wrong = false;
            for (const int64_t local : shown)
                wrong = wrong || sent.count(local) == 0;
            ++f.Starts;
            f.Fixed += !shown.empty() && !wrong;
            f.Wrong += wrong;
        }
    }
    FirstFixes[snr] = f;
    state.counters["first_fix_pct"] = 100.0 * f.Fixed / f.Starts;
    state.counters["wrong"] = f.Wrong;
}
BENCHMARK(BM_FirstFix)
    ->ArgName("snr_db")
    ->DenseRange(-6, 2, 2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The stage alone: its end plus the receiver's lag against the exact end.
void BM_WeakTiming(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    Timing t;
    for (auto _ : state) {
        const GenOptions o = Signal(snr, Minutes, 3000 + static_cast<uint64_t>(snr + 100));
        SignalGenerator g(o);
        const auto audio = g.RenderAll();
        const tools::DialInfo& tones = *tools::FindDial(o.Dial);
        decode::WeakDecoder stage(decode::WeakDecoderSettings{tones.LowerHz, tones.UpperHz});
        std::vector<double> errors;
        for (size_t b = 0; (b + 1) * BlockSize <= audio.size(); ++b) {
            const auto& found = stage.ProcessBlock(&audio[b * BlockSize]);
            for (int i = 0; i < found.Count; ++i)
                for (const auto& s : g.Transmissions())
                    if (std::fabs(s.EndFrame - found.Telegrams[i].EndSample) < 120)
                        errors.push_back((found.Telegrams[i].EndSample - s.EndFrame) / SampleRate *
                                             1e3 +
                                         decode::StationDecoder::ChainLag(true) * 1e3);
        }
        t = {};
        t.Count = static_cast<int>(errors.size());
        if (!errors.empty()) {
            double sum = 0, squares = 0;
            for (double e : errors)
                sum += e;
            t.MeanMs = sum / t.Count;
            for (double e : errors)
                squares += (e - t.MeanMs) * (e - t.MeanMs);
            t.SdMs = std::sqrt(squares / t.Count);
        }
        ChainFeeder chain(o.Dial, o.Start);
        chain.Settings.WEAK_DECODER = false;
        chain.Feed(audio);
        double receiver = 0;
        for (double dt : chain.RawDt)
            receiver += dt * 1e3 / static_cast<double>(chain.RawDt.size());
        t.ReceiverMeanMs = chain.RawDt.empty() ? NAN : receiver;
    }
    Timings[snr] = t;
    state.counters["dT_mean_ms"] = t.MeanMs;
    state.counters["dT_sd_ms"] = t.SdMs;
}
BENCHMARK(BM_WeakTiming)->Arg(20)->Arg(10)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// A day of noise alone through the whole chain: nothing may be decoded.
void BM_NoiseDay(benchmark::State& state) {
    const int dial = static_cast<int>(state.range(0));
    constexpr double Hours = 24;
    NoiseRun run;
    for (auto _ : state) {
        ChainFeeder chain(dial, At("2026-05-04T00:00:00Z"));
        std::mt19937_64 rng(static_cast<uint64_t>(dial));
        std::normal_distribution<float> gauss(0, 0.05f);
        std::vector<float> hour(static_cast<size_t>(3600 * SampleRate));
        for (int h = 0; h < Hours; ++h) {
            for (float& x : hour)
                x = gauss(rng);
            chain.Feed(hour);
        }
        run = {Hours, chain.Decoder.Telegrams.Accepted.load()};
    }
    NoiseRuns[dial] = run;
    state.counters["accepted"] = static_cast<double>(run.Accepted);
}
BENCHMARK(BM_NoiseDay)
    ->ArgName("dial")
    ->Arg(136000)
    ->Arg(135500)
    ->Arg(135000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// CPU time of the stage per block: acquiring on noise, tracking a weak signal.
void BM_WeakStageBlock(benchmark::State& state) {
    const bool tracking = state.range(0) != 0;
    GenOptions o = Signal(-6, Minutes, 4000);
    std::vector<float> audio;
    if (tracking) {
        audio = SignalGenerator(o).RenderAll();
        GenOptions strong = o;
        strong.SnrDb = 20;
        const auto first = SignalGenerator(strong).RenderAll();
        std::copy(first.begin(), first.begin() + static_cast<long>(FadeAfterSeconds * 12000),
                  audio.begin());
    } else {
        std::mt19937_64 rng(5);
        std::normal_distribution<float> gauss(0, 0.05f);
        audio.resize(static_cast<size_t>(Minutes * 60 * SampleRate));
        for (float& x : audio)
            x = gauss(rng);
    }
    decode::WeakDecoder stage(decode::WeakDecoderSettings{2830, 3170});
    // Tracking: the first telegrams set the anchor before the timing starts.
    size_t b = 0;
    if (tracking)
        for (; b < 300; ++b)
            stage.ProcessBlock(&audio[b * BlockSize]);
    for (auto _ : state)
        stage.ProcessBlock(&audio[b++ * BlockSize]);
    if (tracking && !stage.Tracking())
        state.SkipWithError("lost the anchor");
    state.counters["real_time_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WeakStageBlock)
    ->ArgName("tracking")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The whole chain from memory, ten minutes at 0 dB, with the decoder on and
// off; CPU time, so that other work on the machine does not count.
void BM_ChainReplay(benchmark::State& state) {
    const bool weak = state.range(0) != 0;
    const GenOptions o = Signal(0, Minutes, 5000);
    const auto audio = SignalGenerator(o).RenderAll();
    double seconds = 0;
    for (auto _ : state) {
        ChainFeeder chain(o.Dial, o.Start);
        chain.Settings.WEAK_DECODER = weak;
        const double begin = ThreadCpuSeconds();
        chain.Feed(audio);
        seconds = ThreadCpuSeconds() - begin;
    }
    ReplaySpeed[weak] = Minutes * 60 / seconds;
    state.counters["real_time_factor"] = Minutes * 60 / seconds;
}
BENCHMARK(BM_ChainReplay)
    ->ArgName("weak")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Live costs are block times against the 100 ms a block lasts.
class CostReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.benchmark_name().rfind("BM_WeakStageBlock", 0) == 0)
                CostPercent[run.benchmark_name()] = 100.0 * run.GetAdjustedCPUTime() * 1e-6 / 0.1;
        ConsoleReporter::ReportRuns(runs);
    }
};

// Measured once on the decision that was tried and left out; not rerun here.
constexpr const char* WhyNoEarlierFix =
    "A first fix within 30 s at -4 dB is not offered. At most three time\n"
    "telegrams arrive in 30 s. Deciding together the time they state, against\n"
    "every other time they could state (the PC clock may be a day or a year off,\n"
    "so it cannot narrow the candidates), was tried on the same signals: at\n"
    "-4 dB the most likely time of three telegrams was the one sent in 80 % of\n"
    "starts and another one in 3 %. Its lead over every other time (the\n"
    "character metrics summed) was 2.6 in the median when right, and up to 5.9\n"
    "when wrong (over 1200 wrong decisions between -1 and -5 dB). Only a lead\n"
    "of 8 or more would keep clear of the wrong ones, and it gives a first fix\n"
    "within 30 s in 2 % of starts at -4 dB (58 % at -2 dB, 99 % at 0 dB). Below\n"
    "about -5 dB no right decision reaches such a lead while the decisions go\n"
    "on every 10 s, so over hours only the rare wrong one would, and a wrong\n"
    "time handed on is followed by tracking: the agreement count would not\n"
    "stop it. From a cold start the decoder therefore hands on a time only when\n"
    "two telegrams decided one by one agree.\n";

void WriteReport(const std::string& mdPath, const std::string& dataPath) {
    std::ofstream data(dataPath);
    data << "# snr_db cold_start_pct after_first_telegram_pct first_fix_within_30s_pct\n";
    std::map<int, std::pair<double, double>> rows;
    for (const auto& [mode, bySnr] : Results)
        for (const auto& [snr, r] : bySnr) {
            auto& row = rows.try_emplace(snr, NAN, NAN).first->second;
            (mode == 0 ? row.first : row.second) = 100.0 * r.Accepted / r.Sent;
        }
    for (const auto& [snr, f] : FirstFixes)
        rows.try_emplace(snr, NAN, NAN);
    for (const auto& [snr, row] : rows) {
        const auto fix = FirstFixes.find(snr);
        data << snr << ' ' << row.first << ' ' << row.second << ' '
             << (fix == FirstFixes.end() ? NAN : 100.0 * fix->second.Fixed / fix->second.Starts)
             << '\n';
    }

    std::ofstream md(mdPath, std::ios::app);
    md << "\n## The weak-signal decoder\n\n"
          "With the weak-signal decoder on (the default), measured by `bench/bench_weak`\n"
          "(run by `make bench`) on the same kind of signals: ten minutes of time\n"
          "telegrams per SNR through the whole chain, the character receiver and the\n"
          "weak-signal decoder side by side, each telegram counted once. Cold start:\n"
          "nothing known at the start. After a first telegram: the first telegram at\n"
          "20 dB, then the signal faded down to the SNR given (the share counts the\n"
          "telegrams after the fade). Both curves are in the plot above.\n\n"
          "| SNR (dB) | cold start: decoded | by the weak decoder | wrong | after a first "
          "telegram: decoded | by the weak decoder | wrong |\n"
          "|---:|---:|---:|---:|---:|---:|---:|\n";
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        md << "| " << it->first;
        for (int mode : {0, 1}) {
            const auto found = Results[mode].find(it->first);
            if (found == Results[mode].end()) {
                md << " | - | - | -";
                continue;
            }
            const Reception& r = found->second;
            md << " | " << Figure(100.0 * r.Accepted / r.Sent, "%.0f %%") << " | "
               << Figure(100.0 * r.Soft / r.Sent, "%.0f %%") << " | " << r.Wrong;
        }
        md << " |\n";
    }
    int wrong = 0;
    for (const auto& [mode, bySnr] : Results)
        for (const auto& [snr, r] : bySnr)
            wrong += r.Wrong;
    md << "\n- cold start: 50 % at " << Point(Shares(Results[0]), 0.5) << ", 95 % at "
       << Point(Shares(Results[0]), 0.95) << "\n"
       << "- after a first telegram: 50 % at " << Point(Shares(Results[1]), 0.5) << ", 95 % at "
       << Point(Shares(Results[1]), 0.95) << "\n"
       << "- telegrams accepted with a wrong time, all runs: " << wrong << "\n\n";

    md << "### First fix from a cold start\n\n"
          "The share of cold starts with a time shown (handed to TelegramUtc and the\n"
          "ring) within the first "
       << Figure(FixWithinSeconds, "%.0f")
       << " s: 100 starts per SNR at random dates from 2024 to\n"
          "2030 and random phases of the telegram cycle, the PC clock up to 12 h off\n"
          "(the decoder does not look at it). A start counts as wrong when any time\n"
          "shown was not sent.\n\n"
          "| SNR (dB) | starts | first fix within "
       << Figure(FixWithinSeconds, "%.0f")
       << " s | wrong |\n"
          "|---:|---:|---:|---:|\n";
    for (auto it = FirstFixes.rbegin(); it != FirstFixes.rend(); ++it)
        md << "| " << it->first << " | " << it->second.Starts << " | "
           << Figure(100.0 * it->second.Fixed / it->second.Starts, "%.0f %%") << " | "
           << it->second.Wrong << " |\n";
    md << "\n" << WhyNoEarlierFix << "\n";

    md << "### dT of the weak-signal decoder\n\n"
          "The stage alone, ten minutes per SNR: the end it finds plus the character\n"
          "receiver's lag (8.6 ms with two filters), against the exact end; beside it\n"
          "the receiver's own dT on the same signal where it decodes.\n\n"
          "| SNR (dB) | telegrams | dT mean (ms) | dT sd (ms) | receiver's dT mean (ms) |\n"
          "|---:|---:|---:|---:|---:|\n";
    for (auto it = Timings.rbegin(); it != Timings.rend(); ++it)
        md << "| " << it->first << " | " << it->second.Count << " | "
           << Figure(it->second.MeanMs, "%.3f") << " | " << Figure(it->second.SdMs, "%.3f") << " | "
           << Figure(it->second.ReceiverMeanMs, "%.3f") << " |\n";

    md << "\n### Noise alone\n\n";
    for (const auto& [dial, run] : NoiseRuns)
        md << "- " << dial << " Hz dial: " << Figure(run.Hours, "%.0f") << " hours of noise, "
           << run.Accepted << " telegrams accepted\n";

    md << "\n### Cost\n\n"
          "CPU time of the stage per second of audio, as a share of one core of the\n"
          "machine that ran the benchmark, and the whole chain replayed from memory\n"
          "(front end and decoders) in seconds of audio per second of work.\n\n";
    for (const auto& [name, percent] : CostPercent)
        md << "- " << (name.find("tracking:1") != std::string::npos ? "tracking" : "acquiring")
           << ": " << Figure(percent, "%.2f") << " % of one core\n";
    for (const auto& [weak, speed] : ReplaySpeed)
        md << "- replay with the weak-signal decoder " << (weak ? "on" : "off") << ": "
           << Figure(speed, "%.0f") << " times real time\n";
}

}  // namespace

int main(int argc, char** argv) {
    const bench::ReportPaths paths = bench::TakeReportPaths(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    CostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!paths.Report.empty())
        WriteReport(paths.Report, paths.Data.empty() ? paths.Report + ".weak.dat" : paths.Data);
    return 0;
}
