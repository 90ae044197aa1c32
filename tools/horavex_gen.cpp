// horavex-gen: writes DCF39, HGA22 and RWM test signals as WAV files.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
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

// The options kept as text or apart until they are checked.
struct GenTexts {
    std::string Station, Start, Out, Truth;
    std::string Slots = "time";
    int Dial = 0, Channels = 1;
    double DelayMs = 0, Snr = 0, JumpAt = 0, OddAt = 0, ChangeAt = 0;
};

void DefineOptions(CLI::App& app, tools::GenOptions& opt, GenTexts& t) {
    app.add_option("--station", t.Station,
                   tools::ListWithOr(tools::StationChoices()) + " (default: the dial's station)")
        ->check(CLI::IsMember(tools::StationChoices(), CLI::ignore_case));
    std::vector<int> dials;
    for (const auto& d : decode::Dials)
        dials.push_back(d.Dial);
    app.add_option("--dial", t.Dial, tools::DialHelp())->check(CLI::IsMember(dials));
    app.add_option("--start", t.Start,
                   "UTC instant of the first frame, ISO 8601, e.g. 2026-03-29T00:59:00Z or "
                   "2026-03-29T00:59:00.25Z (default: now, whole second)");
    app.add_option("--duration", opt.DurationSeconds, "seconds of signal (default 60)");
    app.add_option("--out", t.Out, "WAV file to write")->required();
    app.add_option("--rate", opt.Rate, "frames per second (default 12000)");
    app.add_option("--channels", t.Channels, "1 or 2, the same signal on both (default 1)")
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
    app.add_option(
        "--delay-ms", t.DelayMs,
        "transmitter delay in ms: where the telegram ends after the instant it names (default " +
            tools::DefaultDelays() + ")");
    app.add_flag("--traffic", opt.Traffic,
                 "other frames between the time telegrams (DCF39, HGA22)");
    app.add_option("--snr", t.Snr, "signal to noise ratio in dB, noise in 500 Hz (default: none)");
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
    app.add_option("--truth", t.Truth, "file for one JSON line per telegram (RWM: per minute)");
    app.add_option("--slots", t.Slots,
                   "what goes out in the time telegrams' places: time (the telegrams), other "
                   "(frames of their shape that state no time) or none (default time)")
        ->check(CLI::IsMember({"time", "other", "none"}));
    app.add_option(
        "--jump-at", t.JumpAt,
        "the time on air jumps from the first telegram starting this many seconds in or later");
    app.add_option("--jump-by", opt.JumpBy, "seconds the time on air jumps by (default 0)");
    app.add_option(
        "--odd-at", t.OddAt,
        "one telegram, the first starting this many seconds in or later, states another time");
    app.add_option("--odd-by", opt.OddBy, "seconds that telegram's time is off by (default 0)");
    app.add_option("--change-at", t.ChangeAt,
                   "from this many seconds in, the tone is as strong as --snr-after says");
    app.add_option("--snr-after", opt.SnrAfter,
                   "the SNR from --change-at on, in dB (the noise stays as --snr set it)");
}

// The options completed from the texts; the message of the first refused.
std::optional<std::string> CompleteOptions(const CLI::App& app, tools::GenOptions& opt,
                                           const GenTexts& t) {
    // The station follows from the dial; both given must agree.
    const decode::Station kind =
        t.Station.empty() ? decode::StartDial.Kind : *tools::StationNamed(t.Station);
    if (t.Dial == 0) {
        opt.Dial = decode::FirstDialOf(kind);
    } else if (!t.Station.empty() && decode::FindDial(t.Dial)->Kind != kind) {
        return "--dial " + std::to_string(t.Dial) + " is not a dial of " +
               decode::StationName(kind);
    } else {
        opt.Dial = t.Dial;
    }

    if (t.Start.empty()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        opt.Start = {std::chrono::duration_cast<std::chrono::seconds>(now).count(), 0};
    } else if (auto instant = platform::ParseUtc(t.Start)) {
        opt.Start = *instant;
    } else {
        return "--start: not a UTC instant like 2026-03-29T00:59:00Z: " + t.Start;
    }
    if (app.get_option("--delay-ms")->count())
        opt.DelayMs = t.DelayMs;
    if (app.get_option("--snr")->count())
        opt.SnrDb = t.Snr;
    opt.InSlots = t.Slots == "other"  ? tools::GenOptions::Slots::Other
                  : t.Slots == "none" ? tools::GenOptions::Slots::None
                                      : tools::GenOptions::Slots::Time;
    if (app.get_option("--jump-at")->count())
        opt.JumpAt = t.JumpAt;
    if (app.get_option("--odd-at")->count())
        opt.OddAt = t.OddAt;
    if (app.get_option("--change-at")->count())
        opt.ChangeAt = t.ChangeAt;

    return std::nullopt;
}

int Generate(const tools::GenOptions& opt, const GenTexts& t) {
    try {
        tools::SignalGenerator generator(opt);
        std::ofstream truthFile;
        if (!t.Truth.empty()) {
            truthFile.open(t.Truth);
            if (!truthFile)
                return Fail("cannot write \"" + t.Truth + "\"");
        }
        const auto summary = tools::WriteWav(generator, t.Out, t.Channels);
        if (!t.Truth.empty()) {
            tools::WriteTruth(generator, truthFile);
            truthFile.close();
            if (!truthFile)
                return Fail("cannot write \"" + t.Truth + "\"");
        }
        if (summary.Clipped > 0)
            std::fprintf(stderr, "horavex-gen: %lld samples clipped at full scale; lower --level\n",
                         static_cast<long long>(summary.Clipped));
    } catch (const tools::GenError& e) {
        return Fail(e.what());
    } catch (const tools::OutputError& e) {
        // No half-written files left behind.
        std::error_code ec;
        std::filesystem::remove(t.Out, ec);
        if (!t.Truth.empty())
            std::filesystem::remove(t.Truth, ec);
        return Fail(e.what());
    }
    return 0;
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
    GenTexts texts;
    DefineOptions(app, opt, texts);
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

    if (const std::optional<std::string> refused = CompleteOptions(app, opt, texts))
        return Fail(*refused);
    return Generate(opt, texts);
}
