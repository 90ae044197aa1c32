// The receiver's frequency offset: gate, counts, readings, mean and spread.
#include <gtest/gtest.h>

#include <cmath>

#include "ChainFixture.h"

using chaintest::BlockSize;
using chaintest::Chain;

namespace {

constexpr int GatedPairs = BlockSize - 1;

// Levels that let a block through the gate.
void OpenGate(receiver::ProcessingThread& loop) {
    loop.SnrDb = 10;
    loop.Fir1BlockMean = 0.2f;
    loop.Fir2BlockMean = 0.01f;
    loop.InputLevel = 0.1;
}

// A sine of `hz` as the block-th block of a continuous stream.
void FillNarrow(receiver::ProcessingThread& loop, double hz, int block = 0) {
    for (int i = 0; i < BlockSize; ++i)
        loop.NarrowOut[i] = static_cast<float>(
            std::sin(2 * chaintest::Pi * hz * (block * BlockSize + i + 0.25) / 12000));
}

// A resonator centred on exactly 3000 Hz, and counts such that the next gated
// block of positive samples reads exactly 0.0 Hz: 12000 crossings in 24000 pairs.
void ArrangeZeroReading(receiver::ProcessingThread& loop) {
    loop.ReplaceFilters(std::make_unique<dsp::TFilter>(0.2f, 0.3f),
                        std::make_unique<dsp::TFilter>(0.3f, 0.4f),
                        std::make_unique<dsp::TIIRBPF2>(0.25f, 0.004f),
                        std::make_unique<dsp::TIIRBPF2>(0.25f, 0.04f));
    loop.DfSampleCount = 24000 - GatedPairs;
    loop.DfCrossings = 12000;
    loop.NarrowOut.fill(1.0f);
    OpenGate(loop);
}

}  // namespace

TEST(DfMeasurement, GateEdges) {
    // 1.4 * 0.625 is 0.875 in double: an exact tie between the two block means.
    ASSERT_EQ(1.4 * 0.625f, static_cast<double>(0.875f));
    struct Case {
        float Snr;
        float Fir1Mean, Fir2Mean;
        double Input;
        bool Gated;
    } cases[] = {
        {3.0f, 0.2f, 0.01f, 0.1, false},     {3.0001f, 0.2f, 0.01f, 0.1, true},
        {10.0f, 0.875f, 0.625f, 0.1, false}, {10.0f, 0.8751f, 0.625f, 0.1, true},
        {10.0f, 0.2f, 0.01f, 0.001, false},  {10.0f, 0.2f, 0.01f, 0.0010001, true},
    };
    for (const Case& c : cases) {
        Chain chain;
        auto& loop = chain.Loop;
        loop.SnrDb = c.Snr;
        loop.Fir1BlockMean = c.Fir1Mean;
        loop.Fir2BlockMean = c.Fir2Mean;
        loop.InputLevel = c.Input;
        FillNarrow(loop, 2830);
        loop.MeasureDf();
        EXPECT_EQ(loop.DfSampleCount, c.Gated ? uint32_t(GatedPairs) : 0u)
            << c.Snr << " " << c.Fir1Mean << " " << c.Fir2Mean << " " << c.Input;
    }
}

TEST(DfMeasurement, FirstReadingComesWithTheTwentyFirstGatedBlock) {
    Chain chain;
    auto& loop = chain.Loop;
    OpenGate(loop);
    for (int block = 1; block <= 20; ++block) {
        FillNarrow(loop, 2831.4, block);
        loop.MeasureDf();
    }
    EXPECT_EQ(loop.DfSampleCount, 23980u);
    EXPECT_EQ(loop.DfHistoryIndex.load(), 0);
    EXPECT_EQ(loop.DfMean.load(), 0.0);

    FillNarrow(loop, 2831.4, 21);
    loop.MeasureDf();
    ASSERT_EQ(loop.DfHistoryIndex.load(), 1);
    const double reading = loop.DfHistory[0];
    EXPECT_NEAR(reading, 1.0, 0.6);  // one crossing is 0.24 Hz here
    EXPECT_EQ(loop.DfMean.load(), reading) << "a single reading is its own mean";
    EXPECT_EQ(loop.DfSpread.load(), 0.0);
}

