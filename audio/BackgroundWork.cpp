#include "audio/BackgroundWork.h"

#include <condition_variable>

namespace audio {

struct BackgroundWork::Progress {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;

    void MarkDone() {
        std::lock_guard guard(Lock);
        Done = true;
        Changed.notify_all();
    }
    bool IsDone() {
        std::lock_guard guard(Lock);
        return Done;
    }
    bool WaitUntil(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(Lock);
        return Changed.wait_until(lock, until, [this] { return Done; });
    }
};

bool BackgroundWork::Job::Finished() const {
    return !State || State->IsDone();
}

bool BackgroundWork::Job::WaitFor(std::chrono::milliseconds deadline) const {
    return !State || State->WaitUntil(std::chrono::steady_clock::now() + deadline);
}

BackgroundWork::~BackgroundWork() {
    std::lock_guard guard(Lock);
    for (Entry& entry : Entries)
        entry.Thread.join();
}

BackgroundWork& BackgroundWork::Process() {
    // Never destroyed: abandoned work may still use it while the program ends.
    static BackgroundWork* const work = new BackgroundWork;
    return *work;
}

BackgroundWork::Job BackgroundWork::Start(std::string what, std::function<void()> work) {
    auto progress = std::make_shared<Progress>();
    std::lock_guard guard(Lock);
    JoinEnded();
    Entry& entry = Entries.emplace_back();
    entry.What = std::move(what);
    entry.State = progress;
    entry.Thread = std::thread([work = std::move(work), progress]() mutable {
        work();
        // What the work holds goes before it counts as ended.
        work = nullptr;
        progress->MarkDone();
    });
    return Job(std::move(progress));
}

std::vector<std::string> BackgroundWork::Finish(std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::vector<std::shared_ptr<Progress>> running;
    {
        std::lock_guard guard(Lock);
        for (const Entry& entry : Entries)
            running.push_back(entry.State);
    }
    for (const auto& progress : running)
        progress->WaitUntil(until);
    std::lock_guard guard(Lock);
    JoinEnded();
    std::vector<std::string> left;
    for (const Entry& entry : Entries)
        left.push_back(entry.What);
    return left;
}

std::vector<std::string> BackgroundWork::Running() const {
    std::lock_guard guard(Lock);
    std::vector<std::string> names;
    for (const Entry& entry : Entries)
        if (!entry.State->IsDone())
            names.push_back(entry.What);
    return names;
}

void BackgroundWork::JoinEnded() {
    for (auto entry = Entries.begin(); entry != Entries.end();) {
        if (!entry->State->IsDone()) {
            ++entry;
            continue;
        }
        entry->Thread.join();
        entry = Entries.erase(entry);
    }
}

}  // namespace audio
