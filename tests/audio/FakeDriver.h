#pragma once
// A driver the test plays by hand: it holds the buffers TSound gives it and
// fills the oldest one when the test says so, on the caller's thread.
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/SoundDriver.h"

namespace audio::test {

struct FakeState {
    std::mutex Lock;
    bool FailInput = false;
    bool FailOutput = false;
    int OpenedDevice = -2;
    PcmFormat Format{};
    StreamCallbacks Callbacks;
    struct Held {
        uint8_t* Data;
        int32_t Bytes;
        int Index;
    };
    std::deque<Held> Buffers;
    bool Started = false;
    bool Closed = false;
    int OutputsOpened = 0;
    int OutputsClosed = 0;
};

class FakeStream : public SoundStream {
  public:
    FakeStream(std::shared_ptr<FakeState> state, bool input)
        : State(std::move(state)), Input(input) {}
    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        std::lock_guard guard(State->Lock);
        for (const auto& b : State->Buffers)
            if (b.Index == index)
                return;
        State->Buffers.push_back({data, bytes, index});
    }
    void Start() override { State->Started = true; }
    void Stop() override { State->Started = false; }
    void Reset() override {
        std::lock_guard guard(State->Lock);
        if (Input)
            State->Buffers.clear();
    }
    void Close() override {
        std::lock_guard guard(State->Lock);
        if (Input)
            State->Closed = true;
        else
            ++State->OutputsClosed;
    }

  private:
    std::shared_ptr<FakeState> State;
    bool Input;
};

class FakeDriver : public SoundDriver {
  public:
    std::shared_ptr<FakeState> State = std::make_shared<FakeState>();

    std::vector<std::string> InputDevices() override { return {"fake in"}; }
    std::vector<std::string> OutputDevices() override { return {"fake out"}; }
    std::unique_ptr<SoundStream> OpenInput(int device, const PcmFormat& format, unsigned,
                                           StreamCallbacks callbacks) override {
        if (State->FailInput)
            return nullptr;
        State->OpenedDevice = device;
        State->Format = format;
        State->Callbacks = std::move(callbacks);
        State->Closed = false;
        State->Buffers.clear();
        return std::make_unique<FakeStream>(State, true);
    }
    std::unique_ptr<SoundStream> OpenOutput(int, const PcmFormat&, unsigned) override {
        if (State->FailOutput)
            return nullptr;
        ++State->OutputsOpened;
        return std::make_unique<FakeStream>(State, false);
    }

    // Fills the oldest held buffer with `bytes` and delivers it. False when
    // the driver holds no buffer (the audio would be lost).
    bool Deliver(const std::vector<uint8_t>& bytes, std::optional<int64_t> captureNs = {}) {
        FakeState::Held held;
        {
            std::lock_guard guard(State->Lock);
            if (State->Buffers.empty())
                return false;
            held = State->Buffers.front();
            State->Buffers.pop_front();
        }
        std::memcpy(held.Data, bytes.data(), std::min<size_t>(bytes.size(), held.Bytes));
        State->Callbacks.Filled(held.Index, captureNs);
        return true;
    }
    size_t Held() {
        std::lock_guard guard(State->Lock);
        return State->Buffers.size();
    }
};

}  // namespace audio::test
