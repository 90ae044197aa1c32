#pragma once
// Second stage of the loop: the filter bank and its levels.
//
// Fir1 and Fir2 (FIR band-pass) on the two tones of the station, and
// NarrowResonator (50 Hz) and WideResonator (500 Hz) on the lower tone, all
// four on the same blanked SignalBlock, each keeping its own history from
// block to block. Their mean |y| per block are smoothed into the levels
// (Fir1Level 0.1 per block with two filters, 0.05 with one; Fir2Level 0.1;
// NarrowLevel and WideLevel 0.3), and WideLevel - NarrowLevel stands for the
// noise beside the tone in SnrDb.
#include <memory>

#include "config/Settings.h"
#include "dsp/Filters.h"
#include "receiver/Block.h"
#include "receiver/StationFilters.h"

namespace receiver {

class ToneFilters {
  public:
    struct Levels {
        double Fir1Level = 0;
        double Fir2Level = 0;
        double NarrowLevel = 0;
        double WideLevel = 0;
        float Fir1BlockMean = 0;  // this block's mean |Fir1Out|
        float Fir2BlockMean = 0;
        float SnrDb = 0;  // kept as it is whenever it cannot be computed
    };

    // The filters of `station`. Settings must outlive the object.
    ToneFilters(const config::Settings& settings, const StationFilters& station);

    // Levels and SnrDb back to 0; the filters keep their history.
    void Reset();
    // New filters for a station, with their history starting from zero; the
    // levels stay.
    void Replace(const StationFilters& station);
    // Filters the block and updates the levels; SnrDb only once anything has
    // been heard (inputLevel > 0).
    const Levels& Process(const SampleBlock& signalBlock, double inputLevel);

    // SnrDb after a block: 20 log10(narrow / (wide - narrow)) while the tone
    // leaves noise beside it, else unchanged.
    static float UpdatedSnr(float snrDb, double narrowLevel, double wideLevel, double inputLevel);

    const Levels& Result() const { return Out; }
    const SampleBlock& Fir1Out() const { return Fir1Output; }
    const SampleBlock& Fir2Out() const { return Fir2Output; }
    const SampleBlock& NarrowOut() const { return NarrowOutput; }
    const SampleBlock& WideOut() const { return WideOutput; }
    // Fir1Out and Fir2Out back to silence (a change of input).
    void ClearOutputs();

    const dsp::TFilter& Fir1() const { return *Fir1Filter; }
    const dsp::TFilter& Fir2() const { return *Fir2Filter; }
    const dsp::TIIRBPF2& NarrowResonator() const { return *NarrowFilter; }
    const dsp::TIIRBPF2& WideResonator() const { return *WideFilter; }
    // NarrowResonator's centre as a fraction of SampleRate, for the dF meter.
    float NarrowCentre() const { return NarrowFilter->GetCentre(); }

  private:
    const config::Settings& Config;
    std::unique_ptr<dsp::TFilter> Fir1Filter;
    std::unique_ptr<dsp::TFilter> Fir2Filter;
    std::unique_ptr<dsp::TIIRBPF2> NarrowFilter;
    std::unique_ptr<dsp::TIIRBPF2> WideFilter;
    SampleBlock Fir1Output{};
    SampleBlock Fir2Output{};
    SampleBlock NarrowOutput{};
    SampleBlock WideOutput{};
    Levels Out;
};

}  // namespace receiver
