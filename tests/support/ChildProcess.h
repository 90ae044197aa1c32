#pragma once
// Programs a test starts and always stops again. A child dies with the test
// process (PR_SET_PDEATHSIG, so a crash or a timeout of the test leaves no
// server behind), and the object stops it when it goes, whatever an
// assertion did before: woken first (a frozen one stays frozen otherwise),
// then SIGTERM, then SIGKILL after 3 s, and reaped.
//
// Create and destroy children on the test's main thread: the kernel ties the
// death signal to the thread that started the child.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// The full path of `program` on PATH; empty when it is not there.
inline std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

struct ChildOptions {
    std::filesystem::path Output;          // standard output, appended; empty: /dev/null
    std::filesystem::path Errors;          // standard error, appended; empty: with Output
    std::filesystem::path Folder;          // working folder; empty: the test's
    std::vector<std::string> Environment;  // NAME=value on top of the test's own
    // A seccomp program the child runs under (with no_new_privs), as a
    // service manager would load it; empty: none.
    std::vector<sock_filter> SystemCallFilter;
};

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
        const std::string program = argv.empty() ? std::string() : FindProgram(argv[0]);
        if (program.empty())
            return;
        // Everything the child needs is made before the fork: after it, only
        // calls that are safe in a copy of a threaded process.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            variables.emplace_back(*e);
        for (const auto& v : options.Environment) {
            const std::string name = v.substr(0, v.find('=') + 1);
            std::erase_if(variables, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            variables.push_back(v);
        }
        std::vector<char*> env;
        for (auto& v : variables)
            env.push_back(v.data());
        env.push_back(nullptr);
        const std::string out = options.Output.empty() ? "/dev/null" : options.Output.string();
        const std::string err = options.Errors.empty() ? out : options.Errors.string();
        const std::string folder = options.Folder.string();
        std::vector<sock_filter> filter = options.SystemCallFilter;
        const sock_fprog filterProgram{static_cast<unsigned short>(filter.size()), filter.data()};
        const pid_t parent = getpid();

        Pid = fork();
        if (Pid != 0) {
            Pid = std::max<pid_t>(Pid, 0);
            return;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(o, STDOUT_FILENO) < 0 ||
            dup2(e, STDERR_FILENO) < 0)
            _exit(127);
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(127);
        // The test's own signal mask and dispositions are not the child's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!filter.empty() && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filterProgram) != 0))
            _exit(126);
        execve(program.c_str(), args.data(), env.data());
        _exit(127);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return Pid > 0; }
    pid_t Id() const { return Pid; }
    void Signal(int signal) const {
        if (Pid > 0 && !Status)
            kill(Pid, signal);
    }

    // Its exit status (128 + the signal that ended it) once it has ended,
    // waiting at most `deadline`; nothing while it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds deadline) {
        if (Pid <= 0)
            return Status;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!Status) {
            int status = 0;
            const pid_t r = waitpid(Pid, &status, WNOHANG);
            if (r == Pid)
                Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (r < 0)
                Status = -1;
            else if (std::chrono::steady_clock::now() >= end)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Status;
    }
    bool Running() { return Pid > 0 && !WaitExit(std::chrono::milliseconds(0)); }

    // Ends it, however it is: frozen, busy or gone already.
    void Stop() {
        if (!Running())
            return;
        kill(Pid, SIGCONT);
        kill(Pid, SIGTERM);
        if (!WaitExit(std::chrono::seconds(3))) {
            kill(Pid, SIGKILL);
            WaitExit(std::chrono::seconds(30));
        }
    }

  private:
    pid_t Pid = 0;
    std::optional<int> Status;
};

// Runs a program to its end, at most `deadline` (then it is killed): its
// exit status, or -1.
inline int RunToEnd(const std::vector<std::string>& argv, const ChildOptions& options = {},
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    ChildProcess child(argv, options);
    if (!child.Started())
        return -1;
    return child.WaitExit(deadline).value_or(-1);
}

// Reads the lines a running program appends to a file, each once.
class LineReader {
  public:
    explicit LineReader(std::filesystem::path file) : File(std::move(file)) {}

    // The next complete line holding `text`, waiting for it at most
    // `deadline`; lines before it are passed over.
    std::optional<std::string> Next(const std::string& text, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            while (auto line = NextLine())
                if (line->find(text) != std::string::npos)
                    return line;
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Passes over everything written so far.
    void SkipToEnd() {
        while (NextLine()) {
        }
    }

  private:
    std::optional<std::string> NextLine() {
        const size_t newline = Pending.find('\n');
        if (newline == std::string::npos) {
            std::ifstream in(File, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(Position));
            char chunk[65536];
            in.read(chunk, sizeof chunk);
            Pending.append(chunk, static_cast<size_t>(in.gcount()));
            Position += static_cast<size_t>(in.gcount());
            if (Pending.find('\n') == std::string::npos)
                return std::nullopt;
            return NextLine();
        }
        std::string line = Pending.substr(0, newline);
        Pending.erase(0, newline + 1);
        return line;
    }

    std::filesystem::path File;
    size_t Position = 0;
    std::string Pending;
};

}  // namespace test
