// The program as a service on a live sound server that fails: horavex
// --headless records the default device of a private sound server while
// paplay plays a DCF39 signal into it; the server is restarted, loses its
// sink, is not there at start, or freezes. The input must come back (one line
// on stderr when lost, one when back), decoding resume within 10 s of the
// audio being back, and a SIGTERM end the program within 2 s whatever the
// server does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Programs.h"
#include "tests/support/SoundServer.h"

#ifdef HORAVEX_BIN

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ServerKind;

// What the issue promises.
constexpr auto BackWithin = 10s;
#ifdef __SANITIZE_ADDRESS__
// The promise is the plain build's; under the sanitizers the program's own
// deadlines are the same, but its exit (the leak check) takes a second more.
constexpr auto ExitWithin = 4s;
#else
constexpr auto ExitWithin = 2s;
#endif
// How long the test waits for what it then measures: far beyond the promise,
// so that a loaded machine reports a slow program rather than a timeout.
constexpr auto Patience = 60s;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every case on both servers, named "PulseAudio_<case>" and "PipeWire_<case>".
const auto BothServers = ::testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire);

template <class Param>
std::string ServerAndCase(const ::testing::TestParamInfo<Param>& info) {
    return std::string(test::KindName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).Name;
}

class LiveInput : public ::testing::Test {
  protected:
    void SetUpFor(ServerKind kind) {
        const std::string missing = test::MissingPrograms(kind);
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing << "; horavex on a live "
                         << test::KindName(kind) << " server is not tested";
        Server = std::make_unique<test::SoundServer>(kind, Work / "server");
        // Telegrams end 2.1 s into the file and every 10 s after. They name
        // today's time, as the program expects of a station.
        const std::time_t now = std::time(nullptr) / 10 * 10;
        std::tm utc{};
        gmtime_r(&now, &utc);
        char start[32];
        std::strftime(start, sizeof start, "%Y-%m-%dT%H:%M:%SZ", &utc);
        ASSERT_EQ(Work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", start, "--duration",
                                             "45", "--snr", "30", "--out", "dcf.wav"})
                      .ExitStatus,
                  0);
        // Measuring only: the machine's clock is never set.
        Work.WriteFile("h.INI", "[TIME_CORRECTION]\r\nENABLE=0\r\n");
    }
    void TearDown() override {
        Player.reset();
        Program.reset();
        Server.reset();
    }

    void StartServer() {
        ASSERT_TRUE(Server->Start()) << "the private sound server did not start:\n"
                                     << Server->Log();
    }
    void StartProgram() {
        test::ChildOptions options;
        options.Output = Work / "out.txt";
        options.Errors = Work / "err.txt";
        options.Folder = Work / "";
        // Full stacks under LeakSanitizer: what ALSA's plugins leave behind
        // is known by the loader's frames beneath it.
        options.Environment = {"LSAN_OPTIONS=suppressions=" + std::string(HORAVEX_SOURCE_DIR) +
                               "/tests/e2e/lsan.supp:fast_unwind_on_malloc=0"};
        Program = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{HORAVEX_BIN, "--headless", "--config", "h.INI"}, options);
        ASSERT_TRUE(Program->Started());
    }
    // The radio: the signal from its start. A player left from before goes
    // first, so that two signals never mix in the sink.
    void Play() {
        Player.reset();
        test::ChildOptions options;
        options.Output = Work / "paplay.log";
        Player = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"paplay", std::string("--device=") + test::SoundServer::Sink,
                                     (Work / "dcf.wav").string()},
            options);
        ASSERT_TRUE(Player->Started());
    }

    // A telegram decoded after everything already read of standard output.
    bool Telegram(std::chrono::milliseconds deadline) {
        const auto end = Clock::now() + deadline;
        while (Clock::now() < end) {
            const auto line = Out.Next(
                " TLG#", std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
            if (line && line->find(" dT=") != std::string::npos)
                return true;
        }
        return false;
    }
    // The state line SIGUSR1 prints, asked for until it says that the input
    // is lost or not and (if asked) the level weak or not (the level follows
    // within a block or two), at most 10 s.
    std::string StateOnceInputIs(bool lost, std::optional<bool> weak) {
        std::string line = "no state line";
        const auto end = Clock::now() + 10s;
        while (Clock::now() < end) {
            Program->Signal(SIGUSR1);
            line = Out.Next(" STATUS ", 10s).value_or(line);
            if ((line.find(" input=lost") != std::string::npos) == lost &&
                (!weak || (line.find(" level=weak ") != std::string::npos) == *weak))
                break;
            std::this_thread::sleep_for(200ms);
        }
        return line;
    }
    std::string Diagnostics() const {
        return "stderr:\n" + Work.Read("err.txt") + "\nstdout:\n" + Work.Read("out.txt") + "\n" +
               Server->Log();
    }

    e2e::Workspace Work;
    std::unique_ptr<test::SoundServer> Server;
    std::unique_ptr<test::ChildProcess> Program;
    std::unique_ptr<test::ChildProcess> Player;
    test::LineReader Out{Work / "out.txt"};
    test::LineReader Err{Work / "err.txt"};
};

