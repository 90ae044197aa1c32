// The loop on its own thread: reads, display order, pauses, stop, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include "ChainFixture.h"
#include "platform/VirtualClock.h"

using chaintest::BlockSize;
using chaintest::Chain;
using chaintest::Described;
using namespace std::chrono_literals;

namespace {

// Hands out queued blocks; a read waits for one until the source is closed,
// and a closed source returns 0 at once without touching the arrays.
class QueueSource final : public audio::SampleSource {
  public:
    void Push(std::vector<float> left, std::vector<float> right = {}) {
        std::lock_guard lock(Lock);
        if (right.empty())
            right = left;
        Blocks.push_back({std::move(left), std::move(right)});
        Changed.notify_all();
    }
    void Close() {
        std::lock_guard lock(Lock);
        Closed = true;
        Changed.notify_all();
    }
    audio::ReadResult ReadSamples(float* first, float* second, int frames) override {
        std::unique_lock lock(Lock);
        ++Waiting;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Closed || !Blocks.empty(); });
        --Waiting;
        if (OnReturn)
            OnReturn();
        if (Closed)
            return {};
        if (first)
            std::copy_n(Blocks.front().first.begin(), frames, first);
        if (second)
            std::copy_n(Blocks.front().second.begin(), frames, second);
        Blocks.pop_front();
        ++Delivered;
        Changed.notify_all();
        return audio::ReadResult{platform::Frames{frames}, {}};
    }
    std::optional<int64_t> LastReadCaptureTime() const override { return Delivered * 1000; }
    // True once a read is blocked on an empty queue, within ten seconds.
    bool WaitForReader() {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, 10s, [this] { return Waiting > 0 && Blocks.empty(); });
    }
    // True once reads have taken `count` blocks, within ten seconds.
    bool WaitForTaken(int64_t count) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, 10s, [&] { return Delivered >= count; });
    }
    // Runs on the reader's thread as each read returns; set before the reads.
    std::function<void()> OnReturn;

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::pair<std::vector<float>, std::vector<float>>> Blocks;
    bool Closed = false;
    int Waiting = 0;
    int64_t Delivered = 0;
};

// Counts the blocks handed on, and notes for each whether the test had
// resumed the loop by then; can fail on one of them.
class CountingDecoder final : public decode::BlockDecoder {
  public:
    bool DecodeBlock(const decode::BlockContext& block) override {
        std::lock_guard lock(Lock);
        Contexts.push_back(block);
        AfterResume.push_back(Resumed.load());
        Changed.notify_all();
        if (static_cast<int>(Contexts.size()) == ThrowOn)
            throw std::runtime_error("decoder failed");
        return PauseAfter;
    }
    size_t Count() {
        std::lock_guard lock(Lock);
        return Contexts.size();
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, 10s, [&] { return Contexts.size() >= count; });
    }
    std::vector<decode::BlockContext> Contexts;
    std::vector<bool> AfterResume;
    std::atomic<bool> Resumed{false};  // set by the test just before Resume()
    int ThrowOn = 0;
    bool PauseAfter = true;

  private:
    std::mutex Lock;
    std::condition_variable Changed;
};

std::vector<std::vector<float>> ToneBlocks(int count, double hz) {
    chaintest::Audio audio;
    std::vector<std::vector<float>> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(audio.Tone(BlockSize, hz));
    return blocks;
}

}  // namespace

