#include "app/Options.h"

#include <sys/un.h>
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/LocalTime.h"
#include "platform/UtcText.h"

namespace app {

namespace {

// What keeps `path` from being a recording to replay; empty for a regular file.
std::string FileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::regular:
            return {};
        case fs::file_type::not_found:
            return "no such file";
        case fs::file_type::directory:
            return "is a folder";
        case fs::file_type::fifo:
            return "is a pipe (FIFO), not a recording";
        case fs::file_type::character:
            return "is a character device, not a recording";
        case fs::file_type::block:
            return "is a block device, not a recording";
        case fs::file_type::socket:
            return "is a socket, not a recording";
        default:
            return error ? "cannot be read (" + error.message() + ")" : "is not a recording";
    }
}

// The options whose text is checked before it becomes a value.
struct OptionTexts {
    std::string Start;
    std::string Weak;
    int ShmUnit = -1;
};

void DefineOptions(CLI::App& cli, Options& o, OptionTexts& texts) {
    cli.set_version_flag("--version", "horavex " HORAVEX_VERSION);
    cli.add_option(
           "--config", o.ConfigFile,
           "Settings file to use (created when missing) instead of the one beside the program")
        ->type_name("FILE");
    cli.add_flag(
        "--headless", o.Headless,
        "No window: print every new status-bar text on standard output, stamped with the "
        "program clock's UTC time; SIGINT or SIGTERM closes the program like closing the window");
    cli.add_option(
           "--input", o.InputFile,
           "Replay this recording instead of the sound card, on a virtual clock (horavex never "
           "sets the real clock; with --realtime, --chrony-sock and --shm hand the recording's "
           "offsets to a time daemon, which may); headless, the program closes after the last "
           "block")
        ->type_name("FILE");
    auto* startOption =
        cli.add_option("--start", texts.Start,
                       "UTC time of the recording's first sample, ISO 8601 (2024-03-05T19:04:09Z); "
                       "default: the file's Broadcast Wave start, else now")
            ->type_name("UTC");
    auto* offsetOption =
        cli.add_option("--clock-offset", o.ClockOffset,
                       "Seconds by which the virtual PC clock runs ahead of the recording's "
                       "time (negative: behind); default 0")
            ->type_name("SECONDS");
    auto* realtimeOption =
        cli.add_flag("--realtime", o.Realtime,
                     "Replay at real-time pace instead of as fast as the program reads");
    cli.add_flag(
        "--list-devices", o.ListDevices,
        "List the recording devices, numbered as the setting SND_INPUT counts them, and exit");
    cli.add_option("--chrony-sock", o.ChronySocket,
                   "Send every measured clock offset to chronyd, through the socket it binds for "
                   "`refclock SOCK PATH`")
        ->type_name("PATH");
    cli.add_option("--weak-decoder", texts.Weak,
                   "Decode weak signals beside the telegram receiver (on) or not (off), for this "
                   "run, whatever the settings file says")
        ->type_name("on|off")
        ->check(CLI::IsMember({"on", "off"}));
    cli.add_option("--shm", texts.ShmUnit,
                   "Write every measured clock offset into NTP shared-memory segment UNIT, "
                   "for ntpd's type 28 driver, NTPsec or chronyd's `refclock SHM UNIT` (units "
                   "0 and 1 need root; 2 and above are open to every user)")
        ->type_name("UNIT")
        ->check(CLI::Range(0, 255));
    auto* spectrumOption =
        cli.add_option("--spectrum", o.SpectrumPicture,
                       "After the replay, write the spectrum and waterfall of the whole recording "
                       "as a PNG picture, with the selected dial's tones and filters marked")
            ->type_name("FILE.png");
    auto* historyOption =
        cli.add_option("--history", o.HistoryPicture,
                       "After the replay, write the history of the whole recording (dT, dF and "
                       "SNR over time, the telegrams by decoder and the clock settings) as a PNG "
                       "picture")
            ->type_name("FILE.png");
    cli.add_flag("--open-spectrum", o.OpenSpectrum)->group("");
    auto* shot = cli.add_option("--screenshot", o.Screenshot)->group("");
    cli.add_option("--screenshot-after", o.ScreenshotAfter)->group("")->needs(shot);
    cli.add_option("--screenshot-scenes", o.ScreenshotScenes)->group("")->needs(shot);
    for (auto* option : {startOption, offsetOption, realtimeOption, spectrumOption, historyOption})
        option->needs(cli.get_option("--input"));
}

