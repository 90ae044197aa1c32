// The receiver's frequency offset: gate, counts, readings, mean and spread.
#include "receiver/DfMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ChainFixture.h"

using chaintest::BlockSize;
using chaintest::Chain;
using receiver::DfMeter;

namespace {

constexpr int GatedPairs = BlockSize - 1;
constexpr float Centre = 2830.4f / 12000;

// Levels that let a block through the gate.
constexpr DfMeter::Gate Open{10, 0.2f, 0.01f, 0.1};

// A sine of `hz` as the block-th block of a continuous stream.
receiver::SampleBlock Narrow(double hz, int block = 0) {
    receiver::SampleBlock out;
    for (int i = 0; i < BlockSize; ++i)
        out[i] = static_cast<float>(
            std::sin(2 * chaintest::Pi * hz * (block * BlockSize + i + 0.25) / 12000));
    return out;
}

}  // namespace

TEST(DfMeasurement, GateEdges) {
    // 1.4 * 0.625 is 0.875 in double: an exact tie between the two block means.
    ASSERT_EQ(1.4 * 0.625f, static_cast<double>(0.875f));
    struct Case {
        DfMeter::Gate Gate;
        bool Gated;
    } cases[] = {
        {{3.0f, 0.2f, 0.01f, 0.1}, false},     {{3.0001f, 0.2f, 0.01f, 0.1}, true},
        {{10.0f, 0.875f, 0.625f, 0.1}, false}, {{10.0f, 0.8751f, 0.625f, 0.1}, true},
        {{10.0f, 0.2f, 0.01f, 0.001}, false},  {{10.0f, 0.2f, 0.01f, 0.0010001}, true},
    };
    for (const Case& c : cases) {
        DfMeter df;
        df.Process(Narrow(2830), c.Gate, Centre);
        EXPECT_EQ(df.DfSampleCount(), c.Gated ? uint32_t(GatedPairs) : 0u)
            << c.Gate.SnrDb << " " << c.Gate.Fir1BlockMean << " " << c.Gate.Fir2BlockMean << " "
            << c.Gate.InputLevel;
    }
}

TEST(DfMeasurement, FirstReadingComesWithTheTwentyFirstGatedBlock) {
    DfMeter df;
    for (int block = 1; block <= 20; ++block)
        df.Process(Narrow(2831.4, block), Open, Centre);
    EXPECT_EQ(df.DfSampleCount(), 23980u);
    EXPECT_EQ(df.DfHistoryIndex(), 0);
    EXPECT_EQ(df.DfMean(), 0.0);

    df.Process(Narrow(2831.4, 21), Open, Centre);
    ASSERT_EQ(df.DfHistoryIndex(), 1);
    const double reading = df.DfHistory()[0];
    EXPECT_NEAR(reading, 1.0, 0.6);  // one crossing is 0.24 Hz here
    EXPECT_EQ(df.DfMean(), reading) << "a single reading is its own mean";
    EXPECT_EQ(df.DfSpread(), 0.0);
}

TEST(DfMeasurement, CountsAreHalvedWithTheThousandAndFirstGatedBlockWithoutAJump) {
    DfMeter df;
    const auto narrow = Narrow(2900);
    for (int block = 1; block <= 1000; ++block)
        df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfSampleCount(), 1'199'000u);
    const double before = df.DfHistory()[979];
    df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfSampleCount(), 600'099u);
    EXPECT_EQ(df.DfHistoryIndex(), 981);
    for (int block = 1; block <= 500; ++block)
        df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfSampleCount(), 600'099u + 500 * GatedPairs);
    df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfSampleCount(), (600'099u + 501 * GatedPairs) / 2);
    EXPECT_NEAR(df.DfHistory()[df.DfHistoryIndex() - 1], before, 0.01);
}

TEST(DfMeasurement, HistoryIndexWrapsAfter1024Readings) {
    DfMeter df;
    const auto narrow = Narrow(2900);
    for (int block = 0; block < 20 + 1023; ++block)
        df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfHistoryIndex(), 1023);
    df.Process(narrow, Open, Centre);
    EXPECT_EQ(df.DfHistoryIndex(), 0);
}

