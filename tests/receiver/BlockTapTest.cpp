// The hand-over of the loop's blocks to the spectrum view: the loop never
// waits, and a slow reader loses the newest blocks and nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "receiver/BlockTap.h"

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

}  // namespace
