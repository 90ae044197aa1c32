#pragma once
// The stations and the receiver's dials, written once: the dial as the
// buttons name it, the station on it, its tones, its name and the transmitter
// delay assumed for it. The receiver adds its filters to each dial
// (receiver/StationFilters.h); the window, the spectrum view, the decoders and
// the generator read them from here. The values a setting holds by default
// (the start dial, the delays) are the settings' own (config/Settings.h).
#include <cstdint>
#include <optional>

#include "config/Settings.h"

namespace decode {

enum class Station { Dcf39, Hga22, Rwm };
inline constexpr Station AllStations[] = {Station::Dcf39, Station::Hga22, Station::Rwm};

constexpr const char* StationName(Station station) {
    switch (station) {
        case Station::Dcf39:
            return "DCF39";
        case Station::Hga22:
            return "HGA22";
        case Station::Rwm:
            break;
    }
    return "RWM";
}

// The transmitter delay assumed while the settings file says nothing else,
// in ms; RWM has none.
constexpr int DefaultDelayMs(Station station) {
    switch (station) {
        case Station::Dcf39:
            return config::DefaultDcfDelayMs;
        case Station::Hga22:
            return config::DefaultHgaDelayMs;
        case Station::Rwm:
            break;
    }
    return 0;
}

// What the receiving chain does on a dial: decode the telegrams of DCF39 and
// HGA22, or watch the RWM minute marker.
enum class ReceiveMode : uint8_t { Telegrams = 1, Rwm = 2 };

struct DialInfo {
    int Dial;  // as the buttons name it and DIAL stores it: Hz, or kHz for RWM
    bool DialInKilohertz;
    Station Kind;
    double LowerToneHz;  // bit 1, the tone the line rests on (RWM: its only tone)
    double UpperToneHz;  // bit 0; 0 for RWM

    constexpr const char* StationName() const { return decode::StationName(Kind); }
    constexpr decode::ReceiveMode ReceiveMode() const {
        return Kind == Station::Rwm ? decode::ReceiveMode::Rwm : decode::ReceiveMode::Telegrams;
    }
};

// The four dials in the order of their buttons; the first is the one the
// program starts on.
inline constexpr DialInfo Dials[] = {
    {config::DefaultDial, false, Station::Dcf39, 2830, 3170},
    {135500, false, Station::Dcf39, 3330, 3670},
    {135000, false, Station::Hga22, 430, 770},
    {9995, true, Station::Rwm, 1000, 0},
};
// The dial the program starts on, and takes for a stored dial it does not know.
inline constexpr const DialInfo& StartDial = Dials[0];

// nullptr for a dial the receiver does not offer.
constexpr const DialInfo* FindDial(int dial) {
    for (const DialInfo& d : Dials)
        if (d.Dial == dial)
            return &d;
    return nullptr;
}

// The dial a station is received on when none is given: its first.
constexpr int FirstDialOf(Station station) {
    for (const DialInfo& d : Dials)
        if (d.Kind == station)
            return d.Dial;
    return StartDial.Dial;
}

// The transmitter delay in force after switching to `dial`, in seconds; none
// for RWM, which leaves the delay as it is.
inline std::optional<double> StationDelay(const DialInfo& dial, const config::Settings& settings) {
    switch (dial.Kind) {
        case Station::Dcf39:
            return settings.DcfDelay;
        case Station::Hga22:
            return settings.HgaDelay;
        case Station::Rwm:
            break;
    }
    return std::nullopt;
}

}  // namespace decode
