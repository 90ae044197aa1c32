#include "audio/PortAudioDriver.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/BackgroundWork.h"
#include "platform/LinuxClock.h"

namespace audio {

namespace {

// PortAudio is started once for all its users and ended with the last one.
// Never destroyed: work left to a frozen sound server (see BackgroundWork)
// may still use it while the program ends.
struct PortAudioState {
    std::mutex SessionLock;
    int SessionUsers = 0;    // SessionLock
    bool SessionUp = false;  // SessionLock
    // Device lists and opens, against PortAudio starting afresh meanwhile.
    std::mutex DeviceLock;
    // Closes that were not waited for to their end and have not ended since.
    std::atomic<int> UnfinishedCloses{0};
};

PortAudioState& PortAudio() {
    static PortAudioState* const state = new PortAudioState;
    return *state;
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// ALSA and JACK describe every device they probe on standard error, and JACK
// every server it does not find. Both are told to say nothing instead; JACK
// is asked only when PortAudio brought it in. Standard error itself is left
// alone: the start may wait for the sound server for as long as it likes.
void SilenceSoundLibraries() {
    snd_lib_error_set_handler(QuietAlsa);
    using SetPrinter = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetPrinter>(dlsym(RTLD_DEFAULT, name)))
            set(QuietJack);
}

// SessionLock held.
void StartPortAudio() {
    SilenceSoundLibraries();
    PortAudio().SessionUp = Pa_Initialize() == paNoError;
}

bool AcquirePortAudio() {
    PortAudioState& pa = PortAudio();
    std::lock_guard guard(pa.SessionLock);
    if (pa.SessionUsers == 0)
        StartPortAudio();
    if (!pa.SessionUp)
        return false;
    ++pa.SessionUsers;
    return true;
}

// PortAudio lists its devices once, when it starts: start it afresh, unless
// a stream (open, or still closing) uses it besides the one driver asking.
void RestartPortAudio() {
    PortAudioState& pa = PortAudio();
    std::lock_guard guard(pa.SessionLock);
    if (pa.SessionUsers != 1)
        return;
    if (pa.SessionUp)
        Pa_Terminate();
    StartPortAudio();
}

void ReleasePortAudio() {
    PortAudioState& pa = PortAudio();
    std::lock_guard guard(pa.SessionLock);
    if (pa.SessionUsers <= 0)
        return;
    if (--pa.SessionUsers == 0) {
        Pa_Terminate();
        pa.SessionUp = false;
    }
}

class Session {
  public:
    Session() : Up(AcquirePortAudio()) {}
    ~Session() {
        if (Up)
            ReleasePortAudio();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Up;
};

// PortAudio's index of our device number `n` among devices with input
// (or output) channels; -1: the default one. paNoDevice when there is none.
PaDeviceIndex FindDevice(int n, bool input) {
    if (n < 0)
        return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    const int count = Pa_GetDeviceCount();
    int seen = 0;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        if ((input ? info->maxInputChannels : info->maxOutputChannels) <= 0)
            continue;
        if (seen++ == n)
            return i;
    }
    return paNoDevice;
}

std::vector<std::string> DeviceNames(bool input) {
    std::lock_guard guard(PortAudio().DeviceLock);
    std::vector<std::string> names;
    const int count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && (input ? info->maxInputChannels : info->maxOutputChannels) > 0)
            names.emplace_back(info->name ? info->name : "");
    }
    return names;
}

bool MakeParameters(int device, const PcmFormat& format, bool input, PaStreamParameters& p) {
    if (format.Channels < 1 || (format.BitsPerSample != 16 && format.BitsPerSample != 8))
        return false;
    p = PaStreamParameters{};
    p.device = FindDevice(device, input);
    if (p.device == paNoDevice)
        return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(p.device);
    if (!info)
        return false;
    p.channelCount = format.Channels;
    p.sampleFormat = format.BitsPerSample == 16 ? paInt16 : paUInt8;
    p.suggestedLatency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
    return true;
}