TEST(ProcessingLoop, ThreadHandsOnTheSameBlocksAndDisplayChangesAsDirectIterations) {
    const auto blocks = ToneBlocks(5, 2830);

    Chain direct;
    QueueSource directSource;
    direct.Loop.SetSource(&directSource);
    for (const auto& b : blocks) {
        directSource.Push(b);
        direct.Loop.RunIteration();
    }

    Chain threaded;
    QueueSource source;
    CountingDecoder decoder;
    threaded.Loop.SetSource(&source);
    threaded.Loop.SetDecoder(&decoder);
    platform::VirtualClock clock(platform::UtcTime{1'700'000'000, 0});
    ASSERT_TRUE(threaded.Loop.Start(clock, false));
    EXPECT_EQ(threaded.Loop.PerfFrequency(), 1'000'000'000);
    EXPECT_EQ(threaded.Loop.PerfStartCount(), clock.MonotonicCount());
    for (const auto& b : blocks)
        source.Push(b);
    ASSERT_TRUE(decoder.WaitFor(blocks.size()));
    ASSERT_TRUE(source.WaitForReader());
    EXPECT_TRUE(threaded.Loop.Running());
    source.Close();
    ASSERT_TRUE(decoder.WaitFor(blocks.size() + 1));  // at least one block of silence
    threaded.Loop.Stop();
    EXPECT_FALSE(threaded.Loop.IsStarted());

    const auto expected = Described(direct.Display.Take());
    const auto got = Described(threaded.Display.Take());
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected);
    // After the close only silence follows, whole blocks at a time.
    EXPECT_EQ(got.size() % (expected.size() / blocks.size()), 0u);

    ASSERT_GE(decoder.Contexts.size(), blocks.size());
    EXPECT_EQ(decoder.Contexts[0].CaptureTimeNs, 1000);
    EXPECT_EQ(decoder.Contexts[4].CaptureTimeNs, 5000);
    EXPECT_EQ(decoder.Contexts.back().CaptureTimeNs, std::nullopt) << "closed: nothing captured";
}

TEST(ProcessingLoop, PauseBetweenIterationsHoldsALoopWaitingInTheRead) {
    Chain chain;
    QueueSource source;
    CountingDecoder decoder;
    chain.Loop.SetSource(&source);
    chain.Loop.SetDecoder(&decoder);
    platform::VirtualClock clock;
    ASSERT_TRUE(chain.Loop.Start(clock, false));
    ASSERT_TRUE(source.WaitForReader());

    ASSERT_TRUE(chain.Loop.PauseBetweenIterations());
    EXPECT_FALSE(chain.Loop.Running());
    // The read returns with a block, which waits for the resume and meets
    // what was changed meanwhile.
    source.Push(ToneBlocks(1, 1000)[0]);
    ASSERT_TRUE(source.WaitForTaken(1));
    chain.Loop.ReplaceFilters(receiver::ForDial(9995));
    chain.Loop.SetReceiveMode(decode::ReceiveMode::Rwm);
    chain.Loop.ResetDfStatistics();
    decoder.Resumed = true;
    chain.Loop.Resume();
    ASSERT_TRUE(decoder.WaitFor(1));
    EXPECT_TRUE(decoder.AfterResume[0]) << "the block went on while the loop was paused";
    EXPECT_EQ(decoder.Contexts[0].ReceiveMode, decode::ReceiveMode::Rwm);
    source.Close();
    chain.Loop.Stop();
}

TEST(ProcessingLoop, PauseOutsideReadWaitsUntilTheReadReturnsThenDropsItsBlock) {
    Chain chain;
    QueueSource oldSource, newSource;
    CountingDecoder decoder;
    chain.Loop.SetSource(&oldSource);
    chain.Loop.SetDecoder(&decoder);
    platform::VirtualClock clock;
    ASSERT_TRUE(chain.Loop.Start(clock, false));
    ASSERT_TRUE(oldSource.WaitForReader());

    // The pause must not rest in the read: it is acknowledged (Running()
    // false) only once the read has returned, after the source is closed.
    std::atomic<int> acknowledgedInRead{0};
    oldSource.OnReturn = [&] {
        if (!chain.Loop.Running())
            ++acknowledgedInRead;
    };
    std::promise<void> asking;
    auto paused = std::async(std::launch::async, [&] {
        asking.set_value();
        return chain.Loop.PauseOutsideRead();
    });
    asking.get_future().wait();
    oldSource.Close();
    ASSERT_EQ(paused.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(paused.get());
    EXPECT_EQ(acknowledgedInRead, 0) << "paused with the loop waiting in the read";
    const size_t before = decoder.Count();

    chain.Loop.SetSource(&newSource);
    chain.Loop.ClearInputArrays();
    newSource.Push(ToneBlocks(1, 1000)[0]);
    chain.Loop.Resume();
    ASSERT_TRUE(decoder.WaitFor(before + 1));
    EXPECT_EQ(decoder.Contexts[before].CaptureTimeNs, 1000) << "the next block is the new source's";
    newSource.Close();
    chain.Loop.Stop();
}

TEST(ProcessingLoop, PauseDoesNothingBeforeTheStartAndStopEndsAPausedLoop) {
    Chain chain;
    EXPECT_FALSE(chain.Loop.PauseBetweenIterations());
    EXPECT_FALSE(chain.Loop.PauseOutsideRead());
    chain.Loop.Resume();

    platform::VirtualClock clock;
    ASSERT_TRUE(chain.Loop.Start(clock, false));
    EXPECT_FALSE(chain.Loop.Start(clock, false)) << "already running";
    ASSERT_TRUE(chain.Loop.PauseOutsideRead());  // no source: the loop never waits in a read
    chain.Loop.Stop();
    EXPECT_FALSE(chain.Loop.IsStarted());
    EXPECT_FALSE(chain.Loop.PauseBetweenIterations());
}

TEST(ProcessingLoop, AFailingIterationIsAbandonedAndTheLoopGoesOn) {
    Chain chain;
    QueueSource source;
    CountingDecoder decoder;
    decoder.ThrowOn = 1;
    chain.Loop.SetSource(&source);
    chain.Loop.SetDecoder(&decoder);
    platform::VirtualClock clock;
    ASSERT_TRUE(chain.Loop.Start(clock, false));
    for (const auto& b : ToneBlocks(3, 2830))
        source.Push(b);
    ASSERT_TRUE(decoder.WaitFor(3));
    source.Close();
    chain.Loop.Stop();
}

TEST(ProcessingLoop, ClosedInputIsSilenceAndAlwaysEndsWithThePause) {
    Chain chain;
    QueueSource source;
    CountingDecoder decoder;
    decoder.PauseAfter = false;  // as the RWM decoder answers
    chain.Loop.SetSource(&source);
    chain.Loop.SetDecoder(&decoder);
    chain.Loop.SetReceiveMode(decode::ReceiveMode::Rwm);
    source.Push(ToneBlocks(1, 1000)[0]);
    EXPECT_FALSE(chain.Loop.RunIteration()) << "a delivered block goes straight on";
    source.Close();
    EXPECT_TRUE(chain.Loop.RunIteration()) << "nothing read: pause, never spin";
    for (float x : chain.Loop.Signal())
        ASSERT_EQ(x, 0.0f);

    chain.Loop.SetSource(nullptr);
    EXPECT_TRUE(chain.Loop.RunIteration());
    chain.Loop.SetDecoder(nullptr);
    QueueSource open;
    open.Push(ToneBlocks(1, 1000)[0]);
    chain.Loop.SetSource(&open);
    EXPECT_TRUE(chain.Loop.RunIteration()) << "no decoder: pause";
}

// A read cut short (the input closed in the middle of it) keeps what came
// and leaves the rest of the block silent, never stale.
TEST(ProcessingLoop, ARecordingEndingInsideABlockLeavesItsRestSilent) {
    struct CutShort final : audio::SampleSource {
        audio::ReadResult ReadSamples(float* first, float* second, int) override {
            for (float* out : {first, second})
                if (out)
                    std::fill_n(out, 700, 0.25f);
            return audio::ReadResult{platform::Frames{700}, {}};
        }
        std::optional<int64_t> LastReadCaptureTime() const override { return 5; }
    } source;
    Chain chain;
    chain.Loop.LoadBlock(std::vector<float>(BlockSize, -1.0f).data());
    chain.Loop.SetSource(&source);
    ASSERT_TRUE(chain.Loop.ReadBlock());
    for (int i : {0, 699})
        EXPECT_EQ(chain.Loop.Signal()[i], 0.25f) << i;
    for (int i : {700, 1199})
        EXPECT_EQ(chain.Loop.Signal()[i], 0.0f) << i;
}

TEST(ProcessingLoop, ChannelSelectionFollowsTheSetting) {
    for (bool left : {true, false}) {
        Chain chain;
        chain.Settings.USE_LEFT_CHANNEL = left;
        QueueSource source;
        source.Push(std::vector<float>(BlockSize, 0.25f), std::vector<float>(BlockSize, -0.5f));
        chain.Loop.SetSource(&source);
        ASSERT_TRUE(chain.Loop.ReadBlock());
        EXPECT_EQ(chain.Loop.Signal()[7], left ? 0.25f : -0.5f);
    }
}
