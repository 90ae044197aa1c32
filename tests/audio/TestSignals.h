#pragma once
// Recordings written for the tests, with exactly known contents.
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/Bwf.h"

namespace audio::test {

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        std::random_device rd;
        Path = std::filesystem::temp_directory_path() /
               ("horavex-audio-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(Path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return Path / name; }
    std::filesystem::path Path;
};

// The test tone: 1000 Hz at 0.5 on the left, 2000 Hz at 0.25 on the right
// (a mono file carries the left one); t in seconds.
inline double Tone(double t, int channel) {
    return channel == 0 ? 0.5 * std::sin(2 * M_PI * 1000 * t)
                        : 0.25 * std::sin(2 * M_PI * 2000 * t);
}

// Writes `frames` frames of Tone at `rate`. False when libsndfile refuses.
inline bool WriteTone(const std::filesystem::path& path, int rate, int channels, int format,
                      long frames, std::optional<platform::UtcTime> bwfStart = {}) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    if (bwfStart && !WriteBwfStart(file, *bwfStart, rate)) {
        sf_close(file);
        return false;
    }
    std::vector<double> chunk;
    for (long i = 0; i < frames; i += 4096) {
        const long n = std::min(4096L, frames - i);
        chunk.assign(size_t(n) * channels, 0.0);
        for (long j = 0; j < n; ++j)
            for (int c = 0; c < channels; ++c)
                chunk[size_t(j) * channels + c] = Tone(double(i + j) / rate, c);
        sf_writef_double(file, chunk.data(), n);
    }
    sf_close(file);
    return true;
}

}  // namespace audio::test
