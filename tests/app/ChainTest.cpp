// The window over the real worker, with a sound card that is a test's fake
// (station and input changes while the worker runs or waits in its read),
// or with a recording replayed to its end.
#include <sndfile.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <thread>

#include "FormFixture.h"
#include "app/ChainReceiver.h"
#include "app/Controls.h"
#include "app/QtDisplay.h"
#include "audio/ReplayDriver.h"
#include "tests/support/FakeSoundDriver.h"

namespace app::test {
namespace {

class ChainTest : public FormTest {
  protected:
    // Without healing unless asked: a card that delivers nothing keeps the
    // worker waiting in its read.
    TForm1& StartChain(bool filling, audio::HealingOptions healing = {.Heal = false}) {
        Driver =
            std::make_shared<audio::test::FakeDriver>(std::vector<std::string>{"card 0", "card 1"});
        Driver->State->Filling = filling;
        Settings = std::make_unique<config::Settings>(SettingsPath);
        Display = std::make_unique<QtDisplay>(&Clock, nullptr);
        Chain = std::make_unique<ChainReceiver>(
            *Settings, *Display, Clock, Lines, Driver,
            [this](const std::string& text, const std::string&) { Warnings.push_back(text); },
            false, healing, [this](const std::string& line) { Reports.push_back(line); });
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
    // True once the card has delivered `more` further buffers, within 10 s.
    bool WaitForBlocks(int more) {
        const int target = Driver->State->Delivered + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Driver->State->Delivered < target) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The window over a replay of `seconds` of silence, at full speed.
    TForm1& StartReplay(int seconds) {
        const auto path = Dir / "silence.wav";
        SF_INFO info{};
        info.samplerate = 12000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        const std::vector<short> silence(size_t(12000) * seconds, 0);
        sf_write_short(file, silence.data(), sf_count_t(silence.size()));
        sf_close(file);
        audio::ReplayOptions options;
        options.Start = platform::UtcTime{1'709'665'440, 0};
        Replay = std::make_shared<audio::ReplayDriver>(path, Clock, options);
        Settings = std::make_unique<config::Settings>(SettingsPath);
        Display = std::make_unique<QtDisplay>(&Clock, nullptr);
        Chain = std::make_unique<ChainReceiver>(
            *Settings, *Display, Clock, Lines, Replay,
            [this](const std::string& text, const std::string&) { Warnings.push_back(text); },
            false, audio::HealingOptions{.Heal = false},
            [this](const std::string& line) { Reports.push_back(line); });
        Chain->ReplayAtFullSpeed();
        FormContext context;
        context.Settings = Settings.get();
        context.Clock = &Clock;
        context.Receiver = Chain.get();
        context.Display = Display.get();
        context.Warn = [this](const std::string& message) { Warnings.push_back(message); };
        Form = std::make_unique<TForm1>(context);
        Display->Attach(Form.get());
        Form->FormCreate();
        return *Form;
    }
    // Checks for the end as the program's watch does, within 10 s.
    bool WaitForEndShown() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Form->CheckInputEnd();
            Display->Drain();
            if (Form->StatusLine() == "End of the recording")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void TearDown() override {
        if (Form)
            Form->Shutdown();
        Display->Detach();
        Form.reset();
        Chain.reset();
        FormTest::TearDown();
    }

    // The level read-out as the window shows it now.
    std::string Level() {
        Display->Drain();
        return Form->Label5->text().toStdString();
    }

    clocksync::NullCorrectionLog Lines;
    std::vector<std::string> Reports;
    std::shared_ptr<audio::test::FakeDriver> Driver;
    std::shared_ptr<audio::ReplayDriver> Replay;
    std::unique_ptr<QtDisplay> Display;
    std::unique_ptr<ChainReceiver> Chain;
};

TEST_F(ChainTest, StationChangesReplaceTheFiltersOfTheRunningWorker) {
    TForm1& form = StartChain(true);
    ASSERT_TRUE(Chain->WorkerExists());
    EXPECT_EQ(Chain->Fir1CentreHz(), 2830);
    ASSERT_TRUE(WaitForBlocks(3));

    // A telegram station takes its delay from the settings; RWM keeps the
    // delay and takes no minute marker in the 50 s after the change.
    using decode::ReceiveMode;
    const std::tuple<QRadioButton*, int, ReceiveMode, double> cases[] = {
        {form.RadioButton3, 430, ReceiveMode::Telegrams, 0.12},
        {form.RadioButton4, 1000, ReceiveMode::Rwm, 0.12},
        {form.RadioButton2, 3330, ReceiveMode::Telegrams, 0.1},
        {form.RadioButton1, 2830, ReceiveMode::Telegrams, 0.1}};
    for (const auto& [button, centre, mode, delay] : cases) {
        SCOPED_TRACE(centre);
        Clock.AdvanceBase(7'000'000'000);
        button->click();
        EXPECT_EQ(Chain->Fir1CentreHz(), centre);
        EXPECT_EQ(Chain->Worker().Mode(), mode);
        EXPECT_EQ(Chain->Df().Readings, 0);
        EXPECT_DOUBLE_EQ(Chain->Decoder().Offset().StationDelay(), delay);
        if (mode == ReceiveMode::Rwm) {
            EXPECT_EQ(Chain->Decoder().Rwm().MarkerTime(), Clock.Now().Seconds);
        }
        // The worker goes on after the change.
        EXPECT_TRUE(WaitForBlocks(2));
    }
    EXPECT_EQ(Chain->Worker().Filters().NarrowCentre(), static_cast<float>(2830.4 / 12000));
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
    std::lock_guard guard(Driver->State->Lock);
    EXPECT_EQ(Driver->State->OpenedDevices, (std::vector<int>{-1, 1}));
    EXPECT_EQ(Driver->State->OpenedChannels, (std::vector<int>{2, 2}));
}

// A card that stops delivering: the level reads "weak" at once, although the
// smoothed level still says otherwise; the input comes back on its own.
TEST_F(ChainTest, ALostInputShowsWeakAndComesBack) {
    // A full-scale square wave: the level reads about 0 dB.
    std::vector<uint8_t> loud(4800);
    for (size_t i = 0; i < loud.size(); i += 2)
        loud[i + 1] = (i / 2) % 8 < 4 ? 0x60 : 0xA0;
    audio::HealingOptions healing;
    healing.LostAfter = std::chrono::milliseconds(300);
    healing.FirstRetry = std::chrono::milliseconds(10);
    healing.LongestRetry = std::chrono::milliseconds(20);
    TForm1& form = StartChain(false, healing);
    Driver->State->Fill = loud;
    Driver->State->Filling = true;
    ASSERT_TRUE(WaitForBlocks(30));
    const auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    ASSERT_TRUE(until([&] { return Level().find("dB") != std::string::npos; })) << Level();

    Driver->State->Filling = false;
    ASSERT_TRUE(until([&] { return Chain->InputLost(); }));
    EXPECT_TRUE(until([&] { return Level() == "weak"; })) << Level();
    EXPECT_EQ(form.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    Driver->State->Filling = true;
    ASSERT_TRUE(until([&] { return !Chain->InputLost(); }));
    EXPECT_TRUE(until([&] { return Level().find("dB") != std::string::npos; })) << Level();
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], "sound input lost: no audio for 0.3 s; reopening it");
    EXPECT_EQ(Reports[1].rfind("sound input back after ", 0), 0u) << Reports[1];
    std::lock_guard guard(Driver->State->Lock);
    EXPECT_EQ(Driver->State->OpenedDevices, (std::vector<int>{-1, -1}));
}

// The sound library caught in a stream it was to close, while audio flows:
// the program learns of it, to start anew.
TEST_F(ChainTest, ASoundLibraryStuckInAClosedStreamIsToldToTheProgram) {
    audio::HealingOptions healing;
    healing.StuckAfter = std::chrono::milliseconds(300);
    StartChain(true, healing);
    ASSERT_TRUE(WaitForBlocks(3));
    EXPECT_FALSE(Chain->InputStuck());
    Driver->State->UnfinishedCloses = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Chain->InputStuck() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Chain->InputStuck());
}

TEST_F(ChainTest, ClosingStopsAWorkerThatWaitsInItsRead) {
    TForm1& form = StartChain(false);
    form.close();
    EXPECT_FALSE(Chain->WorkerExists());
    EXPECT_EQ(ReadLines(Dir / "TimeLog.txt").back().substr(20), "EXIT. ");
}

// A replay read to its end: the worker rests, the status bar says so and
// the panel is grey; the clock stands at the recording's end. Choosing the
// recording again does not take the clock back: there is nothing left, and
// the end is shown again.
TEST_F(ChainTest, EndOfAReplayIsShownAndChoosingItAgainKeepsTheClock) {
    TForm1& form = StartReplay(3);
    ASSERT_TRUE(WaitForEndShown());
    EXPECT_FALSE(Chain->WorkerProcessing());
    EXPECT_EQ(form.Panel1->Colour(), ToQColor(Colour::clGray));
    const int64_t end = Clock.Now().AsNanoseconds();
    EXPECT_EQ(end, int64_t{1'709'665'443} * 1'000'000'000);

    form.StatusBar1->showMessage("");
    form.ComboBox1->setCurrentIndex(0);
    form.ComboBox1Change();
    ASSERT_TRUE(WaitForEndShown());
    EXPECT_EQ(Clock.Now().AsNanoseconds(), end);
}

}  // namespace
}  // namespace app::test
