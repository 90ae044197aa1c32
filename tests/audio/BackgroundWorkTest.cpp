// Work a frozen sound server may hold for good: owned, waited for within a
// deadline, and recorded when it is still held at the end.
#include "audio/BackgroundWork.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Where work waits, as for a server that does not answer, until the test
// lets it go on.
class Gate {
  public:
    void Pass() {
        std::unique_lock lock(Lock);
        ++Waiting;
        Changed.notify_all();
        Changed.wait(lock, [this] { return IsOpen; });
    }
    void Open() {
        std::lock_guard guard(Lock);
        IsOpen = true;
        Changed.notify_all();
    }
    // True once `count` pieces of work wait here; false after 10 s.
    bool Reached(int count) {
        std::unique_lock lock(Lock);
        return Changed.wait_for(lock, 10s, [&] { return Waiting >= count; });
    }

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    int Waiting = 0;
    bool IsOpen = false;
};

TEST(BackgroundWork, WorkThatEndsLeavesNothingBehind) {
    BackgroundWork work;
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    const BackgroundWork::Job job = work.Start("closing", [held = std::move(held)] {});
    ASSERT_TRUE(job.WaitFor(10s));
    EXPECT_TRUE(job.Finished());
    EXPECT_TRUE(watch.expired()) << "what the work held outlived it";
    EXPECT_EQ(work.Running(), Names{});
    EXPECT_EQ(work.Finish(0ms), Names{});
}

// The starter waits as long as it may and goes on; the end of the program
// waits once more and records what is still held; the work ends whenever the
// server lets it, and is then gone from the list.
TEST(BackgroundWork, WorkHeldPastTheDeadlinesIsRecordedAsAbandonedUntilItEnds) {
    Gate server;
    BackgroundWork work;
    const BackgroundWork::Job held = work.Start("closing a stream", [&] { server.Pass(); });
    const BackgroundWork::Job quick = work.Start("starting", [] {});
    ASSERT_TRUE(server.Reached(1));
    EXPECT_FALSE(held.WaitFor(20ms));
    ASSERT_TRUE(quick.WaitFor(10s));
    EXPECT_EQ(work.Running(), Names{"closing a stream"});

    EXPECT_EQ(work.Finish(20ms), Names{"closing a stream"});
    EXPECT_FALSE(held.Finished());

    server.Open();
    ASSERT_TRUE(held.WaitFor(10s));
    EXPECT_EQ(work.Running(), Names{});
    EXPECT_EQ(work.Finish(0ms), Names{});
}

// Work that ends within the deadline is waited for, not recorded.
TEST(BackgroundWork, FinishWaitsForWorkThatEndsInTime) {
    Gate server;
    BackgroundWork work;
    work.Start("reopening the input", [&] { server.Pass(); });
    ASSERT_TRUE(server.Reached(1));
    std::thread answer([&] { server.Open(); });
    EXPECT_EQ(work.Finish(10s), Names{});
    answer.join();
    EXPECT_EQ(work.Running(), Names{});
}

}  // namespace
}  // namespace audio
