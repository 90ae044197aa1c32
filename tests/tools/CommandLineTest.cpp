// horavex-gen as a user runs it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Bwf.h"
#include "platform/UtcText.h"
#include "tools/Output.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

class GenCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        Dir = fs::temp_directory_path() / ("horavex-gen-" + std::to_string(rd()));
        fs::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Exit status; stdout and stderr land in Out and Err.
    int Run(const std::string& args) {
        const std::string command = std::string(HORAVEX_GEN) + " " + args + " >" +
                                    (Dir / "stdout").string() + " 2>" + (Dir / "stderr").string();
        const int status = std::system(command.c_str());
        Out = Slurp(Dir / "stdout");
        Err = Slurp(Dir / "stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Wav() const { return (Dir / "out.wav").string(); }

    fs::path Dir;
    std::string Out, Err;
};

TEST_F(GenCommand, BadOptionsGiveOneLineAndStatus2) {
    const char* cases[] = {
        "--dial 137000",
        "--station rwm --dial 136000",
        "--station hga22 --dial 135500",
        "--station dcf77",
        "--start 2026-13-01T00:00:00Z",
        "--start tomorrow",
        "--duration -1",
        "--duration abc",
        "--rate 100",
        "--channels 3",
        "--snr",
        "--level 3",
        "--delay-ms -5",
        "--schedule",
        "--station rwm --traffic",
        "--bogus",
        "extra",
        "--snr nan",
        "--duration inf",
        "--df nan",
        "--seed -1",
        "--seed 18446744073709551616",
        "--rate 192000 --channels 2 --duration 43200",
    };
    for (const char* c : cases) {
        EXPECT_EQ(Run(std::string("--out ") + Wav() + " " + c), 2) << c;
        EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << c << ": " << Err;
        EXPECT_EQ(Err.rfind("horavex-gen: ", 0), 0u) << c << ": " << Err;
        EXPECT_FALSE(fs::exists(Wav())) << c;
    }
    EXPECT_EQ(Run("--duration 1"), 2);  // no --out
    EXPECT_EQ(Run("--out " + (Dir / "no" / "such" / "dir.wav").string() + " --duration 1"), 2);
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
}

TEST_F(GenCommand, HelpStatesTimingAndSnr) {
    ASSERT_EQ(Run("--help"), 0);
    for (const char* word : {"--station", "--dial",     "--start", "--duration",      "--out",
                             "--rate",    "--channels", "--seed",  "--delay-ms",      "--traffic",
                             "--snr",     "--df",       "--drift", "--impulses",      "--fade",
                             "--level",   "--schedule", "--truth", "plus --delay-ms", "500 Hz"})
        EXPECT_NE(Out.find(word), std::string::npos) << word;
    // The dials, tones, stations and delays as the receiver has them.
    for (const char* text :
         {"dcf39, hga22 or rwm (default: the dial's station)",
          "receiver dial: 136000 (DCF39, tones 2830/3170 Hz), 135500 (DCF39, 3330/3670 Hz), "
          "135000 (HGA22, 430/770 Hz) or 9995 (RWM, 1000 Hz); default: the station's first, "
          "else 136000",
          "(default 100 for DCF39, 120 for HGA22, 0 for RWM)"})
        EXPECT_NE(Out.find(text), std::string::npos) << text;
}

// A station named in any case sends on its first dial, as the truth says.
TEST_F(GenCommand, StationInAnyCaseChoosesItsFirstDial) {
    const struct {
        const char* Args;
        const char* Dial;
    } cases[] = {
        {"", "\"dial\":136000,"},
        {"--station DCF39", "\"dial\":136000,"},
        {"--station Hga22", "\"dial\":135000,"},
        {"--station hga22 --dial 135000", "\"dial\":135000,"},
        {"--station dcf39 --dial 135500", "\"dial\":135500,"},
    };
    const std::string truth = (Dir / "truth.json").string();
    for (const auto& c : cases) {
        ASSERT_EQ(Run(std::string(c.Args) + " --start 2026-03-29T00:59:00Z --duration 12 --out " +
                      Wav() + " --truth " + truth),
                  0)
            << c.Args << ": " << Err;
        EXPECT_NE(Slurp(truth).find(c.Dial), std::string::npos) << c.Args << ": " << Slurp(truth);
    }
}

// The file says when it starts, to the frame, and holds what the truth lists.
TEST_F(GenCommand, WritesWavWithStartAndTruth) {
    struct Case {
        const char* Args;
        int Dial, Rate, Channels;
    };
    const Case cases[] = {
        {"--station dcf39 --traffic", 136000, 12000, 1},
        {"--dial 135500 --rate 48000 --channels 2", 135500, 48000, 2},
        {"--station hga22 --snr 20 --seed 7", 135000, 12000, 1},
        {"--dial 9995 --start 2026-03-29T00:59:00.25Z", 9995, 12000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        std::string args = std::string(c.Args) + " --duration 30.5 --out " + Wav() + " --truth " +
                           (Dir / "truth.json").string();
        const std::string start = std::string(c.Args).find("--start") == std::string::npos
                                      ? "2026-03-29T00:59:01.25Z"
                                      : "2026-03-29T00:59:00.25Z";
        if (start == "2026-03-29T00:59:01.25Z")
            args += " --start " + start;
        ASSERT_EQ(Run(args), 0) << Err;
        EXPECT_EQ(Err, "");

        SF_INFO info{};
        SNDFILE* f = sf_open(Wav().c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(info.samplerate, c.Rate);
        EXPECT_EQ(info.channels, c.Channels);
        EXPECT_EQ(info.frames, sf_count_t(30.5 * c.Rate));
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        std::vector<short> pcm(size_t(info.frames) * size_t(info.channels));
        EXPECT_EQ(sf_readf_short(f, pcm.data(), info.frames), info.frames);
        sf_close(f);
        const auto bwf = audio::ReadBwfStart(Wav());
        ASSERT_TRUE(bwf);
        EXPECT_EQ(*bwf, *platform::ParseUtc(start));

        // The same options through the library: identical samples and truth.
        GenOptions o;
        o.Dial = c.Dial;
        o.Rate = c.Rate;
        o.Start = *platform::ParseUtc(start);
        o.DurationSeconds = 30.5;
        o.Traffic = std::string(c.Args).find("--traffic") != std::string::npos;
        if (c.Dial == 135000) {
            o.SnrDb = 20;
            o.Seed = 7;
        }
        SignalGenerator g(o);
        const auto x = g.RenderAll();
        ASSERT_EQ(x.size(), size_t(info.frames));
        for (size_t i = 0; i < x.size(); i += 97)
            for (int ch = 0; ch < c.Channels; ++ch)
                ASSERT_EQ(pcm[i * size_t(c.Channels) + size_t(ch)],
                          short(std::lround(double(x[i]) * 32767)))
                    << i;
        std::stringstream expected;
        WriteTruth(g, expected);
        EXPECT_EQ(Slurp(Dir / "truth.json"), expected.str());
        fs::remove(Wav());
    }
}

// One line per telegram with station, dial, bytes, named time and end.
TEST_F(GenCommand, TruthLines) {
    ASSERT_EQ(Run("--start 2025-10-20T05:38:21Z --duration 20 --out " + Wav() + " --truth " +
                  (Dir / "t.json").string()),
              0);
    EXPECT_EQ(Slurp(Dir / "t.json"),
              "{\"station\":\"DCF39\",\"dial\":136000,\"kind\":\"time\",\"bytes\":\"68 0A 0A 68 07 "
              "00 00 00 58 26 87 34 0A 19 63 16\",\"time\":\"2025-10-20T05:38:22Z\",\"end\":\"2025-"
              "10-20T05:38:22.100Z\",\"end_sample\":13200}\n"
              "{\"station\":\"DCF39\",\"dial\":136000,\"kind\":\"time\",\"bytes\":\"68 0A 0A 68 17 "
              "00 00 00 80 26 87 34 0A 19 9B 16\",\"time\":\"2025-10-20T05:38:32Z\",\"end\":\"2025-"
              "10-20T05:38:32.100Z\",\"end_sample\":133200}\n");
    ASSERT_EQ(Run("--station rwm --start 2026-01-01T00:00:59.5Z --duration 62 --delay-ms 20 "
                  "--out " +
                  Wav() + " --truth " + (Dir / "r.json").string()),
              0);
    EXPECT_EQ(Slurp(Dir / "r.json"),
              "{\"station\":\"RWM\",\"dial\":9995,\"kind\":\"minute\",\"time\":\"2026-01-01T00:01:"
              "00Z\",\"end\":\"2026-01-01T00:01:00.520Z\",\"end_sample\":12240}\n"
              "{\"station\":\"RWM\",\"dial\":9995,\"kind\":\"minute\",\"time\":\"2026-01-01T00:02:"
              "00Z\",\"end\":\"2026-01-01T00:02:00.520Z\",\"end_sample\":732240}\n");
}

// --start takes an offset from UTC as the program's --start does: the same
// instant gives the same file.
TEST_F(GenCommand, StartWithAnOffsetNamesTheSameInstant) {
    const std::string utc = (Dir / "utc.wav").string(), offset = (Dir / "offset.wav").string();
    ASSERT_EQ(Run("--start 2026-03-29T00:59:00.25Z --duration 5 --out " + utc), 0) << Err;
    ASSERT_EQ(Run("--start 2026-03-29T02:29:00.25+01:30 --duration 5 --out " + offset), 0) << Err;
    EXPECT_EQ(Slurp(offset), Slurp(utc));
    EXPECT_EQ(audio::ReadBwfStart(offset), platform::ParseUtc("2026-03-29T00:59:00.25Z"));
}

}  // namespace
}  // namespace tools
