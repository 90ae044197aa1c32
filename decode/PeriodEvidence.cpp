#include "decode/PeriodEvidence.h"

#include <algorithm>
#include <cmath>

#include "decode/TimeTelegram.h"

namespace decode {

using namespace grid;

namespace {

// Below this SNR a period's characters tell nothing worth weighing.
constexpr double MinimumSnr = 0.1;

// How far a fixed character's evidence may fall below its best reading in a
// time telegram: with noise alone at the character's other 255 values the
// best of them reaches about ln 255 + 0.6 in metric, which costs a true
// character at most about 2.5 sqrt(snr) nats of Bessel log; twice that and a
// little more is left as room.
double Floor(double snr) {
    return 5 + 6 * std::sqrt(snr);
}

}  // namespace

void ReadPeriod(const BitGrid& grid, const CharacterPatterns& patterns, int64_t start,
                PeriodRecord& p) {
    p.Start = start;
    p.RoughEnd = static_cast<double>(start * Step + TelegramSamples);
    for (int i = 0; i < TelegramChars; ++i)
        p.Bits[static_cast<size_t>(i)] = grid.At(start + i * CharSteps);
    double best = -1;
    for (int g = 0; g < CharacterPatterns::Guesses; ++g) {
        double sum = 0;
        for (int i = 0; i < telegram::FixedCount; ++i)
            sum += patterns.Metric(p.Bits[static_cast<size_t>(telegram::FixedAt[i])],
                                   telegram::FixedValue[i], g);
        if (sum > best) {
            best = sum;
            p.Guess = g;
        }
    }
    p.FixedMean = best / telegram::FixedCount;
}

double SnrOfMetric(double meanMetric) {
    return meanMetric - 1;
}

double RoundedDownSnr(double snr) {
    if (snr <= 0)
        return 0;
    const double db = std::floor(20 * std::log10(snr)) / 2;
    return std::pow(10.0, db / 10);
}

void Weigh(PeriodRecord& period, const CharacterPatterns& patterns, double windowSnr) {
    const double snr = RoundedDownSnr(std::min(SnrOfMetric(period.FixedMean), windowSnr));
    period.Snr = snr;
    period.Likelihood = {};
    period.TimeTelegram = false;
    if (snr < MinimumSnr)
        return;
    std::array<float, 256> metrics;
    for (int i = 0; i < TelegramChars; ++i) {
        patterns.AllMetrics(period.Bits[static_cast<size_t>(i)], period.Guess, metrics.data());
        for (int v = 0; v < 256; ++v)
            period.Likelihood.Byte[i][v] =
                static_cast<float>(LogBesselI0(2 * std::sqrt(snr * metrics[v])) - snr);
    }
    for (int i = 0; i < telegram::FixedCount; ++i) {
        const auto& ll = period.Likelihood.Byte[telegram::FixedAt[i]];
        if (ll[telegram::FixedValue[i]] - *std::max_element(ll.begin(), ll.end()) < -Floor(snr)) {
            period.Likelihood = {};
            return;
        }
    }
    period.TimeTelegram = true;
}

}  // namespace decode
