#pragma once
// The start time of a recording in its Broadcast Wave `bext` chunk.
//
// Reading: OriginationDate "yyyy-mm-dd" is taken as a UTC date. When
// TimeReference (samples since that midnight) is not 0 the start is
// midnight + TimeReference / sample rate, to the sample; otherwise midnight +
// OriginationTime "hh:mm:ss", to the second.
// Writing puts the UTC date and time (whole seconds) and the exact
// TimeReference, so both readings agree.
#include <filesystem>
#include <optional>

#include <sndfile.h>

#include "platform/SystemClock.h"

namespace audio {

// Empty when the file has no bext chunk or its date cannot be read.
// Throws AudioFileError (audio/AudioFile.h) when the file cannot be opened.
std::optional<platform::UtcTime> ReadBwfStart(const std::filesystem::path& path);
std::optional<platform::UtcTime> ReadBwfStart(SNDFILE* file, int sampleRate);

// For a file just opened for writing (WAV, WAVEX, RF64), before any audio is
// written. False when libsndfile refuses.
bool WriteBwfStart(SNDFILE* file, platform::UtcTime start, int sampleRate);

}  // namespace audio
