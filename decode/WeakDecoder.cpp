#include "decode/WeakDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "decode/TelegramDecoder.h"
#include "platform/LocalTime.h"
#include "platform/SignalConstants.h"

namespace decode {

namespace {

constexpr int SampleRate = platform::SampleRate;
constexpr int BlockSize = platform::BlockSize;
constexpr double TwoPi = 2 * std::numbers::pi;

// The grid: three samples to a step, 20 steps to a bit, 220 to a character.
constexpr int GridStep = 3;
constexpr int BitSamples = 60;
constexpr int BitSteps = BitSamples / GridStep;
constexpr int CharSamples = 11 * BitSamples;
constexpr int CharSteps = 11 * BitSteps;
constexpr int FrameSteps = WeakDecoder::TelegramChars * CharSteps;

// History: about two seconds, enough for a telegram, the tracking window and
// the decision delay.
constexpr int64_t AudioSize = 1 << 15;
constexpr int64_t GridSize = 1 << 13;

// The fixed characters of a time telegram, and where they stand.
constexpr uint8_t FixedValues[4] = {0x68, 0x0A, 0x00, 0x16};
struct FixedPlace {
    int Char;
    int Value;  // index into FixedValues
};
constexpr FixedPlace FixedPlaces[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {6, 2}, {7, 2}, {15, 3}};
constexpr int VaryingChars[] = {4, 5, 8, 9, 10, 11, 12, 13, 14};

// Acquisition tries the receiver as tuned and mistuned by 4 Hz either way, so
// that 5 Hz costs no more than 2 Hz would within a character.
constexpr double GuessHz[] = {0, -4, 4};
constexpr int Guesses = 3;
static_assert(Guesses == 3, "the mistuned tables hold two guesses");
// Noise passes this with the seven fixed characters once in a hundred grid
// steps; a telegram 5 Hz off at -4 dB scores about 60 as tuned.
constexpr float GuessScreen = 15;

// Noise gives a metric of about 1 per character (exponentially distributed).
// The seven fixed characters of noise alone pass 30 about once in 10^7 grid
// steps; a telegram at -6 dB scores about 55.
constexpr float AcquireThreshold = 30;
// Sixteen characters of noise score about 16; the best of N candidates (the
// window's positions times the telegram numbers tried) reaches about
// 1.5 ln N + 27 in the longest runs of noise measured. The threshold keeps 13
// above that; a telegram at -9 dB scores about 70.
constexpr float TrackThreshold = 40;
constexpr float TrackThresholdPerLog = 1.5;
// A character whose best byte beats the expected one by this much says the
// expected telegram is not the one on the air.
constexpr float ContradictionMargin = 12;
// A local maximum of the fixed characters' score over half a character.
constexpr int PeakSteps = CharSteps / 2;

// Tracking: the window around the expected end grows with the time since
// the anchor (3 ms, and 100 ppm of the time since); after three minutes
// without a telegram the anchor is given up.
constexpr double WindowSamples = 36;
constexpr double WindowPerSlot = 12;
constexpr int MaxSlots = 18;
// Two telegrams agree when their ends lie a whole number of slots apart
// within 5 ms and 200 ppm, and their stated times as many ten seconds.
constexpr double AgreeSamples = 60;
constexpr double AgreePerSample = 2e-4;
constexpr int MaxPendingSlots = 60;
constexpr double SameTelegramSamples = 360;  // 30 ms
constexpr double MaxOffsetHz = 8;

int64_t Wrap(int64_t index, int64_t size) {
    return index & (size - 1);
}

bool Parity(int value) {
    return (std::popcount(static_cast<unsigned>(value)) & 1) != 0;
}

// A character's correlation with a pattern, as a share of its bits' energy.
float Normalised(float re, float im, float energy) {
    return energy > 0 ? (re * re + im * im) / energy : 0.0f;
}

}  // namespace

WeakDecoder::WeakDecoder(const WeakDecoderSettings& settings)
    : Config(settings),
      Audio(AudioSize),
      MarkDec(GridSize),
      SpaceDec(GridSize),
      LeadDec(GridSize),
      BitMark(GridSize),
      BitSpace(GridSize),
      BitEnergy(GridSize),
      FixedMetric(GridSize),
      MistunedFixedMetric(GridSize),
      MistunedFixedAt(GridSize),
      FixedScore(GridSize),
      FixedGuess(GridSize),
      MarkPrefix(TelegramSamples + 2 * BitSamples + 2),
      SpacePrefix(TelegramSamples + 2 * BitSamples + 2) {
    Pending.reserve(8);
    // The space tone runs ahead of the rest tone by this much per bit.
    const double lead = TwoPi * (Config.SpaceHz - Config.MarkHz) * BitSamples / SampleRate;
    for (int v = 0; v <= 256; ++v) {
        Pattern& p = Patterns[v];
        int spaces = 0;
        for (int k = 0; k < 11; ++k) {
            bool mark;
            if (v == 256)
                mark = true;  // the idle group: the line at rest
            else if (k == 0)
                mark = false;  // start bit
            else if (k <= 8)
                mark = ((v >> (k - 1)) & 1) != 0;
            else if (k == 9)
                mark = Parity(v);  // even parity
            else
                mark = true;  // stop bit
            p.Mark[k] = mark;
            p.Tone[k] = static_cast<uint8_t>(mark ? k : 11 + k);
            p.Turn[k] = std::polar(1.0f, static_cast<float>(-lead * spaces));
            spaces += mark ? 0 : 1;
        }
        for (int g = 1; g < Guesses; ++g) {
            Pattern& mistuned = MistunedPatterns[g - 1][v];
            mistuned = p;
            for (int k = 0; k < 11; ++k)
                mistuned.Turn[k] *= std::polar(
                    1.0f, static_cast<float>(-TwoPi * GuessHz[g] * k * BitSamples / SampleRate));
        }
    }
    Lanes.resize(Guesses);
    for (int g = 0; g < Guesses; ++g)
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 11; ++k) {
                const Pattern& p = PatternsFor(g)[v];
                Lanes[g].Mark[k][v] = p.Mark[k] ? 1.0f : 0.0f;
                Lanes[g].TurnRe[k][v] = p.Turn[k].real();
                Lanes[g].TurnIm[k][v] = p.Turn[k].imag();
            }
    Reset();
}

