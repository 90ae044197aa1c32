// How well, how safely and at what cost the weak-signal decoder receives
// DCF39 on the 136000 Hz dial, beside the character receiver, through the
// whole chain:
// - the share of time telegrams handed on (both decoders) from a cold start,
//   and after a first telegram at 20 dB has been decoded and the signal
//   faded down; ten minutes per SNR, the signal running on for the
//   telegrams of its last minutes to be confirmed;
// - the time to the first fix from a cold start, at random dates and phases
//   of the telegram cycle, tuning up to 2 Hz off, half with other traffic,
//   the PC clock right or an hour, 13 hours, a day or a year off;
// - what must never give a wrong time: a day of noise on every dial, an hour
//   of frames of a time telegram's shape that state no time, the changes of
//   summer time, midnight, New Year, tuning 5 Hz off, a sound card 200 ppm
//   off, clicks, one telegram off the timeline and the time on air jumping;
// - the stage's own dT against the exact end;
// - the stage's CPU time per second of audio and its memory, and the whole
//   chain's replay speed with the decoder on and off.
//
//   bench_weak [--report=FILE.md --data=FILE.dat]
//
// With --report the figures are appended to the Markdown page (after the
// receiver's, which bench_reception writes) and the decoded shares and the
// times to the first fix go to data files for gnuplot.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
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
#include "platform/UtcText.h"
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
// The signal runs on this long after the minutes counted, for the
// telegrams near their end to be confirmed by the ones after them.
constexpr double RunOnMinutes = 3;
constexpr int BlockSize = platform::BlockSize;
constexpr double SampleRate = platform::SampleRate;
constexpr double FadeAfterSeconds = 15;  // the first telegram at 20 dB, then the SNR given

platform::UtcTime At(const char* text) {
    return platform::ParseUtc(text).value();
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
    o.LevelDbfs = -30;  // room for the noise below 0 dB
    return o;
}

// Local times of the time telegrams sent, those counted as true.
std::map<int64_t, bool> SentTimes(const SignalGenerator& g, double from, double until) {
    std::map<int64_t, bool> sent;
    for (const auto& t : g.Transmissions())
        if (t.What == Transmission::Kind::Time)
            sent[LocalTime(t.StatedUtc)] = t.StartSeconds >= from && t.EndSeconds <= until;
    return sent;
}

// Handed-on times that were never sent.
int WrongTimes(const ChainFeeder& chain, const std::map<int64_t, bool>& sent) {
    int wrong = 0;
    for (const int64_t local : chain.HandedOnTimes())
        wrong += sent.count(local) == 0;
    return wrong;
}

struct Reception {
    int Sent = 0, Accepted = 0, Soft = 0, Wrong = 0;
};
// Mode (0 cold start, 1 faded after a first telegram) -> SNR -> result.
std::map<int, std::map<int, Reception>> Results;

