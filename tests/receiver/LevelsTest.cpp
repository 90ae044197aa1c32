// Input level, noise blanker, level display and the texts of the controls.
#include <gtest/gtest.h>

#include <cmath>

#include "ChainFixture.h"
#include "platform/FloatToStr.h"

using chaintest::BlockSize;
using chaintest::Chain;
using chaintest::Described;
using platform::Colour;
using platform::Control;
using platform::Property;

TEST(Levels, InputLevelTextAndColourAtTheirEdges) {
    struct Case {
        double Level;
        const char* Caption;
        Colour Font;
    } cases[] = {
        {0, "weak", Colour::clNavy},
        {0.0001, "weak", Colour::clNavy},
        {0.00010000001, "-80.0 dB", Colour::clNavy},
        {0.5, "-6.0 dB", Colour::clNavy},
        {0.5000001, "-6.0 dB over", Colour::clRed},
        {2 / chaintest::Pi, "-3.9 dB over", Colour::clRed},  // a full-scale sine
    };
    for (const Case& c : cases) {
        Chain chain;
        chain.Loop.InputLevel = c.Level;
        chain.Loop.ShowLevels();
        const auto changes = chain.Display.Take();
        ASSERT_GE(changes.size(), 2u);
        // The colour is set before the caption.
        EXPECT_EQ(changes[0].Describe(),
                  std::string("Label5.FontColour=") + platform::ColourName(c.Font))
            << c.Level;
        EXPECT_EQ(changes[1].Describe(), std::string("Label5.Caption=") + c.Caption) << c.Level;
    }
}

TEST(Levels, DisplayChangesOfOneBlockInOrder) {
    Chain chain;
    auto& loop = chain.Loop;
    loop.InputLevel = 0.25;
    loop.Fir1Level = 0.5;
    loop.Fir2Level = 0.125;
    loop.Fir1BlockMean = 0.31f;  // 49.6 % of the sum: truncated, not rounded
    loop.Fir2BlockMean = 0.0625f;
    loop.NarrowLevel = 0.2;
    loop.WideLevel = 0.22;
    loop.ShowLevels();
    EXPECT_EQ(Described(chain.Display.Take()), (std::vector<std::string>{
                                                   "Label5.FontColour=clNavy",
                                                   "Label5.Caption=-12.0 dB",
                                                   "Label5.Hint=Input Level=0.25",
                                                   "ProgressBar1.Hint=Filtr 2 = 0.125",
                                                   "ProgressBar2.Hint=Filtr 1 = 0.5",
                                                   "ProgressBar2.Position=49",
                                                   "ProgressBar1.Position=10",
                                                   "Label4.Caption=20.0dB",
                                                   "ProgressBar2.Repaint=0",
                                                   "ProgressBar1.Repaint=0",
                                               }));
    EXPECT_FLOAT_EQ(loop.SnrDb, 20.0f);
}

TEST(Levels, SnrKeepsItsValueWhenTheNarrowLevelIsNotBelowTheWide) {
    struct Case {
        double Narrow, Wide;
    } cases[] = {{0.2, 0.2}, {0.3, 0.2}, {0, 0.2}};
    for (const Case& c : cases) {
        Chain chain;
        chain.Loop.InputLevel = 0.1;
        chain.Loop.Fir1Level = chain.Loop.Fir2Level = 0.1;
        chain.Loop.NarrowLevel = c.Narrow;
        chain.Loop.WideLevel = c.Wide;
        chain.Loop.SnrDb = 7.5f;
        chain.Loop.ShowLevels();
        EXPECT_EQ(chain.Loop.SnrDb, 7.5f);
        const auto described = Described(chain.Display.Take());
        EXPECT_NE(std::find(described.begin(), described.end(), "Label4.Caption=7.5dB"),
                  described.end())
            << "Label4 is refreshed all the same";
    }
}

TEST(Levels, NothingHeardYetLeavesBarsAndSnrAlone) {
    Chain chain;
    chain.Loop.SnrDb = 4.0f;
    chain.Loop.ShowLevels();
    for (const auto& c : chain.Display.Take()) {
        EXPECT_NE(c.Target, Control::Label4);
        EXPECT_NE(c.What, Property::Position);
        EXPECT_NE(c.What, Property::Repaint);
    }
    EXPECT_EQ(chain.Loop.SnrDb, 4.0f);
}