void WeakDecoder::Reset() {
    OffsetHz = 0;
    Seen = 0;
    MarkOsc = SpaceOsc = {1, 0};
    MarkStep = std::polar(1.0, TwoPi * Config.MarkHz / SampleRate);
    SpaceStep = std::polar(1.0, TwoPi * Config.SpaceHz / SampleRate);
    MarkSum = SpaceSum = {0, 0};
    GroupLead = {1, 0};
    std::fill(Audio.begin(), Audio.end(), 0.0f);
    for (auto* v : {&MarkDec, &SpaceDec, &LeadDec, &BitMark, &BitSpace})
        std::fill(v->begin(), v->end(), Complex{0, 0});
    std::fill(BitEnergy.begin(), BitEnergy.end(), 0.0f);
    std::fill(FixedMetric.begin(), FixedMetric.end(), std::array<float, 4>{});
    std::fill(MistunedFixedAt.begin(), MistunedFixedAt.end(), int64_t{-1});
    std::fill(FixedScore.begin(), FixedScore.end(), 0.0f);
    std::fill(FixedGuess.begin(), FixedGuess.end(), uint8_t{0});
    DecSeen = BitsDone = FixedDone = ScoreDone = ScoreDecided = 0;
    Pending.clear();
    HaveAnchor = false;
    Last = {};
    NumberStepSeen = false;
    NextStep = 1;
    SamplesPerSlot = 10.0 * SampleRate;
    NotePending = false;
    AcceptedCount = 0;
    Result = {};
}

const WeakDecoderResult& WeakDecoder::ProcessBlock(const float* block) {
    Result.Count = 0;
    Mix(block);
    CorrelateBits();
    MeasureFixedCharacters();
    TakeNote();
    Track();
    Acquire();
    return Result;
}

void WeakDecoder::NoteAcceptedTelegram(const uint8_t* bytes, double endSample) {
    std::copy(bytes, bytes + TelegramChars, NoteBytes.begin());
    NoteEnd = endSample;
    NotePending = true;
}

