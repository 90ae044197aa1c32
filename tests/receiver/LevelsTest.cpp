// Input level, noise blanker, level display and the texts of the controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ChainFixture.h"
#include "receiver/LevelDisplay.h"
#include "receiver/NoiseBlanker.h"

using chaintest::BlockSize;
using chaintest::Chain;
using chaintest::Described;
using platform::Property;
using platform::Readout;
using platform::State;
using receiver::NoiseBlanker;
using receiver::ShowLevels;
using receiver::ToneFilters;

TEST(Levels, InputLevelTextAndStateAtTheirEdges) {
    struct Case {
        double Level;
        const char* Caption;
        State Shown;
    } cases[] = {
        {0, "weak", State::Normal},
        {0.0001, "weak", State::Normal},
        {0.00010000001, "-80.0 dB", State::Normal},
        {0.5, "-6.0 dB", State::Normal},
        {0.5000001, "-6.0 dB over", State::Overdriven},
        {2 / chaintest::Pi, "-3.9 dB over", State::Overdriven},  // a full-scale sine
    };
    for (const Case& c : cases) {
        platform::RecordingDisplay display;
        ShowLevels(display, c.Level, ToneFilters::Levels{});
        const auto changes = display.Take();
        ASSERT_GE(changes.size(), 2u);
        // The state is set before the caption.
        EXPECT_EQ(changes[0].Describe(),
                  std::string("InputLevel.State=") + platform::StateName(c.Shown))
            << c.Level;
        EXPECT_EQ(changes[1].Describe(), std::string("InputLevel.Caption=") + c.Caption) << c.Level;
    }
}

TEST(Levels, DisplayChangesOfOneBlockInOrder) {
    ToneFilters::Levels tones;
    tones.Fir1Level = 0.5;
    tones.Fir2Level = 0.125;
    tones.Fir1BlockMean = 0.31f;  // 49.6 % of the sum: truncated, not rounded
    tones.Fir2BlockMean = 0.0625f;
    tones.SnrDb = ToneFilters::UpdatedSnr(0, 0.2, 0.22, 0.25);
    EXPECT_FLOAT_EQ(tones.SnrDb, 20.0f);
    platform::RecordingDisplay display;
    ShowLevels(display, 0.25, tones);
    EXPECT_EQ(Described(display.Take()), (std::vector<std::string>{
                                             "InputLevel.State=Normal",
                                             "InputLevel.Caption=-12.0 dB",
                                             "InputLevel.Hint=Input Level=0.25",
                                             "UpperToneShare.Hint=Filtr 2 = 0.125",
                                             "LowerToneShare.Hint=Filtr 1 = 0.5",
                                             "LowerToneShare.Position=49",
                                             "UpperToneShare.Position=10",
                                             "Snr.Caption=20.0dB",
                                             "LowerToneShare.Repaint=0",
                                             "UpperToneShare.Repaint=0",
                                         }));
}

