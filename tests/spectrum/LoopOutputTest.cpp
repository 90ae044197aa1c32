// A reader opening the spectrum view's tap, taking blocks at its own pace
// and closing it again and again while the loop runs changes nothing the
// loop puts out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "audio/ReplayDriver.h"
#include "audio/Sound.h"
#include "clocksync/CorrectionLog.h"
#include "config/Settings.h"
#include "decode/StationDecoder.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "receiver/BlockTap.h"
#include "receiver/ProcessingThread.h"
#include "tools/Output.h"
#include "tools/SignalGen.h"

namespace {

using receiver::BlockTap;
using Clock = std::chrono::steady_clock;

// The loop over a generated DCF39 recording, once alone and once with a
// reader that opens the tap, takes blocks at its own pace and closes it
// again and again: the display changes (levels, reception state,
// telegrams with their dT) are the same, change for change.
std::vector<std::string> LoopOutput(const std::filesystem::path& wav, bool withReader) {
    config::Settings settings{std::filesystem::path("/nonexistent/horavex-tap-test.ini")};
    platform::RecordingDisplay display;
    receiver::ProcessingThread loop{settings, display};
    platform::VirtualClock clock;
    clocksync::NullCorrectionLog log;
    decode::StationDecoder decoder(settings, display, clock, log);
    auto driver = std::make_shared<audio::ReplayDriver>(wav, clock);
    audio::TSound sound(driver);
    EXPECT_TRUE(sound.OpenInput(platform::SampleRate, 16, 2, platform::BlockSize));
    loop.SetSource(&sound);
    loop.SetDecoder(&decoder);
    decoder.ThreadStart(clock.MonotonicFrequency(), clock.MonotonicCount());

    std::atomic<bool> finished{false};
    std::atomic<int> taken{0};
    std::thread reader;
    if (withReader) {
        reader = std::thread([&] {
            std::mt19937 random(5);
            std::array<float, BlockTap::BlockSize> out{};
            BlockTap& tap = loop.SpectrumTap;
            while (!finished) {
                tap.Open();
                for (int k = int(random() % 50); k > 0 && !finished; --k) {
                    taken += tap.Take(out.data()) ? 1 : 0;
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
                }
                tap.Close();
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            }
        });
    }
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!sound.InputEnded() && Clock::now() < deadline)
        loop.RunIteration();
    finished = true;
    if (reader.joinable())
        reader.join();
    EXPECT_TRUE(sound.InputEnded());
    if (withReader) {
        EXPECT_GT(taken.load(), 0);
    }
    sound.CloseInput();
    return display.Described();
}

TEST(BlockTap, ReaderComingAndGoingLeavesTheLoopsOutputBitIdentical) {
    const auto wav = std::filesystem::temp_directory_path() /
                     ("horavex-tap-" + std::to_string(::getpid()) + ".wav");
    tools::GenOptions options;
    options.Start = {1'709'665'440, 0};
    options.DurationSeconds = 25;
    options.SnrDb = 15;
    options.DfHz = 7;
    tools::SignalGenerator generator(options);
    tools::WriteWav(generator, wav, 1);

    const std::vector<std::string> alone = LoopOutput(wav, false);
    const std::vector<std::string> watched = LoopOutput(wav, true);
    std::filesystem::remove(wav);
    ASSERT_GT(alone.size(), 1000u);
    EXPECT_EQ(alone, watched);
    int telegrams = 0;
    for (const std::string& change : alone)
        telegrams += change.find("TLG#") != std::string::npos;
    EXPECT_EQ(telegrams, 3);
}

}  // namespace
