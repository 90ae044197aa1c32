#pragma once
// Work that a sound server which does not answer can hold for good:
// PortAudio's start, the close of a stream, the reopening of a lost input.
// The program must not wait for it, and must not lose track of it either.
// Each piece runs on a thread that this list owns (none is detached): its
// starter waits for it as long as it may (Job::WaitFor) and goes on; at the
// end of the program, Finish() waits once more, at most a deadline, joins
// what has ended and records what is still running as abandoned.
//
// The process's list (Process()) is never destroyed, so abandoned work may
// go on using it while the program ends; what such work uses besides its own
// state must be as lasting (PortAudio's session is). A list of one's own
// waits for all its work when destroyed.
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class BackgroundWork {
    struct Progress;

  public:
    // What the starter holds of one piece of work.
    class Job {
      public:
        Job() = default;
        // True once the work has returned and everything it held is gone.
        bool Finished() const;
        // Waits at most `deadline` for Finished().
        bool WaitFor(std::chrono::milliseconds deadline) const;

      private:
        friend class BackgroundWork;
        explicit Job(std::shared_ptr<Progress> progress) : State(std::move(progress)) {}
        std::shared_ptr<Progress> State;
    };

    BackgroundWork() = default;
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // The program's list, for the work of its sound devices.
    static BackgroundWork& Process();

    // Runs `work` on a thread of its own; `what` names it in the record.
    Job Start(std::string what, std::function<void()> work);
    // Waits at most `deadline` for every piece still running, then joins
    // what has ended. What still runs is abandoned, and returned.
    std::vector<std::string> Finish(std::chrono::milliseconds deadline);
    // What has not ended yet.
    std::vector<std::string> Running() const;

  private:
    struct Entry {
        std::string What;
        std::thread Thread;
        std::shared_ptr<Progress> State;
    };
    // Lock held.
    void JoinEnded();

    mutable std::mutex Lock;
    std::list<Entry> Entries;
};

}  // namespace audio
