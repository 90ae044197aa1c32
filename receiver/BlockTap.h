#pragma once
// Copies of the loop's audio blocks for one reader on another thread (the
// spectrum view), handed over without the loop ever waiting: a
// single-producer, single-consumer ring of whole blocks. While no reader is
// open, an offer is one relaxed load. A reader that falls behind loses the
// newest blocks, never the loop's time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/SignalConstants.h"

namespace receiver {

class BlockTap {
  public:
    static constexpr int BlockSize = platform::BlockSize;
    static constexpr int Capacity = 32;  // 3.2 s of audio

    BlockTap();

    // --- the reader's thread ---
    // Blocks offered from now on are kept for Take(); what was left from an
    // earlier opening is dropped.
    void Open();
    void Close();
    // The oldest kept block into `block` (BlockSize samples); false when
    // there is none.
    bool Take(float* block);
    // Blocks lost because the reader had not taken the ones before them.
    uint64_t Dropped() const { return DroppedCount.load(std::memory_order_relaxed); }

    // --- the loop's thread ---
    // Keeps a copy of `block` when a reader is open and there is room.
    void Offer(const float* block);

  private:
    std::atomic<bool> Reading{false};
    std::unique_ptr<std::array<float, BlockSize>[]> Slots;
    alignas(64) std::atomic<uint64_t> Head{0};  // next slot the loop writes
    alignas(64) std::atomic<uint64_t> Tail{0};  // next slot the reader takes
    std::atomic<uint64_t> DroppedCount{0};
};

}  // namespace receiver
