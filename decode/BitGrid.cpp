#include "decode/BitGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "decode/TimeTelegram.h"
#include "platform/SignalConstants.h"

namespace decode {

using namespace grid;

namespace {

constexpr double SampleRate = platform::SampleRate;
constexpr double TwoPi = 2 * std::numbers::pi;
// The decimated mix waits here for the bit sums: a block and a bit.
constexpr int64_t DecSize = 1 << 10;

int64_t Wrap(int64_t index, int64_t size) {
    return index & (size - 1);
}

// A character's correlation with a pattern, as a share of its bits' energy.
float Normalised(float re, float im, float energy) {
    return energy > 0 ? (re * re + im * im) / energy : 0.0f;
}

}  // namespace

double CharacterPatterns::GuessHz(int guess) {
    // The receiver as tuned, and mistuned by 4 Hz either way, so that 5 Hz
    // costs no more than 2 Hz would within a character.
    constexpr double Hz[Guesses] = {0, -4, 4};
    return Hz[guess];
}

CharacterPatterns::CharacterPatterns(double markHz, double spaceHz) {
    // The space tone runs ahead of the rest tone by this much per bit.
    const double lead = TwoPi * (spaceHz - markHz) * BitSamples / SampleRate;
    for (int g = 0; g < Guesses; ++g)
        for (int v = 0; v <= Idle; ++v) {
            Pattern& p = Patterns[g][v];
            const auto sent = telegram::SentBits(static_cast<uint8_t>(v));
            int spaces = 0;
            for (int k = 0; k < 11; ++k) {
                // The idle group rests at the mark throughout.
                const bool mark = v == Idle || sent[k] != 0;
                p.Mark[k] = mark;
                p.Tone[k] = static_cast<uint8_t>(mark ? k : 11 + k);
                p.Turn[k] = std::polar(1.0f, static_cast<float>(-lead * spaces));
                if (g > 0)
                    p.Turn[k] *= std::polar(1.0f, static_cast<float>(-TwoPi * GuessHz(g) * k *
                                                                     BitSamples / SampleRate));
                spaces += mark ? 0 : 1;
            }
        }
    for (int g = 0; g < Guesses; ++g)
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 11; ++k) {
                const Pattern& p = Patterns[g][v];
                ByLane[g].Mark[k][v] = p.Mark[k] ? 1.0f : 0.0f;
                ByLane[g].TurnRe[k][v] = p.Turn[k].real();
                ByLane[g].TurnIm[k][v] = p.Turn[k].imag();
            }
}

float CharacterPatterns::Metric(const CharacterBits& bits, int value, int guess) const {
    const Pattern& pattern = Patterns[guess][value];
    float re = 0, im = 0;
    for (int k = 0; k < 11; ++k) {
        const std::complex<float> x = bits.Tone[pattern.Tone[k]];
        const std::complex<float> t = pattern.Turn[k];
        re += t.real() * x.real() - t.imag() * x.imag();
        im += t.real() * x.imag() + t.imag() * x.real();
    }
    return Normalised(re, im, bits.Energy);
}

