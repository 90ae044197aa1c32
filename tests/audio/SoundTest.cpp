#include "audio/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <ostream>
#include <thread>

#include "tests/support/FakeSoundDriver.h"

namespace audio {

void PrintTo(const ReadResult& r, std::ostream* os) {
    *os << r.Delivered.Count << " delivered, " << r.Waiting.Count << " waiting";
}

namespace {

using platform::Frames;
using test::FakeDriver;

ReadResult Whole(int frames) {
    return ReadResult{Frames{frames}, Frames{0}};
}
ReadResult Nothing() {
    return {};
}

std::vector<uint8_t> Pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        out.push_back(uint8_t(uint16_t(s) & 0xFF));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

// A buffer of `frames` frames whose every sample (all channels) is `value`.
std::vector<uint8_t> Constant16(int frames, int channels, int16_t value) {
    return Pcm16(std::vector<int16_t>(size_t(frames) * channels, value));
}

struct Rig {
    std::shared_ptr<FakeDriver> Driver = std::make_shared<FakeDriver>();
    std::vector<std::string> Messages;
    TSound Sound{Driver, [this](const std::string& text, const std::string& caption) {
                     Messages.push_back(caption + "|" + text);
                 }};
};

struct ConversionCase {
    unsigned Bits;
    int Raw;  // sample as stored: signed for 16 bits, unsigned byte for 8
    float Expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.Bits << " bits, sample " << c.Raw;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, MonoSampleReachesBothArraysScaledBySampleDivisor) {
    const auto c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, c.Bits, 1, 4));
    std::vector<uint8_t> bytes;
    if (c.Bits == 16)
        bytes = Constant16(4, 1, int16_t(c.Raw));
    else
        bytes.assign(4, uint8_t(c.Raw));
    ASSERT_TRUE(rig.Driver->Deliver(bytes));
    float first[4], second[4];
    EXPECT_EQ(rig.Sound.ReadSamples(first, second, 4), Whole(4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i], c.Expected) << i;
        EXPECT_EQ(second[i], first[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeValues, ConversionTest,
                         ::testing::Values(ConversionCase{16, -32768, float(-32768.0 / 32770)},
                                           ConversionCase{16, 32767, float(32767.0 / 32770)},
                                           ConversionCase{16, 0, 0.0f},
                                           ConversionCase{16, -1, float(-1.0 / 32770)},
                                           ConversionCase{8, 0, float(-128.0 / 130)},
                                           ConversionCase{8, 255, float(127.0 / 130)},
                                           ConversionCase{8, 128, 0.0f}),
                         [](const auto& info) {
                             const int raw = info.param.Raw;
                             return "Bits" + std::to_string(info.param.Bits) +
                                    (raw < 0 ? "Minus" : "Sample") +
                                    std::to_string(raw < 0 ? -raw : raw);
                         });

TEST(TSound, StereoSplitsChannelsAndFormatFollowsTheOpen) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 2, 1200));
    EXPECT_EQ(rig.Driver->State->Format.BlockAlign, 4);
    EXPECT_EQ(rig.Driver->State->Format.AvgBytesPerSec, 48000u);
    EXPECT_EQ(rig.Driver->State->OpenedDevice, -1);
    EXPECT_EQ(rig.Driver->Held(), 10u);
    EXPECT_EQ(rig.Driver->HeldBytes(), std::vector<int32_t>(10, 4800));

    std::vector<int16_t> samples;
    for (int i = 0; i < 1200; ++i) {
        samples.push_back(int16_t(i));
        samples.push_back(int16_t(-i));
    }
    ASSERT_TRUE(rig.Driver->Deliver(Pcm16(samples)));
    std::vector<float> left(1200), right(1200);
    EXPECT_EQ(rig.Sound.ReadSamples(left.data(), right.data(), 1200), Whole(1200));
    for (int i : {0, 1, 599, 1199}) {
        EXPECT_EQ(left[i], float(i / 32770.0));
        EXPECT_EQ(right[i], float(-i / 32770.0));
    }
    // Either array may be absent.
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 2, 100)));
    EXPECT_EQ(rig.Sound.ReadSamples(nullptr, right.data(), 1200), Whole(1200));
    EXPECT_EQ(right[0], float(100 / 32770.0));
}

TEST(TSound, MonoOpenGivesTwoBytesPerFrame) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    EXPECT_EQ(rig.Driver->State->Format.AvgBytesPerSec, 24000u);
    EXPECT_EQ(rig.Driver->HeldBytes(), std::vector<int32_t>(10, 2400));
}