// The values the parser took, checked and completed; the message of the
// first one refused.
std::optional<std::string> CheckOptions(const CLI::App& cli, Options& o, const OptionTexts& texts) {
    if (cli.get_option("--shm")->count() > 0)
        o.ShmUnit = texts.ShmUnit;
    // An empty value would quietly mean "not given": for --input the sound
    // card and the real clock.
    for (const char* name : {"--config", "--input", "--start", "--chrony-sock", "--spectrum"}) {
        const CLI::Option* option = cli.get_option(name);
        if (option->count() > 0 && option->as<std::string>().empty())
            return std::string(name) + ": empty";
    }
    if (o.ChronySocket.size() >= sizeof(sockaddr_un::sun_path))
        return "--chrony-sock: longer than the " +
               std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
               " bytes a socket address holds: " + o.ChronySocket;
    // A recording read faster than real time would hand a daemon its
    // offsets in bursts, stamped with the machine's time of the reading.
    if (!o.InputFile.empty() && !o.Realtime &&
        (cli.get_option("--chrony-sock")->count() > 0 || o.ShmUnit))
        return std::string(o.ShmUnit ? "--shm" : "--chrony-sock") +
               " with --input: a time daemon is fed from a recording only with --realtime";
    if (!o.InputFile.empty()) {
        const std::string kind = FileKind(o.InputFile);
        if (!kind.empty())
            return "--input: " + kind + ": " + o.InputFile;
    }
    if (!texts.Start.empty()) {
        o.Start = platform::ParseUtc(texts.Start);
        if (!o.Start)
            return "--start: not an ISO 8601 UTC time: " + texts.Start;
        // The program's clock counts nanoseconds in 64 bits: the years it
        // can hold, with room for long recordings and offsets.
        const int year = platform::SplitUtc(o.Start->Seconds).Year;
        if (year < 1970 || year > 2123)
            return "--start: not between 1970 and 2123: " + texts.Start;
    }
    if (!texts.Weak.empty())
        o.WeakDecoder = texts.Weak == "on";
    if (!std::isfinite(o.ClockOffset) || std::fabs(o.ClockOffset) > 1e9)
        return "--clock-offset: not a number of seconds between -1e9 and 1e9";
    if (!o.ConfigFile.empty()) {
        std::error_code error;
        const std::filesystem::path path(o.ConfigFile);
        if (std::filesystem::is_directory(path, error))
            return "--config: is a folder: " + o.ConfigFile;
        const auto folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        if (!std::filesystem::is_directory(folder, error))
            return "--config: no such folder: " + folder.string();
    }
    for (const auto& [option, picture] :
         {std::pair{"--spectrum", &o.SpectrumPicture}, std::pair{"--history", &o.HistoryPicture}}) {
        if (picture->empty())
            continue;
        std::error_code error;
        const std::filesystem::path path(*picture);
        const auto folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        if (!std::filesystem::is_directory(folder, error))
            return std::string(option) + ": no such folder: " + folder.string();
    }
    return std::nullopt;
}

}  // namespace

ParseResult ParseOptions(int argc, const char* const* argv) {
    ParseResult result;
    CLI::App cli{
        "horavex keeps the PC clock right from a radio time signal received through the sound "
        "card\n"
        "(DCF39 and HGA22 telegrams, RWM minute markers).",
        "horavex"};
    OptionTexts texts;
    DefineOptions(cli, result.Values, texts);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::fputs(cli.help().c_str(), stdout);
        result.Next = ParseResult::Action::Exit;
        return result;
    } catch (const CLI::CallForVersion& e) {
        std::printf("horavex %s\n", HORAVEX_VERSION);
        result.Next = ParseResult::Action::Exit;
        return result;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "horavex: %s\n", e.what());
        result.Next = ParseResult::Action::Exit;
        result.ExitCode = 2;
        return result;
    }

    if (const std::optional<std::string> refused = CheckOptions(cli, result.Values, texts)) {
        std::fprintf(stderr, "horavex: %s\n", refused->c_str());
        result.Next = ParseResult::Action::Exit;
        result.ExitCode = 2;
    }
    return result;
}

}  // namespace app
