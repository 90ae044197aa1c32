#include "spectrum/Levels.h"

#include <algorithm>
#include <cmath>

namespace spectrum {

namespace {

constexpr float HeadroomDb = 5;
constexpr float FloorMarginDb = 15;
constexpr float StepDb = 5;
constexpr float NarrowingPerUpdateDb = 1;

// The bins from band.LowHz to band.HighHz, clamped to the spectrum.
std::pair<size_t, size_t> BinsOf(const std::vector<float>& db, double binHz, Band band) {
    if (db.empty())
        return {0, 0};
    const auto first = size_t(std::max(0.0, std::ceil(band.LowHz / binHz)));
    const auto last =
        std::min(db.size() - 1, size_t(std::max(0.0, std::floor(band.HighHz / binHz))));
    return {std::min(first, last + 1), last + 1};
}

}  // namespace

DbRange AutoRange::Update(const std::vector<float>& db, double binHz, Band band) {
    const auto [first, end] = BinsOf(db, binHz, band);
    if (first >= end)
        return Range;
    std::vector<float> levels(db.begin() + long(first), db.begin() + long(end));
    const float peak = *std::max_element(levels.begin(), levels.end());
    auto middle = levels.begin() + long(levels.size() / 2);
    std::nth_element(levels.begin(), middle, levels.end());
    const float floor = *middle;

    const float top = std::ceil((peak + HeadroomDb) / StepDb) * StepDb;
    const float bottom =
        std::min(std::floor((floor - FloorMarginDb) / StepDb) * StepDb, top - MinimumSpan);
    if (!Started) {
        Range = {bottom, top};
        Started = true;
        return Range;
    }
    Range.Top = std::max(top, Range.Top - NarrowingPerUpdateDb);
    Range.Bottom = std::min(bottom, Range.Bottom + NarrowingPerUpdateDb);
    Range.Bottom = std::min(Range.Bottom, Range.Top - MinimumSpan);
    return Range;
}

std::vector<Peak> StrongestPeaks(const std::vector<float>& db, double binHz, Band band, int count,
                                 double separationHz, float withinDb) {
    const auto [first, end] = BinsOf(db, binHz, band);
    std::vector<Peak> maxima;
    for (size_t k = std::max<size_t>(first, 1); k < end && k + 1 < db.size(); ++k) {
        if (!(db[k] > db[k - 1] && db[k] >= db[k + 1]))
            continue;
        const double a = db[k - 1], b = db[k], c = db[k + 1];
        const double curve = a - 2 * b + c;
        const double shift = curve < 0 ? 0.5 * (a - c) / curve : 0.0;
        // A maximum on the band's edge bin may rise from outside it: its
        // parabola can place it up to half a bin beyond the edge.
        const double hz = std::clamp((double(k) + shift) * binHz, band.LowHz, band.HighHz);
        maxima.push_back({hz, static_cast<float>(b - 0.25 * (a - c) * shift)});
    }
    std::sort(maxima.begin(), maxima.end(),
              [](const Peak& x, const Peak& y) { return x.Db > y.Db; });
    std::vector<Peak> chosen;
    for (const Peak& p : maxima) {
        if (int(chosen.size()) == count || p.Db < maxima.front().Db - withinDb)
            break;
        const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const Peak& q) {
            return std::fabs(q.Hz - p.Hz) >= separationHz;
        });
        if (apart)
            chosen.push_back(p);
    }
    return chosen;
}

}  // namespace spectrum
