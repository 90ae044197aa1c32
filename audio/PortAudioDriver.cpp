#include "audio/PortAudioDriver.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/LinuxClock.h"

namespace audio {

namespace {

// PortAudio is started once for all its users and ended with the last one.
std::mutex SessionLock;
int SessionUsers = 0;
bool SessionUp = false;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool AcquirePortAudio() {
    std::lock_guard guard(SessionLock);
    if (SessionUsers == 0) {
        // ALSA and JACK describe every device they probe on stderr.
        snd_lib_error_set_handler(QuietAlsa);
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        SessionUp = Pa_Initialize() == paNoError;
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
        if (null >= 0)
            close(null);
    }
    if (!SessionUp)
        return false;
    ++SessionUsers;
    return true;
}

void ReleasePortAudio() {
    std::lock_guard guard(SessionLock);
    if (SessionUsers <= 0)
        return;
    if (--SessionUsers == 0) {
        Pa_Terminate();
        SessionUp = false;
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

class InputStream final : public SoundStream {
  public:
    InputStream(const PcmFormat& format, StreamCallbacks callbacks,
                const platform::SystemClock* clock)
        : Callbacks(std::move(callbacks)),
          Clock(clock),
          FrameBytes(format.BlockAlign),
          Rate(std::max<int64_t>(format.SamplesPerSec, 1)) {}
    ~InputStream() override { Close(); }

    bool Open(const PaStreamParameters& parameters, const PcmFormat& format,
              unsigned long framesPerBuffer) {
        if (!Pa.Up)
            return false;
        const PaError error =
            Pa_OpenStream(&Stream, &parameters, nullptr, format.SamplesPerSec, framesPerBuffer,
                          paClipOff, &InputStream::Callback, this);
        if (error != paNoError) {
            Stream = nullptr;
            return false;
        }
        return true;
    }

    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        if (index < 0 || index >= int(IsHeld.size()))
            return;
        std::lock_guard guard(Lock);
        if (IsHeld[index])
            return;
        IsHeld[index] = true;
        Buffers.push_back({data, bytes, index});
    }
    void Start() override {
        if (Stream && !Started)
            Started = Pa_StartStream(Stream) == paNoError;
    }
    void Stop() override {
        // Waits for a callback under way to finish.
        if (Stream && Started)
            Pa_StopStream(Stream);
        Started = false;
    }
    void Reset() override {
        std::lock_guard guard(Lock);
        Buffers.clear();
        IsHeld.fill(false);
    }
    void Close() override {
        if (!Stream)
            return;
        Stop();
        Pa_CloseStream(Stream);
        Stream = nullptr;
    }

  private:
    struct Buffer {
        uint8_t* Data;
        int32_t Bytes;
        int Index;
    };

    static int Callback(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                        void* user) {
        auto* self = static_cast<InputStream*>(user);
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
        Buffer buffer{};
        bool lost = (flags & paInputOverflow) != 0;
        {
            std::lock_guard guard(self->Lock);
            if (self->Buffers.empty()) {
                self->Timing.Restart();  // no buffer free: this audio is lost
                return paContinue;
            }
            buffer = self->Buffers.front();
            self->Buffers.pop_front();
            self->IsHeld[buffer.Index] = false;
        }
        if (lost)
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

    Session Pa;
    StreamCallbacks Callbacks;
    const platform::SystemClock* Clock;
    size_t FrameBytes;
    int64_t Rate;
    CaptureTiming Timing;
    PaStream* Stream = nullptr;
    bool Started = false;
    std::mutex Lock;
    std::deque<Buffer> Buffers;
    std::array<bool, 16> IsHeld{};
};

// Opened and held; nothing is ever played.
class OutputStream final : public SoundStream {
  public:
    ~OutputStream() override { Close(); }
    bool Open(const PaStreamParameters& parameters, const PcmFormat& format,
              unsigned long framesPerBuffer) {
        if (!Pa.Up)
            return false;
        if (Pa_OpenStream(&Stream, nullptr, &parameters, format.SamplesPerSec, framesPerBuffer,
                          paClipOff, nullptr, nullptr) != paNoError) {
            Stream = nullptr;
            return false;
        }
        return true;
    }
    void AddBuffer(uint8_t*, int32_t, int) override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    void Close() override {
        if (Stream)
            Pa_CloseStream(Stream);
        Stream = nullptr;
    }

  private:
    Session Pa;
    PaStream* Stream = nullptr;
};

const platform::SystemClock& MachineClock() {
    static const platform::LinuxClock clock;
    return clock;
}

}  // namespace

PortAudioDriver::PortAudioDriver(const platform::SystemClock* clock)
    : Clock(clock ? clock : &MachineClock()), Initialised(AcquirePortAudio()) {}

PortAudioDriver::~PortAudioDriver() {
    if (Initialised)
        ReleasePortAudio();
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
    PaStreamParameters parameters;
    if (!Initialised || !MakeParameters(device, format, false, parameters))
        return nullptr;
    auto stream = std::make_unique<OutputStream>();
    if (!stream->Open(parameters, format, framesPerBuffer))
        return nullptr;
    return stream;
}

}  // namespace audio