TEST(TSound, PartialReadsReportTheFramesStillWaiting) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 2, 1200));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 2, 7), 1'000'000'000));
    float a[600], b[600];
    EXPECT_EQ(rig.Sound.ReadSamples(a, b, 600), (ReadResult{Frames{600}, Frames{600}}));
    EXPECT_EQ(rig.Sound.LastReadCaptureTime(), 1'000'000'000);
    EXPECT_EQ(rig.Sound.ReadSamples(a, b, 600), Whole(600));
    // The second half starts 600 frames (50 ms) later.
    EXPECT_EQ(rig.Sound.LastReadCaptureTime(), 1'050'000'000);
    // Buffer 0 goes back to the driver only when the next read needs another.
    EXPECT_EQ(rig.Driver->Held(), 9u);
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 2, 7)));
    EXPECT_EQ(rig.Sound.ReadSamples(a, b, 600), (ReadResult{Frames{600}, Frames{600}}));
    EXPECT_EQ(rig.Driver->Held(), 9u);
    EXPECT_FALSE(rig.Sound.LastReadCaptureTime().has_value());
}

TEST(TSound, BuffersAreReadInOrderOfArrivalAndHandedBack) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    // The reader is held up: all ten buffers fill before it reads.
    for (int16_t k = 0; k < 10; ++k)
        ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, k)));
    EXPECT_FALSE(rig.Driver->Deliver(Constant16(1200, 1, 99)));  // no buffer left: lost
    std::vector<float> block(1200);
    for (int16_t k = 0; k < 10; ++k) {
        ASSERT_EQ(rig.Sound.ReadSamples(block.data(), nullptr, 1200), Whole(1200));
        EXPECT_EQ(block[0], float(k / 32770.0)) << k;
        EXPECT_EQ(block[1199], block[0]);
        // Each read hands back the buffer before it, never the one it reads.
        EXPECT_EQ(rig.Driver->Held(), size_t(k));
    }
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 10)));
    ASSERT_EQ(rig.Sound.ReadSamples(block.data(), nullptr, 1200), Whole(1200));
    EXPECT_EQ(block[0], float(10 / 32770.0));
}

TEST(TSound, BothArraysAbsentTouchNothing) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 5)));
    EXPECT_EQ(rig.Sound.ReadSamples(nullptr, nullptr, 1200), Nothing());
    // The buffer is still there for the next real read.
    float block[1200];
    EXPECT_EQ(rig.Sound.ReadSamples(block, nullptr, 1200), Whole(1200));
    EXPECT_EQ(block[0], float(5 / 32770.0));
}

TEST(TSound, ClosedSidesAreHarmless) {
    Rig rig;
    rig.Sound.CloseInput();
    rig.Sound.CloseOutput();
    float block[4] = {1, 2, 3, 4};
    EXPECT_EQ(rig.Sound.ReadSamples(block, block, 4), Nothing());
    EXPECT_EQ(block[0], 1.0f);

    rig.Sound.SetInputDevice(1);
    rig.Sound.SetOutputDevice(1);
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 4));
    ASSERT_TRUE(rig.Sound.OpenOutput(12000, 16, 2, 1200));
    EXPECT_EQ(rig.Driver->State->OpenedDevice, 1);
    EXPECT_EQ(rig.Driver->State->OutputDevice, 1);
    EXPECT_TRUE(rig.Sound.InputIsOpen());
    EXPECT_TRUE(rig.Sound.OutputIsOpen());
    EXPECT_EQ(rig.Driver->State->OutputFormat.BlockAlign, 4);
    EXPECT_EQ(rig.Driver->State->OutputFormat.AvgBytesPerSec, 48000u);
    rig.Sound.CloseInput();
    rig.Sound.CloseInput();
    rig.Sound.CloseOutput();
    rig.Sound.CloseOutput();
    EXPECT_TRUE(rig.Driver->State->Closed);
    EXPECT_EQ(rig.Driver->State->OutputsClosed, 1);
    EXPECT_FALSE(rig.Sound.InputIsOpen());
    EXPECT_FALSE(rig.Sound.OutputIsOpen());
    EXPECT_EQ(rig.Sound.ReadSamples(block, block, 4), Nothing());
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_TRUE(rig.Messages.empty());
}