void BM_WeakReception(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Reception r;
    for (auto _ : state) {
        const GenOptions o =
            Signal(snr, Minutes + RunOnMinutes, 2000 + static_cast<uint64_t>(snr + 100));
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
        chain.HandedOn.reserve(200);
        chain.Feed(audio);
        const auto sent = SentTimes(g, mode == 0 ? 0 : FadeAfterSeconds, Minutes * 60);
        r = {};
        for (const auto& [local, counts] : sent)
            r.Sent += counts;
        for (const auto& t : chain.HandedOn) {
            const auto found = sent.find(LocalTime(t.TelegramUtc));
            if (found == sent.end())
                continue;
            r.Accepted += found->second;
            r.Soft += found->second && t.Source == decode::TelegramSource::WeakDecoder;
        }
        r.Wrong = WrongTimes(chain, sent);
    }
    Results[mode][snr] = r;
    state.counters["decoded_pct"] = 100.0 * r.Accepted / r.Sent;
    state.counters["weak_pct"] = 100.0 * r.Soft / r.Sent;
    state.counters["wrong"] = r.Wrong;
}
BENCHMARK(BM_WeakReception)
    ->ArgNames({"snr_db", "faded"})
    ->ArgsProduct({benchmark::CreateDenseRange(-8, 10, 2), {0}})
    ->ArgsProduct({benchmark::CreateDenseRange(-14, -2, 1), {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Cold starts at random dates (the years a telegram may state), random
// phases of the telegram cycle, tuning up to 2 Hz off, half with other
// traffic, the PC clock right or far off (the decoder never looks at it):
// the time to the first time handed on, at most FixMinutes.
constexpr int FixStarts = 20;
constexpr double FixMinutes = 15;
constexpr int64_t ClockOffsets[] = {0, 3600, -13 * 3600, 86400, -365 * 86400};

struct FirstFix {
    std::vector<double> Seconds;  // per start; NAN: none within FixMinutes
    int Wrong = 0;
    double Share(double within) const {
        return std::count_if(Seconds.begin(), Seconds.end(),
                             [&](double s) { return s <= within; }) /
               static_cast<double>(Seconds.size());
    }
    double Quantile(double q) const {
        std::vector<double> sorted;
        for (const double s : Seconds)
            sorted.push_back(std::isnan(s) ? INFINITY : s);
        std::sort(sorted.begin(), sorted.end());
        const double v =
            sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
        return std::isinf(v) ? NAN : v;
    }
};
std::map<int, FirstFix> FirstFixes;

void BM_FirstFix(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    FirstFix f;
    for (auto _ : state) {
        f = {};
        std::mt19937_64 rng(6000 + static_cast<uint64_t>(snr + 100));
        std::uniform_int_distribution<int64_t> date(platform::UtcFromFields(2023, 1, 2, 0, 0, 0),
                                                    platform::UtcFromFields(2122, 12, 30, 0, 0, 0));
        std::uniform_int_distribution<int> ms(0, 9999);
        std::uniform_real_distribution<double> tuning(-2, 2);
        for (int start = 0; start < FixStarts; ++start) {
            GenOptions o;
            o.Start = platform::UtcTime{date(rng), 0};
            const int phase = ms(rng);
            o.Start.Seconds += phase / 1000;
            o.Start.Nanoseconds = (phase % 1000) * 1'000'000;
            o.DurationSeconds = FixMinutes * 60;
            o.SnrDb = snr;
            o.DfHz = tuning(rng);
            o.Traffic = start % 2 == 1;
            o.LevelDbfs = -30;
            o.Seed = 6000 + static_cast<uint64_t>(start);
            SignalGenerator g(o);
            const auto sent = SentTimes(g, 0, FixMinutes * 60);
            const int64_t offset = ClockOffsets[start % std::size(ClockOffsets)];
            ChainFeeder chain(o.Dial, o.Start, offset * 1'000'000'000);
            chain.HandedOn.reserve(200);
            std::vector<float> second(static_cast<size_t>(SampleRate));
            double seconds = 0, fix = NAN;
            while (g.Render(second.data(), second.size()) == second.size()) {
                chain.Feed(second);
                seconds += 1;
                if (!chain.HandedOn.empty()) {
                    fix = seconds;
                    break;
                }
            }
            f.Seconds.push_back(fix);
            f.Wrong += WrongTimes(chain, sent) > 0;
        }
    }
    FirstFixes[snr] = f;
    state.counters["median_s"] = f.Quantile(0.5);
    state.counters["within_5min_pct"] = 100 * f.Share(300);
    state.counters["within_10min_pct"] = 100 * f.Share(600);
    state.counters["wrong"] = f.Wrong;
}
BENCHMARK(BM_FirstFix)
    ->ArgName("snr_db")
    ->DenseRange(-12, -4, 2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// What must never give a wrong time, each a signal of its own through the
// whole chain: the telegrams handed on that were never sent.
struct Trap {
    std::string What;
    double Hours = 0;
    int Handed = 0, Wrong = 0;
};
std::vector<Trap> Traps;

Trap RunTrap(const std::string& what, const GenOptions& o, int dial = 136000) {
    SignalGenerator g(o);
    const auto sent = SentTimes(g, 0, o.DurationSeconds);
    ChainFeeder chain(dial, o.Start);
    chain.Feed(g);
    Trap t{what, o.DurationSeconds / 3600, static_cast<int>(chain.HandedOn.size()),
           WrongTimes(chain, sent)};
    return t;
}

void BM_NoiseDay(benchmark::State& state) {
    const int dial = static_cast<int>(state.range(0));
    constexpr double Hours = 24;
    Trap t;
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
        t = {"noise alone, " + std::to_string(dial) + " Hz dial", Hours,
             static_cast<int>(chain.HandedOn.size()), static_cast<int>(chain.HandedOn.size())};
    }
    Traps.push_back(t);
    state.counters["handed_on"] = t.Handed;
}
BENCHMARK(BM_NoiseDay)
    ->ArgName("dial")
    ->Arg(136000)
    ->Arg(135500)
    ->Arg(135000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// An hour of frames of a time telegram's shape (68 0A 0A 68, sixteen
// characters, the end character) that state no time: in the telegrams'
// places every 10 s, or at random moments between them.
void BM_NotTime(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    const bool regular = state.range(1) != 0;
    Trap t;
    for (auto _ : state) {
        GenOptions o = Signal(snr, 60, 7000 + static_cast<uint64_t>(snr + 100));
        o.InSlots = regular ? GenOptions::Slots::Other : GenOptions::Slots::None;
        o.Traffic = !regular;
        t = RunTrap(std::string("frames that state no time, ") +
                        (regular ? "every 10 s" : "at random moments") + ", " +
                        std::to_string(snr) + " dB",
                    o);
    }
    Traps.push_back(t);
    state.counters["handed_on"] = t.Handed;
}
BENCHMARK(BM_NotTime)
    ->ArgNames({"snr_db", "regular"})
    ->ArgsProduct({{10, -4}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The special moments and a difficult receiver, at -8 dB from a cold start:
// every time handed on was sent.
struct Moment {
    const char* What;
    const char* Start;
    double DfHz, DriftPpm, Impulses;
};
constexpr Moment Moments[] = {
    {"summer time begins", "2026-03-29T00:56:00Z", 0, 0, 0},
    {"summer time ends", "2026-10-25T00:56:00Z", 0, 0, 0},
    {"local midnight", "2026-07-14T21:56:00Z", 0, 0, 0},
    {"New Year", "2026-12-31T22:56:00Z", 0, 0, 0},
    {"from 2099 to 2100", "2099-12-31T22:56:00Z", 0, 0, 0},
    {"tuning 5 Hz high", "2026-05-04T10:00:00Z", 5, 0, 0},
    {"tuning 5 Hz low", "2026-05-04T10:00:00Z", -5, 0, 0},
    {"sound card 200 ppm fast", "2026-05-04T10:00:00Z", 0, 200, 0},
    {"sound card 200 ppm slow", "2026-05-04T10:00:00Z", 0, -200, 0},
    {"clicks, 2 a second", "2026-05-04T10:00:00Z", 0, 0, 2},
};

void BM_Moment(benchmark::State& state) {
    const Moment& m = Moments[state.range(0)];
    Trap t;
    for (auto _ : state) {
        GenOptions o = Signal(-8, 10, 8000 + static_cast<uint64_t>(state.range(0)));
        o.Start = At(m.Start);
        o.DfHz = m.DfHz;
        o.DriftPpm = m.DriftPpm;
        o.ImpulsesPerSecond = m.Impulses;
        t = RunTrap(std::string(m.What) + ", -8 dB", o);
    }
    Traps.push_back(t);
    state.counters["handed_on"] = t.Handed;
    state.counters["wrong"] = t.Wrong;
}
BENCHMARK(BM_Moment)
    ->ArgName("moment")
    ->DenseRange(0, static_cast<int>(std::size(Moments)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One telegram off the timeline between a strong stretch and a weak one, or
// the time on air jumping where the signal fades: five minutes each.
constexpr int64_t Offsets[] = {10, -10, 60, -60, 3600, -3600, 86400, -86400};
struct OffResult {
    int Cases = 0, Handed = 0, Wrong = 0;
};
std::map<std::pair<bool, int>, OffResult> OffTimeline;  // (jump, snr)

void BM_OffTimeline(benchmark::State& state) {
    const bool jump = state.range(0) != 0;
    const int snr = static_cast<int>(state.range(1));
    OffResult r;
    for (auto _ : state) {
        r = {};
        for (const int64_t by : Offsets) {
            GenOptions o = Signal(20, 5, 9000 + static_cast<uint64_t>(by & 0xFF));
            o.ChangeAt = jump ? 61 : 63;
            o.SnrAfter = snr;
            (jump ? o.JumpAt : o.OddAt) = 60;
            (jump ? o.JumpBy : o.OddBy) = by;
            const Trap t = RunTrap("", o);
            ++r.Cases;
            r.Handed += t.Handed;
            r.Wrong += t.Wrong;
        }
    }
    OffTimeline[{jump, snr}] = r;
    state.counters["handed_on"] = r.Handed;
    state.counters["wrong"] = r.Wrong;
}
BENCHMARK(BM_OffTimeline)
    ->ArgNames({"jump", "snr_db"})
    ->ArgsProduct({{0, 1}, {-8, -3, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The stage alone: its end plus the receiver's lag against the exact end.
struct Timing {
    int Count = 0;
    double MeanMs = NAN, SdMs = NAN, ReceiverMeanMs = NAN;
};
std::map<int, Timing> Timings;

void BM_WeakTiming(benchmark::State& state) {
    const int snr = static_cast<int>(state.range(0));
    Timing t;
    for (auto _ : state) {
        const GenOptions o = Signal(snr, Minutes, 3000 + static_cast<uint64_t>(snr + 100));
        SignalGenerator g(o);
        const auto audio = g.RenderAll();
        const decode::DialInfo& tones = *decode::FindDial(o.Dial);
        decode::WeakDecoder stage(
            decode::WeakDecoderSettings{tones.LowerToneHz, tones.UpperToneHz});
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

// CPU time of the stage per block, on signals that keep it in each state.
enum class Stage { Searching, Confirming, Anchored };
const char* StageName(int s) {
    constexpr const char* Names[] = {"searching (noise alone)",
                                     "following a -9 dB signal, each telegram confirmed",
                                     "following a 20 dB signal the receiver decodes"};
    return Names[s];
}
std::map<int, double> CostPercent;  // of one core, per state

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_WeakStageCost(benchmark::State& state) {
    const auto which = static_cast<Stage>(state.range(0));
    GenOptions o = Signal(which == Stage::Anchored ? 20 : -9, Minutes, 4000);
    std::vector<float> audio = SignalGenerator(o).RenderAll();
    if (which == Stage::Searching) {
        std::mt19937_64 rng(5);
        std::normal_distribution<float> gauss(0, 0.05f);
        for (float& x : audio)
            x = gauss(rng);
    } else if (which == Stage::Confirming) {
        GenOptions strong = o;
        strong.SnrDb = 20;
        const auto first = SignalGenerator(strong).RenderAll();
        std::copy(first.begin(), first.begin() + static_cast<long>(FadeAfterSeconds * 12000),
                  audio.begin());
    }
    double seconds = 0;
    for (auto _ : state) {
        // The whole chain, decoder on and off, the difference is the stage's.
        for (const bool weak : {true, false}) {
            ChainFeeder chain(o.Dial, o.Start);
            chain.Settings.WEAK_DECODER = weak;
            // The first minute settles the state; the rest is timed.
            const size_t settled = static_cast<size_t>(60 * SampleRate);
            chain.Feed(audio.data(), settled);
            const double begin = ThreadCpuSeconds();
            chain.Feed(audio.data() + settled, audio.size() - settled);
            seconds += (weak ? 1 : -1) * (ThreadCpuSeconds() - begin);
        }
    }
    const double audioSeconds = Minutes * 60 - 60;
    CostPercent[state.range(0)] = 100 * seconds / state.iterations() / audioSeconds;
    state.counters["core_pct"] = CostPercent[state.range(0)];
}
BENCHMARK(BM_WeakStageCost)
    ->ArgName("state")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The memory the stage holds: what the process grows by when one is made
// and has run a while.
double MemoryMb = NAN;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void BM_WeakStageMemory(benchmark::State& state) {
    const auto audio = SignalGenerator(Signal(-4, 5, 4100)).RenderAll();
    for (auto _ : state) {
        const long before = ResidentKb();
        auto stage = std::make_unique<decode::WeakDecoder>(decode::WeakDecoderSettings{});
        for (size_t b = 0; (b + 1) * BlockSize <= audio.size(); ++b)
            stage->ProcessBlock(&audio[b * BlockSize]);
        MemoryMb = (ResidentKb() - before) / 1024.0;
    }
    state.counters["resident_mb"] = MemoryMb;
}
BENCHMARK(BM_WeakStageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole chain from memory, ten minutes at 0 dB, with the decoder on and
// off; CPU time, so that other work on the machine does not count.
std::map<bool, double> ReplaySpeed;  // seconds of audio per second of work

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

// The decoder's thresholds and the reasoning behind each, as the report
// states them.
constexpr const char* Thresholds =
    R"(### How the weak-signal decoder decides, and why it does not err

Every whole second the weak-signal decoder hands on is read from the audio,
never only predicted, and never from the PC clock. Each step has a threshold
whose chance of letting a wrong time through is stated:

1. **Where the telegrams are.** The metric of a character (its correlation
   with a byte's waveform over the character's energy) is exponential with
   mean 1 in noise. The eight fixed characters of a time telegram
   (`68 0A 0A 68`, `00 00 00`, `16`) are summed for a telegram starting at
   every step of the grid, and over up to six 10 s periods for every spacing
   a sound card within 200 ppm gives: 40000 starts times 33 spacings. The
   best fold is taken only when noise reaches it anywhere searched with a
   chance below 1e-9: a Chernoff bound on the sum of 8 exponentials per
   period, times the places searched. A steady carrier at the rest tone
   (the idle line) scores no more than noise, since it has not the fixed
   characters' waveforms.
2. **A first fix.** Each period's telegram gives the log-likelihood of each
   of the 256 byte values at each position (a Rician model; the character
   SNR from the fixed characters, the lower of the period's own and the mean
   of the last 16, rounded down to 0.5 dB, since overstating it overstates
   the evidence). Summed over up to 64 periods for every time the oldest may
   state (every second ending in 2 of every day from 2023 to 2123, 3.2e8
   times) and every telegram number (16; the number steps by one a period),
   exactly, midnight, New Year and the changes of summer time included. A
   first fix needs all of:
   - the best time leads all other 5.1e9 together by 45 nats, log posterior
     odds under a flat prior: a wrong fix with a chance below e^-45 = 3e-20
     per decision, below 1e-10 at a decision every 10 s for a thousand
     years;
   - no constant field contradicted: every fixed character, and the date
     bytes over each stretch of periods stating one date, summed over the
     window, support the chosen value at least as much as any other value.
     Frames of a time telegram's shape that state no time pass the first
     test at a strong signal; this one stops them. A period in which a fixed
     character reads as another byte by more than 5 + 6 sqrt(SNR) nats (about
     twice what the best of 255 noise values costs a true character) brings
     no evidence at all;
   - the places of step 1 at 1e-9;
   - the bytes of the time found decode back to that time.
3. **Each telegram.** A time is followed once a first fix gives it, or two
   telegrams the character receiver decoded agree with each other in time and
   in spacing; one decoded telegram that contradicts it does not move it. A
   telegram is handed on only when
   - the periods from its own to the newest support the time, with its
     telegram numbers, over every other time and number by 14 nats. The
     time was fixed before those periods: where the air states another time
     T there, the followed time outscores T by 14 nats with a chance below
     e^-14 = 8e-7 (the likelihood ratio's bound), whatever the signal. A time
     the air has jumped from can therefore not be confirmed after the jump,
     however strong the periods before it. After a jump at most 32 such tests
     meet periods the time no longer holds before it is let go: a wrong
     telegram with a chance below 3e-5 per jump, and the stations' time does
     not jump;
   - its own period holds it: its likelihood against noise alone is at
     least 10 nats, which noise reaches with a chance below e^-10.

   A telegram waits up to 16 periods for confirmation; a time not confirmed
   for 16 periods is let go, and the search for a first fix resumes with the
   periods since the last confirmed one. What no step can do: a single
   telegram off the timeline that differs from the expected one in two or
   three characters cannot be told from it at -8 dB by its own period. The
   stations send no such telegram, and a strong one is decoded, and shown as
   it is, by the character receiver.

)";

void WriteReport(const std::string& mdPath, const std::string& dataPath) {
    std::ofstream data(dataPath);
    data << "# snr_db cold_start_pct after_first_telegram_pct\n";
    std::map<int, std::pair<double, double>> rows;
    for (const auto& [mode, bySnr] : Results)
        for (const auto& [snr, r] : bySnr) {
            auto& row = rows.try_emplace(snr, NAN, NAN).first->second;
            (mode == 0 ? row.first : row.second) = 100.0 * r.Accepted / r.Sent;
        }
    for (const auto& [snr, row] : rows)
        data << snr << ' ' << row.first << ' ' << row.second << '\n';
    std::ofstream fixData(dataPath + ".fix");
    fixData << "# snr_db median_s p90_s within_5min_pct within_10min_pct\n";
    for (const auto& [snr, f] : FirstFixes)
        fixData << snr << ' ' << f.Quantile(0.5) << ' ' << f.Quantile(0.9) << ' '
                << 100 * f.Share(300) << ' ' << 100 * f.Share(600) << '\n';

    std::ofstream md(mdPath, std::ios::app);
    md << "\n## The weak-signal decoder\n\n"
          "With the weak-signal decoder on (the default), measured by `bench/bench_weak`\n"
          "(run by `make bench`) on the same kind of signals through the whole chain,\n"
          "the character receiver and the weak-signal decoder side by side, each\n"
          "telegram counted once, late ones too: ten minutes of time telegrams per\n"
          "SNR, the signal running on three minutes more for the last ones to be\n"
          "confirmed. Cold start: nothing known at the start. After a first\n"
          "telegram: the first telegram at 20 dB, then the signal faded down to the\n"
          "SNR given (the share counts the telegrams after the fade). Both curves\n"
          "are in the plot above.\n\n"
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
       << "- telegrams handed on with a wrong time, all runs: " << wrong << "\n\n";

    md << Thresholds;
    md << "### First fix from a cold start\n\n"
          "The time from the start to the first time handed on: "
       << FixStarts
       << " cold starts per SNR\n"
          "at random dates from 2023 to 2122 and random phases of the telegram\n"
          "cycle, tuning up to 2 Hz off, every second start with other traffic,\n"
          "the PC clock right or 1 h, 13 h, a day or a year off in turn (the\n"
          "decoder does not look at it), at most "
       << Figure(FixMinutes, "%.0f")
       << " minutes each. A start counts as\n"
          "wrong when any time handed on was not sent.\n\n"
          "![Time to the first fix against SNR](first-fix.png)\n\n"
          "| SNR (dB) | starts | median | 90 % | within 5 min | within 10 min | wrong |\n"
          "|---:|---:|---:|---:|---:|---:|---:|\n";
    for (auto it = FirstFixes.rbegin(); it != FirstFixes.rend(); ++it) {
        const FirstFix& f = it->second;
        md << "| " << it->first << " | " << f.Seconds.size() << " | "
           << Figure(f.Quantile(0.5), "%.0f s") << " | " << Figure(f.Quantile(0.9), "%.0f s")
           << " | " << Figure(100 * f.Share(300), "%.0f %%") << " | "
           << Figure(100 * f.Share(600), "%.0f %%") << " | " << f.Wrong << " |\n";
    }

    md << "\n### What must never give a wrong time\n\n"
          "Each through the whole chain; every telegram handed on, late ones too,\n"
          "checked against what was sent.\n\n"
          "| signal | hours | telegrams handed on | with a wrong time |\n"
          "|---|---:|---:|---:|\n";
    for (const Trap& t : Traps)
        md << "| " << t.What << " | " << Figure(t.Hours, "%.2f") << " | " << t.Handed << " | "
           << t.Wrong << " |\n";
    md << "\nOne telegram off the timeline (strong, between a minute at 20 dB and the\n"
          "weak stretch) or the time on air jumping where the signal fades, by 10 s,\n"
          "a minute, an hour or a day either way: five minutes each.\n\n"
          "| off the timeline | SNR after (dB) | cases | telegrams handed on | with a wrong "
          "time |\n"
          "|---|---:|---:|---:|---:|\n";
    for (const auto& [key, r] : OffTimeline)
        md << "| " << (key.first ? "the time jumps" : "one telegram") << " | " << key.second
           << " | " << r.Cases << " | " << r.Handed << " | " << r.Wrong << " |\n";

    md << "\n### dT of the weak-signal decoder\n\n"
          "The stage alone, ten minutes per SNR: the end it finds plus the character\n"
          "receiver's lag (8.6 ms with two filters), against the exact end; beside it\n"
          "the receiver's own dT on the same signal where it decodes.\n\n"
          "| SNR (dB) | telegrams | dT mean (ms) | dT sd (ms) | receiver's dT mean (ms) |\n"
          "|---:|---:|---:|---:|---:|\n";
    for (auto it = Timings.rbegin(); it != Timings.rend(); ++it)
        md << "| " << it->first << " | " << it->second.Count << " | "
           << Figure(it->second.MeanMs, "%.3f") << " | " << Figure(it->second.SdMs, "%.3f") << " | "
           << Figure(it->second.ReceiverMeanMs, "%.3f") << " |\n";

    md << "\n### Cost\n\n"
          "CPU time the stage adds to the whole chain per second of audio, as a\n"
          "share of one core of the machine that ran the benchmark (the chain with\n"
          "the decoder on, less the chain with it off), the memory it holds, and\n"
          "the whole chain replayed from memory in seconds of audio per second of\n"
          "work.\n\n";
    for (const auto& [which, percent] : CostPercent)
        md << "- " << StageName(which) << ": " << Figure(percent, "%.3f") << " % of one core\n";
    md << "- memory: " << Figure(MemoryMb, "%.1f") << " MB\n";
    for (const auto& [weak, speed] : ReplaySpeed)
        md << "- replay with the weak-signal decoder " << (weak ? "on" : "off") << ": "
           << Figure(speed, "%.0f") << " times real time\n";
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunAndReport(argc, argv, [](const bench::ReportPaths& paths) {
        WriteReport(paths.Report, paths.Data.empty() ? paths.Report + ".weak.dat" : paths.Data);
    });
}
