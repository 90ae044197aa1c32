#pragma once
// The filter designs and mode of each receiver dial (upper side band), for the
// station buttons. Frequencies in Hz; the filters take them as float
// fractions of SampleRate (Fraction below).
#include <optional>

#include "config/Settings.h"
#include "platform/SignalConstants.h"

namespace receiver {

struct StationFilters {
    enum class DelayChoice { Dcf, Hga, Unchanged };  // StationDelay after the switch

    int Dial;  // as stored in DIAL: Hz, or kHz for RWM
    bool DialInKilohertz;
    double LowerToneHz;  // the tone of Fir1; identifies the filters in place
    double UpperToneHz;  // the station's other tone; 0 when it has one tone only
    double Fir1LowerHz, Fir1UpperHz;
    double Fir2LowerHz, Fir2UpperHz;
    double NarrowCentreHz, NarrowWidthHz;
    double WideCentreHz, WideWidthHz;
    int ReceiveMode;  // 1 = DCF39/HGA22, 2 = RWM
    DelayChoice Delay;
    const char* StationName;

    static float Fraction(double hz) { return static_cast<float>(hz / platform::SampleRate); }
};

// The four dials in the order of their buttons.
inline constexpr StationFilters Stations[] = {
    {136000, false, 2830, 3170, 2630, 3030, 2970, 3370, 2830.4, 50, 2830.4, 500, 1,
     StationFilters::DelayChoice::Dcf, "DCF39"},
    {135500, false, 3330, 3670, 3130, 3530, 3470, 3870, 3330.4, 50, 3330.4, 500, 1,
     StationFilters::DelayChoice::Dcf, "DCF39"},
    // The two HGA22 resonators do have different centres.
    {135000, false, 430, 770, 230, 630, 570, 970, 430.0, 50, 430.4, 500, 1,
     StationFilters::DelayChoice::Hga, "HGA22"},
    {9995, true, 1000, 0, 950, 1050, 1450, 1550, 1000, 50, 1000, 500, 2,
     StationFilters::DelayChoice::Unchanged, "RWM"},
};

// The stored dial's entry; an unknown dial selects 136000, as start-up does.
constexpr const StationFilters& ForDial(int dial) {
    for (const StationFilters& s : Stations)
        if (s.Dial == dial)
            return s;
    return Stations[0];
}

// The transmitter delay in force after switching to `station`, in seconds;
// none for RWM, which leaves the delay as it is.
inline std::optional<double> StationDelay(const StationFilters& station,
                                          const config::Settings& settings) {
    switch (station.Delay) {
        case StationFilters::DelayChoice::Dcf:
            return settings.DcfDelay;
        case StationFilters::DelayChoice::Hga:
            return settings.HgaDelay;
        case StationFilters::DelayChoice::Unchanged:
            break;
    }
    return std::nullopt;
}

}  // namespace receiver
