#pragma once
// `--spectrum FILE.png`: the spectrum and waterfall of a whole recording as
// one picture, drawn as the tuning view draws them.
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/SystemClock.h"

namespace receiver {
struct StationFilters;
}

namespace app {

// A recording or a picture that cannot be used; the text is one line.
class SpectrumFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RecordingSpectrum {
    std::filesystem::path Recording;
    std::optional<platform::UtcTime> Start;  // as for the replay; empty: the file's own
    bool LeftChannel = true;
    const receiver::StationFilters* Station = nullptr;
    std::optional<double> DfHz;  // the loop's measured dF
    bool TwoFilters = true;      // the demodulator used the second tone filter
};

// Reads the recording through the replay path the program uses (on a clock
// of its own) and writes the picture: the station's band above, the whole
// band below, each with its waterfall from the first block (top) to the
// last. Throws SpectrumFileError.
void WriteRecordingSpectrum(const RecordingSpectrum& what, const std::filesystem::path& png);

}  // namespace app