TEST(DfMeasurement, MeanAndSpreadDivideByTheNumberOfReadings) {
    struct Case {
        std::vector<double> Readings;
        double Mean, Spread;
    } cases[] = {
        {{}, 0, 0},
        {{0.0}, 0, 0},  // a reading of exactly 0.0 is stored, but as an empty entry
        {{2.0, 0.0}, 2.0, 0},
        {{1, 2, 0, 3, 4}, 2.5, 3 * std::sqrt(5.0) / 4},
    };
    for (const Case& c : cases) {
        DfMeter::History history{};
        std::copy(c.Readings.begin(), c.Readings.end(), history.begin());
        const DfMeter::Summary s = DfMeter::Summarise(history);
        EXPECT_DOUBLE_EQ(s.Mean, c.Mean) << c.Readings.size();
        EXPECT_DOUBLE_EQ(s.Spread, c.Spread) << c.Readings.size();
    }
}

// The mean and spread as they have always been computed: the float sum
// taken through double, the squares in double.
DfMeter::Summary PlainSummary(const DfMeter::History& history) {
    int n = 0;
    float s = 0;
    for (double entry : history)
        if (entry != 0) {
            ++n;
            s = static_cast<float>(s + entry);
        }
    const double mean = n > 0 ? static_cast<double>(s / static_cast<float>(n)) : 0.0;
    double q = 0;
    for (double entry : history)
        if (entry != 0)
            q += (entry - mean) * (entry - mean);
    return {mean, n > 0 ? 3 * std::sqrt(q) / n : 0.0};
}

TEST(DfMeasurement, SummaryIsBitForBitThePlainOneOnAnyReadings) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> scale(-12, 12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 200; ++round) {
        DfMeter::History history{};
        const int filled = static_cast<int>(rng() % (DfMeter::DfHistorySize + 1));
        for (int i = 0; i < filled; ++i)
            history[i] = (rng() % 7 == 0) ? 0.0 : std::ldexp(unit(rng), scale(rng));
        const DfMeter::Summary got = DfMeter::Summarise(history);
        const DfMeter::Summary want = PlainSummary(history);
        ASSERT_EQ(got.Mean, want.Mean) << round;
        ASSERT_EQ(got.Spread, want.Spread) << round;
    }
}

TEST(DfMeasurement, CrossingsAreCountedOverEveryPairOfTheBlock) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 50; ++round) {
        receiver::SampleBlock y;
        for (float& v : y)
            v = unit(rng);
        y[3] = -0.0f;  // not below 0
        y[BlockSize - 1] = std::nanf("");
        uint32_t plain = 0;
        for (int k = 0; k + 1 < BlockSize; ++k)
            plain += (y[k] < 0) != (y[k + 1] < 0);
        DfMeter df;
        df.Process(y, Open, Centre);
        ASSERT_EQ(df.DfCrossings(), plain) << round;
    }
}

TEST(DfMeasurement, StationChangeRestartsCountsButKeepsMeanAndSpread) {
    DfMeter df;
    for (int block = 0; block < 25; ++block)
        df.Process(Narrow(2831.4, block), Open, Centre);
    const double mean = df.DfMean();
    ASSERT_NE(mean, 0.0);
    df.RestartStatistics();
    EXPECT_EQ(df.DfSampleCount(), 0u);
    EXPECT_EQ(df.DfCrossings(), 0u);
    EXPECT_EQ(df.DfHistoryIndex(), 0);
    EXPECT_EQ(df.DfHistory()[3], 0.0);
    EXPECT_EQ(df.DfMean(), mean);

    df.Reset();
    EXPECT_EQ(df.DfMean(), 0.0);
    EXPECT_EQ(df.DfSpread(), 0.0);
}

TEST(DfMeasurement, ToneOffTheResonatorReadsItsOffset) {
    for (double offset : {0.0, 1.0, -1.0}) {
        Chain chain;
        chaintest::Audio audio(3);
        audio.NoiseSigma = 0.03;  // some noise, or the two resonators read alike
        for (int block = 0; block < 150; ++block) {
            chaintest::Load(chain.Loop, audio.Tone(BlockSize, 2830.4 + offset).data());
            chain.Loop.ProcessBlock();
        }
        const DfMeter& df = chain.Loop.DfMeasurement();
        EXPECT_GT(chain.Loop.Filters().Result().SnrDb, 3);
        EXPECT_GT(df.DfHistoryIndex(), 100);
        EXPECT_NEAR(df.DfMean(), offset, 0.15) << offset;
        EXPECT_NEAR(df.DfHistory()[df.DfHistoryIndex() - 1], offset, 0.15);
    }
}
