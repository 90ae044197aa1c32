#include "audio/Sound.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>

namespace audio {

namespace {

const char* const MessageCaption = "Quorvane";

// Every sample value's float, as the read has always converted them: the
// value over (2^(bits - 1) + 2), so that full scale stays just inside +-1.
template <int Bits>
const float* SampleTable() {
    constexpr int Count = 1 << Bits;
    constexpr int32_t Divisor = (int32_t{1} << (Bits - 1)) + 2;
    static const std::array<float, Count> table = [] {
        std::array<float, Count> t{};
        for (int i = 0; i < Count; ++i) {
            const int value = Bits == 16 ? int(int16_t(uint16_t(i))) : i - 128;
            t[size_t(i)] = static_cast<float>(double(value) / Divisor);
        }
        return t;
    }();
    return table.data();
}

// One channel of `frames` frames of `stride` bytes from `p` into `out`.
template <int Bits>
void ConvertChannel(const uint8_t* p, int frames, int stride, float* out) {
    const float* table = SampleTable<Bits>();
    for (int k = 0; k < frames; ++k, p += stride) {
        if constexpr (Bits == 16)
            out[k] = table[uint16_t(p[0]) | uint16_t(p[1]) << 8];
        else
            out[k] = table[p[0]];
    }
}

}  // namespace

Notifier StderrNotifier() {
    return [](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    };
}

PcmFormat PcmFormat::Make(int sampleRate, unsigned bitsPerSample, unsigned channels) {
    PcmFormat f;
    f.FormatTag = 1;
    f.Channels = static_cast<uint16_t>(channels);
    f.SamplesPerSec = static_cast<uint32_t>(sampleRate);
    f.BitsPerSample = static_cast<uint16_t>(bitsPerSample);
    f.BlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    f.AvgBytesPerSec = f.BlockAlign * f.SamplesPerSec;
    f.Size = 0;
    return f;
}

bool TSound::AutoResetEvent::WaitFor(std::unique_lock<std::mutex>& lock, int milliseconds) {
    const bool signalled =
        Cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Signalled; });
    Signalled = false;
    return signalled;
}

TSound::TSound(std::shared_ptr<SoundDriver> driver, Notifier notifier)
    : Driver(std::move(driver)), Notify(notifier ? std::move(notifier) : StderrNotifier()) {}

TSound::~TSound() {
    CloseInput();
    CloseOutput();
}

bool TSound::OpenInput(int sampleRate, unsigned bitsPerSample, unsigned channels,
                       unsigned framesPerBuffer) {
    if (InputOpen)
        CloseInput();
    InputFormat = PcmFormat::Make(sampleRate, bitsPerSample, channels);
    const int64_t bytes = int64_t{framesPerBuffer} * channels * bitsPerSample / 8;
    BufferBytes = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX / BufferCount));
    {
        std::lock_guard guard(InputLock);
        FilledCount = 0;
        Ended = false;
        EndedFlag = false;
        DriverFailed = false;
        LostFlag = false;
        Arrived = false;
        LastArrival = std::chrono::steady_clock::now();
        CaptureTimes.fill(std::nullopt);
    }
    // Nothing taken yet: the first read waits for the first filled buffer.
    CurrentBuffer = -1;
    ReadPosition = BufferBytes;
    CurrentCapture.reset();
    LastCapture.reset();

    StreamCallbacks callbacks;
    callbacks.Filled = [this](int index, std::optional<int64_t> captureNs) {
        InputCallback(index, captureNs);
    };
    callbacks.Ended = [this] { InputEndCallback(); };
    callbacks.Failed = [this] { InputFailCallback(); };
    InputHandle =
        Driver ? Driver->OpenInput(InputDevice, InputFormat, framesPerBuffer, std::move(callbacks))
               : nullptr;
    if (!InputHandle) {
        Notify("Cannot Open Audio Input Device", MessageCaption);
        InputOpen = false;
        return false;
    }
    InputBlock.reset();
    if (BufferBytes > 0 && bytes == BufferBytes)
        InputBlock.reset(new (std::nothrow) uint8_t[size_t{BufferCount} * BufferBytes]());
    if (!InputBlock) {
        // No memory for the buffers: closed again, without a message.
        InputHandle->Close();
        InputHandle.reset();
        return false;
    }
    for (int i = 0; i < BufferCount; ++i)
        InputHandle->AddBuffer(InputBlock.get() + size_t(i) * BufferBytes, BufferBytes, i);
    // Open only once everything a read uses is in place.
    InputOpen = true;
    InputHandle->Start();
    return true;
}

