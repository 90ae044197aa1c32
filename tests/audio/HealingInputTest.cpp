// The input that reopens itself, on the test's sound card: each way a card or
// sound server fails, the input is given up, reported, reopened on the same
// device, and delivers again.
#include "audio/HealingInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "audio/BackgroundWork.h"
#include "tests/support/FakeSoundDriver.h"

namespace audio {
namespace {

using namespace std::chrono_literals;
using test::FakeDriver;
using ::testing::Contains;
using ::testing::Not;

HealingOptions Quick() {
    HealingOptions options;
    options.LostAfter = 300ms;
    options.FirstBufferWithin = 900ms;
    options.FirstRetry = 10ms;
    options.LongestRetry = 40ms;
    options.StuckAfter = 300ms;
    return options;
}

struct Rig {
    explicit Rig(std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>())
        : Driver(std::move(driver)) {}

    std::shared_ptr<FakeDriver> Driver;
    std::mutex Lock;
    std::vector<std::string> Reports;
    std::vector<bool> Changes;
    std::vector<std::string> Messages;
    std::atomic<int> Stuck{0};
    // Runs first in every change between lost and back, outside Lock.
    std::function<void(bool lost)> OnChange;
    HealingInput Input{Driver,
                       [this](const std::string& text, const std::string&) {
                           std::lock_guard guard(Lock);
                           Messages.push_back(text);
                       },
                       Quick(),
                       [this](const std::string& line) {
                           std::lock_guard guard(Lock);
                           Reports.push_back(line);
                       },
                       [this](bool lost) {
                           if (OnChange)
                               OnChange(lost);
                           std::lock_guard guard(Lock);
                           Changes.push_back(lost);
                       },
                       [this] { ++Stuck; }};

