#pragma once
// The command line. Every option is optional: without any, the program is
// the desktop program with the sound card, the system clock and the settings
// file beside it.
#include <optional>
#include <string>

#include "platform/SystemClock.h"

namespace app {

struct Options {
    std::string ConfigFile;                  // --config; empty: beside the program
    bool Headless = false;                   // --headless
    std::string InputFile;                   // --input; empty: the sound card
    std::optional<platform::UtcTime> Start;  // --start
    double ClockOffset = 0;                  // --clock-offset, seconds, + = PC clock ahead
    bool Realtime = false;                   // --realtime
    bool ListDevices = false;                // --list-devices
    std::string ChronySocket;                // --chrony-sock; empty: no samples for chronyd
    std::optional<int> ShmUnit;              // --shm: NTP shared-memory unit; empty: none
    std::optional<bool> WeakDecoder;         // --weak-decoder on|off; empty: the settings file's
    std::string SpectrumPicture;             // --spectrum: the recording's spectrum as a PNG
    std::string HistoryPicture;              // --history: the recording's history as a PNG
    bool OpenSpectrum = false;               // --open-spectrum (hidden): the tuning view at start
    std::string Screenshot;                  // --screenshot (hidden): grab the window, then close
    double ScreenshotAfter = 4;              // --screenshot-after (hidden), seconds
    std::string ScreenshotScenes;            // --screenshot-scenes (hidden): comma-separated
};

struct ParseResult {
    enum class Action { Run, Exit } Next = Action::Run;
    int ExitCode = 0;
    Options Values;
};

// Parses argv. --help and --version print to stdout and say Exit with 0;
// a bad option or a missing file prints one line to stderr and says Exit
// with 2.
ParseResult ParseOptions(int argc, const char* const* argv);

}  // namespace app