bool TSound::OpenOutput(int sampleRate, unsigned bitsPerSample, unsigned channels,
                        unsigned framesPerBuffer) {
    if (OutputOpen)
        CloseOutput();
    OutputFormat = PcmFormat::Make(sampleRate, bitsPerSample, channels);
    const int64_t bytes = int64_t{framesPerBuffer} * channels * bitsPerSample / 8;
    OutputBufferBytes = static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX / BufferCount));
    OutputHandle =
        Driver ? Driver->OpenOutput(OutputDevice, OutputFormat, framesPerBuffer) : nullptr;
    if (!OutputHandle) {
        Notify("Cannot Open Audio Output Device", MessageCaption);
        OutputOpen = false;
        return false;
    }
    OutputBlock.reset();
    if (OutputBufferBytes > 0 && bytes == OutputBufferBytes)
        OutputBlock.reset(new (std::nothrow) uint8_t[size_t{BufferCount} * OutputBufferBytes]());
    if (!OutputBlock) {
        OutputHandle->Close();
        OutputHandle.reset();
        return false;
    }
    OutputOpen = true;
    return true;
}

void TSound::CloseInput() {
    if (!InputOpen)
        return;
    {
        // Wake a read that waits and let it leave before the buffers go.
        std::unique_lock lock(InputLock);
        InputOpen = false;
        BufferFilled.Signal();
        ReaderLeft.wait(lock, [this] { return !ReaderInside; });
    }
    if (InputHandle) {
        InputHandle->Stop();
        InputHandle->Reset();
        InputHandle->Close();
        InputHandle.reset();
    }
    InputBlock.reset();
}

void TSound::CloseOutput() {
    if (!OutputOpen)
        return;
    if (OutputHandle) {
        OutputHandle->Reset();
        OutputHandle->Close();
        OutputHandle.reset();
    }
    OutputBlock.reset();
    OutputOpen = false;
}

void TSound::InputCallback(int index, std::optional<int64_t> captureNs) {
    if (index < 0 || index >= BufferCount)
        return;
    std::lock_guard guard(InputLock);
    if (FilledCount >= BufferCount)
        FilledCount = BufferCount - 1;
    FilledQueue[FilledCount] = index;
    if (FilledCount < BufferCount)
        ++FilledCount;
    CaptureTimes[index] = captureNs;
    LastArrival = std::chrono::steady_clock::now();
    Arrived = true;
    BufferFilled.Signal();
}

void TSound::InputEndCallback() {
    std::lock_guard guard(InputLock);
    Ended = true;
    BufferFilled.Signal();
}

void TSound::InputFailCallback() {
    std::lock_guard guard(InputLock);
    DriverFailed = true;
    BufferFilled.Signal();
}

std::string TSound::LostReason() const {
    if (!LostFlag)
        return {};
    std::lock_guard guard(InputLock);
    if (DriverFailed)
        return "the device reported an error";
    char text[64];
    std::snprintf(text, sizeof text,
                  Arrived ? "no audio for %.1f s" : "no audio within %.1f s of opening it",
                  SilenceAllowedMs() / 1000.0);
    return text;
}

// InputLock held. A sound server may take a while to hand a new stream its
// first buffer: PulseAudio's null sink, idle, renders 2 s at a time.
int TSound::SilenceAllowedMs() const {
    return Arrived ? LostAfterMs : FirstLostAfterMs;
}

