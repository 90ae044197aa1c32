#pragma once
// A stretch of audio frequencies to show, and the marks of the station that
// the view draws over the spectrum: where its tones belong and where its
// filters listen.
#include "platform/SignalConstants.h"

namespace dsp {
class TFilter;
}
namespace receiver {
struct StationFilters;
}

namespace spectrum {

struct Band {
    double LowHz = 0;
    double HighHz = platform::SampleRate / 2.0;
    double Width() const { return HighHz - LowHz; }
    bool Contains(double hz) const { return hz >= LowHz && hz <= HighHz; }
};

// Everything the sound card delivers.
inline constexpr Band FullBand{0, platform::SampleRate / 2.0};

struct Marks {
    Band Fir1, Fir2;  // where each tone filter passes within 3 dB of its peak
    double NarrowCentreHz = 0;
    double WideCentreHz = 0;
    double LowerToneHz = 0;  // where the station's tones belong on this dial
    double UpperToneHz = 0;  // 0: the station sends one tone
};

Marks MarksFor(const receiver::StationFilters& station);

// The pass band of an FIR band-pass within 3 dB of its response at the
// centre, from its taps.
Band PassBandOf(const dsp::TFilter& filter);

// The station's filters with room on either side to see tones of a receiver
// that is off by a few hundred Hz.
Band ZoomBand(const Marks& marks);

}  // namespace spectrum