// The same sums in the same order as Metric, a lane per value.
void CharacterPatterns::AllMetrics(const CharacterBits& bits, int guess, float* metrics) const {
    const Lanes& lanes = ByLane[guess];
    std::array<float, 256> re{}, im{};
    for (int k = 0; k < 11; ++k) {
        const std::complex<float> mark = bits.Tone[k], space = bits.Tone[11 + k];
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
    for (int v = 0; v < 256; ++v)
        metrics[v] = Normalised(re[v], im[v], bits.Energy);
}

BitGrid::BitGrid(double markHz, double spaceHz)
    : MarkHz(markHz),
      SpaceHz(spaceHz),
      Audio(HeldSamples),
      MarkDec(DecSize),
      SpaceDec(DecSize),
      LeadDec(DecSize),
      BitMark(HeldSteps),
      BitSpace(HeldSteps),
      BitEnergy(HeldSteps) {
    Reset();
}

void BitGrid::Reset() {
    Seen = DecSeen = BitsDone = 0;
    MarkOsc = SpaceOsc = {1, 0};
    Retune(0);
    MarkSum = SpaceSum = {0, 0};
    GroupLead = {1, 0};
    std::fill(Audio.begin(), Audio.end(), 0.0f);
    for (auto* v : {&MarkDec, &SpaceDec, &LeadDec, &BitMark, &BitSpace})
        std::fill(v->begin(), v->end(), std::complex<float>{0, 0});
    std::fill(BitEnergy.begin(), BitEnergy.end(), 0.0f);
}

void BitGrid::Retune(double offsetHz) {
    Offset = offsetHz;
    MarkStep = std::polar(1.0, TwoPi * (MarkHz + offsetHz) / SampleRate);
    SpaceStep = std::polar(1.0, TwoPi * (SpaceHz + offsetHz) / SampleRate);
}

void BitGrid::Process(const float* block, int count) {
    Mix(block, count);
    CorrelateBits();
}

// Complex arithmetic written out: std::complex's products guard against
// infinities on every call, which the replay's speed cannot afford here.
void BitGrid::Mix(const float* block, int count) {
    double mr = MarkOsc.real(), mi = MarkOsc.imag(), sr = SpaceOsc.real(), si = SpaceOsc.imag();
    const double mStepR = MarkStep.real(), mStepI = MarkStep.imag();
    const double sStepR = SpaceStep.real(), sStepI = SpaceStep.imag();
    for (int i = 0; i < count; ++i) {
        const int64_t n = Seen + i;
        // A float recording may hold what no sound card sends; it would
        // spoil every sum it entered.
        const float sample = std::isfinite(block[i]) ? block[i] : 0.0f;
        const double x = sample;
        Audio[static_cast<size_t>(Wrap(n, HeldSamples))] = sample;
        if (n % Step == 0)
            GroupLead = std::complex<float>(static_cast<float>(sr * mr + si * mi),
                                            static_cast<float>(si * mr - sr * mi));
        MarkSum += std::complex<float>(static_cast<float>(x * mr), static_cast<float>(-x * mi));
        SpaceSum += std::complex<float>(static_cast<float>(x * sr), static_cast<float>(-x * si));
        if (n % Step == Step - 1) {
            const auto m = static_cast<size_t>(Wrap(n / Step, DecSize));
            MarkDec[m] = MarkSum;
            SpaceDec[m] = SpaceSum;
            LeadDec[m] = GroupLead;
            MarkSum = SpaceSum = {0, 0};
            DecSeen = n / Step + 1;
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
    Seen += count;
    // Rounding must not let the oscillators grow or shrink.
    MarkOsc /= std::abs(MarkOsc);
    SpaceOsc /= std::abs(SpaceOsc);
}

void BitGrid::CorrelateBits() {
    if (BitsDone + BitSteps > DecSeen)
        return;
    auto dec = [](const std::vector<std::complex<float>>& v, int64_t i) {
        return v[static_cast<size_t>(Wrap(i, DecSize))];
    };
    // A sliding sum, summed afresh once per block so that rounding cannot pile up.
    double markR = 0, markI = 0, spaceR = 0, spaceI = 0, energy = 0;
    for (int k = 0; k < BitSteps; ++k) {
        const std::complex<float> m = dec(MarkDec, BitsDone + k);
        const std::complex<float> s = dec(SpaceDec, BitsDone + k);
        markR += m.real();
        markI += m.imag();
        spaceR += s.real();
        spaceI += s.imag();
        energy += m.real() * m.real() + m.imag() * m.imag();
    }
    for (;; ++BitsDone) {
        const auto at = static_cast<size_t>(Wrap(BitsDone, HeldSteps));
        const std::complex<float> lead = dec(LeadDec, BitsDone);
        BitMark[at] = std::complex<float>(static_cast<float>(markR), static_cast<float>(markI));
        // The space tone's correlation as if its phase began at the bit's start.
        BitSpace[at] =
            std::complex<float>(static_cast<float>(spaceR * lead.real() - spaceI * lead.imag()),
                                static_cast<float>(spaceR * lead.imag() + spaceI * lead.real()));
        BitEnergy[at] = static_cast<float>(std::max(energy, 0.0));
        if (BitsDone + BitSteps + 1 > DecSeen)
            break;
        const std::complex<float> mOut = dec(MarkDec, BitsDone), sOut = dec(SpaceDec, BitsDone);
        const std::complex<float> mIn = dec(MarkDec, BitsDone + BitSteps);
        const std::complex<float> sIn = dec(SpaceDec, BitsDone + BitSteps);
        markR += mIn.real() - mOut.real();
        markI += mIn.imag() - mOut.imag();
        spaceR += sIn.real() - sOut.real();
        spaceI += sIn.imag() - sOut.imag();
        energy += (mIn.real() * mIn.real() + mIn.imag() * mIn.imag()) -
                  (mOut.real() * mOut.real() + mOut.imag() * mOut.imag());
    }
    ++BitsDone;
}

CharacterBits BitGrid::At(int64_t charStart) const {
    CharacterBits b;
    for (int k = 0; k < 11; ++k) {
        const auto at = static_cast<size_t>(Wrap(charStart + k * BitSteps, HeldSteps));
        b.Tone[k] = BitMark[at];
        b.Tone[11 + k] = BitSpace[at];
        b.Energy += BitEnergy[at];
    }
    return b;
}

bool BitGrid::CopyAudio(int64_t from, int64_t count, float* out) const {
    if (from < 0 || from < Seen - HeldSamples || from + count > Seen)
        return false;
    for (int64_t i = 0; i < count; ++i)
        out[i] = Audio[static_cast<size_t>(Wrap(from + i, HeldSamples))];
    return true;
}

}  // namespace decode
