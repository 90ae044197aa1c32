#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/Display.h"

namespace platform {

// Keeps every change in order, for tests and for headless echoing.
class RecordingDisplay final : public Display {
  public:
    void Apply(const DisplayChange& change) override {
        std::lock_guard guard(Lock);
        Changes.push_back(change);
    }
    // Room for `count` changes, so that recording them allocates nothing.
    void Reserve(size_t count) {
        std::lock_guard guard(Lock);
        Changes.reserve(count);
    }
    std::vector<DisplayChange> Take() {
        std::lock_guard guard(Lock);
        std::vector<DisplayChange> out;
        out.swap(Changes);
        return out;
    }
    std::vector<DisplayChange> Snapshot() const {
        std::lock_guard guard(Lock);
        return Changes;
    }
    // Every change described as "Readout.Property=value", in order.
    std::vector<std::string> Described() const {
        std::lock_guard guard(Lock);
        std::vector<std::string> out;
        for (const auto& c : Changes)
            out.push_back(c.Describe());
        return out;
    }
    // The status lines, in order.
    std::vector<std::string> StatusLines() const {
        std::lock_guard guard(Lock);
        std::vector<std::string> out;
        for (const auto& c : Changes)
            if (c.Target == Readout::StatusLine && c.What == Property::Caption)
                out.emplace_back(c.Text());
        return out;
    }

  private:
    mutable std::mutex Lock;
    std::vector<DisplayChange> Changes;
};

}  // namespace platform
