#include "spectrum/Band.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/Filters.h"
#include "receiver/StationFilters.h"

namespace spectrum {

namespace {

constexpr double ZoomMarginHz = 150;
constexpr double SearchStepHz = 0.25;

double Magnitude(const dsp::TFilter& filter, double hz) {
    const float* taps = filter.GetTaps();
    std::complex<double> sum = 0;
    const double w = -2 * std::numbers::pi * hz / platform::SampleRate;
    for (int j = 0; j < filter.GetTapCount(); ++j)
        sum += double(taps[j]) * std::polar(1.0, w * j);
    return std::abs(sum);
}

// The first frequency from `centre` in steps of `step` Hz where the response
// falls below `edge`, placed between the last two steps.
double EdgeFrom(const dsp::TFilter& filter, double centre, double step, double edge) {
    double previousHz = centre;
    double previous = Magnitude(filter, centre);
    for (double hz = centre + step; hz > 0 && hz < platform::SampleRate / 2.0; hz += step) {
        const double m = Magnitude(filter, hz);
        if (m < edge)
            return previousHz + (hz - previousHz) * (previous - edge) / (previous - m);
        previousHz = hz;
        previous = m;
    }
    return previousHz;
}

}  // namespace

Band PassBandOf(const dsp::TFilter& filter) {
    const double centre = double(filter.GetCentre()) * platform::SampleRate;
    const double edge = Magnitude(filter, centre) / std::sqrt(2.0);
    return {EdgeFrom(filter, centre, -SearchStepHz, edge),
            EdgeFrom(filter, centre, SearchStepHz, edge)};
}

Marks MarksFor(const receiver::StationFilters& station) {
    const auto f = receiver::StationFilters::Fraction;
    Marks marks;
    marks.Fir1 = PassBandOf(dsp::TFilter(f(station.Fir1LowerHz), f(station.Fir1UpperHz)));
    marks.Fir2 = PassBandOf(dsp::TFilter(f(station.Fir2LowerHz), f(station.Fir2UpperHz)));
    marks.NarrowCentreHz = station.NarrowCentreHz;
    marks.WideCentreHz = station.WideCentreHz;
    marks.LowerToneHz = station.LowerToneHz;
    marks.UpperToneHz = station.UpperToneHz;
    return marks;
}

Band ZoomBand(const Marks& marks) {
    const double low = std::min(marks.Fir1.LowHz, marks.Fir2.LowHz) - ZoomMarginHz;
    const double high = std::max(marks.Fir1.HighHz, marks.Fir2.HighHz) + ZoomMarginHz;
    return {std::max(low, FullBand.LowHz), std::min(high, FullBand.HighHz)};
}

}  // namespace spectrum
