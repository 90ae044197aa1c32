// The hand-over of the loop's blocks to the spectrum view: the loop never
// waits, a slow reader loses the newest blocks and nothing else, and a
// reader opening and closing the tap while the loop runs changes nothing
// the loop puts out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "ChainFixture.h"
#include "audio/ReplayDriver.h"
#include "audio/Sound.h"
#include "clocksync/CorrectionLog.h"
#include "decode/StationDecoder.h"
#include "platform/VirtualClock.h"
#include "receiver/BlockTap.h"
#include "tools/Output.h"
#include "tools/SignalGen.h"

namespace {

using receiver::BlockTap;
using Clock = std::chrono::steady_clock;

std::array<float, BlockTap::BlockSize> Numbered(int n) {
    std::array<float, BlockTap::BlockSize> block;
    block.fill(static_cast<float>(n));
    block.back() = static_cast<float>(-n);
    return block;
}

// Closed, nothing is kept; open, blocks come out in order until the ring is
// full, and then the newest are dropped and counted; opening again starts
// from what comes next.
TEST(BlockTap, KeepsBlocksOnlyWhileOpenInOrderDroppingTheNewest) {
    BlockTap tap;
    std::array<float, BlockTap::BlockSize> out{};
    tap.Offer(Numbered(1).data());
    EXPECT_FALSE(tap.Take(out.data()));

    tap.Open();
    for (int n = 0; n < BlockTap::Capacity + 5; ++n)
        tap.Offer(Numbered(n).data());
    EXPECT_EQ(tap.Dropped(), 5u);
    for (int n = 0; n < BlockTap::Capacity; ++n) {
        ASSERT_TRUE(tap.Take(out.data()));
        ASSERT_EQ(out, Numbered(n));
    }
    EXPECT_FALSE(tap.Take(out.data()));

    tap.Offer(Numbered(100).data());
    tap.Close();
    tap.Offer(Numbered(101).data());
    tap.Open();  // the block of the last opening is stale
    EXPECT_FALSE(tap.Take(out.data()));
    tap.Offer(Numbered(102).data());
    ASSERT_TRUE(tap.Take(out.data()));
    EXPECT_EQ(out, Numbered(102));
}

// A loop thread offering as fast as it can and a reader taking as it
// pleases: every block taken is whole and later than the one before, and
// taken plus dropped is what was offered.
TEST(BlockTap, ConcurrentReaderGetsWholeBlocksInOrder) {
    BlockTap tap;
    tap.Open();
    constexpr int Offered = 20000;
    std::atomic<bool> done{false};
    std::thread loop([&] {
        for (int n = 1; n <= Offered; ++n)
            tap.Offer(Numbered(n).data());
        done = true;
    });
    std::array<float, BlockTap::BlockSize> out{};
    int taken = 0;
    float last = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        const bool finished = done.load();
        if (tap.Take(out.data())) {
            ++taken;
            ASSERT_GT(out[0], last);
            last = out[0];
            ASSERT_EQ(out, Numbered(static_cast<int>(out[0])));
        } else if (finished) {
            break;
        }
    }
    loop.join();
    EXPECT_EQ(taken + tap.Dropped(), uint64_t(Offered));
}

// The loop over a generated DCF39 recording, once alone and once with a
// reader that opens the tap, takes blocks at its own pace and closes it
// again and again: the display changes (levels, reception state,
// telegrams with their dT) are the same, change for change.
std::vector<std::string> LoopOutput(const std::filesystem::path& wav, bool withReader) {
    chaintest::Chain chain;
    platform::VirtualClock clock;
    clocksync::NullCorrectionLog log;
    decode::StationDecoder decoder(chain.Settings, chain.Display, clock, log);
    auto driver = std::make_shared<audio::ReplayDriver>(wav, clock);
    audio::TSound sound(driver);
    EXPECT_TRUE(sound.OpenInput(platform::SampleRate, 16, 2, platform::BlockSize));
    chain.Loop.SetSource(&sound);
    chain.Loop.SetDecoder(&decoder);
    decoder.ThreadStart(clock.MonotonicFrequency(), clock.MonotonicCount());

    std::atomic<bool> finished{false};
    std::atomic<int> taken{0};
    std::thread reader;
    if (withReader) {
        reader = std::thread([&] {
            std::mt19937 random(5);
            std::array<float, BlockTap::BlockSize> out{};
            BlockTap& tap = chain.Loop.SpectrumTap;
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
        chain.Loop.RunIteration();
    finished = true;
    if (reader.joinable())
        reader.join();
    EXPECT_TRUE(sound.InputEnded());
    if (withReader) {
        EXPECT_GT(taken.load(), 0);
    }
    sound.CloseInput();
    return chain.Display.Described();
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