// --- the grid ------------------------------------------------------------

// Complex arithmetic written out: std::complex's products guard against
// infinities on every call, which the replay's speed cannot afford here.
void WeakDecoder::Mix(const float* block) {
    double mr = MarkOsc.real(), mi = MarkOsc.imag(), sr = SpaceOsc.real(), si = SpaceOsc.imag();
    const double mStepR = MarkStep.real(), mStepI = MarkStep.imag();
    const double sStepR = SpaceStep.real(), sStepI = SpaceStep.imag();
    for (int i = 0; i < BlockSize; ++i) {
        const int64_t n = Seen + i;
        // A float recording may hold what no sound card sends; it would
        // spoil every sum it entered.
        const float sample = std::isfinite(block[i]) ? block[i] : 0.0f;
        const double x = sample;
        Audio[Wrap(n, AudioSize)] = sample;
        if (n % GridStep == 0)
            GroupLead = Complex(static_cast<float>(sr * mr + si * mi),
                                static_cast<float>(si * mr - sr * mi));
        MarkSum += Complex(static_cast<float>(x * mr), static_cast<float>(-x * mi));
        SpaceSum += Complex(static_cast<float>(x * sr), static_cast<float>(-x * si));
        if (n % GridStep == GridStep - 1) {
            const int64_t m = Wrap(n / GridStep, GridSize);
            MarkDec[m] = MarkSum;
            SpaceDec[m] = SpaceSum;
            LeadDec[m] = GroupLead;
            MarkSum = SpaceSum = {0, 0};
            DecSeen = n / GridStep + 1;
        }
        const double nextMr = mr * mStepR - mi * mStepI;
        mi = mr * mStepI + mi * mStepR;
        mr = nextMr;
        const double nextSr = sr * sStepR - si * sStepI;
        si = sr * sStepI + si * sStepR;
        sr = nextSr;
    }
    MarkOsc = {mr, mi};
    SpaceOsc = {sr, si};
    Seen += BlockSize;
    // Rounding must not let the oscillators grow or shrink.
    MarkOsc /= std::abs(MarkOsc);
    SpaceOsc /= std::abs(SpaceOsc);
}

void WeakDecoder::CorrelateBits() {
    if (BitsDone + BitSteps > DecSeen)
        return;
    // A sliding sum, summed afresh once per block so that rounding cannot pile up.
    double markR = 0, markI = 0, spaceR = 0, spaceI = 0, energy = 0;
    for (int k = 0; k < BitSteps; ++k) {
        const Complex m = MarkDec[Wrap(BitsDone + k, GridSize)];
        const Complex s = SpaceDec[Wrap(BitsDone + k, GridSize)];
        markR += m.real();
        markI += m.imag();
        spaceR += s.real();
        spaceI += s.imag();
        energy += m.real() * m.real() + m.imag() * m.imag();
    }
    for (;; ++BitsDone) {
        const int64_t at = Wrap(BitsDone, GridSize);
        const Complex lead = LeadDec[at];
        BitMark[at] = Complex(static_cast<float>(markR), static_cast<float>(markI));
        // The space tone's correlation as if its phase began at the bit's start.
        BitSpace[at] = Complex(static_cast<float>(spaceR * lead.real() - spaceI * lead.imag()),
                               static_cast<float>(spaceR * lead.imag() + spaceI * lead.real()));
        BitEnergy[at] = static_cast<float>(std::max(energy, 0.0));
        if (BitsDone + BitSteps + 1 > DecSeen)
            break;
        const Complex mOut = MarkDec[at], sOut = SpaceDec[at];
        const Complex mIn = MarkDec[Wrap(BitsDone + BitSteps, GridSize)];
        const Complex sIn = SpaceDec[Wrap(BitsDone + BitSteps, GridSize)];
        markR += mIn.real() - mOut.real();
        markI += mIn.imag() - mOut.imag();
        spaceR += sIn.real() - sOut.real();
        spaceI += sIn.imag() - sOut.imag();
        energy += (mIn.real() * mIn.real() + mIn.imag() * mIn.imag()) -
                  (mOut.real() * mOut.real() + mOut.imag() * mOut.imag());
    }
    ++BitsDone;
}