// ---- the input comes back ----------------------------------------------

struct Fault {
    const char* Name;
    bool ServerUpAtStart;
    // Takes the audio away from a running program; false when it could not.
    bool (*Break)(test::SoundServer&);
    // Brings it back; false when it could not.
    bool (*Mend)(test::SoundServer&);
    const char* Reason;  // the lost line's, at least in part
    // PipeWire keeps a stream whose source went away, fed silence, and moves
    // it to the default source once there is one: nothing is lost.
    bool PipeWireKeepsTheStream;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.Name;
}

const Fault Faults[] = {
    {"ServerRestarted", true,
     [](test::SoundServer& s) {
         s.Kill();
         return true;
     },
     [](test::SoundServer& s) { return s.Start(); }, "", false},
    {"SinkUnloadedAndReloaded", true, [](test::SoundServer& s) { return s.UnloadSink(); },
     [](test::SoundServer& s) { return s.LoadSink(); }, "", true},
    {"ServerDownAtStart", false, nullptr, [](test::SoundServer& s) { return s.Start(); },
     "it cannot be opened", false},
};

class InputComesBack : public LiveInput,
                       public ::testing::WithParamInterface<std::tuple<ServerKind, Fault>> {};

TEST_P(InputComesBack, DecodingResumesWithin10sOfTheAudio) {
    const auto [kind, fault] = GetParam();
    SetUpFor(kind);
    if (IsSkipped() || HasFatalFailure())
        return;
    const bool reopens = !(kind == ServerKind::PipeWire && fault.PipeWireKeepsTheStream);
    size_t saidBefore = 0;  // standard error up to the fault
    if (fault.ServerUpAtStart) {
        StartServer();
        StartProgram();
        Play();
        ASSERT_TRUE(Telegram(Patience)) << "no telegram before the fault\n" << Diagnostics();
        saidBefore = Work.Read("err.txt").size();
        ASSERT_TRUE(fault.Break(*Server)) << Server->Log();
    } else {
        StartProgram();
        // The first open fails as the user is told: the sound card cannot be
        // opened; from then on the program retries on its own.
        ASSERT_TRUE(Err.Next("Cannot Open Audio Input Device", Patience)) << Diagnostics();
    }
    Player.reset();
    if (reopens) {
        const auto lost = Err.Next("horavex: sound input lost: ", Patience);
        ASSERT_TRUE(lost) << Diagnostics();
        EXPECT_NE(lost->find(fault.Reason), std::string::npos) << *lost;
    }
    const std::string settings = Work.Read("h.INI");
    // No audio: the level reads "weak", and the state line says why. (A
    // stream PipeWire keeps is an input that hears silence.)
    const std::string whileLost =
        StateOnceInputIs(reopens, reopens ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(whileLost.find(" input=lost") != std::string::npos, reopens) << whileLost;
    if (reopens) {
        EXPECT_NE(whileLost.find(" level=weak "), std::string::npos) << whileLost;
    }

    ASSERT_TRUE(fault.Mend(*Server)) << Server->Log();
    const auto audioBack = Clock::now();
    if (reopens) {
        ASSERT_TRUE(Err.Next("horavex: sound input back after ", Patience)) << Diagnostics();
        const auto inputBack = Clock::now();
        std::printf("%s %s: input back %.1f s after the audio\n", test::KindName(kind), fault.Name,
                    Seconds(inputBack - audioBack));
        RecordProperty("input_back_s", std::to_string(Seconds(inputBack - audioBack)));
        EXPECT_LE(inputBack - audioBack, BackWithin);
    }
    // The radio has been playing all along; its next telegram comes 2.1 s
    // into the file.
    Play();
    ASSERT_TRUE(Telegram(Patience)) << "no telegram after the audio came back\n" << Diagnostics();
    const auto decoding = Clock::now();
    std::printf("%s %s: decoding %.1f s after the audio\n", test::KindName(kind), fault.Name,
                Seconds(decoding - audioBack));
    RecordProperty("decoding_s", std::to_string(Seconds(decoding - audioBack)));
    EXPECT_LE(decoding - audioBack, BackWithin);

    const std::string recovered = StateOnceInputIs(false, false);
    EXPECT_EQ(recovered.find(" input=lost"), std::string::npos) << recovered;
    EXPECT_EQ(recovered.find(" level=weak "), std::string::npos) << recovered;

    Program->Signal(SIGTERM);
    ASSERT_EQ(Program->WaitExit(Patience), 0) << Diagnostics();
    // One line when lost, one when back (for this fault: a loaded machine may
    // have been slow to start PortAudio before); nothing about it in the
    // settings or the event log.
    EXPECT_EQ(Work.Read("h.INI"), settings);
    const std::string err = Work.Read("err.txt").substr(saidBefore);
    EXPECT_EQ(Count(err, "horavex: sound input lost: "), reopens ? 1u : 0u) << err;
    EXPECT_EQ(Count(err, "horavex: sound input back after "), reopens ? 1u : 0u) << err;
    EXPECT_EQ(Count(err, "horavex: left to a sound server"), 0u) << "the server answers\n" << err;
    const auto log = e2e::Lines(Work.Read("TimeLog.txt"));
    ASSERT_EQ(log.size(), 3u) << Work.Read("TimeLog.txt");
    EXPECT_EQ(log[1].substr(19), " STARTED ");
    EXPECT_EQ(log[2].substr(19), " EXIT. ");
}

INSTANTIATE_TEST_SUITE_P(Faults, InputComesBack,
                         ::testing::Combine(BothServers, ::testing::ValuesIn(Faults)),
                         ServerAndCase<InputComesBack::ParamType>);

// ---- shutdown never waits for a frozen server ----------------------------

// When the server freezes, before SIGTERM: it is frozen when the program
// starts (PortAudio's start waits on it); the program is recording (its
// stream waits on the server); it has lost the input and is opening it again
// (the open waits on the server); or the server was restarted and froze
// before it answered, as the program starts PortAudio afresh to find it.
enum class Moment { AtStart, WhileRecording, WhileReopening, AfterARestart };

struct Freeze {
    const char* Name;
    Moment When;
};

void PrintTo(const Freeze& freeze, std::ostream* out) {
    *out << freeze.Name;
}

const Freeze Freezes[] = {{"AtStart", Moment::AtStart},
                          {"WhileRecording", Moment::WhileRecording},
                          {"WhileReopening", Moment::WhileReopening},
                          {"AfterARestart", Moment::AfterARestart}};

class FrozenServer : public LiveInput,
                     public ::testing::WithParamInterface<std::tuple<ServerKind, Freeze>> {};

TEST_P(FrozenServer, SigtermEndsTheProgramWithin2sWithItsExitLine) {
    const auto [kind, freeze] = GetParam();
    SetUpFor(kind);
    if (IsSkipped() || HasFatalFailure())
        return;
    StartServer();
    if (freeze.When == Moment::AtStart) {
        Server->Freeze();
        StartProgram();
        // Start-up ends while PortAudio's start still waits for the
        // server; the log says when.
        test::LineReader log(Work / "TimeLog.txt");
        ASSERT_TRUE(log.Next(" STARTED", Patience)) << Diagnostics();
        std::this_thread::sleep_for(2s);
    } else {
        StartProgram();
        Play();
        ASSERT_TRUE(Telegram(Patience)) << "no telegram before the freeze\n" << Diagnostics();
    }
    switch (freeze.When) {
        case Moment::AtStart:
            break;
        case Moment::WhileRecording:
            Server->Freeze();
            std::this_thread::sleep_for(500ms);
            break;
        case Moment::WhileReopening:
            Server->Freeze();
            ASSERT_TRUE(Err.Next("horavex: sound input lost: ", Patience)) << Diagnostics();
            // The first attempt to open again comes 1 s after the loss.
            std::this_thread::sleep_for(2s);
            break;
        case Moment::AfterARestart:
            Server->Kill();
            ASSERT_TRUE(Err.Next("horavex: sound input lost: ", Patience)) << Diagnostics();
            Player.reset();
            StartServer();
            Server->Freeze();
            // Attempts come 1 and 3 s after the loss; at least the second
            // meets the frozen server.
            std::this_thread::sleep_for(4s);
            break;
    }
    Program->Signal(SIGTERM);
    const auto sent = Clock::now();
    const std::optional<int> status = Program->WaitExit(Patience);
    const auto gone = Clock::now();
    std::printf("%s frozen %s: gone %.2f s after SIGTERM\n", test::KindName(kind), freeze.Name,
                Seconds(gone - sent));
    RecordProperty("exit_s", std::to_string(Seconds(gone - sent)));
    ASSERT_TRUE(status) << "still running a minute after SIGTERM\n" << Diagnostics();
    EXPECT_EQ(*status, 0) << Diagnostics();
    EXPECT_LE(gone - sent, ExitWithin);
    const auto log = e2e::Lines(Work.Read("TimeLog.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(19), " EXIT. ");
    // What the server still holds is left to it, and said last.
    const auto said = e2e::Lines(Work.Read("err.txt"));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().rfind("horavex: left to a sound server that does not answer: ", 0), 0u)
        << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Freezes, FrozenServer,
                         ::testing::Combine(BothServers, ::testing::ValuesIn(Freezes)),
                         ServerAndCase<FrozenServer::ParamType>);

}  // namespace

#endif  // HORAVEX_BIN
