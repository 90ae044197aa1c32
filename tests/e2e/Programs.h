#pragma once
// Runs the real binaries in a private folder and reads what they leave.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

namespace e2e {

namespace fs = std::filesystem;

struct Result {
    int ExitStatus = -1;
    std::vector<std::string> Out;  // standard output, line by line
    std::string Err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Workspace {
  public:
    Workspace() {
        char pattern[] = "/tmp/horavex-e2e-XXXXXX";
        Dir = mkdtemp(pattern);
    }
    ~Workspace() { fs::remove_all(Dir); }

    fs::path operator/(const std::string& name) const { return Dir / name; }

    Result Run(const std::string& program, const std::vector<std::string>& args) const {
        std::string command = "cd " + Quote(Dir.string()) + " && LSAN_OPTIONS=suppressions=" +
                              Quote(std::string(HORAVEX_SOURCE_DIR) + "/tests/e2e/lsan.supp") +
                              " " + Quote(program);
        for (const auto& a : args)
            command += " " + Quote(a);
        command += " > out.txt 2> err.txt < /dev/null";
        Result r;
        const int status = std::system(command.c_str());
        r.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream out(Read("out.txt"));
        for (std::string line; std::getline(out, line);)
            r.Out.push_back(line);
        r.Err = Read("err.txt");
        return r;
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(Dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(Dir / name, std::ios::binary) << text;
    }

#ifdef HORAVEX_BIN
    // horavex replaying signal.wav headless, its settings in horavex.INI and
    // the PC clock `clockOffset` seconds ahead.
    Result ReplaySignal(double clockOffset) const {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.3f", clockOffset);
        return Run(HORAVEX_BIN, {"--headless", "--input", "signal.wav", "--clock-offset", offset,
                                 "--config", "horavex.INI"});
    }
#endif

  private:
    fs::path Dir;
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline int64_t Iso(const std::string& text, double* fraction = nullptr) {
    int y, mo, d, h, mi, s, ms = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &y, &mo, &d, &h, &mi, &s, &ms);
    if (fraction)
        *fraction = ms / 1000.0;
    return platform::UtcFromFields(y, mo, d, h, mi, s);
}

struct TelegramLine {
    double Stamp;      // program clock, UTC seconds
    int64_t NamedUtc;  // the instant the telegram names
    double Dt;
    int64_t ShownLocal;  // the date and time shown, as seconds of the transmitter's local time
};

// "2026-12-15T10:00:04.700Z TLG#0: 15/12/2026 11:00:02 dT=2.509s (1/3)"
inline std::vector<TelegramLine> TelegramLines(const std::vector<std::string>& out,
                                               int localHoursAhead) {
    std::vector<TelegramLine> lines;
    for (const auto& line : out) {
        char stamp[32];
        int number, day, month, year, hour, minute, second, used = 0;
        double dt;
        if (std::sscanf(line.c_str(), "%31s TLG#%d: %d/%d/%d %d:%d:%d dT=%lfs%n", stamp, &number,
                        &day, &month, &year, &hour, &minute, &second, &dt, &used) != 9 ||
            used == 0)
            continue;
        double fraction = 0;
        const int64_t utc = Iso(stamp, &fraction);
        const int64_t local = platform::UtcFromFields(year, month, day, hour, minute, second);
        lines.push_back({utc + fraction, local - 3600 * localHoursAhead, dt, local});
    }
    return lines;
}

// The UTC instants the time telegrams of a truth file state.
inline std::set<int64_t> SentUtc(const std::string& truth) {
    std::set<int64_t> sent;
    for (const auto& line : Lines(truth)) {
        const auto at = line.find("\"time\":\"");
        if (line.find("\"kind\":\"time\"") != std::string::npos && at != std::string::npos)
            sent.insert(Iso(line.substr(at + 8, 20)));
    }
    return sent;
}

// One line of the dT log: every telegram measured, found late or not.
struct DtLogLine {
    int64_t TelegramUtc;
    double Dt;
};
// "20/10/2025 05:38:22 UTC dT = 0.009s, snd_delay=8.333ms, prec_timer_delta=-0.250ms"
inline std::vector<DtLogLine> DtLog(const std::string& text) {
    std::vector<DtLogLine> lines;
    for (const auto& line : Lines(text)) {
        int day, month, year, hour, minute, second;
        double dt;
        if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d UTC dT = %lfs", &day, &month, &year, &hour,
                        &minute, &second, &dt) == 7)
            lines.push_back({platform::UtcFromFields(year, month, day, hour, minute, second), dt});
    }
    return lines;
}

// The offsets of the telegram corrections in an event log, seconds.
// "TIME CORRECTION: 15/12/2026 10:00:22 UTC dT=2.509s dT_tol=0.1000s  "
inline std::vector<double> Corrections(const std::string& timeLog) {
    std::vector<double> dts;
    for (const auto& line : Lines(timeLog)) {
        const auto at = line.find(" UTC dT=");
        if (line.rfind("TIME CORRECTION: ", 0) == 0 && at != std::string::npos)
            dts.push_back(std::stod(line.substr(at + 8)));
    }
    return dts;
}

}  // namespace e2e
