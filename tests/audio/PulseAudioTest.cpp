// The real path of a user's sound card: a private sound server (PulseAudio,
// or PipeWire with its PulseAudio service) with a null sink, a known tone
// played into it with paplay, recorded from the sink's monitor through ALSA's
// pulse plugin, PortAudio and TSound.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>

#include "TestSignals.h"
#include "audio/BackgroundWork.h"
#include "audio/PortAudioDriver.h"
#include "audio/Sound.h"
#include "platform/LinuxClock.h"
#include "tests/support/SoundServer.h"

// ALSA unloads the plugins it opened while PortAudio probed the devices, and
// with them the memory their initialisers still point to: LeakSanitizer would
// report that memory as lost, from libraries it can no longer name. A test
// process keeps every library mapped until it exits, as a program does.
extern "C" int dlclose(void*) {
    return 0;
}

namespace audio {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

// PortAudio lists the devices through the sound server: on a loaded machine,
// and under the sanitizers, that takes longer than the program would wait.
constexpr auto StartWithin = 30s;
constexpr double ToneHz = 1025;  // 102.5 periods a block: a lost block flips the phase
constexpr double ToneLevel = 0.5;

// The tone, 6 s at 12000 frames/s, mono.
bool WriteTestTone(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = 12000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<double> samples(12000 * 6);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = ToneLevel * std::sin(2 * M_PI * ToneHz * double(i) / 12000);
    sf_writef_double(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return true;
}

std::complex<double> Bin(const float* x, int n, double hz) {
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += double(x[i]) * std::polar(1.0, -2 * M_PI * hz * i / 12000);
    return sum;
}

// The test under each sound server a desktop runs.
class SoundServerPath : public ::testing::TestWithParam<::test::ServerKind> {
  protected:
    void SetUp() override {
        const std::string missing = ::test::MissingPrograms(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing << "; the real audio path through "
                         << ::test::KindName(GetParam()) << " is not tested";
        Server = std::make_unique<::test::SoundServer>(GetParam(), Dir.Path);
        ASSERT_TRUE(Server->Start()) << "the private sound server did not start:\n"
                                     << Server->Log();
    }
    void TearDown() override {
        Player.reset();
        Server.reset();
    }

    void Play(const std::filesystem::path& file) {
        ::test::ChildOptions options;
        options.Output = Dir / "paplay.log";
        Player = std::make_unique<::test::ChildProcess>(
            std::vector<std::string>{"paplay", std::string("--device=") + ::test::SoundServer::Sink,
                                     file.string()},
            options);
    }

    test::TempFolder Dir;
    std::unique_ptr<::test::SoundServer> Server;
    std::unique_ptr<::test::ChildProcess> Player;
};

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerPath,
                         ::testing::Values(::test::ServerKind::PulseAudio,
                                           ::test::ServerKind::PipeWire),
                         [](const auto& info) { return ::test::KindName(info.param); });

TEST_P(SoundServerPath, RecordsAPlayedToneBlockByBlock) {
    const auto tone = Dir / "tone.wav";
    ASSERT_TRUE(WriteTestTone(tone));

    platform::LinuxClock clock;
    auto driver = std::make_shared<PortAudioDriver>(&clock, StartWithin);
    ASSERT_TRUE(driver->Available());
    const auto inputs = driver->InputDevices();
    int device = -1;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] == "pulse")
            device = int(i);
    std::vector<std::string> messages;
    TSound sound(driver,
                 [&](const std::string& text, const std::string&) { messages.push_back(text); });
    sound.SetInputDevice(device);
    ASSERT_TRUE(sound.OpenInput(12000, 16, 2, 1200)) << "inputs: " << inputs.size();
    sound.SetOutputDevice(-1);
    EXPECT_TRUE(sound.OpenOutput(12000, 16, 2, 1200));

    Play(tone);
    ASSERT_TRUE(Player->Started());

    constexpr int Blocks = 65;
    std::vector<std::vector<float>> left(Blocks, std::vector<float>(1200)),
        right(Blocks, std::vector<float>(1200));
    std::vector<int64_t> arrival(Blocks);
    std::vector<std::optional<int64_t>> capture(Blocks);
    for (int k = 0; k < Blocks; ++k) {
        ASSERT_EQ(sound.ReadSamples(left[k].data(), right[k].data(), 1200).Delivered.Count, 1200);
        arrival[k] = clock.MonotonicNanoseconds();
        capture[k] = sound.LastReadCaptureTime();
    }
    sound.CloseInput();
    sound.CloseOutput();
    EXPECT_TRUE(messages.empty());

