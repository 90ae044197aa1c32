#pragma once
// Writing a generated signal: the WAV file with its Broadcast Wave start,
// and the truth, one JSON line per transmission.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tools/SignalGen.h"

namespace tools {

// A file that cannot be written; the text is one line for the user.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct WavSummary {
    int64_t Frames = 0;
    int64_t Clipped = 0;  // samples beyond full scale, written as full scale
};

// 16-bit PCM WAV at the generator's rate, the same signal on every channel,
// with the start instant in the bext chunk. Renders what the generator has left.
WavSummary WriteWav(SignalGenerator& generator, const std::filesystem::path& path, int channels);

// {"station":"DCF39","dial":136000,"kind":"time","bytes":"68 0A ...",
//  "time":"2025-10-20T05:38:22Z","end":"2025-10-20T05:38:22.1Z","end_sample":1200}
// "time" for time telegrams and RWM minutes; "end_sample" is the frame
// position of the end, fractional when it falls between two frames.
std::string TruthLine(const SignalGenerator& generator, const Transmission& t);
void WriteTruth(const SignalGenerator& generator, std::ostream& out);

}  // namespace tools
