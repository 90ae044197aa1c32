#include "tools/Output.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/Bwf.h"
#include "platform/UtcText.h"

namespace tools {

namespace {

const char* KindName(Transmission::Kind kind) {
    switch (kind) {
        case Transmission::Kind::Time:
            return "time";
        case Transmission::Kind::Traffic:
            return "traffic";
        case Transmission::Kind::Minute:
            break;
    }
    return "minute";
}

// Shortest text that gives the value back to a thousandth of a frame.
std::string FramePosition(double frame) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", frame);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

}  // namespace

WavSummary WriteWav(SignalGenerator& generator, const std::filesystem::path& path, int channels) {
    if (channels != 1 && channels != 2)
        throw OutputError("--channels must be 1 or 2");
    // A RIFF file counts its bytes in 32 bits.
    const double bytes = double(generator.TotalFrames()) * channels * 2;
    if (bytes > 4294967295.0 - 65536)
        throw OutputError("a WAV file holds at most 4 GiB: shorten --duration or lower --rate");
    SF_INFO info{};
    info.samplerate = generator.Options().Rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw OutputError("cannot write \"" + path.string() + "\": " + sf_strerror(nullptr));
    if (!audio::WriteBwfStart(file, generator.Options().Start, info.samplerate)) {
        sf_close(file);
        throw OutputError("cannot write the start time into \"" + path.string() + "\"");
    }

    WavSummary summary;
    std::vector<float> block(4096);
    std::vector<short> pcm;
    while (size_t n = generator.Render(block.data(), block.size())) {
        pcm.resize(n * channels);
        for (size_t i = 0; i < n; ++i) {
            double v = std::round(double(block[i]) * 32767.0);
            if (v > 32767 || v < -32767) {
                ++summary.Clipped;
                v = v > 0 ? 32767 : -32767;
            }
            for (int c = 0; c < channels; ++c)
                pcm[i * channels + c] = static_cast<short>(v);
        }
        if (sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(n)) !=
            static_cast<sf_count_t>(n)) {
            const std::string why = sf_strerror(file);
            sf_close(file);
            throw OutputError("cannot write \"" + path.string() + "\": " + why);
        }
        summary.Frames += static_cast<int64_t>(n);
    }
    if (sf_close(file) != 0)
        throw OutputError("cannot finish \"" + path.string() + "\"");
    return summary;
}

std::string TruthLine(const SignalGenerator& generator, const Transmission& t) {
    const auto& opt = generator.Options();
    std::string line = "{\"station\":\"";
    line += generator.Dial().StationName();
    line += "\",\"dial\":" + std::to_string(generator.Dial().Dial);
    line += ",\"kind\":\"";
    line += KindName(t.What);
    line += "\"";
    if (!t.Bytes.empty())
        line += ",\"bytes\":\"" + HexBytes(t.Bytes.data(), t.Bytes.size()) + "\"";
    if (t.What != Transmission::Kind::Traffic)
        line += ",\"time\":\"" + platform::FormatUtc({t.StatedUtc, 0}) + "\"";
    const int64_t endNs = opt.Start.AsNanoseconds() + std::llround(t.EndSeconds * 1e9);
    line += ",\"end\":\"" + platform::FormatUtc(platform::UtcTime::FromNanoseconds(endNs)) + "\"";
    line += ",\"end_sample\":" + FramePosition(t.EndFrame) + "}";
    return line;
}

void WriteTruth(const SignalGenerator& generator, std::ostream& out) {
    for (const auto& t : generator.Transmissions())
        out << TruthLine(generator, t) << '\n';
}

}  // namespace tools