    // The tone's blocks: level, frequency, and a phase that turns by half a
    // period from one block to the next (nothing lost, nothing repeated).
    std::vector<int> toneBlocks;
    for (int k = 0; k < Blocks; ++k) {
        double mean = 0;
        for (float v : left[k])
            mean += std::abs(v);
        if (mean / 1200 > 0.2)
            toneBlocks.push_back(k);
    }
    ASSERT_GE(toneBlocks.size(), 50u) << "tone heard in too few blocks";
    const double expectedMean = ToneLevel * 2 / M_PI * 32768 / 32770;
    int checked = 0;
    for (size_t j = 2; j + 2 < toneBlocks.size(); ++j) {
        const int k = toneBlocks[j];
        ASSERT_EQ(toneBlocks[j + 1], k + 1) << "the tone has a gap";
        double mean = 0, meanRight = 0;
        for (int i = 0; i < 1200; ++i) {
            mean += std::abs(left[k][i]);
            meanRight += std::abs(right[k][i]);
        }
        EXPECT_NEAR(mean / 1200, expectedMean, 0.05 * expectedMean) << "block " << k;
        EXPECT_NEAR(meanRight / 1200, expectedMean, 0.05 * expectedMean) << "block " << k;
        const auto here = Bin(left[k].data(), 1200, ToneHz);
        const auto next = Bin(left[k + 1].data(), 1200, ToneHz);
        // Most of the block's energy sits at the tone.
        EXPECT_GT(std::abs(here), 0.9 * ToneLevel * 600) << "block " << k;
        const double turn = std::arg(next / here);  // pi expected
        EXPECT_GT(std::abs(turn), M_PI - 0.3) << "block " << k;
        ++checked;
    }
    EXPECT_GE(checked, 45);

    // Pacing: about one block per 100 ms (arrivals come in bursts).
    const double pace = double(arrival[Blocks - 1] - arrival[5]) / (Blocks - 6) / 1e6;
    EXPECT_NEAR(pace, 100.0, 25.0);