void WeakDecoder::MeasureFixedCharacters() {
    for (; FixedDone + CharSteps <= DecSeen; ++FixedDone) {
        const Bits bits = BitsAt(FixedDone);
        auto& m = FixedMetric[Wrap(FixedDone, GridSize)];
        for (int v = 0; v < 4; ++v)
            m[v] = Metric(bits, Patterns[FixedValues[v]]);
    }
    for (; ScoreDone + FrameSteps <= DecSeen; ++ScoreDone) {
        float best = 0;
        for (const FixedPlace& f : FixedPlaces)
            best += FixedMetric[Wrap(ScoreDone + f.Char * CharSteps, GridSize)][f.Value];
        int bestGuess = 0;
        // A mistuned telegram still scores well above noise as tuned: the
        // other guesses are tried only where something may be.
        if (best >= GuessScreen) {
            std::array<const float*, std::size(FixedPlaces)> fixed;
            for (size_t i = 0; i < fixed.size(); ++i)
                fixed[i] = MistunedFixed(ScoreDone + FixedPlaces[i].Char * CharSteps);
            for (int g = 1; g < Guesses; ++g) {
                float s = 0;
                for (size_t i = 0; i < fixed.size(); ++i)
                    s += fixed[i][(g - 1) * 4 + FixedPlaces[i].Value];
                if (s > best) {
                    best = s;
                    bestGuess = g;
                }
            }
        }
        FixedScore[Wrap(ScoreDone, GridSize)] = best;
        FixedGuess[Wrap(ScoreDone, GridSize)] = static_cast<uint8_t>(bestGuess);
    }
}

const float* WeakDecoder::MistunedFixed(int64_t charStart) {
    auto& m = MistunedFixedMetric[Wrap(charStart, GridSize)];
    int64_t& at = MistunedFixedAt[Wrap(charStart, GridSize)];
    if (at != charStart) {
        const Bits bits = BitsAt(charStart);
        for (int g = 1; g < Guesses; ++g)
            for (int v = 0; v < 4; ++v)
                m[(g - 1) * 4 + v] = Metric(bits, PatternsFor(g)[FixedValues[v]]);
        at = charStart;
    }
    return m.data();
}

WeakDecoder::Bits WeakDecoder::BitsAt(int64_t charStart) const {
    Bits b;
    for (int k = 0; k < 11; ++k) {
        const int64_t at = Wrap(charStart + k * BitSteps, GridSize);
        b.Tone[k] = BitMark[at];
        b.Tone[11 + k] = BitSpace[at];
        b.Energy += BitEnergy[at];
    }
    return b;
}

float WeakDecoder::Metric(const Bits& bits, const Pattern& pattern) {
    float re = 0, im = 0;
    for (int k = 0; k < 11; ++k) {
        const Complex x = bits.Tone[pattern.Tone[k]];
        const Complex t = pattern.Turn[k];
        re += t.real() * x.real() - t.imag() * x.imag();
        im += t.real() * x.imag() + t.imag() * x.real();
    }
    return Normalised(re, im, bits.Energy);
}

const std::array<WeakDecoder::Pattern, 257>& WeakDecoder::PatternsFor(int guess) const {
    return guess == 0 ? Patterns : MistunedPatterns[guess - 1];
}

// Metric for every byte value at once: the same sums in the same order, a
// lane per value.
int WeakDecoder::MostLikely(const Bits& bits, int guess) const {
    const PatternLanes& lanes = Lanes[static_cast<size_t>(guess)];
    std::array<float, 256> re{}, im{};
    for (int k = 0; k < 11; ++k) {
        const Complex mark = bits.Tone[k], space = bits.Tone[11 + k];
        const auto& rests = lanes.Mark[k];
        const auto& turnRe = lanes.TurnRe[k];
        const auto& turnIm = lanes.TurnIm[k];
        for (int v = 0; v < 256; ++v) {
            const bool rest = rests[v] != 0.0f;
            const float xr = rest ? mark.real() : space.real();
            const float xi = rest ? mark.imag() : space.imag();
            re[v] += turnRe[v] * xr - turnIm[v] * xi;
            im[v] += turnRe[v] * xi + turnIm[v] * xr;
        }
    }
    int best = 0;
    float bestMetric = -1;
    for (int v = 0; v < 256; ++v) {
        const float m = Normalised(re[v], im[v], bits.Energy);
        if (m > bestMetric) {
            bestMetric = m;
            best = v;
        }
    }
    return best;
}

