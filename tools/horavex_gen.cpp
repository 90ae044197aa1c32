// horavex-gen: writes DCF39, HGA22 and RWM test signals as WAV files.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/UtcText.h"
#include "tools/Output.h"
#include "tools/SignalGen.h"
#include "tools/StationText.h"

namespace {

constexpr const char* Footer =
    R"(Timing: the stop bit of a telegram's last character ends exactly at the
instant the telegram names plus --delay-ms (telegrams every 10 s, named at the
seconds ending in 2, in the transmitter's local time: UTC+1, UTC+2 in EU summer
time). An RWM pulse starts --delay-ms after its second. With matching settings
a perfect receiver measures dT = its clock's offset plus its own fixed lag.

Level and noise: --level is the tone's peak amplitude. --snr is the tone's
power over the power of the white Gaussian noise in a 500 Hz bandwidth (the
noise spreads evenly up to half the frame rate). --fade and the clicks of
--impulses come on top and leave the noise as it is.

The file is 16-bit PCM WAV with the start instant in its Broadcast Wave bext
chunk, so `horavex --input FILE` finds the start on its own.)";

int Fail(const std::string& message) {
    std::fprintf(stderr, "horavex-gen: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "horavex-gen: writes test signals of DCF39, HGA22 and RWM as a receiver in "
        "upper side band delivers them.",
        "horavex-gen"};
    app.footer(Footer);
    app.set_version_flag("--version", "horavex-gen " HORAVEX_VERSION);

    tools::GenOptions opt;
    std::string station, start, out, truth;
    int dial = 0, channels = 1;
    double delayMs = 0, snr = 0;

    app.add_option("--station", station,
                   tools::ListWithOr(tools::StationChoices()) + " (default: the dial's station)")
        ->check(CLI::IsMember(tools::StationChoices(), CLI::ignore_case));
    std::vector<int> dials;
    for (const auto& d : decode::Dials)
        dials.push_back(d.Dial);
    app.add_option("--dial", dial, tools::DialHelp())->check(CLI::IsMember(dials));
    app.add_option("--start", start,
                   "UTC instant of the first frame, ISO 8601, e.g. 2026-03-29T00:59:00Z or "
                   "2026-03-29T00:59:00.25Z (default: now, whole second)");
    app.add_option("--duration", opt.DurationSeconds, "seconds of signal (default 60)");
    app.add_option("--out", out, "WAV file to write")->required();
    app.add_option("--rate", opt.Rate, "frames per second (default 12000)");
    app.add_option("--channels", channels, "1 or 2, the same signal on both (default 1)")
        ->check(CLI::IsMember({1, 2}));
    app.add_option("--seed", opt.Seed, "seed of the noise, clicks, fading and traffic (default 1)")
        ->check(CLI::Validator(
            [](std::string& text) {
                const std::string bad = "not a whole number from 0 to 2^64-1: " + text;
                if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                    return bad;
                try {
                    std::stoull(text);
                } catch (const std::exception&) {
                    return bad;
                }
                return std::string();
            },
            "", "whole number"));
    auto* delayOption = app.add_option(
        "--delay-ms", delayMs,
        "transmitter delay in ms: where the telegram ends after the instant it names (default " +
            tools::DefaultDelays() + ")");
    app.add_flag("--traffic", opt.Traffic,
                 "other frames between the time telegrams (DCF39, HGA22)");
    auto* snrOption = app.add_option(
        "--snr", snr, "signal to noise ratio in dB, noise in 500 Hz (default: none)");
    app.add_option("--df", opt.DfHz, "receiver tuning error in Hz: every tone moves by it");
    app.add_option("--drift", opt.DriftPpm,
                   "sound-card clock error in ppm, positive = the card's clock runs fast");
    app.add_option("--impulses", opt.ImpulsesPerSecond,
                   "1 ms clicks at ten times the tone's amplitude, per second on average");
    app.add_flag("--fade", opt.Fade, "slow fading (QSB) of the signal between 0 and -12 dB");
    app.add_option("--level", opt.LevelDbfs, "peak amplitude of the tone in dBFS (default -20)");
    app.add_flag("--schedule", opt.Schedule,
                 "RWM: the station's half-hour cycle (carrier to 7:55, identification in minute "
                 "9, 1 Hz pulses with DUT1 from minute 10, 10 Hz pulses from minute 20)");
    app.add_option("--truth", truth, "file for one JSON line per telegram (RWM: per minute)");
    std::string slots = "time";
    app.add_option("--slots", slots,
                   "what goes out in the time telegrams' places: time (the telegrams), other "
                   "(frames of their shape that state no time) or none (default time)")
        ->check(CLI::IsMember({"time", "other", "none"}));
    double jumpAt = 0, oddAt = 0, changeAt = 0;
    auto* jumpOption = app.add_option(
        "--jump-at", jumpAt,
        "the time on air jumps from the first telegram starting this many seconds in or later");
    app.add_option("--jump-by", opt.JumpBy, "seconds the time on air jumps by (default 0)");
    auto* oddOption = app.add_option(
        "--odd-at", oddAt,
        "one telegram, the first starting this many seconds in or later, states another time");
    app.add_option("--odd-by", opt.OddBy, "seconds that telegram's time is off by (default 0)");
    auto* changeOption =
        app.add_option("--change-at", changeAt,
                       "from this many seconds in, the tone is as strong as --snr-after says");
    app.add_option("--snr-after", opt.SnrAfter,
                   "the SNR from --change-at on, in dB (the noise stays as --snr set it)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        if (auto nl = message.find('\n'); nl != std::string::npos)
            message.resize(nl);
        return Fail(message);
    }

    // The station follows from the dial; both given must agree.
    const decode::Station kind =
        station.empty() ? decode::StartDial.Kind : *tools::StationNamed(station);
    if (dial == 0) {
        dial = decode::FirstDialOf(kind);
    } else if (!station.empty() && decode::FindDial(dial)->Kind != kind) {
        return Fail("--dial " + std::to_string(dial) + " is not a dial of " +
                    decode::StationName(kind));
    }
    opt.Dial = dial;

    if (start.empty()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        opt.Start = {std::chrono::duration_cast<std::chrono::seconds>(now).count(), 0};
    } else if (auto t = platform::ParseUtc(start)) {
        opt.Start = *t;
    } else {
        return Fail("--start: not a UTC instant like 2026-03-29T00:59:00Z: " + start);
    }
    if (delayOption->count())
        opt.DelayMs = delayMs;
    if (snrOption->count())
        opt.SnrDb = snr;
    opt.InSlots = slots == "other"  ? tools::GenOptions::Slots::Other
                  : slots == "none" ? tools::GenOptions::Slots::None
                                    : tools::GenOptions::Slots::Time;
    if (jumpOption->count())
        opt.JumpAt = jumpAt;
    if (oddOption->count())
        opt.OddAt = oddAt;
    if (changeOption->count())
        opt.ChangeAt = changeAt;

    try {
        tools::SignalGenerator generator(opt);
        std::ofstream truthFile;
        if (!truth.empty()) {
            truthFile.open(truth);
            if (!truthFile)
                return Fail("cannot write \"" + truth + "\"");
        }
        const auto summary = tools::WriteWav(generator, out, channels);
        if (!truth.empty()) {
            tools::WriteTruth(generator, truthFile);
            truthFile.close();
            if (!truthFile)
                return Fail("cannot write \"" + truth + "\"");
        }
        if (summary.Clipped > 0)
            std::fprintf(stderr, "horavex-gen: %lld samples clipped at full scale; lower --level\n",
                         static_cast<long long>(summary.Clipped));
    } catch (const tools::GenError& e) {
        return Fail(e.what());
    } catch (const tools::OutputError& e) {
        // No half-written files left behind.
        std::error_code ec;
        std::filesystem::remove(out, ec);
        if (!truth.empty())
            std::filesystem::remove(truth, ec);
        return Fail(e.what());
    }
    return 0;
}
