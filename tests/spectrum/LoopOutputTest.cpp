// A reader opening the spectrum view's tap, taking blocks at its own pace
// and closing it again and again while the loop runs changes nothing the
// loop puts out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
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

// The reader's visits to the tap, over and over for the whole run: open for
// `Open` of the loop's blocks, taking one block every `Every` of them (0:
// none, so that the ring fills and the newest are dropped), then closed for
// `Closed` blocks.
struct Visit {
    int Open;
    int Every;
    int Closed;
};
constexpr Visit Visits[] = {{3, 1, 2}, {45, 0, 1}, {20, 3, 0}, {1, 1, 7}, {60, 1, 4}, {10, 2, 13}};

// How far the loop has come, for the reader to follow it without sleeping.
class LoopPace {
  public:
    void IterationDone() {
        std::lock_guard guard(Lock);
        ++Iterations;
        Changed.notify_all();
    }
    void Finish() {
        std::lock_guard guard(Lock);
        Finished = true;
        Changed.notify_all();
    }
    // The reader has opened the tap for the first time.
    void ReaderOpened() {
        std::lock_guard guard(Lock);
        Opened = true;
        Changed.notify_all();
    }
    void WaitForReader() {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [&] { return Opened; });
    }
    // Waits until the loop has run `count` iterations; false once it has
    // finished short of them.
    bool Reached(int64_t count) {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [&] { return Iterations >= count || Finished; });
        return Iterations >= count;
    }

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    int64_t Iterations = 0;
    bool Finished = false;
    bool Opened = false;
};

// Visits the tap as Visits says, keeping pace with the loop (which never
// waits for it), until the loop has finished.
void VisitTheTap(BlockTap& tap, LoopPace& pace, int& taken) {
    std::array<float, BlockTap::BlockSize> out{};
    int64_t at = 0;
    for (size_t v = 0;; v = (v + 1) % std::size(Visits)) {
        const Visit& visit = Visits[v];
        tap.Open();
        pace.ReaderOpened();
        for (int k = 0; k < visit.Open; ++k) {
            if (!pace.Reached(++at)) {
                tap.Close();
                return;
            }
            if (visit.Every > 0 && k % visit.Every == 0)
                taken += tap.Take(out.data()) ? 1 : 0;
        }
        tap.Close();
        at += visit.Closed;
        if (!pace.Reached(at))
            return;
    }
}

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

    LoopPace pace;
    int taken = 0;
    std::thread reader;
    if (withReader)
        reader = std::thread([&] { VisitTheTap(loop.SpectrumTap, pace, taken); });
    // The loop starts once the reader has opened the tap, so that a slow
    // start of the reader's thread cannot leave it nothing to take; from
    // then on the loop never waits for it.
    if (withReader)
        pace.WaitForReader();
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!sound.InputEnded() && Clock::now() < deadline) {
        loop.RunIteration();
        pace.IterationDone();
    }
    pace.Finish();
    if (reader.joinable())
        reader.join();
    EXPECT_TRUE(sound.InputEnded());
    if (withReader) {
        EXPECT_GT(taken, 0);
        EXPECT_GT(loop.SpectrumTap.Dropped(), 0u) << "the ring never filled";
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