float WeakDecoder::TelegramScore(int64_t frameStart, const std::array<uint8_t, 16>& bytes) const {
    float s = 0;
    for (int i = 0; i < TelegramChars; ++i)
        s += Metric(BitsAt(frameStart + i * CharSteps), Patterns[bytes[i]]);
    return s;
}

// --- acquisition ---------------------------------------------------------

void WeakDecoder::Acquire() {
    // Frame starts that fell out of the history are not looked at again.
    ScoreDecided = std::max(ScoreDecided, ScoreDone - GridSize + 2 * PeakSteps + FrameSteps);
    for (; ScoreDecided + PeakSteps < ScoreDone; ++ScoreDecided) {
        const int64_t f = ScoreDecided;
        if ((f * GridStep + TelegramSamples + DecisionDelaySamples) > Seen)
            break;
        const float s = FixedScore[Wrap(f, GridSize)];
        if (s < AcquireThreshold)
            continue;
        bool peak = true;
        for (int64_t j = std::max<int64_t>(0, f - PeakSteps); j <= f + PeakSteps && peak; ++j) {
            const float other = FixedScore[Wrap(j, GridSize)];
            peak = j < f ? other < s : other <= s;
        }
        if (peak)
            TryAcquire(f);
    }
}

bool WeakDecoder::TryAcquire(int64_t frameStart) {
    std::array<uint8_t, 16> bytes{};
    for (const FixedPlace& f : FixedPlaces)
        bytes[f.Char] = FixedValues[f.Value];
    const int guess = FixedGuess[Wrap(frameStart, GridSize)];
    for (int i : VaryingChars)
        bytes[i] = static_cast<uint8_t>(MostLikely(BitsAt(frameStart + i * CharSteps), guess));
    Known k;
    if (!Plausible(bytes, k))
        return false;
    k.End = RefineEnd(bytes, static_cast<double>(frameStart * GridStep + TelegramSamples), 4,
                      GuessHz[guess]);
    if (AcceptedBefore(k.End))
        return false;

    auto agrees = [this](const Known& a, const Known& b) {
        const double apart = b.End - a.End;
        const int64_t slots = std::llround(apart / SamplesPerSlot);
        return slots >= 1 && slots <= MaxPendingSlots &&
               std::fabs(apart - slots * SamplesPerSlot) <= AgreeSamples + AgreePerSample * apart &&
               b.Utc - a.Utc == 10 * slots;
    };
    if (HaveAnchor && agrees(Last, k)) {
        Release(k, false);
        Anchor(k, false);
        return true;
    }
    // Two decisions that agree with each other, neither handed on alone.
    for (const Known& p : Pending) {
        if (!agrees(p, k))
            continue;
        if (!AcceptedBefore(p.End))
            Release(p, false);
        Release(k, false);
        Anchor(p, false);
        Anchor(k, false);
        Pending.clear();
        return true;
    }
    std::erase_if(Pending,
                  [&](const Known& p) { return k.End - p.End > MaxPendingSlots * SamplesPerSlot; });
    if (Pending.size() >= 4)
        Pending.erase(Pending.begin());
    Pending.push_back(k);
    return false;
}

bool WeakDecoder::Plausible(const std::array<uint8_t, 16>& bytes, Known& known) const {
    const FrameResult frame = DecodeFrame(bytes.data(), bytes.size(), TelegramChars, true, 1);
    if (frame.What != FrameResult::Verdict::Accepted)
        return false;
    // A real calendar date, its weekday, and the summer time of that date:
    // errors that compensate each other in the checksum rarely keep all three.
    const int day = bytes[11] & 0x1F;
    const int month = bytes[12];
    if (day < 1 || month > 12 || frame.Fields.Day != day)
        return false;
    const int64_t date = platform::UtcFromFields(2000 + bytes[13], month, day, 0, 0, 0);
    if ((bytes[11] >> 5) != platform::WeekdayFromMonday(date))
        return false;
    if (platform::IsEuSummerTime(frame.TelegramUtc) != frame.Summer)
        return false;
    known.Bytes = bytes;
    known.Utc = frame.TelegramUtc;
    known.Summer = frame.Summer;
    return true;
}

