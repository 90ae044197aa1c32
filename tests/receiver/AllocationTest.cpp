// Once running, a block costs no allocation: counted through operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ChainFixture.h"

namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
}  // namespace

// Out of line, so that the compiler never pairs an inlined free() with new.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (Counting.load())
        ++Allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return operator new(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(ProcessingLoop, ABlockAllocatesNothing) {
    config::Settings settings{std::filesystem::path("/nonexistent/horavex-chain-test.ini")};
    platform::NullDisplay display;
    receiver::ProcessingThread loop(settings, display);
    chaintest::Audio audio;
    audio.NoiseSigma = 0.03;
    std::vector<std::vector<float>> blocks;
    for (int i = 0; i < 60; ++i)
        blocks.push_back(audio.Tone(chaintest::BlockSize, 2830.4));

    for (int i = 0; i < 30; ++i) {
        chaintest::Load(loop, blocks[i].data());
        loop.ProcessBlock();
    }
    Counting = true;
    for (int i = 30; i < 60; ++i) {
        chaintest::Load(loop, blocks[i].data());
        loop.ProcessBlock();
        loop.DecodeBlock();
    }
    Counting = false;
    EXPECT_GT(loop.DfHistoryIndex.load(), 0) << "the dF readings must be part of it";
    EXPECT_EQ(Allocations.load(), 0);
}
