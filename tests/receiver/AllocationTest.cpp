// Once running, a block costs no allocation: counted through operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/LocalTime.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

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

// The whole iteration as a replay runs it: the read, the stages, the level
// display, the character receiver and telegram decoder with the offset
// measurement, handing every change to a display that records them.
TEST(ProcessingLoop, AnIterationAllocatesNothingDecodingTelegrams) {
    tools::GenOptions o;
    o.Dial = 136000;
    o.Start = platform::UtcTime{platform::UtcFromFields(2026, 3, 1, 10, 0, 0), 0};
    o.DurationSeconds = 45;
    o.SnrDb = 20;
    o.Traffic = true;
    tools::SignalGenerator gen(o);
    const std::vector<float> audio = gen.RenderAll();
    const size_t settled = 15 * platform::SampleRate;

    support::ChainFeeder chain(o.Dial, o.Start, 1'500'000'000);
    chain.Feed(audio.data(), settled);
    chain.Display.Take();
    chain.Display.Reserve(100'000);
    chain.RawDt.reserve(100);
    chain.HandedOn.reserve(100);

    Counting = true;
    chain.Feed(audio.data() + settled, audio.size() - settled);
    Counting = false;

    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_GE(chain.StatusLines().size(), 2u) << "telegrams decoded while counting";
    EXPECT_GE(chain.RawDt.size(), 2u);
    EXPECT_GT(chain.Loop.DfMeasurement().DfHistoryIndex(), 0) << "the dF readings are part of it";
}

// The weak-signal decoder too: searching every time for a first fix,
// confirming the telegrams it then follows, handing them on.
TEST(ProcessingLoop, AnIterationAllocatesNothingFindingWeakTelegrams) {
    tools::GenOptions o;
    o.Dial = 136000;
    o.Start = platform::UtcTime{platform::UtcFromFields(2026, 3, 1, 10, 0, 0), 0};
    o.DurationSeconds = 150;
    o.SnrDb = -2;
    tools::SignalGenerator gen(o);
    const std::vector<float> audio = gen.RenderAll();
    const size_t settled = 15 * platform::SampleRate;

    support::ChainFeeder chain(o.Dial, o.Start);
    chain.Feed(audio.data(), settled);
    chain.Display.Take();
    chain.Display.Reserve(100'000);
    chain.RawDt.reserve(100);
    chain.HandedOn.reserve(100);

    Counting = true;
    chain.Feed(audio.data() + settled, audio.size() - settled);
    Counting = false;

    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_GE(chain.HandedOn.size(), 5u) << "weak telegrams found while counting";
}
