#include "audio/ReplayDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <thread>

#include "TestSignals.h"
#include "audio/AudioFile.h"
#include "audio/Bwf.h"
#include "audio/Sound.h"
#include "platform/LocalTime.h"

namespace audio {
namespace {

using test::TempFolder;
using test::WriteTone;

constexpr int64_t Ns = 1'000'000'000;

struct Replayed {
    std::vector<float> Left, Right;
    std::vector<platform::UtcTime> ClockAfterRead;  // the clock when each block was read
    std::vector<std::optional<int64_t>> Capture;
    bool Ended = false;
};

// Reads the whole file through TSound as the processing loop would.
Replayed Replay(const std::filesystem::path& path, platform::VirtualClock& clock,
                ReplayOptions options = {}, unsigned channels = 2, unsigned bits = 16,
                std::chrono::milliseconds lateStart = {}) {
    auto driver = std::make_shared<ReplayDriver>(path, clock, std::move(options));
    TSound sound(driver);
    EXPECT_TRUE(sound.OpenInput(12000, bits, channels, 1200));
    std::this_thread::sleep_for(lateStart);
    Replayed out;
    std::vector<float> l(1200), r(1200);
    for (int k = 0; k < 10000; ++k) {
        const ReadResult read = sound.ReadSamples(l.data(), r.data(), 1200);
        if (sound.InputEnded())
            break;
        EXPECT_EQ(read, (ReadResult{platform::Frames{1200}, {}}));
        out.Left.insert(out.Left.end(), l.begin(), l.end());
        out.Right.insert(out.Right.end(), r.begin(), r.end());
        out.ClockAfterRead.push_back(clock.Now());
        out.Capture.push_back(sound.LastReadCaptureTime());
    }
    out.Ended = driver->Finished();
    return out;
}

TEST(Replay, TwelveKilohertzFileArrivesSampleForSample) {
    TempFolder dir;
    const auto path = dir / "mono12k.wav";
    const long frames = 12000 * 2 + 500;  // two seconds and a partial block
    ASSERT_TRUE(WriteTone(path, 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, frames));
    platform::VirtualClock clock;
    const auto r = Replay(path, clock);
    ASSERT_EQ(r.Left.size(), 21u * 1200);  // the last block filled up with silence
    EXPECT_TRUE(r.Ended);
    for (long i : {0L, 1L, 777L, 12345L, frames - 1}) {
        const auto expected = int16_t(std::lrint(test::Tone(double(i) / 12000, 0) * 32768));
        EXPECT_EQ(r.Left[i], float(expected / 32770.0)) << i;
        EXPECT_EQ(r.Right[i], r.Left[i]) << i;
    }
    for (long i = frames; i < long(r.Left.size()); ++i)
        ASSERT_EQ(r.Left[i], 0.0f) << i;
}

// The same tone at 44.1 kHz stereo, and in the other sample formats,
// resampled or not, gives the same blocks as the 12 kHz mono file.
struct FormatCase {
    const char* Name;
    int Rate;
    int Channels;
    int Format;
    double Tolerance;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.Name << " at " << c.Rate << " Hz, " << c.Channels << " channels";
}

class ReplayFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReplayFormats, GiveTheSameBlocksAsTheTwelveKilohertzFile) {
    const auto c = GetParam();
    TempFolder dir;
    const double seconds = 1.5;
    ASSERT_TRUE(WriteTone(dir / "ref.wav", 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                          long(seconds * 12000)));
    const auto path = dir / (std::string("tone.") + c.Name);
    ASSERT_TRUE(WriteTone(path, c.Rate, c.Channels, c.Format, long(seconds * c.Rate)));
    platform::VirtualClock clockA, clockB;
    const auto ref = Replay(dir / "ref.wav", clockA);
    const auto got = Replay(path, clockB);
    ASSERT_EQ(got.Left.size(), ref.Left.size());
    // Away from the ends, where the resampler's filter runs out of input.
    double worst = 0, worstRight = 0;
    for (size_t i = 600; i + 600 < ref.Left.size(); ++i) {
        worst = std::max(worst, double(std::abs(got.Left[i] - ref.Left[i])));
        const double right =
            c.Channels == 2 ? test::Tone(double(i) / 12000, 1) : test::Tone(double(i) / 12000, 0);
        worstRight = std::max(worstRight, std::abs(got.Right[i] - right));
    }
    RecordProperty("worst", std::to_string(worst));
    EXPECT_LT(worst, c.Tolerance);
    EXPECT_LT(worstRight, c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReplayFormats,
    ::testing::Values(FormatCase{"wav", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1e-4},
                      FormatCase{"flac", 48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1e-4},
                      FormatCase{"f32.wav", 12000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-4},
                      FormatCase{"u8.wav", 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 5e-3},
                      FormatCase{"s24.wav", 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1e-4}),
    [](const auto& info) {
        std::string name = info.param.Name;
        for (auto& ch : name)
            if (ch == '.')
                ch = '_';
        return name;
    });

// While the loop works on block k the clock reads start + (k + 1) x 0.1 s
// plus its offset, and the block's first frame was captured at start + k x 0.1 s.
TEST(Replay, VirtualClockFollowsTheBlocksRead) {
    TempFolder dir;
    const auto path = dir / "clock.wav";
    ASSERT_TRUE(WriteTone(path, 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12000));
    const platform::UtcTime start{1'800'000'000, 250'000'000};
    const int64_t offset = -3'456'000'000;
    platform::VirtualClock clock({}, offset);
    std::atomic<int> ends{0};
    ReplayOptions options;
    options.Start = start;
    options.OnEnd = [&] { ++ends; };
    const auto r = Replay(path, clock, options);
    ASSERT_EQ(r.ClockAfterRead.size(), 10u);
    for (size_t k = 0; k < r.ClockAfterRead.size(); ++k) {
        EXPECT_EQ(r.ClockAfterRead[k].AsNanoseconds(),
                  start.AsNanoseconds() + int64_t(k + 1) * Ns / 10 + offset)
            << k;
        EXPECT_EQ(r.Capture[k], start.AsNanoseconds() + int64_t(k) * Ns / 10) << k;
    }
    EXPECT_EQ(ends.load(), 1);
    EXPECT_EQ(clock.OffsetNs(), offset);
}

// Real time paces the blocks like a card, and a reader that starts more than
// ten blocks late still gets every one: the driver waits instead of losing them.
TEST(Replay, RealTimePaceDeliversTheSameBlocks) {
    TempFolder dir;
    const auto path = dir / "rt.wav";
    ASSERT_TRUE(WriteTone(path, 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12000 + 6000));
    platform::VirtualClock free, paced;
    ReplayOptions options;
    options.Start = platform::UtcTime{1000, 0};
    const auto a = Replay(path, free, options);
    options.RealTime = true;
    const auto b = Replay(path, paced, options, 2, 16, std::chrono::milliseconds(1300));
    ASSERT_EQ(a.Left.size(), 15u * 1200);
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.Capture, b.Capture);
    EXPECT_EQ(a.ClockAfterRead.back(), b.ClockAfterRead.back());
    EXPECT_TRUE(b.Ended);
}

// Choosing the recording again (closing the input and opening it anew)
// carries on where the replay was: every block still holds the audio of its
// capture time, the clock never goes back, and after the end a new input
// ends at once without a block. The blocks a closed input held unread are
// skipped, not replayed.
TEST(Replay, ReopenedInputCarriesOnAndNeverRewindsTheClock) {
    TempFolder dir;
    const auto path = dir / "reopen.wav";
    ASSERT_TRUE(WriteTone(path, 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3 * 12000));
    ReplayOptions options;
    options.Start = platform::UtcTime{5000, 0};
    platform::VirtualClock referenceClock;
    const auto reference = Replay(path, referenceClock, options);
    ASSERT_EQ(reference.Left.size(), 30u * 1200);

    for (const bool realTime : {false, true}) {
        SCOPED_TRACE(realTime ? "real time" : "free-running");
        options.RealTime = realTime;
        platform::VirtualClock clock;
        auto driver = std::make_shared<ReplayDriver>(path, clock, options);
        TSound sound(driver);
        std::vector<float> l(1200), r(1200);
        int64_t lastClock = clock.Now().AsNanoseconds();
        int64_t lastCapture = -1;
        int blocks = 0;
        for (const int opening : {0, 1, 2}) {
            ASSERT_TRUE(sound.OpenInput(12000, 16, 2, 1200)) << opening;
            for (int k = 0; k < 12; ++k) {
                sound.ReadSamples(l.data(), r.data(), 1200);
                if (sound.InputEnded())
                    break;
                ++blocks;
                const int64_t now = clock.Now().AsNanoseconds();
                EXPECT_GE(now, lastClock);
                lastClock = now;
                const std::optional<int64_t> capture = sound.LastReadCaptureTime();
                ASSERT_TRUE(capture);
                EXPECT_GT(*capture, lastCapture);
                lastCapture = *capture;
                const int64_t block = (*capture - options.Start->AsNanoseconds()) / (Ns / 10);
                ASSERT_LT(block, 30);
                EXPECT_TRUE(std::equal(l.begin(), l.end(), reference.Left.begin() + block * 1200))
                    << "block " << block;
            }
            sound.CloseInput();
        }
        EXPECT_GE(blocks, 24);
        EXPECT_TRUE(driver->Finished());

        // Past the end: the new input ends at once and the clock stays.
        ASSERT_TRUE(sound.OpenInput(12000, 16, 2, 1200));
        EXPECT_TRUE(sound.ReadSamples(l.data(), r.data(), 1200).Nothing());
        EXPECT_TRUE(sound.InputEnded());
        EXPECT_EQ(clock.Now().AsNanoseconds(), lastClock);
        sound.CloseInput();
    }
}

// A stereo recording read in mono gives its left channel; 8-bit reads
// keep the tone within their step.
TEST(Replay, StereoFileReadInMonoGivesItsLeftChannel) {
    TempFolder dir;
    const auto path = dir / "stereo.wav";
    ASSERT_TRUE(WriteTone(path, 12000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2400));
    for (unsigned bits : {16u, 8u}) {
        platform::VirtualClock clock;
        const auto r = Replay(path, clock, {}, 1, bits);
        ASSERT_EQ(r.Left.size(), 2400u);
        double worst = 0;
        for (size_t i = 0; i < r.Left.size(); ++i) {
            ASSERT_EQ(r.Right[i], r.Left[i]);
            worst = std::max(worst, std::abs(r.Left[i] - test::Tone(double(i) / 12000, 0)));
        }
        EXPECT_LT(worst, bits == 16 ? 1e-4 : 1.5 / 128) << bits;
    }
}

struct BwfCase {
    platform::UtcTime Start;
    int Rate;
};

void PrintTo(const BwfCase& c, std::ostream* os) {
    *os << c.Start.Seconds << " s " << c.Start.Nanoseconds << " ns at " << c.Rate << " Hz";
}

class BwfStart : public ::testing::TestWithParam<BwfCase> {};

TEST_P(BwfStart, IsReadBackToTheSampleAndStartsTheReplay) {
    const auto c = GetParam();
    TempFolder dir;
    const auto path = dir / "bwf.wav";
    ASSERT_TRUE(WriteTone(path, c.Rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.Rate / 2, c.Start));
    const auto read = ReadBwfStart(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_NEAR(double(read->AsNanoseconds() - c.Start.AsNanoseconds()), 0.0, 0.5e9 / c.Rate);
    platform::VirtualClock clock;
    ReplayDriver driver(path, clock);
    EXPECT_EQ(driver.StartTime(), *read);
    EXPECT_EQ(clock.Now(), *read);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, BwfStart,
    ::testing::Values(
        BwfCase{{platform::UtcFromFields(2026, 12, 15, 21, 4, 59), 0}, 12000},
        BwfCase{{platform::UtcFromFields(2027, 1, 1, 0, 0, 0), 0}, 12000},
        BwfCase{{platform::UtcFromFields(2026, 3, 29, 23, 59, 59), 750'000'000}, 12000},
        BwfCase{{platform::UtcFromFields(2031, 7, 4, 12, 30, 0), 123'456'789}, 44100}),
    [](const auto& info) {
        return "At" + std::to_string(info.param.Start.Seconds) + "s" +
               std::to_string(info.param.Start.Nanoseconds) + "ns" +
               std::to_string(info.param.Rate) + "Hz";
    });

TEST(BwfStart, FileWithoutBextHasNone) {
    TempFolder dir;
    ASSERT_TRUE(WriteTone(dir / "plain.wav", 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100));
    EXPECT_FALSE(ReadBwfStart(dir / "plain.wav").has_value());
    EXPECT_THROW(ReadBwfStart(dir / "missing.wav"), AudioFileError);
}

// Files that cannot be replayed give one line naming the file, and no crash.
TEST(Replay, UnusableFilesAreRefusedWithOneLine) {
    TempFolder dir;
    std::ofstream(dir / "empty.wav").close();
    std::ofstream(dir / "text.wav") << "this is not audio at all, just some words\n";
    ASSERT_TRUE(WriteTone(dir / "three.wav", 12000, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1200));
    ASSERT_TRUE(WriteTone(dir / "nodata.wav", 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0));
    struct Case {
        const char* File;
        const char* Says;
    };
    for (const auto& c : {Case{"missing.wav", "missing.wav"}, Case{"empty.wav", "empty.wav"},
                          Case{"text.wav", "text.wav"}, Case{"three.wav", "3 channels"},
                          Case{"nodata.wav", "no audio"}}) {
        platform::VirtualClock clock;
        try {
            ReplayDriver driver(dir / c.File, clock);
            ADD_FAILURE() << c.File << " was accepted";
        } catch (const AudioFileError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.Says), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
    }
}

TEST(Replay, TruncatedFileReplaysWhatItHolds) {
    TempFolder dir;
    const auto path = dir / "cut.wav";
    ASSERT_TRUE(WriteTone(path, 12000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 12000));
    std::filesystem::resize_file(path, 44 + 2 * 5000 + 1);  // header, 5000 frames and a half
    platform::VirtualClock clock;
    const auto r = Replay(path, clock);
    EXPECT_TRUE(r.Ended);
    EXPECT_EQ(r.Left.size(), 5u * 1200);
}

}  // namespace
}  // namespace audio