// --- tracking ------------------------------------------------------------

bool WeakDecoder::Predict(int steps, bool numberFree, int number,
                          std::array<uint8_t, 16>& bytes) const {
    const int64_t utc = Last.Utc + 10 * static_cast<int64_t>(steps);
    const bool summer =
        Last.Summer != (platform::IsEuSummerTime(utc) != platform::IsEuSummerTime(Last.Utc));
    const int64_t local = utc + 3600 * (summer ? 2 : 1);
    const platform::UtcFields f = platform::SplitUtc(local);
    if (f.Year < 2023 || f.Year > 2123)
        return false;
    bytes = Last.Bytes;
    const int stepped = numberFree ? number : ((Last.Bytes[4] >> 4) + steps) & 0x0F;
    bytes[4] = static_cast<uint8_t>(stepped << 4 | (Last.Bytes[4] & 0x0F));
    bytes[8] = static_cast<uint8_t>(f.Second << 2 | (Last.Bytes[8] & 0x03));
    bytes[9] = static_cast<uint8_t>(f.Minute);
    uint8_t flags = Last.Bytes[10] & 0xE0;
    if (summer != Last.Summer)
        flags = summer ? 0x80 : 0x00;
    bytes[10] = static_cast<uint8_t>(f.Hour | flags);
    const bool weekdays = (Last.Bytes[11] >> 5) != 0;
    bytes[11] =
        static_cast<uint8_t>((weekdays ? platform::WeekdayFromMonday(local) << 5 : 0) | f.Day);
    bytes[12] = static_cast<uint8_t>(f.Month);
    bytes[13] = static_cast<uint8_t>(f.Year - 2000);
    unsigned sum = 0;
    for (int i = 4; i <= 13; ++i)
        sum += bytes[i];
    bytes[14] = static_cast<uint8_t>(sum);
    return true;
}

void WeakDecoder::Track() {
    while (HaveAnchor) {
        if (NextStep > MaxSlots) {
            HaveAnchor = false;
            return;
        }
        const double expected = Last.End + NextStep * SamplesPerSlot;
        const double window = WindowSamples + WindowPerSlot * NextStep;
        if (expected + window + DecisionDelaySamples > static_cast<double>(Seen))
            return;
        const int steps = NextStep++;
        if (AcceptedBefore(expected))
            continue;
        const int64_t first =
            static_cast<int64_t>(std::floor((expected - window - TelegramSamples) / GridStep));
        const int64_t last =
            static_cast<int64_t>(std::ceil((expected + window - TelegramSamples) / GridStep));
        if (first < DecSeen - GridSize + 1)
            continue;

        // The telegram number: followed once its step has been seen, else free.
        const int numbers = NumberStepSeen ? 1 : 16;
        std::array<std::array<uint8_t, 16>, 16> candidates;
        for (int n = 0; n < numbers; ++n)
            if (!Predict(steps, !NumberStepSeen, n, candidates[n]))
                return;
        float best = -1;
        int64_t bestStart = first;
        int bestNumber = 0;
        for (int64_t f = first; f <= last; ++f) {
            // All but the number and the checksum are the same for every candidate.
            float common = 0;
            for (int i = 0; i < TelegramChars; ++i)
                if (i != 4 && i != 14)
                    common += Metric(BitsAt(f + i * CharSteps), Patterns[candidates[0][i]]);
            const Bits number = BitsAt(f + 4 * CharSteps);
            const Bits checksum = BitsAt(f + 14 * CharSteps);
            for (int n = 0; n < numbers; ++n) {
                const float s = common + Metric(number, Patterns[candidates[n][4]]) +
                                Metric(checksum, Patterns[candidates[n][14]]);
                if (s > best) {
                    best = s;
                    bestStart = f;
                    bestNumber = n;
                }
            }
        }
        const double tried = static_cast<double>(last - first + 1) * numbers;
        if (best < TrackThreshold + TrackThresholdPerLog * std::log(tried) ||
            Contradicted(bestStart, candidates[bestNumber]))
            continue;
        Known k;
        k.Bytes = candidates[bestNumber];
        k.Utc = Last.Utc + 10 * static_cast<int64_t>(steps);
        k.Summer = (k.Bytes[10] & 0xE0) != 0;
        k.End = RefineEnd(k.Bytes, static_cast<double>(bestStart * GridStep + TelegramSamples), 4);
        Release(k, true);
        Anchor(k, NumberStepSeen);
    }
}