TEST(Levels, SnrKeepsItsValueUnlessTheToneLeavesNoiseBesideIt) {
    struct Case {
        double Narrow, Wide, Input;
        float Expected;
    } cases[] = {
        {0.2, 0.2, 0.1, 7.5f}, {0.3, 0.2, 0.1, 7.5f},
        {0, 0.2, 0.1, 7.5f},   {0.1, 0.2, 0.0, 7.5f},  // nothing heard yet
        {0.1, 0.2, 0.1, 0.0f}, {0.2, 0.22, 0.1, 20.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ToneFilters::UpdatedSnr(7.5f, c.Narrow, c.Wide, c.Input), c.Expected)
            << c.Narrow << " " << c.Wide << " " << c.Input;

    // Label4 is refreshed all the same.
    ToneFilters::Levels tones;
    tones.Fir1Level = tones.Fir2Level = 0.1;
    tones.SnrDb = 7.5f;
    platform::RecordingDisplay display;
    ShowLevels(display, 0.1, tones);
    const auto described = Described(display.Take());
    EXPECT_NE(std::find(described.begin(), described.end(), "Snr.Caption=7.5dB"), described.end());
}

TEST(Levels, NothingHeardYetLeavesBarsAndSnrAlone) {
    ToneFilters::Levels tones;
    tones.SnrDb = 4.0f;
    platform::RecordingDisplay display;
    ShowLevels(display, 0, tones);
    for (const auto& c : display.Take()) {
        EXPECT_NE(c.Target, Readout::Snr);
        EXPECT_NE(c.What, Property::Position);
        EXPECT_NE(c.What, Property::Repaint);
    }
}

TEST(NoiseBlanker, ThresholdIsExclusive) {
    const float threshold = 0.125f;
    const float above = std::nextafter(threshold, 1.0f);
    std::vector<float> block = {above, -above, threshold, -threshold, 0.01f, 0.2f};
    EXPECT_EQ(NoiseBlanker::BlankAbove(block, threshold), 3);
    EXPECT_EQ(block, (std::vector<float>{0, 0, threshold, -threshold, 0.01f, 0}));
}

TEST(NoiseBlanker, ImageShowsFromSixtyOneBlankedSamples) {
    for (int loud : {0, 60, 61, 200}) {
        Chain chain;
        chain.Settings.NbThresholdFactor = 2.0;
        NoiseBlanker blanker(chain.Settings);
        // A quiet input first, until the level has settled on it; then the
        // loud samples lie far above twice the level, the quiet ones below.
        receiver::SampleBlock block;
        for (int settle = 0; settle < 300; ++settle) {
            block.fill(0.001f);
            blanker.Process(block);
        }
        for (int i = 0; i < BlockSize; ++i)
            block[i] = (i % 2 ? -1.0f : 1.0f) * (i < loud ? 0.9f : 0.001f);
        const NoiseBlanker::Result& result = blanker.Process(block);
        EXPECT_EQ(result.BlankedCount, loud);
        EXPECT_EQ(std::count(block.begin(), block.end(), 0.0f), loud);
        receiver::ShowBlanker(chain.Display, result);
        EXPECT_EQ(
            Described(chain.Display.Take()),
            (std::vector<std::string>{std::string("Blanking.Visible=") + (loud > 60 ? "1" : "0"),
                                      "BlankerThreshold.Caption=6.0 dB"}))
            << loud;
    }
}

TEST(NoiseBlanker, SwitchedOffLeavesTheBlockAndHidesTheImage) {
    Chain chain;
    chain.Settings.NB_ENABLE = false;
    NoiseBlanker blanker(chain.Settings);
    receiver::SampleBlock block;
    block.fill(0.5f);  // far above any threshold, and summed exactly
    EXPECT_EQ(blanker.Process(block).BlankedCount, 0);
    EXPECT_EQ(block[17], 0.5f);
    EXPECT_EQ(blanker.Levels().InputLevel, 0.05 * 0.5);
    receiver::ShowBlanker(chain.Display, blanker.Levels());
    EXPECT_EQ(Described(chain.Display.Take()), std::vector<std::string>{"Blanking.Visible=0"});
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
        counts.push_back(chain.Loop.Blanker().Levels().BlankedCount);
    }
    EXPECT_GT(counts[0], 900) << "the threshold starts near zero";
    EXPECT_EQ(counts.back(), 4) << "in the end only the impulses";
}

// The loop shows the blanker first, then the levels, as one block's changes.
TEST(Levels, TheLoopShowsTheBlankerBeforeTheLevels) {
    for (bool blanking : {true, false}) {
        Chain chain;
        chain.Settings.NB_ENABLE = blanking;
        chaintest::Audio audio;
        chaintest::Load(chain.Loop, audio.Tone(BlockSize, 1000).data());
        chain.Loop.ProcessBlock();
        const auto targets = chaintest::Targets(chain.Display.Take());
        std::vector<std::string> first{"Blanking.Visible"};
        if (blanking)
            first.push_back("BlankerThreshold.Caption");
        first.push_back("InputLevel.State");
        ASSERT_GE(targets.size(), first.size());
        EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + first.size()), first)
            << blanking;
    }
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
            EXPECT_GT(chain.Loop.Blanker().Levels().InputLevel, 0.5) << "within 4 s";
        }
    }
    const auto described = Described(chain.Display.Take());
    const auto last = std::find_if(described.rbegin(), described.rend(), [](const std::string& s) {
        return s.starts_with("InputLevel.Caption=");
    });
    ASSERT_NE(last, described.rend());
    EXPECT_EQ(*last, "InputLevel.Caption=-3.9 dB over");
}

TEST(Levels, FirstLevelSmoothingFollowsTheDemodulatorSetting) {
    struct Case {
        bool TwoFilters;
        double Fir1Weight;
    } cases[] = {{true, 0.1}, {false, 0.05}};
    for (const Case& c : cases) {
        Chain chain;
        chain.Settings.DEMOD_USE_2_FILTERS = c.TwoFilters;
        ToneFilters tones(chain.Settings, receiver::ForDial(136000));
        chaintest::Audio audio;
        receiver::SampleBlock block;
        const auto tone = audio.Tone(BlockSize, 2830);
        std::copy(tone.begin(), tone.end(), block.begin());
        // From zero, one block leaves each level at its weight times the block's mean.
        const ToneFilters::Levels& levels = tones.Process(block, 0.1);
        ASSERT_GT(levels.Fir1BlockMean, 0);
        EXPECT_DOUBLE_EQ(levels.Fir1Level, c.Fir1Weight * levels.Fir1BlockMean);
        EXPECT_DOUBLE_EQ(levels.Fir2Level, 0.1 * levels.Fir2BlockMean);
    }
}
