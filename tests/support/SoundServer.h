#pragma once
// A sound server of the test's own, as a user's desktop runs it: PulseAudio,
// or PipeWire with WirePlumber and its PulseAudio service (over a private
// D-Bus, which WirePlumber needs). Either serves a null sink "horavex_test"
// whose monitor is the default source, so that what paplay plays into the
// sink is what a program records from the default device (ALSA's pulse
// plugin, PortAudio).
//
// Everything lives in a folder of its own: runtime folder, home, socket,
// logs. The server's environment is the test process's for the object's
// lifetime (children inherit it) and is put back afterwards. The server can
// fail as servers do: killed and started again, frozen (SIGSTOP), its sink
// unloaded and loaded again (a USB card pulled out and put back).
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace test {

enum class ServerKind { PulseAudio, PipeWire };

inline const char* KindName(ServerKind kind) {
    return kind == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}
inline void PrintTo(ServerKind kind, std::ostream* out) {
    *out << KindName(kind);
}

// The programs `kind` needs that are not installed, with the Debian packages
// that bring them; empty when everything is there.
inline std::string MissingPrograms(ServerKind kind) {
    std::vector<std::pair<const char*, const char*>> needed = {{"pactl", "pulseaudio-utils"},
                                                               {"paplay", "pulseaudio-utils"}};
    if (kind == ServerKind::PulseAudio)
        needed.emplace_back("pulseaudio", "pulseaudio");
    else
        needed.insert(needed.end(), {{"pipewire", "pipewire"},
                                     {"pipewire-pulse", "pipewire-pulse"},
                                     {"wireplumber", "wireplumber"},
                                     {"dbus-daemon", "dbus-daemon"}});
    std::string missing;
    for (const auto& [program, package] : needed)
        if (FindProgram(program).empty())
            missing +=
                std::string(missing.empty() ? "" : ", ") + program + " (Debian: " + package + ")";
    return missing;
}

class SoundServer {
  public:
    static constexpr const char* Sink = "horavex_test";

    SoundServer(ServerKind kind, std::filesystem::path folder)
        : Kind(kind), Dir(std::move(folder)) {
        std::filesystem::create_directories(Dir / "run");
        std::filesystem::create_directories(Dir / "home");
        chmod((Dir / "run").c_str(), 0700);
        std::ofstream(Dir / "client.conf") << "autospawn = no\n";
        Socket = Kind == ServerKind::PulseAudio ? Dir / "run" / "native"
                                                : Dir / "run" / "pulse" / "native";
        Set("XDG_RUNTIME_DIR", (Dir / "run").string());
        Set("HOME", (Dir / "home").string());
        Set("PULSE_SERVER", "unix:" + Socket.string());
        Set("PULSE_CLIENTCONFIG", (Dir / "client.conf").string());
        Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (Dir / "run" / "bus").string());
        Set("PIPEWIRE_RUNTIME_DIR", (Dir / "run").string());
    }
    ~SoundServer() {
        Kill();
        Bus.reset();
        for (auto& [name, value] : Saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Starts the server with the sink loaded and its monitor the default
    // source. False when it does not answer within 30 s (see Log()).
    bool Start() {
        Kill();
        if (Kind == ServerKind::PulseAudio) {
            Daemons.push_back(Launch({"pulseaudio", "-n", "--daemonize=no", "--system=no",
                                      "--disallow-exit", "--exit-idle-time=-1", "--use-pid-file=no",
                                      "--disable-shm=yes", "--log-target=stderr",
                                      "--load=module-native-protocol-unix auth-anonymous=1 "
                                      "socket=" +
                                          Socket.string()},
                                     "pulseaudio.log"));
        } else {
            if (!Bus)
                Bus = Launch({"dbus-daemon", "--session",
                              "--address=unix:path=" + (Dir / "run" / "bus").string(), "--nofork",
                              "--nopidfile"},
                             "dbus.log");
            Daemons.push_back(Launch({"pipewire"}, "pipewire.log"));
            if (!WaitFor([&] { return std::filesystem::exists(Dir / "run" / "pipewire-0"); }))
                return false;
            Daemons.push_back(Launch({"wireplumber"}, "wireplumber.log"));
            Daemons.push_back(Launch({"pipewire-pulse"}, "pipewire-pulse.log"));
        }
        if (!WaitFor([&] { return Pactl({"info"}); }))
            return false;
        return LoadSink();
    }

    // The server goes away, as when it is restarted or crashes.
    void Kill() {
        // The PulseAudio service and the session manager before PipeWire.
        for (auto d = Daemons.rbegin(); d != Daemons.rend(); ++d)
            (*d)->Stop();
        Daemons.clear();
    }
    // The server stops answering, its sockets still open.
    void Freeze() {
        for (auto& d : Daemons)
            d->Signal(SIGSTOP);
    }
    void Thaw() {
        for (auto& d : Daemons)
            d->Signal(SIGCONT);
    }

    // The sink, and with it the source recorded from, disappears: a card
    // pulled out.
    bool UnloadSink() {
        if (!SinkModule)
            return false;
        const bool done = Pactl({"unload-module", *SinkModule});
        SinkModule.reset();
        return done;
    }
    // The sink is back, its monitor the default source again.
    bool LoadSink() {
        std::string index;
        if (!Pactl({"load-module", "module-null-sink", std::string("sink_name=") + Sink}, &index))
            return false;
        SinkModule = index.substr(0, index.find_first_of("\r\n"));
        // Under PipeWire the session manager keeps the defaults: until it is
        // up, pactl is told "Not supported".
        return WaitFor([&] {
            return Pactl({"set-default-source", std::string(Sink) + ".monitor"});
        });
    }

    // The server's own logs, and what pactl said.
    std::string Log() const {
        std::string text;
        for (const char* name : {"pulseaudio.log", "pipewire.log", "wireplumber.log",
                                 "pipewire-pulse.log", "dbus.log", "pactl.log"}) {
            std::ifstream in(Dir / name);
            if (in)
                text += std::string("--- ") + name + "\n" +
                        std::string(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

  private:
    std::unique_ptr<ChildProcess> Launch(const std::vector<std::string>& argv,
                                         const std::string& log) const {
        ChildOptions options;
        options.Output = Dir / log;
        options.Folder = Dir;
        return std::make_unique<ChildProcess>(argv, options);
    }

    // pactl's answer (its standard output) goes to `answer`.
    bool Pactl(std::vector<std::string> args, std::string* answer = nullptr) const {
        args.insert(args.begin(), "pactl");
        ChildOptions options;
        options.Output = Dir / "pactl.out";
        options.Errors = Dir / "pactl.log";
        std::filesystem::remove(options.Output);
        const bool done = RunToEnd(args, options, std::chrono::seconds(20)) == 0;
        if (answer) {
            std::ifstream in(options.Output);
            *answer = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return done;
    }

    // Waits up to 30 s for `ready`, a loaded machine included.
    template <typename Ready>
    bool WaitFor(Ready ready) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            for (const auto& d : Daemons)
                if (!d->Running())
                    return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    ServerKind Kind;
    std::filesystem::path Dir;
    std::filesystem::path Socket;
    std::unique_ptr<ChildProcess> Bus;
    std::vector<std::unique_ptr<ChildProcess>> Daemons;
    std::optional<std::string> SinkModule;
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

}  // namespace test