    // Reads for `time`, whatever arrives.
    void ReadFor(std::chrono::milliseconds time) {
        std::vector<float> block(1200);
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            Input.ReadSamples(block.data(), nullptr, 1200);
    }
    // Reads until `count` whole blocks have arrived; false after 10 s.
    bool ReadBlocks(int count) {
        std::vector<float> block(1200);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (count > 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (Input.ReadSamples(block.data(), nullptr, 1200).Delivered.Count == 1200)
                --count;
        }
        return true;
    }
    // Reads until one read brings audio; false after 10 s.
    bool ReadUntilAudio() {
        std::vector<float> block(1200);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
            if (Input.ReadSamples(block.data(), nullptr, 1200).Delivered.Count > 0)
                return true;
        return false;
    }
    // Reads, which go on returning with nothing, until the input is lost.
    bool ReadUntilLost() {
        std::vector<float> block(1200);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!Input.Lost() && std::chrono::steady_clock::now() < deadline)
            Input.ReadSamples(block.data(), nullptr, 1200);
        return Input.Lost();
    }
};

struct FaultCase {
    const char* Name;
    void (*Fail)(FakeDriver&);  // after the input has delivered
    const char* Reason;
};

const FaultCase Faults[] = {
    {"stops delivering", [](FakeDriver& d) { d.State->Filling = false; }, "no audio for 0.3 s"},
    {"reports an error",
     [](FakeDriver& d) {
         d.State->Filling = false;
         d.ReportFailure();
     },
     "the device reported an error"},
};

TEST(HealingInput, EveryFaultIsReportedAndTheSameDeviceReopened) {
    for (const FaultCase& c : Faults) {
        SCOPED_TRACE(c.Name);
        Rig rig;
        rig.Driver->State->Filling = true;
        ASSERT_TRUE(rig.Input.Open(1, 2));
        ASSERT_TRUE(rig.ReadBlocks(5));
        // Once lost, the card answers again only after a few attempts.
        {
            std::lock_guard guard(rig.Driver->State->Lock);
            rig.Driver->State->FailOpens = 3;
        }
        c.Fail(*rig.Driver);
        ASSERT_TRUE(rig.ReadUntilLost());
        rig.Driver->State->Filling = true;
        ASSERT_TRUE(rig.ReadBlocks(5));
        EXPECT_FALSE(rig.Input.Lost());
        rig.Input.Close();

        std::lock_guard guard(rig.Lock);
        ASSERT_EQ(rig.Reports.size(), 2u);
        EXPECT_EQ(rig.Reports[0], std::string("sound input lost: ") + c.Reason + "; reopening it");
        EXPECT_EQ(rig.Reports[1].rfind("sound input back after ", 0), 0u) << rig.Reports[1];
        EXPECT_EQ(rig.Changes, (std::vector<bool>{true, false}));
        // Only the first open speaks to the user.
        EXPECT_TRUE(rig.Messages.empty());
        std::lock_guard card(rig.Driver->State->Lock);
        EXPECT_EQ(rig.Driver->State->OpenedDevices, (std::vector<int>{1, 1}));
        EXPECT_EQ(rig.Driver->State->FailedOpens, 3);
        EXPECT_EQ(rig.Driver->State->Rescans, 4);
    }
}

// A server that is not up yet at start: the open fails once, said to the
// user, and the keeper goes on until it is there.
TEST(HealingInput, AnInputThatCannotBeOpenedAtStartIsOpenedLater) {
    Rig rig;
    rig.Driver->State->FailOpens = 4;
    rig.Driver->State->Filling = true;
    EXPECT_FALSE(rig.Input.Open(-1, 2));
    EXPECT_TRUE(rig.Input.Lost());
    ASSERT_TRUE(rig.ReadBlocks(3));
    EXPECT_FALSE(rig.Input.Lost());
    rig.Input.Close();
    std::lock_guard guard(rig.Lock);
    EXPECT_EQ(rig.Messages, (std::vector<std::string>{"Cannot Open Audio Input Device"}));
    ASSERT_EQ(rig.Reports.size(), 2u);
    EXPECT_EQ(rig.Reports[0], "sound input lost: it cannot be opened; reopening it");
    EXPECT_EQ(rig.Changes, (std::vector<bool>{true, false}));
}

// A stream slow to hand out its first buffer (an idle PulseAudio null sink
// takes up to 2 s) is not a lost one, when opened first or opened again; a
// stream that never delivers is.
TEST(HealingInput, ANewStreamHasLongerForItsFirstBuffer) {
    Rig rig;
    rig.Driver->State->FirstBufferDelay = 600ms;
    rig.Driver->State->Filling = true;
    ASSERT_TRUE(rig.Input.Open(-1, 2));
    ASSERT_TRUE(rig.ReadBlocks(3));
    EXPECT_FALSE(rig.Input.Lost());

    rig.Driver->State->Filling = false;
    ASSERT_TRUE(rig.ReadUntilLost());
    rig.Driver->State->Filling = true;
    ASSERT_TRUE(rig.ReadBlocks(10));
    EXPECT_FALSE(rig.Input.Lost());
    {
        std::lock_guard guard(rig.Lock);
        EXPECT_EQ(rig.Reports.size(), 2u);
        EXPECT_EQ(rig.Changes, (std::vector<bool>{true, false}));
    }
    rig.Input.Close();

    Rig silent;
    ASSERT_TRUE(silent.Input.Open(-1, 2));
    ASSERT_TRUE(silent.ReadUntilLost());
    silent.Input.Close();
    std::lock_guard guard(silent.Lock);
    ASSERT_FALSE(silent.Reports.empty());
    EXPECT_EQ(silent.Reports[0],
              "sound input lost: no audio within 0.9 s of opening it; reopening it");
}

// A close the driver has not finished is no fault while no audio flows (a
// frozen server holds it), nor when it finishes soon after; one still not
// finished long after audio flows again is the sound library caught in the
// stream: said once, and the program told.
TEST(HealingInput, ACloseStillUnfinishedLongAfterAudioFlowsIsSaidOnce) {
    Rig rig;
    rig.Driver->State->Filling = true;
    ASSERT_TRUE(rig.Input.Open(-1, 2));
    ASSERT_TRUE(rig.ReadBlocks(3));

    // The server froze: the stream delivers nothing, its close does not
    // finish, and no new one opens.
    {
        std::lock_guard guard(rig.Driver->State->Lock);
        rig.Driver->State->FailInput = true;
    }
    rig.Driver->State->Filling = false;
    ASSERT_TRUE(rig.ReadUntilLost());
    rig.Driver->State->UnfinishedCloses = 1;
    rig.ReadFor(1000ms);
    ASSERT_TRUE(rig.Input.Lost());
    EXPECT_EQ(rig.Stuck, 0) << "said while no audio flows";

    {
        std::lock_guard guard(rig.Driver->State->Lock);
        rig.Driver->State->FailInput = false;
    }
    rig.Driver->State->Filling = true;
    // The close finishes right after the first read that brings audio: only
    // that read saw it unfinished, however slow this machine is.
    ASSERT_TRUE(rig.ReadUntilAudio());
    rig.Driver->State->UnfinishedCloses = 0;
    ASSERT_TRUE(rig.ReadBlocks(3));
    rig.ReadFor(500ms);
    EXPECT_EQ(rig.Stuck, 0) << "said of a close that finished";

    rig.Driver->State->UnfinishedCloses = 1;
    const auto since = std::chrono::steady_clock::now();
    const auto deadline = since + 10s;
    std::vector<float> block(1200);
    while (rig.Stuck == 0 && std::chrono::steady_clock::now() < deadline)
        rig.Input.ReadSamples(block.data(), nullptr, 1200);
    EXPECT_GE(std::chrono::steady_clock::now() - since, 300ms);
    rig.ReadFor(500ms);
    EXPECT_EQ(rig.Stuck, 1);
    rig.Input.Close();
    std::lock_guard guard(rig.Lock);
    ASSERT_EQ(rig.Reports.size(), 3u);
    EXPECT_EQ(rig.Reports[2],
              "sound input: a stream given up on has not closed in 0.3 s although audio flows "
              "again; the sound library is stuck in it");
}

// While lost, a read returns after one buffer's time with nothing, so that
// the loop goes on; closing stops the keeper between two attempts.
TEST(HealingInput, ReadsWhileLostReturnAndCloseStopsTheKeeper) {
    Rig rig;
    rig.Driver->State->FailInput = true;
    EXPECT_FALSE(rig.Input.Open(-1, 2));
    std::vector<float> block(1200, -5.0f);
    auto reading = std::async(std::launch::async,
                              [&] { return rig.Input.ReadSamples(block.data(), nullptr, 1200); });
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready) << "a read waits while lost";
    EXPECT_TRUE(reading.get().Nothing());
    auto closing = std::async(std::launch::async, [&] { rig.Input.Close(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "closing hung";
    EXPECT_EQ(block[0], -5.0f);
    EXPECT_TRUE(rig.Input.ReadSamples(block.data(), nullptr, 1200).Nothing());
    std::lock_guard guard(rig.Driver->State->Lock);
    const int attempts = rig.Driver->State->FailedOpens;
    EXPECT_GE(attempts, 1);
    rig.Driver->State->FailInput = false;
}

// The owner's callbacks run with no lock of the input held: they may ask the
// input (here from another thread, as a window would) and get an answer.
TEST(HealingInput, CallbacksMayAskTheInputWhileTheyRun) {
    Rig rig;
    std::vector<std::future<bool>> asked;
    std::vector<bool> answered;
    rig.OnChange = [&](bool) {
        asked.push_back(std::async(std::launch::async, [&] { return rig.Input.Lost(); }));
        answered.push_back(asked.back().wait_for(10s) == std::future_status::ready);
    };
    rig.Driver->State->Filling = true;
    ASSERT_TRUE(rig.Input.Open(-1, 2));
    ASSERT_TRUE(rig.ReadBlocks(3));
    rig.Driver->State->Filling = false;
    ASSERT_TRUE(rig.ReadUntilLost());
    rig.Driver->State->Filling = true;
    ASSERT_TRUE(rig.ReadBlocks(3));
    rig.Input.Close();
    EXPECT_EQ(answered, (std::vector<bool>{true, true})) << "a callback ran under the lock";
    std::lock_guard guard(rig.Lock);
    EXPECT_EQ(rig.Changes, (std::vector<bool>{true, false}));
}

// A sound server that stops answering while the keeper asks it for its
// devices, until the test lets it go on.
class FreezingDriver final : public FakeDriver {
  public:
    void Rescan() override {
        std::unique_lock lock(State->Lock);
        ++Asked;
        State->Changed.notify_all();
        State->Changed.wait(lock, [this] { return !Frozen; });
        ++State->Rescans;
    }
    // True once the keeper waits in the frozen server; false after 10 s.
    bool KeeperCaught() {
        std::unique_lock lock(State->Lock);
        return State->Changed.wait_for(lock, 10s, [this] { return Asked > 0; });
    }
    void Thaw() {
        std::lock_guard guard(State->Lock);
        Frozen = false;
        State->Changed.notify_all();
    }

  private:
    int Asked = 0;       // State->Lock
    bool Frozen = true;  // State->Lock
};

// Closing does not wait for a keeper caught in a frozen server: the keeper
// is left to the process's background work, which has it as running until
// the server answers. What it then opens it closes again, and the owner,
// which may be gone, hears nothing more.
TEST(HealingInput, AKeeperCaughtInAFrozenServerIsLeftToItAndTellsNothingAfterClose) {
    auto driver = std::make_shared<FreezingDriver>();
    Rig rig(driver);
    driver->State->FailInput = true;
    EXPECT_FALSE(rig.Input.Open(-1, 2));
    ASSERT_TRUE(driver->KeeperCaught());
    {
        std::lock_guard guard(driver->State->Lock);
        driver->State->FailInput = false;  // the device is there once the server answers
    }
    auto closing = std::async(std::launch::async, [&] { rig.Input.Close(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "closing waited for the server";
    BackgroundWork& work = BackgroundWork::Process();
    EXPECT_THAT(work.Running(), Contains("reopening the sound input"));

    driver->Thaw();
    EXPECT_THAT(work.Finish(10s), Not(Contains("reopening the sound input")));
    std::lock_guard guard(rig.Lock);
    EXPECT_EQ(rig.Reports,
              (std::vector<std::string>{"sound input lost: it cannot be opened; reopening it"}));
    EXPECT_EQ(rig.Changes, (std::vector<bool>{true}));
    std::lock_guard card(driver->State->Lock);
    EXPECT_EQ(driver->State->OpenedDevices, (std::vector<int>{-1}));
    EXPECT_TRUE(driver->State->Closed) << "the input opened after the close was kept";
    EXPECT_EQ(driver->State->OutputsClosed, driver->State->OutputsOpened);
}

TEST(HealingInput, RetriesBackOffToTheLongestWait) {
    HealingOptions options;
    std::vector<long> waits;
    for (auto wait = options.FirstRetry; waits.size() < 8; wait = NextRetry(wait, options))
        waits.push_back(long(wait.count() / 1000));
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

// Without healing the input is the plain sound device: a silent card keeps
// the read waiting, and nothing is reopened.
TEST(HealingInput, WithoutHealingASilentCardKeepsTheReadWaiting) {
    auto driver = std::make_shared<FakeDriver>();
    HealingOptions options = Quick();
    options.Heal = false;
    // Healing would give the input up at once, within one buffer's time.
    options.LostAfter = 1ms;
    options.FirstBufferWithin = 1ms;
    HealingInput input(driver, {}, options, {});
    ASSERT_TRUE(input.Open(-1, 1));
    std::vector<float> block(1200);
    auto read = std::async(std::launch::async,
                           [&] { return input.ReadSamples(block.data(), nullptr, 1200); });
    EXPECT_EQ(read.wait_for(500ms), std::future_status::timeout);
    input.Close();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(input.Lost());
    std::lock_guard guard(driver->State->Lock);
    EXPECT_EQ(driver->State->OpenedDevices, (std::vector<int>{-1}));
}

}  // namespace
}  // namespace audio