bool WeakDecoder::Contradicted(int64_t frameStart, const std::array<uint8_t, 16>& bytes) const {
    for (int i = 0; i < TelegramChars; ++i) {
        const Bits bits = BitsAt(frameStart + i * CharSteps);
        const float expected = Metric(bits, Patterns[bytes[i]]);
        for (const Pattern& p : Patterns)
            if (Metric(bits, p) > expected + ContradictionMargin)
                return true;
    }
    return false;
}

void WeakDecoder::TakeNote() {
    if (!NotePending)
        return;
    NotePending = false;
    const FrameResult frame =
        DecodeFrame(NoteBytes.data(), NoteBytes.size(), TelegramChars, true, 1);
    if (frame.What != FrameResult::Verdict::Accepted)
        return;
    Known k;
    k.Bytes = NoteBytes;
    k.Utc = frame.TelegramUtc;
    k.Summer = frame.Summer;
    k.End = RefineEnd(NoteBytes, NoteEnd, 36);
    if (AcceptedCount < static_cast<int>(AcceptedEnds.size()))
        ++AcceptedCount;
    std::rotate(AcceptedEnds.rbegin(), AcceptedEnds.rbegin() + 1, AcceptedEnds.rend());
    AcceptedEnds[0] = k.End;
    Pending.clear();
    Anchor(k, false);
}

void WeakDecoder::Anchor(const Known& known, bool numberStepSeen) {
    bool stepSeen = numberStepSeen;
    if (HaveAnchor || Last.End > 0) {
        const double apart = known.End - Last.End;
        const int64_t slots = std::llround(apart / SamplesPerSlot);
        if (slots >= 1 && slots <= MaxPendingSlots && known.Utc - Last.Utc == 10 * slots) {
            const int step = ((known.Bytes[4] >> 4) - (Last.Bytes[4] >> 4)) & 0x0F;
            stepSeen = stepSeen || step == (slots & 0x0F);
            // The sound card's clock, from the distance of two telegrams.
            const double perSlot = apart / static_cast<double>(slots);
            if (std::fabs(perSlot - 10.0 * SampleRate) < 0.002 * SampleRate * 10)
                SamplesPerSlot += 0.3 * (perSlot - SamplesPerSlot);
        }
    }
    NumberStepSeen = stepSeen;
    Last = known;
    HaveAnchor = true;
    NextStep = 1;
}

void WeakDecoder::Release(const Known& known, bool tracked) {
    if (Result.Count < WeakDecoderResult::Capacity) {
        WeakTelegram& t = Result.Telegrams[Result.Count++];
        t.Bytes = known.Bytes;
        t.EndSample = known.End;
        t.Tracked = tracked;
    }
    if (AcceptedCount < static_cast<int>(AcceptedEnds.size()))
        ++AcceptedCount;
    std::rotate(AcceptedEnds.rbegin(), AcceptedEnds.rbegin() + 1, AcceptedEnds.rend());
    AcceptedEnds[0] = known.End;
}

bool WeakDecoder::AcceptedBefore(double end) const {
    for (int i = 0; i < AcceptedCount; ++i)
        if (std::fabs(AcceptedEnds[i] - end) < SameTelegramSamples)
            return true;
    return false;
}

// --- the end to a fraction of a sample -----------------------------------

