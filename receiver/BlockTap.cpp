#include "receiver/BlockTap.h"

#include <cstring>

namespace receiver {

BlockTap::BlockTap() : Slots(std::make_unique<std::array<float, BlockSize>[]>(Capacity)) {}

void BlockTap::Open() {
    // Only the loop moves Head; whatever lies between Tail and Head is stale.
    Tail.store(Head.load(std::memory_order_acquire), std::memory_order_release);
    Reading.store(true, std::memory_order_release);
}

void BlockTap::Close() {
    Reading.store(false, std::memory_order_release);
}

void BlockTap::Offer(const float* block) {
    if (!Reading.load(std::memory_order_relaxed))
        return;
    const uint64_t head = Head.load(std::memory_order_relaxed);
    if (head - Tail.load(std::memory_order_acquire) >= Capacity) {
        DroppedCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(Slots[head % Capacity].data(), block, sizeof(float) * BlockSize);
    Head.store(head + 1, std::memory_order_release);
}

bool BlockTap::Take(float* block) {
    const uint64_t tail = Tail.load(std::memory_order_relaxed);
    if (tail == Head.load(std::memory_order_acquire))
        return false;
    std::memcpy(block, Slots[tail % Capacity].data(), sizeof(float) * BlockSize);
    Tail.store(tail + 1, std::memory_order_release);
    return true;
}

}  // namespace receiver