TEST(DfMeasurement, CountsAreHalvedWithTheThousandAndFirstGatedBlockWithoutAJump) {
    Chain chain;
    auto& loop = chain.Loop;
    OpenGate(loop);
    FillNarrow(loop, 2900);
    for (int block = 1; block <= 1000; ++block)
        loop.MeasureDf();
    EXPECT_EQ(loop.DfSampleCount, 1'199'000u);
    const double before = loop.DfHistory[979];
    loop.MeasureDf();
    EXPECT_EQ(loop.DfSampleCount, 600'099u);
    EXPECT_EQ(loop.DfHistoryIndex.load(), 981);
    for (int block = 1; block <= 500; ++block)
        loop.MeasureDf();
    EXPECT_EQ(loop.DfSampleCount, 600'099u + 500 * GatedPairs);
    loop.MeasureDf();
    EXPECT_EQ(loop.DfSampleCount, (600'099u + 501 * GatedPairs) / 2);
    EXPECT_NEAR(loop.DfHistory[loop.DfHistoryIndex.load() - 1], before, 0.01);
}

TEST(DfMeasurement, MeanAndSpreadDivideByTheNumberOfReadings) {
    struct Case {
        std::vector<double> Earlier;
        double Mean, Spread;
    } cases[] = {
        {{}, 0, 0},  // the new reading is 0.0: stored, but an empty entry
        {{2.0}, 2.0, 0},
        {{1, 2, 3, 4}, 2.5, 3 * std::sqrt(5.0) / 4},
    };
    for (const Case& c : cases) {
        Chain chain;
        auto& loop = chain.Loop;
        ArrangeZeroReading(loop);
        for (size_t i = 0; i < c.Earlier.size(); ++i)
            loop.DfHistory[i] = c.Earlier[i];
        loop.DfHistoryIndex = static_cast<int>(c.Earlier.size());
        loop.MeasureDf();
        ASSERT_EQ(loop.DfHistory[c.Earlier.size()], 0.0);
        EXPECT_EQ(loop.DfHistoryIndex.load(), static_cast<int>(c.Earlier.size()) + 1);
        EXPECT_DOUBLE_EQ(loop.DfMean.load(), c.Mean) << c.Earlier.size();
        EXPECT_DOUBLE_EQ(loop.DfSpread.load(), c.Spread) << c.Earlier.size();
    }
}

TEST(DfMeasurement, HistoryIndexWrapsAfter1024Readings) {
    Chain chain;
    ArrangeZeroReading(chain.Loop);
    chain.Loop.DfHistoryIndex = 1023;
    chain.Loop.MeasureDf();
    EXPECT_EQ(chain.Loop.DfHistoryIndex.load(), 0);
}

TEST(DfMeasurement, StationChangeRestartsCountsButKeepsMeanAndSpread) {
    Chain chain;
    auto& loop = chain.Loop;
    OpenGate(loop);
    FillNarrow(loop, 2831.4);
    for (int block = 0; block < 25; ++block)
        loop.MeasureDf();
    const double mean = loop.DfMean.load();
    ASSERT_NE(mean, 0.0);
    loop.ResetDfStatistics();
    EXPECT_EQ(loop.DfSampleCount, 0u);
    EXPECT_EQ(loop.DfCrossings, 0u);
    EXPECT_EQ(loop.DfHistoryIndex.load(), 0);
    EXPECT_EQ(loop.DfHistory[3], 0.0);
    EXPECT_EQ(loop.DfMean.load(), mean);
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
        EXPECT_GT(chain.Loop.SnrDb, 3);
        EXPECT_GT(chain.Loop.DfHistoryIndex.load(), 100);
        EXPECT_NEAR(chain.Loop.DfMean.load(), offset, 0.15) << offset;
        EXPECT_NEAR(chain.Loop.DfHistory[chain.Loop.DfHistoryIndex.load() - 1], offset, 0.15);
    }
}