// Capture times of consecutive buffers. PortAudio's ADC times through a
// sound server are rough: for the first second or so they claim buffers far
// older than they are, and now and then one jumps by most of a buffer. The
// audio itself is contiguous, so over the last few seconds buffer n was
// captured no earlier than any measured k said (its time + (n - k) buffers)
// and no later than any arrival allows (a buffer is complete when it arrives).
class CaptureTiming {
  public:
    void Restart() { Count = 0; }

    std::optional<int64_t> Next(std::optional<int64_t> measured, int64_t arrival, int64_t period) {
        const int64_t n = Count++;
        Window[n % Window.size()] = {measured, arrival};
        const int64_t first = std::max<int64_t>(0, n + 1 - int64_t(Window.size()));
        std::optional<int64_t> earliest;
        int64_t latest = INT64_MAX;
        for (int64_t k = first; k <= n; ++k) {
            const auto& seen = Window[k % Window.size()];
            if (seen.Measured) {
                const int64_t t = *seen.Measured + (n - k) * period;
                if (!earliest || t > *earliest)
                    earliest = t;
            }
            latest = std::min(latest, seen.Arrival + (n - k - 1) * period);
        }
        if (!measured || !earliest)
            return std::nullopt;
        return std::min(*earliest, latest);
    }

  private:
    struct Seen {
        std::optional<int64_t> Measured;
        int64_t Arrival;
    };
    std::array<Seen, 50> Window{};  // 5 s of 100 ms buffers: clock drift stays far below 1 ms
    int64_t Count = 0;
};

// How long closing a stream may take before it is left to finish on its own:
// a frozen sound server never answers, and shutdown must not wait for it.
constexpr auto CloseDeadline = std::chrono::milliseconds(400);

// Runs `work` as background work and waits for it at most `deadline`.
// Whatever `work` holds stays alive until it returns, however late; until
// then it counts among the unfinished closes.
template <typename Work>
void CloseWithin(std::chrono::milliseconds deadline, const char* what, Work work) {
    struct Progress {
        std::mutex Lock;
        bool Done = false;
        bool GivenUp = false;
    };
    auto progress = std::make_shared<Progress>();
    const BackgroundWork::Job job =
        BackgroundWork::Process().Start(what, [work = std::move(work), progress]() mutable {
            work();
            std::lock_guard guard(progress->Lock);
            progress->Done = true;
            if (progress->GivenUp)
                --PortAudio().UnfinishedCloses;
        });
    if (job.WaitFor(deadline))
        return;
    std::lock_guard guard(progress->Lock);
    if (!progress->Done) {
        progress->GivenUp = true;
        ++PortAudio().UnfinishedCloses;
    }
}

// What PortAudio's threads use of an input stream. It outlives the stream
// object for as long as PortAudio may still call back or is still closing.
struct InputState {
    InputState(const PcmFormat& format, StreamCallbacks callbacks,
               const platform::SystemClock* clock)
        : Callbacks(std::move(callbacks)),
          Clock(clock),
          FrameBytes(format.BlockAlign),
          Rate(std::max<int64_t>(format.SamplesPerSec, 1)) {}

    struct Buffer {
        uint8_t* Data;
        int32_t Bytes;
        int Index;
    };

    Session Pa;
    const StreamCallbacks Callbacks;
    const platform::SystemClock* const Clock;
    const size_t FrameBytes;
    const int64_t Rate;
    PaStream* Stream = nullptr;
    // Held while a callback runs: once Open is false under it, no callback
    // reaches the owner any more.
    std::mutex Lock;
    bool Open = true;
    CaptureTiming Timing;
    std::deque<Buffer> Buffers;
    std::array<bool, 16> IsHeld{};
};

class InputStream final : public SoundStream {
  public:
    InputStream(const PcmFormat& format, StreamCallbacks callbacks,
                const platform::SystemClock* clock)
        : State(std::make_shared<InputState>(format, std::move(callbacks), clock)) {}
    ~InputStream() override { Close(); }

