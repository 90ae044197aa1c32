// The window over the real worker, with a sound card that is a test's fake:
// station and input changes while the worker runs or waits in its read.
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "FormFixture.h"
#include "app/ChainReceiver.h"
#include "app/QtDisplay.h"

namespace app::test {
namespace {

// Hands every buffer back filled with silence at once (Filling), or keeps
// them (a card that delivers nothing: the worker waits in its read).
struct FakeCard {
    std::mutex Lock;
    std::vector<int> OpenedChannels;
    std::vector<int> OpenedDevices;
    std::atomic<int> Delivered{0};
    bool Filling = true;
};

class FakeStream final : public audio::SoundStream {
  public:
    FakeStream(std::shared_ptr<FakeCard> card, audio::StreamCallbacks callbacks)
        : Card(std::move(card)), Callbacks(std::move(callbacks)) {}
    ~FakeStream() override { Close(); }
    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        std::lock_guard guard(Lock);
        std::fill(data, data + bytes, 0);
        Held.push_back(index);
        Changed.notify_all();
    }
    void Start() override {
        if (!Card->Filling || Filler.joinable())
            return;
        Filler = std::thread([this] {
            std::unique_lock guard(Lock);
            while (!Closing) {
                if (Held.empty()) {
                    Changed.wait(guard);
                    continue;
                }
                const int index = Held.front();
                Held.pop_front();
                guard.unlock();
                Callbacks.Filled(index, std::nullopt);
                ++Card->Delivered;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                guard.lock();
            }
        });
    }
    void Stop() override {}
    void Reset() override {
        std::lock_guard guard(Lock);
        Held.clear();
    }
    void Close() override {
        {
            std::lock_guard guard(Lock);
            Closing = true;
            Changed.notify_all();
        }
        if (Filler.joinable())
            Filler.join();
    }

  private:
    std::shared_ptr<FakeCard> Card;
    audio::StreamCallbacks Callbacks;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<int> Held;
    bool Closing = false;
    std::thread Filler;
};

class NullStream final : public audio::SoundStream {
  public:
    void AddBuffer(uint8_t*, int32_t, int) override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    void Close() override {}
};

class FakeCardDriver final : public audio::SoundDriver {
  public:
    std::shared_ptr<FakeCard> Card = std::make_shared<FakeCard>();
    std::vector<std::string> InputDevices() override { return {"card 0", "card 1"}; }
    std::vector<std::string> OutputDevices() override { return {"card 0", "card 1"}; }
    std::unique_ptr<audio::SoundStream> OpenInput(int device, const audio::PcmFormat& format,
                                                  unsigned,
                                                  audio::StreamCallbacks callbacks) override {
        std::lock_guard guard(Card->Lock);
        Card->OpenedChannels.push_back(format.Channels);
        Card->OpenedDevices.push_back(device);
        return std::make_unique<FakeStream>(Card, std::move(callbacks));
    }
    std::unique_ptr<audio::SoundStream> OpenOutput(int, const audio::PcmFormat&,
                                                   unsigned) override {
        return std::make_unique<NullStream>();
    }
};

class ChainTest : public FormTest {
  protected:
    TForm1& StartChain(bool filling) {
        Driver = std::make_shared<FakeCardDriver>();
        Driver->Card->Filling = filling;
        Settings = std::make_unique<config::Settings>(SettingsPath);
        Display = std::make_unique<QtDisplay>(&Clock, nullptr);
        Chain = std::make_unique<ChainReceiver>(
            *Settings, *Display, Clock, Lines, Driver,
            [this](const std::string& text, const std::string&) { Warnings.push_back(text); },
            false);
        FormContext context;
        context.Settings = Settings.get();
        context.Clock = &Clock;
        context.Receiver = Chain.get();
        context.Display = Display.get();
        context.Sleep = [](int) {};
        context.Warn = [this](const std::string& message) { Warnings.push_back(message); };
        Form = std::make_unique<TForm1>(context);
        Display->Attach(Form.get());
        Form->FormCreate();
        return *Form;
    }
    // True once the card has delivered `more` blocks, within ten seconds.
    bool WaitForBlocks(int more) {
        const int target = Driver->Card->Delivered + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Driver->Card->Delivered < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    void TearDown() override {
        if (Form)
            Form->Shutdown();
        Display->Detach();
        Form.reset();
        Chain.reset();
        FormTest::TearDown();
    }

    clocksync::NullCorrectionLog Lines;
    std::shared_ptr<FakeCardDriver> Driver;
    std::unique_ptr<QtDisplay> Display;
    std::unique_ptr<ChainReceiver> Chain;
};

TEST_F(ChainTest, StationChangesReplaceTheFiltersOfTheRunningWorker) {
    TForm1& form = StartChain(true);
    ASSERT_TRUE(Chain->WorkerExists());
    EXPECT_EQ(Chain->Fir1CentreHz(), 2830);
    ASSERT_TRUE(WaitForBlocks(3));

    const std::tuple<QRadioButton*, int, int> cases[] = {{form.RadioButton3, 430, 1},
                                                         {form.RadioButton4, 1000, 2},
                                                         {form.RadioButton2, 3330, 1},
                                                         {form.RadioButton1, 2830, 1}};
    for (const auto& [button, centre, mode] : cases) {
        SCOPED_TRACE(centre);
        button->click();
        EXPECT_EQ(Chain->Fir1CentreHz(), centre);
        EXPECT_EQ(Chain->Worker().ReceiveMode.load(), mode);
        EXPECT_EQ(Chain->DfHistoryIndex(), 0);
        // The worker goes on after the change.
        ASSERT_TRUE(WaitForBlocks(2));
    }
    EXPECT_EQ(Chain->Worker().Filters().NarrowResonator().GetCentre(),
              static_cast<float>(2830.4 / 12000));
}

TEST_F(ChainTest, InputChangeReleasesAWaitingReadAndReopensStereo) {
    // The card delivers nothing: the worker waits in its read.
    TForm1& form = StartChain(false);
    // A pause may take effect in the read: a station change goes through.
    form.RadioButton3->click();
    EXPECT_EQ(Chain->Fir1CentreHz(), 430);

    // The user's pick: the index moves, then the box says so.
    form.ComboBox1->setCurrentIndex(1);
    Q_EMIT form.ComboBox1->activated(1);
    std::lock_guard guard(Driver->Card->Lock);
    EXPECT_EQ(Driver->Card->OpenedDevices, (std::vector<int>{-1, 1}));
    EXPECT_EQ(Driver->Card->OpenedChannels, (std::vector<int>{2, 2}));
}

TEST_F(ChainTest, ClosingStopsAWorkerThatWaitsInItsRead) {
    TForm1& form = StartChain(false);
    form.close();
    EXPECT_FALSE(Chain->WorkerExists());
    EXPECT_EQ(ReadLines(Dir / "TimeLog.txt").back().substr(20), "EXIT. ");
}

}  // namespace
}  // namespace app::test
