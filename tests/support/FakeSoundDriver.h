#pragma once
// The sound card of the tests. It holds the buffers TSound gives it and
//   - fills the oldest one when the test says so (Deliver), on the caller's
//     thread, or
//   - with Filling on, hands every buffer back filled (with Fill's bytes, or
//     silence) from a thread of its own, as fast as they come back (the
//     first one FirstBufferDelay after the start);
// and it fails as cards and sound servers do: opens that fail (FailInput, or
// the next FailOpens opens), a stream that stops delivering (Filling off),
// a stream that reports an error (ReportFailure).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/SoundDriver.h"

namespace audio::test {

struct FakeState {
    std::mutex Lock;
    std::condition_variable Changed;
    // --- what the test sets ---
    bool FailInput = false;
    bool FailOutput = false;
    int FailOpens = 0;  // the next this many input opens fail
    std::atomic<bool> Filling{false};
    std::vector<uint8_t> Fill;  // Filling's content; empty: silence
    // How long a stream, once started, holds back its first buffer.
    std::chrono::milliseconds FirstBufferDelay{0};
    // --- what the test reads ---
    int OpenedDevice = -2;
    std::vector<int> OpenedDevices;  // every input open that succeeded
    std::vector<int> OpenedChannels;
    int FailedOpens = 0;
    int Rescans = 0;
    std::atomic<int> UnfinishedCloses{0};  // what the driver says of its closes
    PcmFormat Format{};
    StreamCallbacks Callbacks;  // of the input opened last
    struct Held {
        uint8_t* Data;
        int32_t Bytes;
        int Index;
    };
    std::deque<Held> Buffers;
    bool Started = false;
    bool Closed = false;
    int OutputDevice = -2;  // of the playback opened last
    PcmFormat OutputFormat{};
    int OutputsOpened = 0;
    int OutputsClosed = 0;
    std::atomic<int> Delivered{0};
    uint64_t Stream = 0;  // which input stream is current
};

class FakeStream final : public SoundStream {
  public:
    FakeStream(std::shared_ptr<FakeState> state, bool input, uint64_t id = 0)
        : State(std::move(state)), Input(input), Id(id) {}
    ~FakeStream() override { Close(); }
    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        if (!Input)
            return;
        std::lock_guard guard(State->Lock);
        if (State->Stream != Id)
            return;
        for (const auto& b : State->Buffers)
            if (b.Index == index)
                return;
        State->Buffers.push_back({data, bytes, index});
        State->Changed.notify_all();
    }
    void Start() override {
        std::lock_guard guard(State->Lock);
        if (!Input || State->Stream != Id)
            return;
        State->Started = true;
        if (!Filler.joinable())
            Filler = std::thread([this] { Fill(); });
    }
    void Stop() override {
        std::lock_guard guard(State->Lock);
        if (Input && State->Stream == Id)
            State->Started = false;
    }
    void Reset() override {
        std::lock_guard guard(State->Lock);
        if (Input && State->Stream == Id)
            State->Buffers.clear();
    }
    void Close() override {
        {
            std::lock_guard guard(State->Lock);
            if (Closed)
                return;
            Closed = true;
            if (Input && State->Stream == Id) {
                State->Closed = true;
                State->Buffers.clear();
            }
            if (!Input)
                ++State->OutputsClosed;
            State->Changed.notify_all();
        }
        if (Filler.joinable())
            Filler.join();
    }

  private:
    void Fill() {
        std::unique_lock guard(State->Lock);
        const auto firstBuffer = std::chrono::steady_clock::now() + State->FirstBufferDelay;
        while (!Closed && std::chrono::steady_clock::now() < firstBuffer)
            State->Changed.wait_until(guard, firstBuffer);
        while (!Closed) {
            if (!State->Filling || State->Buffers.empty() || State->Stream != Id) {
                State->Changed.wait_for(guard, std::chrono::milliseconds(5));
                continue;
            }
            const FakeState::Held held = State->Buffers.front();
            State->Buffers.pop_front();
            const std::vector<uint8_t> fill = State->Fill;
            StreamCallbacks callbacks = State->Callbacks;
            guard.unlock();
            std::memset(held.Data, 0, size_t(held.Bytes));
            std::copy_n(fill.begin(), std::min<size_t>(fill.size(), size_t(held.Bytes)), held.Data);
            callbacks.Filled(held.Index, std::nullopt);
            ++State->Delivered;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            guard.lock();
        }
    }

    std::shared_ptr<FakeState> State;
    bool Input;
    uint64_t Id;
    bool Closed = false;  // State->Lock
    std::thread Filler;
};

class FakeDriver : public SoundDriver {
  public:
    explicit FakeDriver(std::vector<std::string> devices = {"fake in"})
        : Devices(std::move(devices)) {}

    std::shared_ptr<FakeState> State = std::make_shared<FakeState>();
    std::vector<std::string> Devices;

    std::vector<std::string> InputDevices() override { return Devices; }
    std::vector<std::string> OutputDevices() override { return Devices; }
    std::unique_ptr<SoundStream> OpenInput(int device, const PcmFormat& format, unsigned,
                                           StreamCallbacks callbacks) override {
        std::lock_guard guard(State->Lock);
        if (State->FailInput || State->FailOpens > 0) {
            State->FailOpens = std::max(0, State->FailOpens - 1);
            ++State->FailedOpens;
            return nullptr;
        }
        State->OpenedDevice = device;
        State->OpenedDevices.push_back(device);
        State->OpenedChannels.push_back(format.Channels);
        State->Format = format;
        State->Callbacks = std::move(callbacks);
        State->Closed = false;
        State->Started = false;
        State->Buffers.clear();
        return std::make_unique<FakeStream>(State, true, ++State->Stream);
    }
    std::unique_ptr<SoundStream> OpenOutput(int device, const PcmFormat& format,
                                            unsigned) override {
        std::lock_guard guard(State->Lock);
        if (State->FailOutput)
            return nullptr;
        State->OutputDevice = device;
        State->OutputFormat = format;
        ++State->OutputsOpened;
        return std::make_unique<FakeStream>(State, false);
    }
    void Rescan() override {
        std::lock_guard guard(State->Lock);
        ++State->Rescans;
    }
    int ClosesUnfinished() const override { return State->UnfinishedCloses.load(); }

    // Fills the oldest held buffer with `bytes` and delivers it. False when
    // the driver holds no buffer (the audio would be lost).
    bool Deliver(const std::vector<uint8_t>& bytes, std::optional<int64_t> captureNs = {}) {
        FakeState::Held held;
        StreamCallbacks callbacks;
        {
            std::lock_guard guard(State->Lock);
            if (State->Buffers.empty())
                return false;
            held = State->Buffers.front();
            State->Buffers.pop_front();
            callbacks = State->Callbacks;
        }
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), held.Bytes), held.Data);
        callbacks.Filled(held.Index, captureNs);
        ++State->Delivered;
        return true;
    }
    // The stream ends on an error, as when the sound server goes away.
    void ReportFailure() {
        StreamCallbacks callbacks;
        {
            std::lock_guard guard(State->Lock);
            callbacks = State->Callbacks;
        }
        if (callbacks.Failed)
            callbacks.Failed();
    }
    size_t Held() {
        std::lock_guard guard(State->Lock);
        return State->Buffers.size();
    }
    // The size of every buffer held, oldest first.
    std::vector<int32_t> HeldBytes() {
        std::lock_guard guard(State->Lock);
        std::vector<int32_t> bytes;
        for (const auto& held : State->Buffers)
            bytes.push_back(held.Bytes);
        return bytes;
    }
};

}  // namespace audio::test