    bool Open(const PaStreamParameters& parameters, const PcmFormat& format,
              unsigned long framesPerBuffer) {
        if (!State->Pa.Up)
            return false;
        const PaError error =
            Pa_OpenStream(&State->Stream, &parameters, nullptr, format.SamplesPerSec,
                          framesPerBuffer, paClipOff, &InputStream::Callback, State.get());
        if (error != paNoError) {
            State->Stream = nullptr;
            return false;
        }
        Pa_SetStreamFinishedCallback(State->Stream, &InputStream::Finished);
        return true;
    }

    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        if (!State || index < 0 || index >= int(State->IsHeld.size()))
            return;
        std::lock_guard guard(State->Lock);
        if (State->IsHeld[index])
            return;
        State->IsHeld[index] = true;
        State->Buffers.push_back({data, bytes, index});
    }
    void Start() override {
        if (State && State->Stream && !Started)
            Started = Pa_StartStream(State->Stream) == paNoError;
    }
    // No buffer reaches the owner any more; PortAudio's stream itself is
    // aborted by Close(), which may have to leave it hanging.
    void Stop() override {
        if (!State)
            return;
        std::lock_guard guard(State->Lock);
        State->Open = false;
    }
    void Reset() override {
        if (!State)
            return;
        std::lock_guard guard(State->Lock);
        State->Buffers.clear();
        State->IsHeld.fill(false);
    }
    void Close() override {
        if (!State)
            return;
        Stop();
        if (State->Stream)
            CloseWithin(CloseDeadline, "closing a recording stream", [state = State] {
                // Abort, never drain: nothing recorded now is wanted.
                Pa_AbortStream(state->Stream);
                Pa_CloseStream(state->Stream);
            });
        State.reset();
    }

  private:
    static int Callback(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                        void* user) {
        auto* self = static_cast<InputState*>(user);
        std::lock_guard guard(self->Lock);
        if (!self->Open)
            return paAbort;
        // Both readings at once: how long ago the first frame was captured,
        // on PortAudio's clock, moved onto ours.
        const int64_t now = self->Clock->MonotonicNanoseconds();
        const PaTime streamNow = Pa_GetStreamTime(self->Stream);
        std::optional<int64_t> measured;
        if (timeInfo && timeInfo->inputBufferAdcTime > 0 && streamNow > 0) {
            const double age = streamNow - timeInfo->inputBufferAdcTime;
            if (age >= 0 && age < 10)
                measured = now - int64_t(age * 1e9);
        }
        if (self->Buffers.empty()) {
            self->Timing.Restart();  // no buffer free: this audio is lost
            return paContinue;
        }
        const InputState::Buffer buffer = self->Buffers.front();
        self->Buffers.pop_front();
        self->IsHeld[buffer.Index] = false;
        if (flags & paInputOverflow)
            self->Timing.Restart();
        const auto capture =
            self->Timing.Next(measured, now, int64_t(frames) * 1'000'000'000 / self->Rate);
        const size_t bytes = std::min<size_t>(size_t(frames) * self->FrameBytes, buffer.Bytes);
        if (input)
            std::memcpy(buffer.Data, input, bytes);
        else
            std::memset(buffer.Data, 0, bytes);
        self->Callbacks.Filled(buffer.Index, capture);
        return paContinue;
    }

    // PortAudio's thread ended: by our own abort, or on an error of the
    // device or the server.
    static void Finished(void* user) {
        auto* self = static_cast<InputState*>(user);
        std::lock_guard guard(self->Lock);
        if (self->Open && self->Callbacks.Failed)
            self->Callbacks.Failed();
    }

    std::shared_ptr<InputState> State;
    bool Started = false;
};

// Opened and held; nothing is ever played.
class OutputStream final : public SoundStream {
  public:
    ~OutputStream() override { Close(); }
    bool Open(const PaStreamParameters& parameters, const PcmFormat& format,
              unsigned long framesPerBuffer) {
        if (!State || !State->Pa.Up)
            return false;
        if (Pa_OpenStream(&State->Stream, nullptr, &parameters, format.SamplesPerSec,
                          framesPerBuffer, paClipOff, nullptr, nullptr) != paNoError) {
            State->Stream = nullptr;
            return false;
        }
        return true;
    }
    void AddBuffer(uint8_t*, int32_t, int) override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    void Close() override {
        if (State && State->Stream)
            CloseWithin(CloseDeadline, "closing a playback stream",
                        [state = State] { Pa_CloseStream(state->Stream); });
        State.reset();
    }