double WeakDecoder::RefineEnd(const std::array<uint8_t, 16>& bytes, double roughEnd, int halfWidth,
                              double guessHz) {
    const int64_t start = std::llround(roughEnd) - TelegramSamples;
    const int64_t from = start - halfWidth - 1;
    const int64_t length = TelegramSamples + 2 * halfWidth + 2;
    if (from < 0 || from < Seen - AudioSize || from + length > Seen ||
        length + 1 > static_cast<int64_t>(MarkPrefix.size()))
        return roughEnd;

    const double leadPerSample = TwoPi * (Config.SpaceHz - Config.MarkHz) / SampleRate;
    double offsetHz = OffsetHz + guessHz;
    auto prefix = [&] {
        const auto markStep = std::polar(1.0, -TwoPi * (Config.MarkHz + offsetHz) / SampleRate);
        const auto spaceStep = std::polar(1.0, -TwoPi * (Config.SpaceHz + offsetHz) / SampleRate);
        std::complex<double> mark{1, 0}, space{1, 0};
        MarkPrefix[0] = SpacePrefix[0] = {0, 0};
        for (int64_t i = 0; i < length; ++i) {
            const double x = Audio[Wrap(from + i, AudioSize)];
            MarkPrefix[i + 1] = MarkPrefix[i] + x * mark;
            SpacePrefix[i + 1] = SpacePrefix[i] + x * space;
            mark *= markStep;
            space *= spaceStep;
        }
    };
    // One character's correlation, its start `at` samples into the stretch.
    auto character = [&](int64_t at, uint8_t value) {
        const Pattern& p = Patterns[value];
        std::complex<double> c{0, 0};
        for (int k = 0; k < 11; ++k) {
            const int64_t b = at + k * BitSamples;
            const std::complex<double> turn(p.Turn[k]);
            if (p.Mark[k])
                c += turn * (MarkPrefix[b + BitSamples] - MarkPrefix[b]);
            else
                c += turn * (SpacePrefix[b + BitSamples] - SpacePrefix[b]) *
                     std::polar(1.0, leadPerSample * static_cast<double>(b));
        }
        return c;
    };
    const int64_t centre = halfWidth + 1;

    // The tuning error, from how the characters' phases drift.
    prefix();
    std::complex<double> drift{0, 0}, previous{0, 0};
    int spacesBefore = 0;
    const double leadPerBit = leadPerSample * BitSamples;
    for (int i = 0; i < TelegramChars; ++i) {
        const std::complex<double> c = character(centre + i * CharSamples, bytes[i]) *
                                       std::polar(1.0, -leadPerBit * spacesBefore);
        if (i > 0)
            drift += c * std::conj(previous);
        previous = c;
        for (bool mark : Patterns[bytes[i]].Mark)
            spacesBefore += mark ? 0 : 1;
    }
    if (std::abs(drift) > 0) {
        const double measured = std::arg(drift) / (TwoPi * CharSamples / SampleRate);
        offsetHz = std::clamp(offsetHz + measured, -MaxOffsetHz, MaxOffsetHz);
        OffsetHz += 0.5 * (offsetHz - OffsetHz);
        MarkStep = std::polar(1.0, TwoPi * (Config.MarkHz + OffsetHz) / SampleRate);
        SpaceStep = std::polar(1.0, TwoPi * (Config.SpaceHz + OffsetHz) / SampleRate);
        prefix();
    }

    // The whole telegram's energy at each start, and a parabola at its peak.
    auto energy = [&](int64_t offset) {
        double e = 0;
        for (int i = 0; i < TelegramChars; ++i)
            e += std::norm(character(centre + offset + i * CharSamples, bytes[i]));
        return e;
    };
    int64_t best = 0;
    double bestEnergy = -1;
    for (int64_t d = -halfWidth; d <= halfWidth; ++d) {
        const double e = energy(d);
        if (e > bestEnergy) {
            bestEnergy = e;
            best = d;
        }
    }
    double fraction = 0;
    if (best > -halfWidth && best < halfWidth) {
        const double before = energy(best - 1), after = energy(best + 1);
        const double curve = before - 2 * bestEnergy + after;
        if (curve < 0)
            fraction = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
    }
    return static_cast<double>(start + best) + fraction + TelegramSamples;
}

}  // namespace decode