TEST(NoiseBlanker, ThresholdIsExclusiveAndImageShowsFromSixtyOneSamples) {
    const float threshold = 0.125f;  // factor 2 times level 0.0625, exact in float
    const float above = std::nextafter(threshold, 1.0f);
    for (int blanked : {0, 60, 61, 200}) {
        Chain chain;
        chain.Settings.NbThresholdFactor = 2.0;
        auto& loop = chain.Loop;
        loop.InputLevel = 0.0625;
        for (int i = 0; i < BlockSize; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            loop.SignalBlock[i] = sign * (i < blanked ? above : i < 400 ? threshold : 0.01f);
        }
        loop.BlankNoise();
        EXPECT_EQ(loop.BlankedCount, blanked);
        for (int i = 0; i < BlockSize; ++i) {
            if (i < blanked)
                ASSERT_EQ(loop.SignalBlock[i], 0.0f) << i;
            else
                ASSERT_NE(loop.SignalBlock[i], 0.0f)
                    << "a sample equal to the threshold stays, " << i;
        }
        EXPECT_EQ(
            Described(chain.Display.Take()),
            (std::vector<std::string>{std::string("Image1.Visible=") + (blanked > 60 ? "1" : "0"),
                                      "Label6.Caption=6.0 dB"}))
            << blanked;
    }
}

TEST(NoiseBlanker, SwitchedOffLeavesTheBlockAndHidesTheImage) {
    Chain chain;
    chain.Settings.NB_ENABLE = false;
    chain.Loop.InputLevel = 0.0001;
    chain.Loop.SignalBlock.fill(0.9f);
    chain.Loop.BlankNoise();
    EXPECT_EQ(chain.Loop.SignalBlock[17], 0.9f);
    EXPECT_EQ(chain.Loop.BlankedCount, 0);
    EXPECT_EQ(Described(chain.Display.Take()), std::vector<std::string>{"Image1.Visible=0"});
}

TEST(NoiseBlanker, BlanksMostOfTheFirstBlocksThenOnlyImpulses) {
    Chain chain;
    chaintest::Audio audio;
    audio.Amplitude = 0.05;    // far below the impulses, mean level about 0.03
    audio.ImpulseEvery = 300;  // four impulses of 0.95 per block
    std::vector<int> counts;
    for (int block = 0; block < 80; ++block) {
        chaintest::Load(chain.Loop, audio.Tone(BlockSize, 1000).data());
        chain.Loop.ProcessBlock();
        counts.push_back(chain.Loop.BlankedCount);
    }
    EXPECT_GT(counts[0], 900) << "the threshold starts near zero";
    EXPECT_EQ(counts.back(), 4) << "in the end only the impulses";
}

TEST(Levels, FullScaleSineReadsOverWithinSeconds) {
    Chain chain;
    chain.Settings.NB_ENABLE = false;
    chaintest::Audio audio;
    audio.Amplitude = 1.0;
    for (int block = 0; block < 200; ++block) {
        chaintest::Load(chain.Loop, audio.Tone(BlockSize, 2830).data());
        chain.Loop.ProcessBlock();
        if (block == 40) {
            EXPECT_GT(chain.Loop.InputLevel, 0.5) << "within 4 s";
        }
    }
    const auto described = Described(chain.Display.Take());
    const auto last = std::find_if(described.rbegin(), described.rend(), [](const std::string& s) {
        return s.starts_with("Label5.Caption=");
    });
    ASSERT_NE(last, described.rend());
    EXPECT_EQ(*last, "Label5.Caption=-3.9 dB over");
}

TEST(Levels, FirstLevelSmoothingFollowsTheDemodulatorSetting) {
    struct Case {
        bool TwoFilters;
        double Fir1Weight;
    } cases[] = {{true, 0.1}, {false, 0.05}};
    for (const Case& c : cases) {
        Chain chain;
        chain.Settings.DEMOD_USE_2_FILTERS = c.TwoFilters;
        chain.Loop.Fir1Level = chain.Loop.Fir2Level = 1.0;
        chain.Loop.FilterAndMeasure();  // silence: every mean is 0
        EXPECT_DOUBLE_EQ(chain.Loop.Fir1Level, 1 - c.Fir1Weight);
        EXPECT_DOUBLE_EQ(chain.Loop.Fir2Level, 0.9);
    }
}