  private:
    struct OutputState {
        Session Pa;
        PaStream* Stream = nullptr;
    };
    std::shared_ptr<OutputState> State = std::make_shared<OutputState>();
};

// As lasting as PortAudio's state, for the same reason.
const platform::SystemClock& MachineClock() {
    static const platform::LinuxClock* const clock = new platform::LinuxClock;
    return *clock;
}

}  // namespace

// PortAudio's start for one driver, as background work: while it lists
// the devices, ALSA's pulse plugin waits for the sound server, however long
// that takes. Whoever comes last of the thread and the driver's owner keeps
// or gives back what the start got.
struct PortAudioDriver::Start {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;
    bool Up = false;
    bool Abandoned = false;  // by the driver: the thread gives PortAudio back
};

PortAudioDriver::PortAudioDriver(const platform::SystemClock* clock,
                                 std::chrono::milliseconds startWithin)
    : Clock(clock ? clock : &MachineClock()), Starting(std::make_shared<Start>()) {
    BackgroundWork::Process().Start("starting PortAudio", [start = Starting] {
        const bool up = AcquirePortAudio();
        std::lock_guard guard(start->Lock);
        start->Finished = true;
        start->Up = up;
        if (start->Abandoned && up)
            ReleasePortAudio();
        start->Changed.notify_all();
    });
    TakeStart(startWithin);
}

PortAudioDriver::~PortAudioDriver() {
    if (Starting) {
        std::lock_guard guard(Starting->Lock);
        if (!Starting->Finished) {
            Starting->Abandoned = true;
            return;
        }
        Initialised = Starting->Up;
    }
    if (Initialised)
        ReleasePortAudio();
}

// Waits for the start, at most `deadline` if one is given; once it has
// finished, its result is the driver's.
void PortAudioDriver::TakeStart(std::optional<std::chrono::milliseconds> deadline) {
    std::unique_lock lock(Starting->Lock);
    const auto finished = [this] { return Starting->Finished; };
    if (!deadline)
        Starting->Changed.wait(lock, finished);
    else if (!Starting->Changed.wait_for(lock, *deadline, finished))
        return;
    Initialised = Starting->Up;
    lock.unlock();
    Starting.reset();
}

void PortAudioDriver::Rescan() {
    std::lock_guard guard(PortAudio().DeviceLock);
    if (Starting) {
        // The keeper may wait for the server: that is what it is there for.
        TakeStart(std::nullopt);
        if (Initialised)
            return;
    }
    if (!Initialised)
        Initialised = AcquirePortAudio();
    else
        RestartPortAudio();
}

int PortAudioDriver::ClosesUnfinished() const {
    return PortAudio().UnfinishedCloses.load();
}

std::vector<std::string> PortAudioDriver::InputDevices() {
    return Initialised ? DeviceNames(true) : std::vector<std::string>{};
}

std::vector<std::string> PortAudioDriver::OutputDevices() {
    return Initialised ? DeviceNames(false) : std::vector<std::string>{};
}

std::unique_ptr<SoundStream> PortAudioDriver::OpenInput(int device, const PcmFormat& format,
                                                        unsigned framesPerBuffer,
                                                        StreamCallbacks callbacks) {
    std::lock_guard guard(PortAudio().DeviceLock);
    PaStreamParameters parameters;
    if (!Initialised || !callbacks.Filled || !MakeParameters(device, format, true, parameters))
        return nullptr;
    auto stream = std::make_unique<InputStream>(format, std::move(callbacks), Clock);
    if (!stream->Open(parameters, format, framesPerBuffer))
        return nullptr;
    return stream;
}

std::unique_ptr<SoundStream> PortAudioDriver::OpenOutput(int device, const PcmFormat& format,
                                                         unsigned framesPerBuffer) {
    std::lock_guard guard(PortAudio().DeviceLock);
    PaStreamParameters parameters;
    if (!Initialised || !MakeParameters(device, format, false, parameters))
        return nullptr;
    auto stream = std::make_unique<OutputStream>();
    if (!stream->Open(parameters, format, framesPerBuffer))
        return nullptr;
    return stream;
}

}  // namespace audio
