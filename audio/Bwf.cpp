#include "audio/Bwf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/AudioFile.h"
#include "platform/LocalTime.h"

namespace audio {

namespace {

// Reads `count` digits at `text`; -1 when any is not a digit.
int Digits(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

constexpr int64_t NsPerSecond = 1'000'000'000;

}  // namespace

std::optional<platform::UtcTime> ReadBwfStart(SNDFILE* file, int sampleRate) {
    if (file == nullptr || sampleRate <= 0)
        return std::nullopt;
    SF_BROADCAST_INFO info{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &info, sizeof info) != SF_TRUE)
        return std::nullopt;
    // "yyyy-mm-dd"; the standard allows any separator.
    const char* d = info.origination_date;
    const int year = Digits(d, 4), month = Digits(d + 5, 2), day = Digits(d + 8, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const int64_t midnight = platform::UtcFromFields(year, month, day, 0, 0, 0);

    const uint64_t reference =
        uint64_t{info.time_reference_high} << 32 | uint64_t{info.time_reference_low};
    if (reference != 0) {
        const auto rate = uint64_t(sampleRate);
        const int64_t seconds = int64_t(reference / rate);
        const int64_t ns = int64_t((reference % rate) * NsPerSecond / rate);
        return platform::UtcTime{midnight + seconds, int32_t(ns)};
    }
    const char* t = info.origination_time;
    const int hour = Digits(t, 2), minute = Digits(t + 3, 2), second = Digits(t + 6, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return platform::UtcTime{midnight, 0};
    return platform::UtcTime{midnight + hour * 3600 + minute * 60 + second, 0};
}

std::optional<platform::UtcTime> ReadBwfStart(const std::filesystem::path& path) {
    SF_INFO sfinfo{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    if (file == nullptr)
        throw AudioFileError("cannot read \"" + path.string() + "\": " + sf_strerror(nullptr));
    auto start = ReadBwfStart(file, sfinfo.samplerate);
    sf_close(file);
    return start;
}

bool WriteBwfStart(SNDFILE* file, platform::UtcTime start, int sampleRate) {
    if (file == nullptr || sampleRate <= 0 || start.Seconds < 0)
        return false;
    const auto f = platform::SplitUtc(start.Seconds);
    SF_BROADCAST_INFO info{};
    std::snprintf(info.originator, sizeof info.originator, "%s", "horavex");
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", f.Year % 10000, f.Month, f.Day);
    std::memcpy(info.origination_date, text, sizeof info.origination_date);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", f.Hour, f.Minute, f.Second);
    std::memcpy(info.origination_time, text, sizeof info.origination_time);
    const uint64_t secondOfDay = uint64_t(f.Hour) * 3600 + uint64_t(f.Minute) * 60 + f.Second;
    const auto rate = uint64_t(sampleRate);
    const uint64_t reference =
        secondOfDay * rate + (uint64_t(start.Nanoseconds) * rate + NsPerSecond / 2) / NsPerSecond;
    info.time_reference_low = uint32_t(reference & 0xFFFFFFFFu);
    info.time_reference_high = uint32_t(reference >> 32);
    info.version = 1;
    return sf_command(file, SFC_SET_BROADCAST_INFO, &info, sizeof info) == SF_TRUE;
}

}  // namespace audio
