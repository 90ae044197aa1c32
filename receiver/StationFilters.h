#pragma once
// The filter designs of each receiver dial (upper side band), for the station
// buttons: a dial of decode/Stations.h (its station, tones, name and delay)
// with the receiver's filters for it. Frequencies in Hz; the filters take them
// as float fractions of SampleRate (Fraction below). The tone of Fir1,
// LowerToneHz, identifies the filters in place.
#include <cstddef>
#include <iterator>

#include "decode/Stations.h"
#include "platform/SignalConstants.h"

namespace receiver {

struct StationFilters : decode::DialInfo {
    double Fir1LowerHz, Fir1UpperHz;
    double Fir2LowerHz, Fir2UpperHz;
    double NarrowCentreHz, NarrowWidthHz;
    double WideCentreHz, WideWidthHz;

    static float Fraction(double hz) { return static_cast<float>(hz / platform::SampleRate); }
};

// The dials of decode::Dials, in their order (the buttons').
inline constexpr StationFilters Stations[] = {
    {decode::Dials[0], 2630, 3030, 2970, 3370, 2830.4, 50, 2830.4, 500},
    {decode::Dials[1], 3130, 3530, 3470, 3870, 3330.4, 50, 3330.4, 500},
    // The two HGA22 resonators do have different centres.
    {decode::Dials[2], 230, 630, 570, 970, 430.0, 50, 430.4, 500},
    {decode::Dials[3], 950, 1050, 1450, 1550, 1000, 50, 1000, 500},
};
static_assert(std::size(Stations) == std::size(decode::Dials), "a row of filters for every dial");
// A row in the wrong place would tune its filters beside the dial's tones.
static_assert([] {
    for (const StationFilters& s : Stations)
        if (s.Fir1LowerHz >= s.LowerToneHz || s.Fir1UpperHz <= s.LowerToneHz ||
            (s.UpperToneHz > 0 &&
             (s.Fir2LowerHz >= s.UpperToneHz || s.Fir2UpperHz <= s.UpperToneHz)))
            return false;
    return true;
}());

// The stored dial's entry; an unknown dial selects the start dial, as
// start-up does.
constexpr const StationFilters& ForDial(int dial) {
    for (const StationFilters& s : Stations)
        if (s.Dial == dial)
            return s;
    return Stations[0];
}

}  // namespace receiver
