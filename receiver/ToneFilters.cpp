#include "receiver/ToneFilters.h"

#include <cmath>

namespace receiver {

ToneFilters::ToneFilters(const config::Settings& settings, const StationFilters& station)
    : Config(settings) {
    Replace(station);
}

void ToneFilters::Reset() {
    Out = Levels{};
}

void ToneFilters::Replace(const StationFilters& station) {
    const auto f = StationFilters::Fraction;
    Fir1Filter = std::make_unique<dsp::TFilter>(f(station.Fir1LowerHz), f(station.Fir1UpperHz));
    Fir2Filter = std::make_unique<dsp::TFilter>(f(station.Fir2LowerHz), f(station.Fir2UpperHz));
    NarrowFilter =
        std::make_unique<dsp::TIIRBPF2>(f(station.NarrowCentreHz), f(station.NarrowWidthHz));
    WideFilter = std::make_unique<dsp::TIIRBPF2>(f(station.WideCentreHz), f(station.WideWidthHz));
}

void ToneFilters::ClearOutputs() {
    Fir1Output.fill(0);
    Fir2Output.fill(0);
}

float ToneFilters::UpdatedSnr(float snrDb, double narrowLevel, double wideLevel,
                              double inputLevel) {
    if (inputLevel > 0 && narrowLevel > 0 && narrowLevel < wideLevel)
        return static_cast<float>(20 * std::log10(narrowLevel / (wideLevel - narrowLevel)));
    return snrDb;
}

const ToneFilters::Levels& ToneFilters::Process(const SampleBlock& signalBlock, double inputLevel) {
    const float* x = signalBlock.data();
    Fir1Filter->FilterBlock(x, BlockSize, Fir1Output.data());
    Fir2Filter->FilterBlock(x, BlockSize, Fir2Output.data());
    // Four sequential single-precision sums of |y|, beside the resonators.
    float s1 = 0, s2 = 0, sn = 0, sw = 0;
    dsp::FilterBlockPair(*NarrowFilter, *WideFilter, x, BlockSize, NarrowOutput.data(),
                         WideOutput.data(), [&](int i) {
                             s1 += std::fabs(Fir1Output[i]);
                             s2 += std::fabs(Fir2Output[i]);
                             sn += std::fabs(NarrowOutput[i]);
                             sw += std::fabs(WideOutput[i]);
                         });
    const float m1 = s1 / BlockSize, m2 = s2 / BlockSize;
    const float mn = sn / BlockSize, mw = sw / BlockSize;
    Out.Fir1Level = Config.DEMOD_USE_2_FILTERS.load() ? 0.1 * m1 + 0.9 * Out.Fir1Level
                                                      : 0.05 * m1 + 0.95 * Out.Fir1Level;
    Out.Fir2Level = 0.1 * m2 + 0.9 * Out.Fir2Level;
    Out.NarrowLevel = 0.3 * mn + 0.7 * Out.NarrowLevel;
    Out.WideLevel = 0.3 * mw + 0.7 * Out.WideLevel;
    Out.Fir1BlockMean = m1;
    Out.Fir2BlockMean = m2;
    Out.SnrDb = UpdatedSnr(Out.SnrDb, Out.NarrowLevel, Out.WideLevel, inputLevel);
    return Out;
}

}  // namespace receiver