// InputLock held.
bool TSound::GivesUp() const {
    if (LostAfterMs < 0)
        return false;
    return DriverFailed || std::chrono::steady_clock::now() - LastArrival >=
                               std::chrono::milliseconds(SilenceAllowedMs());
}

std::optional<int64_t> TSound::LastReadCaptureTime() const {
    return LastCapture;
}

bool TSound::NextBuffer(int readTimeout) {
    const int32_t done = CurrentBuffer;
    std::unique_lock lock(InputLock);
    if (done >= 0 && FilledCount > 0) {
        std::copy(FilledQueue.begin() + 1, FilledQueue.begin() + FilledCount, FilledQueue.begin());
        --FilledCount;
    }
    BufferFilled.Reset();
    // Handed back only after leaving the queue, so that a driver refilling
    // it at once cannot find the queue full.
    if (done >= 0) {
        lock.unlock();
        InputHandle->AddBuffer(InputBlock.get() + size_t(done) * BufferBytes, BufferBytes, done);
        lock.lock();
    }
    for (;;) {
        if (!InputOpen)
            return false;
        if (FilledCount > 0) {
            CurrentBuffer = FilledQueue[0];
            CurrentCapture = CaptureTimes[CurrentBuffer];
            ReadPosition = 0;
            return true;
        }
        if (Ended) {
            EndedFlag = true;
            return false;
        }
        if (GivesUp()) {
            LostFlag = true;
            return false;
        }
        BufferFilled.WaitFor(lock, std::max(readTimeout, 1));
    }
}

ReadResult TSound::ReadSamples(float* first, float* second, int frames) {
    const int bits = InputFormat.BitsPerSample;
    const int channels = InputFormat.Channels;
    const int stride = InputFormat.BlockAlign;
    if ((bits != 8 && bits != 16) || channels < 1 || stride != channels * bits / 8)
        return {};
    const int ReadTimeout = InputFormat.AvgBytesPerSec
                                ? int(int64_t{BufferBytes} * 1000 / InputFormat.AvgBytesPerSec)
                                : 100;

    if (first == nullptr && second == nullptr)
        return {};
    {
        std::lock_guard guard(InputLock);
        if (!InputOpen)
            return {};
        ReaderInside = true;
    }
    struct Leave {
        TSound* Self;
        ~Leave() {
            std::lock_guard guard(Self->InputLock);
            Self->ReaderInside = false;
            Self->ReaderLeft.notify_all();
        }
    } leave{this};

    LastCapture.reset();
    int i = 0;
    while (i < frames) {
        if (ReadPosition >= BufferBytes && !NextBuffer(ReadTimeout)) {
            LastCapture.reset();
            return ReadResult{platform::Frames{i}, {}};
        }
        if (i == 0 && CurrentCapture) {
            const int64_t frame = ReadPosition / stride;
            LastCapture = *CurrentCapture + frame * 1'000'000'000 / InputFormat.SamplesPerSec;
        }
        // The rest of this read, or of the current buffer.
        const int run = std::min(frames - i, (BufferBytes - ReadPosition) / stride);
        const uint8_t* p = InputBlock.get() + size_t(CurrentBuffer) * BufferBytes + ReadPosition;
        float* a = first ? first + i : nullptr;
        float* b = second ? second + i : nullptr;
        // One channel gives both arrays the same samples.
        const int secondOffset = channels > 1 ? bits / 8 : 0;
        auto convert = bits == 16 ? ConvertChannel<16> : ConvertChannel<8>;
        if (a)
            convert(p, run, stride, a);
        if (b)
            convert(p + secondOffset, run, stride, b);
        ReadPosition += run * stride;
        i += run;
    }
    return ReadResult{platform::Frames{frames},
                      platform::Frames{(BufferBytes - ReadPosition) / stride}};
}

}  // namespace audio
