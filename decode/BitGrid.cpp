#include "decode/BitGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "decode/TimeTelegram.h"
#include "platform/SignalConstants.h"
#include "platform/WideLoops.h"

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
        for (int v = 0; v <= Space; ++v) {
            Pattern& p = Patterns[g][v];
            const auto sent = telegram::SentBits(static_cast<uint8_t>(v));
            int spaces = 0;
            for (int k = 0; k < 11; ++k) {
                // The line at rest keeps the mark throughout, a steady
                // space tone the space.
                const bool mark = v == Idle || (v != Space && sent[k] != 0);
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

HORAVEX_WIDE_LOOPS void CharacterPatterns::RunMetrics(const BitGrid& grid, const int* values,
                                                      int valueCount, int64_t charStart, int count,
                                                      float* const* metrics) const {
    constexpr int Lanes = 64;
    for (int done = 0; done < count; done += Lanes) {
        const int n = std::min(Lanes, count - done);
        float re[MaxRunValues][Lanes] = {}, im[MaxRunValues][Lanes] = {}, energy[Lanes] = {};
        for (int k = 0; k < 11; ++k) {
            const int64_t first = charStart + done + k * BitSteps;
            const size_t at = BitGrid::Slot(first);
            const bool straight = at + static_cast<size_t>(n) <= BitGrid::HeldSteps;
            const float* e = grid.Energies();
            for (int p = 0; p < valueCount; ++p) {
                const Pattern& pattern = Patterns[0][values[p]];
                const int tone = pattern.Mark[k] ? 0 : 1;
                const float tr = pattern.Turn[k].real(), ti = pattern.Turn[k].imag();
                const float* xr = grid.ToneRe(tone);
                const float* xi = grid.ToneIm(tone);
                float* __restrict sr = re[p];
                float* __restrict si = im[p];
                if (straight) {
                    // One straight run, as nearly always.
                    const float* __restrict r = xr + at;
                    const float* __restrict q = xi + at;
                    for (int i = 0; i < n; ++i) {
                        sr[i] += tr * r[i] - ti * q[i];
                        si[i] += tr * q[i] + ti * r[i];
                    }
                } else {
                    for (int i = 0; i < n; ++i) {
                        const size_t a = BitGrid::Slot(first + i);
                        sr[i] += tr * xr[a] - ti * xi[a];
                        si[i] += tr * xi[a] + ti * xr[a];
                    }
                }
            }
            for (int i = 0; i < n; ++i)
                energy[i] += e[straight ? at + static_cast<size_t>(i) : BitGrid::Slot(first + i)];
        }
        for (int p = 0; p < valueCount; ++p)
            for (int i = 0; i < n; ++i)
                metrics[p][done + i] = Normalised(re[p][i], im[p][i], energy[i]);
    }
}

BitGrid::BitGrid(double markHz, double spaceHz)
    : MarkHz(markHz),
      SpaceHz(spaceHz),
      Audio(HeldSamples),
      MarkDec(DecSize),
      SpaceDec(DecSize),
      LeadDec(DecSize),
      BitRe{std::vector<float>(HeldSteps), std::vector<float>(HeldSteps)},
      BitIm{std::vector<float>(HeldSteps), std::vector<float>(HeldSteps)},
      BitEnergy(HeldSteps) {
    Reset();
}

void BitGrid::Reset() {
    Seen = DecSeen = BitsDone = Valid = 0;
    MarkOsc = SpaceOsc = {1, 0};
    Retune(0);
    MarkSum = SpaceSum = {0, 0};
    GroupLead = {1, 0};
    std::fill(Audio.begin(), Audio.end(), 0.0f);
    for (auto* v : {&MarkDec, &SpaceDec, &LeadDec})
        std::fill(v->begin(), v->end(), std::complex<float>{0, 0});
    for (auto* v : {&BitRe[0], &BitRe[1], &BitIm[0], &BitIm[1], &BitEnergy})
        std::fill(v->begin(), v->end(), 0.0f);
}

void BitGrid::Retune(double offsetHz) {
    Offset = offsetHz;
    const double mark = TwoPi * (MarkHz + offsetHz) / SampleRate;
    const double space = TwoPi * (SpaceHz + offsetHz) / SampleRate;
    MarkStep = std::polar(1.0, mark);
    SpaceStep = std::polar(1.0, space);
    for (int i = 0; i < MaxBlock; ++i) {
        MarkTurnRe[i] = std::cos(mark * i);
        MarkTurnIm[i] = std::sin(mark * i);
        SpaceTurnRe[i] = std::cos(space * i);
        SpaceTurnIm[i] = std::sin(space * i);
    }
}

void BitGrid::Keep(const float* block, int count) {
    // A float recording may hold what no sound card sends; it would spoil
    // every sum it entered.
    for (int i = 0; i < count; ++i)
        Clean[static_cast<size_t>(i)] = std::isfinite(block[i]) ? block[i] : 0.0f;
    const auto at = static_cast<size_t>(Wrap(Seen, HeldSamples));
    const size_t straight = std::min<size_t>(static_cast<size_t>(count), Audio.size() - at);
    std::copy_n(Clean.begin(), straight, Audio.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy_n(Clean.begin() + static_cast<std::ptrdiff_t>(straight), count - straight,
                Audio.begin());
}

HORAVEX_WIDE_LOOPS void BitGrid::Mix(const float* block, int count) {
    Keep(block, count);
    const double m0r = MarkOsc.real(), m0i = MarkOsc.imag();
    const double s0r = SpaceOsc.real(), s0i = SpaceOsc.imag();
    for (int i = 0; i < count; ++i) {
        const double x = Clean[static_cast<size_t>(i)];
        const double mr = m0r * MarkTurnRe[i] - m0i * MarkTurnIm[i];
        const double mi = m0r * MarkTurnIm[i] + m0i * MarkTurnRe[i];
        const double sr = s0r * SpaceTurnRe[i] - s0i * SpaceTurnIm[i];
        const double si = s0r * SpaceTurnIm[i] + s0i * SpaceTurnRe[i];
        MixedRe[0][i] = static_cast<float>(x * mr);
        MixedIm[0][i] = static_cast<float>(-x * mi);
        MixedRe[1][i] = static_cast<float>(x * sr);
        MixedIm[1][i] = static_cast<float>(-x * si);
        // The space tone's lead over the rest tone, wanted at each group's start.
        LeadRe[i] = static_cast<float>(sr * mr + si * mi);
        LeadIm[i] = static_cast<float>(si * mr - sr * mi);
    }
    // Groups of Step samples, counted from sample 0.
    int phase = static_cast<int>(Seen % Step);
    for (int i = 0; i < count; ++i) {
        if (phase == 0)
            GroupLead = {LeadRe[i], LeadIm[i]};
        MarkSum += std::complex<float>(MixedRe[0][i], MixedIm[0][i]);
        SpaceSum += std::complex<float>(MixedRe[1][i], MixedIm[1][i]);
        if (++phase == Step) {
            phase = 0;
            const int64_t group = (Seen + i) / Step;
            MarkDec[static_cast<size_t>(Wrap(group, DecSize))] = MarkSum;
            SpaceDec[static_cast<size_t>(Wrap(group, DecSize))] = SpaceSum;
            LeadDec[static_cast<size_t>(Wrap(group, DecSize))] = GroupLead;
            MarkSum = SpaceSum = {0, 0};
            DecSeen = group + 1;
        }
    }
    MarkOsc *= std::complex<double>(MarkTurnRe[count - 1], MarkTurnIm[count - 1]) * MarkStep;
    SpaceOsc *= std::complex<double>(SpaceTurnRe[count - 1], SpaceTurnIm[count - 1]) * SpaceStep;
    Seen += count;
    // Rounding must not let the oscillators grow or shrink.
    MarkOsc /= std::abs(MarkOsc);
    SpaceOsc /= std::abs(SpaceOsc);
}

void BitGrid::Process(const float* block, int count, bool wanted) {
    if (count > MaxBlock) {
        Process(block, MaxBlock, wanted);
        Process(block + MaxBlock, count - MaxBlock, wanted);
        return;
    }
    if (wanted) {
        Mix(block, count);
        CorrelateBits();
        return;
    }
    Keep(block, count);
    // The mixers turn on as if they had run; their phase drives nothing
    // that spans the gap.
    MarkOsc *= std::polar(1.0, count * std::arg(MarkStep));
    SpaceOsc *= std::polar(1.0, count * std::arg(SpaceStep));
    MarkSum = SpaceSum = {0, 0};
    Seen += count;
    DecSeen = Seen / Step;
    BitsDone = Valid = DecSeen;
}

// The oscillators of a block come from a table of their turns since its
// first sample, so that the products run without a chain from sample to
// sample; complex arithmetic written out, as std::complex's products guard
// against infinities on every call, which the replay's speed cannot afford.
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
        BitRe[0][at] = static_cast<float>(markR);
        BitIm[0][at] = static_cast<float>(markI);
        // The space tone's correlation as if its phase began at the bit's start.
        BitRe[1][at] = static_cast<float>(spaceR * lead.real() - spaceI * lead.imag());
        BitIm[1][at] = static_cast<float>(spaceR * lead.imag() + spaceI * lead.real());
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
        const size_t at = Slot(charStart + k * BitSteps);
        b.Tone[k] = {BitRe[0][at], BitIm[0][at]};
        b.Tone[11 + k] = {BitRe[1][at], BitIm[1][at]};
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
