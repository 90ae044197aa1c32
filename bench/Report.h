#pragma once
// What the benchmark programs that write a report have in common: their two
// options, the figures as the report shows them, and where a decoded share
// crosses a level.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace bench {

// --report=FILE.md and --data=FILE, taken out of the arguments before
// Google Benchmark sees them.
struct ReportPaths {
    std::string Report, Data;
};

inline ReportPaths TakeReportPaths(int& argc, char** argv) {
    ReportPaths paths;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--report=", 0) == 0)
            paths.Report = arg.substr(9);
        else if (arg.rfind("--data=", 0) == 0)
            paths.Data = arg.substr(7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return paths;
}

// Runs the benchmarks the command line names, then, given --report, hands
// `write` the paths: the main() of every benchmark that writes a report.
template <typename Write>
int RunAndReport(int argc, char** argv, Write write) {
    const ReportPaths paths = TakeReportPaths(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!paths.Report.empty())
        write(paths);
    return 0;
}

// A figure for the report's tables: "-" where nothing was measured.
inline std::string Figure(double value, const char* format) {
    if (std::isnan(value))
        return "-";
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The SNR at which the share (SNR -> share, 0 to 1) rises through `level`,
// interpolated between the steps; none when it is at or above `level`
// already at the lowest SNR measured, or never gets there.
inline std::optional<double> Crossing(const std::map<int, double>& shares, double level) {
    std::optional<std::pair<int, double>> below;
    for (const auto& [snr, share] : shares) {
        if (share >= level) {
            if (!below)
                return std::nullopt;
            return below->first +
                   (level - below->second) / (share - below->second) * (snr - below->first);
        }
        below = {{snr, share}};
    }
    return std::nullopt;
}

// The share of telegrams accepted at each SNR, of rows that count them.
template <class Rows>
std::map<int, double> Shares(const Rows& rows) {
    std::map<int, double> shares;
    for (const auto& [snr, r] : rows)
        shares[snr] = double(r.Accepted) / r.Sent;
    return shares;
}

// Crossing as the report says it.
inline std::string Point(const std::map<int, double>& shares, double level) {
    if (const auto at = Crossing(shares, level))
        return Figure(*at, "%.1f dB");
    return shares.empty() || shares.begin()->second < level
               ? "not reached"
               : "below " + std::to_string(shares.begin()->first) + " dB";
}

}  // namespace bench
