#include "decode/EndRefinement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/SignalConstants.h"

namespace decode {

using namespace grid;

namespace {

constexpr double SampleRate = platform::SampleRate;
constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double MaxOffsetHz = 8;

}  // namespace

EndRefiner::EndRefiner(double markHz, double spaceHz, int maxHalfWidth)
    : MarkHz(markHz),
      SpaceHz(spaceHz),
      MarkPrefix(static_cast<size_t>(TelegramSamples + 2 * maxHalfWidth + 3)),
      SpacePrefix(MarkPrefix.size()),
      Lead(MarkPrefix.size()) {
    const double leadPerSample = TwoPi * (SpaceHz - MarkHz) / SampleRate;
    for (size_t b = 0; b < Lead.size(); ++b)
        Lead[b] = std::polar(1.0, leadPerSample * static_cast<double>(b));
}

void EndRefiner::MixDown(const float* samples, int64_t length, double hz) {
    const auto markStep = std::polar(1.0, -TwoPi * (MarkHz + hz) / SampleRate);
    const auto spaceStep = std::polar(1.0, -TwoPi * (SpaceHz + hz) / SampleRate);
    std::complex<double> mark{1, 0}, space{1, 0};
    MarkPrefix[0] = SpacePrefix[0] = {0, 0};
    for (int64_t i = 0; i < length; ++i) {
        const double x = samples[i];
        MarkPrefix[static_cast<size_t>(i) + 1] = MarkPrefix[static_cast<size_t>(i)] + x * mark;
        SpacePrefix[static_cast<size_t>(i) + 1] = SpacePrefix[static_cast<size_t>(i)] + x * space;
        mark *= markStep;
        space *= spaceStep;
    }
}

std::complex<double> EndRefiner::Character(const CharacterPatterns& patterns, int64_t at,
                                           uint8_t value) const {
    std::complex<double> c{0, 0};
    for (int k = 0; k < 11; ++k) {
        const auto b = static_cast<size_t>(at + k * BitSamples);
        const std::complex<double> turn(patterns.Turn(value, k));
        if (patterns.Rests(value, k))
            c += turn * (MarkPrefix[b + BitSamples] - MarkPrefix[b]);
        else
            c += turn * (SpacePrefix[b + BitSamples] - SpacePrefix[b]) * Lead[b];
    }
    return c;
}

double EndRefiner::TuningError(const CharacterPatterns& patterns, const telegram::Bytes& bytes,
                               int64_t first) const {
    const double leadPerBit = TwoPi * (SpaceHz - MarkHz) / SampleRate * BitSamples;
    std::complex<double> drift{0, 0}, previous{0, 0};
    int spacesBefore = 0;
    for (int i = 0; i < TelegramChars; ++i) {
        const std::complex<double> c = Character(patterns, first + i * CharSamples, bytes[i]) *
                                       std::polar(1.0, -leadPerBit * spacesBefore);
        if (i > 0)
            drift += c * std::conj(previous);
        previous = c;
        for (int k = 0; k < 11; ++k)
            spacesBefore += patterns.Rests(bytes[i], k) ? 0 : 1;
    }
    return std::abs(drift) > 0 ? std::arg(drift) / (TwoPi * CharSamples / SampleRate) : NAN;
}

double EndRefiner::Energy(const CharacterPatterns& patterns, const telegram::Bytes& bytes,
                          int64_t first) const {
    double e = 0;
    for (int i = 0; i < TelegramChars; ++i)
        e += std::norm(Character(patterns, first + i * CharSamples, bytes[i]));
    return e;
}

RefinedEnd EndRefiner::Refine(const CharacterPatterns& patterns, const AudioStretch& audio,
                              const telegram::Bytes& bytes, double roughEnd, int halfWidth,
                              double offsetHz) {
    RefinedEnd result;
    const int64_t start = std::llround(roughEnd) - TelegramSamples;
    const int64_t from = start - halfWidth - 1;
    const int64_t length = TelegramSamples + 2 * halfWidth + 2;
    if (from < audio.First || from + length > audio.First + audio.Count ||
        static_cast<size_t>(length) + 1 > MarkPrefix.size())
        return result;
    const float* samples = audio.Samples + (from - audio.First);
    const int64_t centre = halfWidth + 1;

    // The tuning error first; the waveform follows it.
    MixDown(samples, length, offsetHz);
    result.OffsetHz = offsetHz;
    const double measured = TuningError(patterns, bytes, centre);
    if (!std::isnan(measured)) {
        result.OffsetHz = std::clamp(offsetHz + measured, -MaxOffsetHz, MaxOffsetHz);
        MixDown(samples, length, result.OffsetHz);
    }

    // The whole telegram's energy at each start, and a parabola at its peak.
    int64_t best = 0;
    double bestEnergy = -1;
    for (int64_t d = -halfWidth; d <= halfWidth; ++d) {
        const double e = Energy(patterns, bytes, centre + d);
        if (e > bestEnergy) {
            bestEnergy = e;
            best = d;
        }
    }
    double fraction = 0;
    if (best > -halfWidth && best < halfWidth) {
        const double before = Energy(patterns, bytes, centre + best - 1);
        const double after = Energy(patterns, bytes, centre + best + 1);
        const double curve = before - 2 * bestEnergy + after;
        if (curve < 0)
            fraction = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
    }
    result.Valid = true;
    result.EndSample = static_cast<double>(start + best) + fraction + TelegramSamples;
    return result;
}

}  // namespace decode
