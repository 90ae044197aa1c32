// The command line: what is accepted, and the exit status of what is not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/Options.h"

namespace app::test {
namespace {

ParseResult Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "horavex");
    return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(ParseOptions, NoOptionsIsTheDesktopProgram) {
    const ParseResult r = Parse({});
    EXPECT_EQ(r.Next, ParseResult::Action::Run);
    EXPECT_TRUE(r.Values.ConfigFile.empty());
    EXPECT_TRUE(r.Values.InputFile.empty());
    EXPECT_FALSE(r.Values.Headless);
}

TEST(ParseOptions, ReplayOptions) {
    const auto file = std::filesystem::temp_directory_path() / "horavex-options-test.wav";
    std::ofstream(file) << "x";
    const ParseResult r =
        Parse({"--headless", "--input", file.c_str(), "--start", "2024-03-05T19:04:09Z",
               "--clock-offset", "-7", "--realtime", "--config", "h.INI"});
    std::filesystem::remove(file);
    ASSERT_EQ(r.Next, ParseResult::Action::Run);
    EXPECT_TRUE(r.Values.Headless);
    EXPECT_TRUE(r.Values.Realtime);
    EXPECT_DOUBLE_EQ(r.Values.ClockOffset, -7);
    EXPECT_EQ(r.Values.Start, (platform::UtcTime{1709665449, 0}));
    EXPECT_EQ(r.Values.ConfigFile, "h.INI");
}

TEST(ParseOptions, BadOptionsExitWithTwo) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--input", "/nonexistent/recording.wav"},
        {"--input"},
        {"--clock-offset", "2.5"},  // only with --input
        {"--config", "/nonexistent/folder/h.INI"},
        {"--config", "/"},
        {"--headless", "extra"},
    };
    for (const auto& args : cases) {
        testing::internal::CaptureStderr();
        const ParseResult r = Parse(args);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.Next, ParseResult::Action::Exit) << args[0];
        EXPECT_EQ(r.ExitCode, 2) << args[0];
        // One line, naming the program.
        EXPECT_EQ(said.rfind("horavex: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Values the program's clock cannot hold, and files that are no recording,
// are refused with a line that says what is wrong.
TEST(ParseOptions, OutOfRangeTimesAndSpecialInputsSayWhy) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("horavex-options-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "r.wav").string(), fifo = (dir / "fifo").string();
    std::ofstream(wav) << "RIFF";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<const char*> Args;
        const char* Said;  // empty: accepted
    };
    const Case cases[] = {
        {{"--input", wav.c_str(), "--clock-offset", "1e10"}, "--clock-offset: "},
        {{"--input", wav.c_str(), "--clock-offset", "1e308"}, "--clock-offset: "},
        {{"--input", wav.c_str(), "--clock-offset", "-1.5e9"}, "--clock-offset: "},
        {{"--input", wav.c_str(), "--clock-offset", "-1e9"}, ""},
        {{"--input", wav.c_str(), "--start", "9999-12-31T23:59:59Z"},
         "--start: not between 1970 and 2123"},
        {{"--input", wav.c_str(), "--start", "1969-12-31T23:59:59Z"},
         "--start: not between 1970 and 2123"},
        {{"--input", wav.c_str(), "--start", "2123-12-31T23:59:59Z"}, ""},
        {{"--input", "/dev/zero"}, "--input: is a character device, not a recording: /dev/zero"},
        {{"--input", fifo.c_str()}, "--input: is a pipe (FIFO), not a recording: "},
        {{"--input", dir.c_str()}, "--input: is a folder: "},
        {{"--input", "/nonexistent/r.wav"}, "--input: no such file: /nonexistent/r.wav"},
        {{"--shm", "-1"}, "--shm"},
        {{"--shm", "two"}, "--shm"},
        {{"--shm", "2"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Args[0]) + " " + c.Args.back());
        testing::internal::CaptureStderr();
        const ParseResult r = Parse(c.Args);
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.Said == 0) {
            EXPECT_EQ(r.Next, ParseResult::Action::Run) << said;
            continue;
        }
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(said.find(c.Said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(Parse({"--shm", "2"}).Values.ShmUnit, 2);
    EXPECT_FALSE(Parse({}).Values.ShmUnit.has_value());
    std::filesystem::remove_all(dir);
}

// An empty value would quietly mean "not given" (for --input: the sound card
// and the real clock), and a socket path longer than an address holds fails
// on every sample: both are refused at start. A replay feeds a time daemon
// only at real-time pace.
TEST(ParseOptions, PathsThatCannotWorkAndDaemonsFedFromAFastReplayAreRefused) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("horavex-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "r.wav").string();
    std::ofstream(wav) << "RIFF";
    const std::string longest = "/run/" + std::string(102, 's');  // 107 bytes and the NUL
    const std::string tooLong = longest + "s";
    struct Case {
        std::vector<const char*> Args;
        const char* Said;  // empty: accepted
    };
    const Case cases[] = {
        {{"--chrony-sock", ""}, "--chrony-sock: empty"},
        {{"--chrony-sock", tooLong.c_str()}, "--chrony-sock: longer than the 107 bytes"},
        {{"--chrony-sock", longest.c_str()}, ""},
        {{"--input", wav.c_str(), "--start", ""}, "--start: empty"},
        {{"--input", ""}, "--input: empty"},
        {{"--config", ""}, "--config: empty"},
        {{"--input", wav.c_str(), "--spectrum", ""}, "--spectrum: empty"},
        {{"--input", wav.c_str(), "--chrony-sock", "/run/c.sock"},
         "--chrony-sock with --input: a time daemon is fed from a recording only with --realtime"},
        {{"--input", wav.c_str(), "--shm", "2"},
         "--shm with --input: a time daemon is fed from a recording only with --realtime"},
        {{"--input", wav.c_str(), "--realtime", "--chrony-sock", "/run/c.sock", "--shm", "2"}, ""},
        {{"--chrony-sock", "/run/c.sock", "--shm", "2"}, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const char* a : c.Args)
            name += std::string(a) + " ";
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        const ParseResult r = Parse(c.Args);
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.Said == 0) {
            EXPECT_EQ(r.Next, ParseResult::Action::Run) << said;
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(r.Next, ParseResult::Action::Exit);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_EQ(said.rfind(std::string("horavex: ") + c.Said, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    std::filesystem::remove_all(dir);
}

TEST(ParseOptions, VersionAndHelpExitWithZero) {
    for (const char* option : {"--version", "--help"}) {
        testing::internal::CaptureStdout();
        const ParseResult r = Parse({option});
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.Next, ParseResult::Action::Exit);
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_NE(said.find("horavex"), std::string::npos);
    }
}

}  // namespace
}  // namespace app::test
