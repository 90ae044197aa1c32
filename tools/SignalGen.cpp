#include "tools/SignalGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "decode/TimeTelegram.h"
#include "platform/LocalTime.h"
#include "tools/StationText.h"

namespace tools {

namespace {

namespace telegram = decode::telegram;

constexpr double BitSeconds = 0.005;  // 200 baud
constexpr double TelegramSeconds = 16 * 11 * BitSeconds;

int Uniform(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// A frame of other traffic: in one case of four a fixed-length frame
// (10 C A CS 16), else one of 3 to 20 bytes (68 L L 68 ... CS 16) whose
// byte 6 is never 0, so that no other frame may pass for a time telegram.
std::vector<uint8_t> TrafficFrame(std::mt19937_64& rng) {
    if (Uniform(rng, 0, 3) == 0) {
        const auto c = static_cast<uint8_t>(Uniform(rng, 0, 255));
        const auto a = static_cast<uint8_t>(Uniform(rng, 0, 255));
        return {0x10, c, a, static_cast<uint8_t>(c + a), 0x16};
    }
    const int length = Uniform(rng, 3, 20);
    std::vector<uint8_t> frame = {0x68, static_cast<uint8_t>(length), static_cast<uint8_t>(length),
                                  0x68};
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) {
        auto b = static_cast<uint8_t>(i == 2 ? Uniform(rng, 1, 255) : Uniform(rng, 0, 255));
        frame.push_back(b);
        sum += b;
    }
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(0x16);
    return frame;
}
// The transmitter keeps its standard time, one hour more in summer, as the
// receiver assumes by default.
constexpr int TransmitterUtcOffsetHours = config::DefaultEuGmtTimeDif;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double Never = std::numeric_limits<double>::infinity();

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void Require(bool ok, const std::string& message) {
    if (!ok)
        throw GenError(message);
}

// A frame with a time telegram's length and fixed characters whose data
// states no time: byte 6 is never 0, and the rest is random.
telegram::Bytes OtherFrame(std::mt19937_64& rng) {
    telegram::Bytes f{};
    for (int i = 0; i < telegram::FixedCount; ++i)
        f[telegram::FixedAt[i]] = telegram::FixedValue[i];
    for (int i = telegram::NumberAt; i <= telegram::YearAt; ++i)
        f[static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::uniform_int_distribution<int>(i == 6 ? 1 : 0, 255)(rng));
    f[telegram::ChecksumAt] = telegram::Checksum(f);
    return f;
}

// Morse of the station's call sign; '.' one unit, '-' three, ' ' between letters.
constexpr const char* CallSign = ".-. .-- --";
constexpr double MorseUnit = 0.1;

}  // namespace

SignalGenerator::SignalGenerator(const GenOptions& options) : Opt(options) {
    DialRow = decode::FindDial(Opt.Dial);
    Require(DialRow != nullptr,
            "unknown dial " + std::to_string(Opt.Dial) + " (" + DialList() + ")");
    const bool rwm = DialRow->Kind == decode::Station::Rwm;
    Require(Opt.Rate >= 8000 && Opt.Rate <= 192000,
            "--rate must lie between 8000 and 192000 frames/s");
    Require(Opt.DurationSeconds > 0 && Opt.DurationSeconds <= 12 * 3600,
            "--duration must lie between 0 and 43200 s");
    const int year = platform::SplitUtc(Opt.Start.Seconds).Year;
    Require(Opt.Start.Seconds >= 0 && year >= 2000 && year <= 2199 && Opt.Start.Nanoseconds >= 0 &&
                Opt.Start.Nanoseconds < 1'000'000'000,
            "--start must lie in the years 2000 to 2199");
    Delay = Opt.DelayMs.value_or(decode::DefaultDelayMs(DialRow->Kind)) / 1000.0;
    Require(Delay >= 0 && Delay <= 5, "--delay-ms must lie between 0 and 5000");
    Require(!Opt.SnrDb || (*Opt.SnrDb >= -30 && *Opt.SnrDb <= 120),
            "--snr must lie between -30 and 120 dB");
    Require(std::abs(Opt.DfHz) <= 1000, "--df must lie between -1000 and 1000 Hz");
    Require(std::abs(Opt.DriftPpm) <= 10000, "--drift must lie between -10000 and 10000 ppm");
    Require(Opt.ImpulsesPerSecond >= 0 && Opt.ImpulsesPerSecond <= 100,
            "--impulses must lie between 0 and 100 per second");
    Require(Opt.LevelDbfs >= -120 && Opt.LevelDbfs <= 0,
            "--level must lie between -120 and 0 dBFS");
    Require(!Opt.Schedule || rwm, "--schedule is for RWM only");
    Require(!Opt.Traffic || !rwm, "--traffic is for DCF39 and HGA22 only");
    Require((!Opt.JumpAt && !Opt.OddAt) || !rwm,
            "--jump-at and --odd-at are for DCF39 and HGA22 only");
    Require(!Opt.ChangeAt || Opt.SnrDb, "--snr-after needs --snr");
    Require(!Opt.ChangeAt || (Opt.SnrAfter >= -30 && Opt.SnrAfter <= 120),
            "--snr-after must lie between -30 and 120 dB");
    Require(
        std::abs(Opt.JumpBy) <= 400LL * 366 * 86400 && std::abs(Opt.OddBy) <= 400LL * 366 * 86400,
        "--jump-by and --odd-by must lie within 400 years");
    const double highest = (rwm ? DialRow->LowerToneHz : DialRow->UpperToneHz) + Opt.DfHz;
    const double lowest = DialRow->LowerToneHz + Opt.DfHz;
    Require(lowest > 0 && highest < Opt.Rate / 2.0, "the tones at --df " + Number(Opt.DfHz) +
                                                        " Hz do not fit --rate " +
                                                        std::to_string(Opt.Rate));

    Amp = std::pow(10.0, Opt.LevelDbfs / 20);
    AmpAfter = Opt.ChangeAt ? Amp * std::pow(10.0, (Opt.SnrAfter - *Opt.SnrDb) / 20) : Amp;
    if (Opt.SnrDb)
        Sigma = std::sqrt(Amp * Amp / 2 / std::pow(10.0, *Opt.SnrDb / 10) * Opt.Rate / 1000.0);
    FrameSeconds = 1.0 / (Opt.Rate * (1 + Opt.DriftPpm * 1e-6));
    Frames = static_cast<int64_t>(std::floor(Opt.DurationSeconds / FrameSeconds + 0.5));
    StartFraction = Opt.Start.Nanoseconds * 1e-9;

    std::seed_seq noiseSeed{Opt.Seed, uint64_t{1}};
    NoiseRng.seed(noiseSeed);
    std::seed_seq clickSeed{Opt.Seed, uint64_t{2}};
    ClickRng.seed(clickSeed);
    std::seed_seq fadeSeed{Opt.Seed, uint64_t{3}};
    std::mt19937_64 fadeRng(fadeSeed);
    std::uniform_real_distribution<double> turn(0.0, 1.0);
    for (auto& p : FadePhase)
        p = turn(fadeRng);
    NextClick = Opt.ImpulsesPerSecond > 0
                    ? std::exponential_distribution<double>(Opt.ImpulsesPerSecond)(ClickRng)
                    : Never;

    if (rwm)
        PlanRwm();
    else
        PlanTelegrams();
    std::sort(Sent.begin(), Sent.end(), [](const Transmission& a, const Transmission& b) {
        return a.EndSeconds < b.EndSeconds;
    });
    for (auto& s : Sent)
        s.EndFrame = s.EndSeconds / FrameSeconds;
}

void SignalGenerator::PlanTelegrams() {
    const double duration = Opt.DurationSeconds;
    // Relative time of an instant given in whole UTC seconds.
    auto relative = [&](int64_t utc) {
        return static_cast<double>(utc - Opt.Start.Seconds) - StartFraction;
    };

    // Stated instants end in 2; cover telegrams that reach into the stretch.
    int64_t first = Opt.Start.Seconds - Opt.Start.Seconds % 10 - 8;
    const int64_t last = Opt.Start.Seconds + static_cast<int64_t>(duration) + 12;

    std::seed_seq trafficSeed{Opt.Seed, uint64_t{4}};
    std::mt19937_64 rng(trafficSeed);

    // Counter 0 goes to the first telegram sent whole.
    int counter = -1;
    bool oddDone = false;
    for (int64_t keyed = first; keyed <= last; keyed += 10) {
        const double end = relative(keyed) + Delay;
        const double start = end - TelegramSeconds;
        if (counter < 0 && start >= 0)
            counter = 0;
        const int number = counter < 0 ? 15 : counter++ % 16;
        // The instant keyed sets where the telegram lies; what it states may differ.
        int64_t stated = keyed;
        if (Opt.JumpAt && start >= *Opt.JumpAt)
            stated += Opt.JumpBy;
        if (Opt.OddAt && !oddDone && start >= *Opt.OddAt) {
            stated += Opt.OddBy;
            oddDone = true;
        }
        auto bytes = telegram::Encode(stated, number, TransmitterUtcOffsetHours);
        if (Opt.InSlots == GenOptions::Slots::Other)
            bytes = OtherFrame(rng);
        if (end > 0 && start < duration && Opt.InSlots != GenOptions::Slots::None)
            Bursts.push_back({start, FrameBits(bytes.data(), bytes.size())});
        if (start >= 0 && end <= duration && Opt.InSlots != GenOptions::Slots::None) {
            Transmission t;
            t.What = Opt.InSlots == GenOptions::Slots::Time ? Transmission::Kind::Time
                                                            : Transmission::Kind::Traffic;
            t.Bytes.assign(bytes.begin(), bytes.end());
            t.StatedUtc = stated;
            t.StartSeconds = start;
            t.EndSeconds = end;
            Sent.push_back(std::move(t));
        }
        if (Opt.Traffic)
            PlanTraffic(end + 0.3, rng);
    }
    std::sort(Bursts.begin(), Bursts.end(),
              [](const Burst& a, const Burst& b) { return a.Start < b.Start; });
}

// Up to three frames in the pause before the next telegram, from
// `pauseFrom` on, each in a slot of its own, with the line resting at least
// 0.3 s around them.
void SignalGenerator::PlanTraffic(double pauseFrom, std::mt19937_64& rng) {
    const double duration = Opt.DurationSeconds;
    const double slot = (10 - TelegramSeconds - 0.6) / 3;
    for (int s = 0; s < 3; ++s) {
        if (Uniform(rng, 0, 1) == 0)
            continue;
        std::vector<uint8_t> frame = TrafficFrame(rng);
        const double seconds = static_cast<double>(frame.size()) * 11 * BitSeconds;
        const double begin =
            pauseFrom + s * slot + std::uniform_real_distribution<double>(0, slot - seconds)(rng);
        const double finish = begin + seconds;
        if (finish > 0 && begin < duration)
            Bursts.push_back({begin, FrameBits(frame.data(), frame.size())});
        if (begin >= 0 && finish <= duration) {
            Transmission t;
            t.What = Transmission::Kind::Traffic;
            t.Bytes = std::move(frame);
            t.StartSeconds = begin;
            t.EndSeconds = finish;
            Sent.push_back(std::move(t));
        }
    }
}

void SignalGenerator::AddMorse(double from, double until) {
    double t = from;
    while (true) {
        for (const char* c = CallSign; *c; ++c) {
            if (*c == ' ') {
                t += 2 * MorseUnit;  // three units between letters, one already passed
                continue;
            }
            const double length = (*c == '-' ? 3 : 1) * MorseUnit;
            if (t + length > until)
                return;
            Keys.push_back({t, t + length});
            t += length + MorseUnit;
        }
        t += 6 * MorseUnit;  // seven units between words
    }
}

void SignalGenerator::PlanRwm() {
    const int64_t first = Opt.Start.Seconds - 1;
    const int64_t last = Opt.Start.Seconds + static_cast<int64_t>(Opt.DurationSeconds) + 1;
    auto pulse = [&](double from, double length) { Keys.push_back({from, from + length}); };
    for (int64_t s = first; s <= last; ++s) {
        const double r = static_cast<double>(s - Opt.Start.Seconds) - StartFraction + Delay;
        const int second = static_cast<int>(s % 60);
        bool minute = second == 0;
        if (!Opt.Schedule) {
            pulse(r, second == 0 ? 0.5 : 0.1);
        } else {
            const int64_t cycle = s % 1800;  // seconds into the half hour
            if (cycle < 475) {
                pulse(r, 1.0);  // unmodulated carrier until 7:55
                minute = false;
            } else if (cycle < 600) {
                if (cycle == 540)
                    AddMorse(r, r + 50);  // identification in minute 9
                minute = false;
            } else if (cycle < 1195) {
                pulse(r, second == 0 ? 0.5 : 0.1);
                if (second >= 1 && second <= 8)
                    pulse(r + 0.2, 0.1);  // DUT1
            } else if (cycle >= 1200 && cycle < 1795) {
                pulse(r, second == 0 ? 0.5 : 0.04);
                for (int k = second == 0 ? 6 : 1; k <= 9; ++k)
                    pulse(r + 0.1 * k, 0.02);
            } else {
                minute = false;
            }
        }
        if (minute && r >= 0 && r + 0.5 <= Opt.DurationSeconds) {
            Transmission t;
            t.What = Transmission::Kind::Minute;
            t.StatedUtc = s;
            t.StartSeconds = r;
            t.EndSeconds = r + 0.5;
            Sent.push_back(std::move(t));
        }
    }
    std::sort(Keys.begin(), Keys.end(),
              [](const Keying& a, const Keying& b) { return a.Start < b.Start; });
    // Carrier seconds follow each other: one key.
    std::vector<Keying> merged;
    for (const auto& k : Keys) {
        if (!merged.empty() && k.Start <= merged.back().End + 1e-9)
            merged.back().End = std::max(merged.back().End, k.End);
        else
            merged.push_back(k);
    }
    Keys = std::move(merged);
}

// The bit on the air at t, and when that bit ends.
int SignalGenerator::FskBitAt(double t, size_t& hint) const {
    while (hint < Bursts.size() && Bursts[hint].Start + Bursts[hint].Bits.size() * BitSeconds <= t)
        ++hint;
    if (hint < Bursts.size() && t >= Bursts[hint].Start) {
        const auto k = static_cast<size_t>((t - Bursts[hint].Start) / BitSeconds);
        return Bursts[hint].Bits[std::min(k, Bursts[hint].Bits.size() - 1)];
    }
    return 1;
}

double SignalGenerator::IntegrateFsk(double t0, double t1, size_t& hint) const {
    const double lower = DialRow->LowerToneHz + Opt.DfHz;
    const double upper = DialRow->UpperToneHz + Opt.DfHz;
    double cycles = 0;
    double t = t0;
    while (t < t1) {
        // The bit at t and where it ends: the next bit boundary, or the next burst.
        double until = Never;
        int bit = FskBitAt(t, hint);
        if (hint < Bursts.size()) {
            const Burst& b = Bursts[hint];
            if (t < b.Start) {
                until = b.Start;
            } else {
                auto k = static_cast<size_t>((t - b.Start) / BitSeconds);
                until = b.Start + double(k + 1) * BitSeconds;
                if (until <= t) {  // t sits on a boundary that rounding put below
                    ++k;
                    until = b.Start + double(k + 1) * BitSeconds;
                }
                bit = k < b.Bits.size() ? b.Bits[k] : 1;
            }
        }
        const double segmentEnd = std::min(until, t1);
        cycles += (bit ? lower : upper) * (segmentEnd - t);
        t = segmentEnd;
    }
    return cycles;
}

bool SignalGenerator::ToneOn(double t, size_t& hint) const {
    while (hint < Keys.size() && Keys[hint].End <= t)
        ++hint;
    return hint < Keys.size() && t >= Keys[hint].Start;
}

double SignalGenerator::FadeGain(double t) const {
    // Two slow swings, 23 s and 61 s, between 0 and -12 dB.
    const double x = 0.6 * std::sin(TwoPi * (t / 23 + FadePhase[0])) +
                     0.4 * std::sin(TwoPi * (t / 61 + FadePhase[1]));
    return std::pow(10.0, (-6 + 6 * x) / 20);
}

size_t SignalGenerator::Render(float* out, size_t count) {
    const bool rwm = DialRow->Kind == decode::Station::Rwm;
    const double rwmTone = DialRow->LowerToneHz + Opt.DfHz;
    size_t done = 0;
    for (; done < count && Next < Frames; ++done, ++Next) {
        const double t = static_cast<double>(Next) * FrameSeconds;
        double x;
        const double amp = Opt.ChangeAt && t >= *Opt.ChangeAt ? AmpAfter : Amp;
        if (rwm) {
            x = ToneOn(t, KeyHint) ? amp * std::sin(TwoPi * Phase) : 0.0;
            Phase += rwmTone * FrameSeconds;
        } else {
            x = amp * std::sin(TwoPi * Phase);
            Phase += IntegrateFsk(t, t + FrameSeconds, BurstHint);
        }
        Phase -= std::floor(Phase);
        if (Opt.Fade)
            x *= FadeGain(t);
        if (Sigma > 0)
            x += Sigma * Gauss(NoiseRng);
        while (t >= NextClick) {
            ClickEnd = NextClick + 0.001;
            ClickSign = (ClickRng() & 1) ? 1.0 : -1.0;
            NextClick += std::exponential_distribution<double>(Opt.ImpulsesPerSecond)(ClickRng);
        }
        if (t < ClickEnd)
            x += 10 * Amp * ClickSign;
        out[done] = static_cast<float>(x);
    }
    return done;
}

std::vector<float> SignalGenerator::RenderAll() {
    std::vector<float> all(static_cast<size_t>(Frames - Next));
    all.resize(Render(all.data(), all.size()));
    return all;
}

}  // namespace tools