    // Capture times: every buffer has one, before its arrival. PortAudio's
    // ADC times through the pulse plugin settle in the first second or so;
    // from then on, while the tone plays, they advance by 0.1 s a buffer.
    constexpr int Settled = 25;
    const int lastTone = toneBlocks.back();
    ASSERT_GT(lastTone, Settled + 10);
    std::vector<double> steps;
    double lagMin = 1e9, lagMax = 0;
    for (int k = 0; k < Blocks; ++k) {
        ASSERT_TRUE(capture[k].has_value()) << "block " << k;
        EXPECT_LT(*capture[k], arrival[k]);
        EXPECT_LT(arrival[k] - *capture[k], 2'000'000'000);
        if (k > Settled && k <= lastTone) {
            steps.push_back(double(*capture[k] - *capture[k - 1]) / 1e6);
            lagMin = std::min(lagMin, double(arrival[k] - *capture[k]) / 1e6);
            lagMax = std::max(lagMax, double(arrival[k] - *capture[k]) / 1e6);
        }
    }
    const double mean = std::accumulate(steps.begin(), steps.end(), 0.0) / steps.size();
    double worst = 0, sq = 0;
    for (double s : steps) {
        worst = std::max(worst, std::abs(s - 100));
        sq += (s - mean) * (s - mean);
    }
    const double sd = std::sqrt(sq / steps.size());
    std::printf(
        "capture steps: mean %.3f ms, sd %.3f ms, worst %.3f ms from 100; "
        "arrival after capture %.1f..%.1f ms; read pace %.2f ms\n",
        mean, sd, worst, lagMin, lagMax, pace);
    if (std::getenv("HORAVEX_AUDIO_DUMP"))
        for (int k = 0; k < Blocks; ++k)
            std::printf("%2d capture %.3f arrival %.3f level %.3f turn %.2f\n", k,
                        (*capture[k] - *capture[0]) / 1e6, (arrival[k] - *capture[0]) / 1e6,
                        std::abs(Bin(left[k].data(), 1200, ToneHz)) / 600,
                        k + 1 < Blocks ? std::arg(Bin(left[k + 1].data(), 1200, ToneHz) /
                                                  Bin(left[k].data(), 1200, ToneHz))
                                       : 0.0);
    RecordProperty("capture_step_sd_ms", std::to_string(sd));
    EXPECT_NEAR(mean, 100.0, 2.0);
    EXPECT_LT(worst, 40.0);
}

// Standard error of this process, caught in a file while the object lives.
class CaughtStderr {
  public:
    CaughtStderr() : Path((Dir / "stderr.txt").string()) {
        std::fflush(stderr);
        Saved = dup(STDERR_FILENO);
        const int file = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~CaughtStderr() { Release(); }
    // Puts standard error back; what was written to it meanwhile.
    std::string Release() {
        if (Saved >= 0) {
            std::fflush(stderr);
            dup2(Saved, STDERR_FILENO);
            close(Saved);
            Saved = -1;
        }
        std::ifstream in(Path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    test::TempFolder Dir;
    std::string Path;
    int Saved = -1;
};

// What PortAudio's start, a device list and an open that fails print.
std::string StderrOfProbing(size_t& inputs) {
    CaughtStderr caught;
    {
        PortAudioDriver driver(nullptr, StartWithin);
        inputs = driver.InputDevices().size();
        TSound sound(std::make_shared<PortAudioDriver>(nullptr, StartWithin),
                     [](const std::string&, const std::string&) {});
        sound.SetInputDevice(1000);  // no such device
        sound.OpenInput(12000, 16, 2, 1200);
    }
    return caught.Release();
}

// ALSA and JACK describe every device PortAudio probes on stderr; none of
// that reaches the user, with a sound server or without.
TEST(PortAudioDriver, ProbingPrintsNothing) {
    size_t inputs = 0;
    EXPECT_EQ(StderrOfProbing(inputs), "") << inputs << " inputs";
}

TEST_P(SoundServerPath, ProbingPrintsNothing) {
    size_t inputs = 0;
    EXPECT_EQ(StderrOfProbing(inputs), "");
    EXPECT_GT(inputs, 0u) << "the server's devices were not probed";
}

// PortAudio's start waits for a frozen server for as long as it stays
// frozen; meanwhile standard error is the program's as ever.
TEST_P(SoundServerPath, AStartHeldByAFrozenServerLeavesStandardErrorAlone) {
    CaughtStderr caught;
    Server->Freeze();
    auto driver = std::make_shared<PortAudioDriver>(nullptr, 300ms);
    EXPECT_FALSE(driver->Available()) << "the start did not wait for the server";
    std::fputs("said while PortAudio starts\n", stderr);
    Server->Thaw();
    driver->Rescan();  // takes the start over, however long it takes
    EXPECT_TRUE(driver->Available());
    EXPECT_EQ(caught.Release(), "said while PortAudio starts\n");
}

// A source that disappears mid-run leaves the read waiting; closing the input
// releases it, and nothing hangs.
TEST_P(SoundServerPath, SourceGoneLeavesTheReadWaitingUntilClosed) {
    auto driver = std::make_shared<PortAudioDriver>(nullptr, StartWithin);
    ASSERT_TRUE(driver->Available());
    const auto inputs = driver->InputDevices();
    int device = -1;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i] == "pulse")
            device = int(i);
    TSound sound(driver, [](const std::string&, const std::string&) {});
    sound.SetInputDevice(device);
    ASSERT_TRUE(sound.OpenInput(12000, 16, 2, 1200));
    std::vector<float> left(1200), right(1200);
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(sound.ReadSamples(left.data(), right.data(), 1200).Delivered.Count, 1200);

    Server->Kill();
    // Whatever was queued still comes; then the reads wait.
    auto reading = std::async(std::launch::async, [&] {
        for (int k = 0; k < 1000; ++k) {
            sound.ReadSamples(left.data(), right.data(), 1200);
            if (!sound.InputIsOpen())
                return k;
        }
        return -1;
    });
    EXPECT_EQ(reading.wait_for(3s), std::future_status::timeout)
        << "reads went on without a source";
    auto closing = std::async(std::launch::async, [&] { sound.CloseInput(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "closing hung";
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready) << "the read did not return";
    EXPECT_GE(reading.get(), 0);
}

// A frozen server holds the close of a stream; PortAudioDriver gives up
// waiting, counts it as unfinished until it ends (the process's background
// work records it as abandoned if the program ends meanwhile), and it ends
// once the server answers again.
TEST_P(SoundServerPath, ACloseHeldByAFrozenServerCountsUntilItEnds) {
    auto driver = std::make_shared<PortAudioDriver>(nullptr, StartWithin);
    ASSERT_TRUE(driver->Available());
    const int before = driver->ClosesUnfinished();
    TSound sound(driver, [](const std::string&, const std::string&) {});
    ASSERT_TRUE(sound.OpenInput(12000, 16, 2, 1200));
    std::vector<float> left(1200), right(1200);
    ASSERT_EQ(sound.ReadSamples(left.data(), right.data(), 1200).Delivered.Count, 1200);

    Server->Freeze();
    auto closing = std::async(std::launch::async, [&] { sound.CloseInput(); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "closing waited for the server";
    EXPECT_EQ(driver->ClosesUnfinished(), before + 1);
    BackgroundWork& work = BackgroundWork::Process();
    EXPECT_THAT(work.Finish(0ms), Contains("closing a recording stream"));

    Server->Thaw();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (driver->ClosesUnfinished() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(driver->ClosesUnfinished(), before);
    EXPECT_THAT(work.Finish(20s), Not(Contains("closing a recording stream")));
}

// A driver given up while its start waits for a frozen server leaves the
// start to the process's background work, recorded as abandoned until the
// server answers; it then ends.
TEST_P(SoundServerPath, AStartGivenUpIsRecordedUntilTheServerAnswers) {
    Server->Freeze();
    auto driver = std::make_unique<PortAudioDriver>(nullptr, 300ms);
    EXPECT_FALSE(driver->Available());
    driver.reset();
    BackgroundWork& work = BackgroundWork::Process();
    EXPECT_THAT(work.Finish(0ms), Contains("starting PortAudio"));
    Server->Thaw();
    EXPECT_THAT(work.Finish(StartWithin), Not(Contains("starting PortAudio")));
    PortAudioDriver again(nullptr, StartWithin);
    EXPECT_TRUE(again.Available());
}

}  // namespace
}  // namespace audio