TEST(TSound, FailedOpensNotifyWithTheProgramsTexts) {
    Rig rig;
    rig.Driver->State->FailInput = true;
    rig.Driver->State->FailOutput = true;
    rig.Sound.SetInputDevice(3);
    rig.Sound.SetOutputDevice(3);
    EXPECT_FALSE(rig.Sound.OpenInput(12000, 16, 2, 1200));
    EXPECT_FALSE(rig.Sound.OpenOutput(12000, 16, 2, 1200));
    EXPECT_FALSE(rig.Sound.InputIsOpen());
    EXPECT_FALSE(rig.Sound.OutputIsOpen());
    EXPECT_EQ(rig.Messages, (std::vector<std::string>{"Quorvane|Cannot Open Audio Input Device",
                                                      "Quorvane|Cannot Open Audio Output Device"}));
    float block[4] = {1, 1, 1, 1};
    EXPECT_EQ(rig.Sound.ReadSamples(block, block, 4), Nothing());
    EXPECT_EQ(block[0], 1.0f);
}

// Buffers that cannot be had close the side again, without a message.
TEST(TSound, UnusableBufferSizeClosesAgainQuietly) {
    Rig rig;
    EXPECT_FALSE(rig.Sound.OpenInput(12000, 16, 2, 0));
    EXPECT_FALSE(rig.Sound.InputIsOpen());
    EXPECT_TRUE(rig.Driver->State->Closed);
    EXPECT_FALSE(rig.Sound.OpenOutput(12000, 16, 2, 0x7FFFFFFF));
    EXPECT_FALSE(rig.Sound.OutputIsOpen());
    EXPECT_EQ(rig.Driver->State->OutputsClosed, 1);
    EXPECT_TRUE(rig.Messages.empty());
    float block[4] = {1, 1, 1, 1};
    EXPECT_EQ(rig.Sound.ReadSamples(block, block, 4), Nothing());
}

TEST(TSound, ReopeningStartsAFreshQueueWithOtherChannels) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 2, 1200));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 2, 1)));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 2, 2)));
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    EXPECT_EQ(rig.Driver->Held(), 10u);
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 3)));
    float l[1200], r[1200];
    EXPECT_EQ(rig.Sound.ReadSamples(l, r, 1200), Whole(1200));
    EXPECT_EQ(l[0], float(3 / 32770.0));
    EXPECT_EQ(r[1199], l[0]);
}

// The first read after opening waits for a filled buffer instead of reading
// buffer 0 while the driver may still be writing it.
TEST(TSound, FirstReadWaitsForTheFirstBuffer) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    std::vector<float> block(1200, -5.0f);
    auto read = std::async(std::launch::async,
                           [&] { return rig.Sound.ReadSamples(block.data(), nullptr, 1200); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 42), 77));
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(read.get(), Whole(1200));
    EXPECT_EQ(block[0], float(42 / 32770.0));
    EXPECT_EQ(rig.Sound.LastReadCaptureTime(), 77);
}

// A device that stops delivering keeps the read waiting; closing the input
// (as a change of input does) releases it.
TEST(TSound, CloseReleasesAWaitingRead) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 1)));
    std::vector<float> block(1200);
    ASSERT_EQ(rig.Sound.ReadSamples(block.data(), nullptr, 1200), Whole(1200));
    block.assign(1200, -5.0f);
    auto read = std::async(std::launch::async,
                           [&] { return rig.Sound.ReadSamples(block.data(), nullptr, 1200); });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(350)), std::future_status::timeout);
    rig.Sound.CloseInput();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(read.get(), Nothing());
    EXPECT_EQ(block[0], -5.0f);
    EXPECT_FALSE(rig.Sound.LastReadCaptureTime().has_value());
}

TEST(TSound, EndOfRecordingEndsReadsAfterTheLastBuffer) {
    Rig rig;
    ASSERT_TRUE(rig.Sound.OpenInput(12000, 16, 1, 1200));
    ASSERT_TRUE(rig.Driver->Deliver(Constant16(1200, 1, 9)));
    rig.Driver->State->Callbacks.Ended();
    std::vector<float> block(1200, -5.0f);
    EXPECT_EQ(rig.Sound.ReadSamples(block.data(), nullptr, 1200), Whole(1200));
    EXPECT_EQ(block[0], float(9 / 32770.0));
    EXPECT_FALSE(rig.Sound.InputEnded());
    block.assign(1200, -5.0f);
    EXPECT_EQ(rig.Sound.ReadSamples(block.data(), nullptr, 1200), Nothing());
    EXPECT_TRUE(rig.Sound.InputEnded());
    EXPECT_EQ(block[0], -5.0f);
}

}  // namespace
}  // namespace audio
