#include "audio/ReplayDriver.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/AudioFile.h"
#include "audio/Bwf.h"
#include "platform/LinuxClock.h"
#include "platform/SignalConstants.h"

namespace audio {

namespace {

constexpr int64_t NsPerSecond = 1'000'000'000;

AudioFileError FileError(const std::filesystem::path& path, const std::string& why) {
    return AudioFileError("cannot replay \"" + path.string() + "\": " + why);
}

// The recording as a stream of frames at SampleRate with `outChannels`
// channels, full scale +-1.
class BlockReader {
  public:
    BlockReader(const std::filesystem::path& path, int outChannels) : OutChannels(outChannels) {
        File = sf_open(path.c_str(), SFM_READ, &Info);
        if (File == nullptr)
            throw FileError(path, sf_strerror(nullptr));
        if (Info.channels < 1 || Info.channels > 2) {
            const int channels = Info.channels;
            sf_close(File);
            throw FileError(path, std::to_string(channels) +
                                      " channels; only mono and stereo recordings can be replayed");
        }
        if (Info.frames <= 0) {
            sf_close(File);
            throw FileError(path, "the file holds no audio");
        }
        if (Info.samplerate < 1000 || Info.samplerate > 1'000'000) {
            const int rate = Info.samplerate;
            sf_close(File);
            throw FileError(path, "unusable sample rate " + std::to_string(rate));
        }
        // Float reads of integer files come scaled to +-1.
        sf_command(File, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        In.resize(size_t(Chunk) * Info.channels);
        if (Info.samplerate != platform::SampleRate) {
            // soxr's high quality (20-bit, flat to 91 % of the new Nyquist
            // frequency, linear phase, its delay taken out).
            soxr_error_t error = nullptr;
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            Src = soxr_create(Info.samplerate, platform::SampleRate, unsigned(Info.channels),
                              &error, nullptr, &quality, nullptr);
            if (Src == nullptr || error) {
                if (Src)
                    soxr_delete(Src);
                sf_close(File);
                throw FileError(path, std::string("cannot convert its sample rate: ") +
                                          (error ? error : "unknown error"));
            }
            // The converter's tail runs past the end; the recording is this long.
            OutLimit = sf_count_t(
                std::llround(double(Info.frames) * platform::SampleRate / Info.samplerate));
            Out.resize(size_t(Chunk) * Info.channels);
        }
    }
    ~BlockReader() {
        if (Src)
            soxr_delete(Src);
        if (File)
            sf_close(File);
    }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    const SF_INFO& FileInfo() const { return Info; }

    // Reads past `frames` frames of the chain's stream, as Read or ReadPcm16
    // would have given them.
    void Skip(int64_t frames) {
        if (Src == nullptr) {
            // The file's frames are the chain's: go straight there.
            sf_seek(File, sf_count_t(std::min<int64_t>(frames, Info.frames)), SEEK_SET);
            return;
        }
        std::vector<float> scratch(size_t(Chunk) * OutChannels);
        while (frames > 0) {
            const int n = int(std::min<int64_t>(frames, Chunk));
            if (Read(scratch.data(), n) == 0)
                return;
            frames -= n;
        }
    }

    // A 16-bit file at the chain's rate gives its samples as they are: the
    // float path would turn each into s / 32768 and back into s exactly.
    bool GivesPcm16() const {
        return Src == nullptr && (Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    }

    // Writes `frames` interleaved frames, silence after the end of the file.
    // Returns the frames of the recording among them (0: nothing left).
    int Read(float* out, int frames) {
        Fill(frames);
        const int fc = Info.channels;
        const int got = int(std::min<size_t>(frames, (Fifo.size() - FifoStart) / fc));
        const float* src = Fifo.data() + FifoStart;
        for (int i = 0; i < got; ++i) {
            for (int c = 0; c < OutChannels; ++c)
                out[size_t(i) * OutChannels + c] = src[size_t(i) * fc + std::min(c, fc - 1)];
        }
        std::fill(out + size_t(got) * OutChannels, out + size_t(frames) * OutChannels, 0.0f);
        FifoStart += size_t(got) * fc;
        if (FifoStart > Fifo.size() / 2) {
            Fifo.erase(Fifo.begin(), Fifo.begin() + long(FifoStart));
            FifoStart = 0;
        }
        return got;
    }

    // Writes `frames` frames of 16-bit little-endian PCM, silence after the
    // end of the file. Returns the frames of the recording among them.
    int ReadPcm16(uint8_t* out, int frames) {
        const int fc = Info.channels;
        int got = 0;
        while (got < frames) {
            if (ShortsAt == ShortsEnd && !RefillShorts())
                break;
            const int n = std::min(frames - got, ShortsEnd - ShortsAt);
            const short* in = Shorts.data() + size_t(ShortsAt) * fc;
            if (fc == OutChannels) {
                for (int i = 0; i < n * fc; ++i)
                    out = PutPcm16(out, in[i]);
            } else if (OutChannels == 1) {
                for (int i = 0; i < n; ++i, in += fc)
                    out = PutPcm16(out, in[0]);
            } else {
                out = DuplicatePcm16(in, n, out);
            }
            ShortsAt += n;
            got += n;
        }
        std::memset(out, 0, size_t(frames - got) * OutChannels * 2);
        return got;
    }

  private:
    static constexpr int Chunk = 4096;
    static constexpr int ShortChunk = 32768;  // frames per read of a 16-bit file

    static uint8_t* PutPcm16(uint8_t* out, short value) {
        const auto u = static_cast<uint16_t>(value);
        out[0] = uint8_t(u & 0xFF);
        out[1] = uint8_t(u >> 8);
        return out + 2;
    }
    // Both output channels repeat a mono file's only one.
    static uint8_t* DuplicatePcm16(const short* in, int frames, uint8_t* out) {
        int i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight samples at a time: as stored, shorts are already PCM's bytes.
            typedef short Shorts8 __attribute__((vector_size(16), aligned(2)));
            for (; i + 8 <= frames; i += 8, out += 32) {
                const Shorts8 v = *reinterpret_cast<const Shorts8*>(in + i);
                const Shorts8 low = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
                const Shorts8 high = __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7);
                std::memcpy(out, &low, sizeof low);
                std::memcpy(out + 16, &high, sizeof high);
            }
        }
        for (; i < frames; ++i) {
            out = PutPcm16(out, in[i]);
            out = PutPcm16(out, in[i]);
        }
        return out;
    }
    bool RefillShorts() {
        Shorts.resize(size_t(ShortChunk) * Info.channels);
        ShortsAt = 0;
        ShortsEnd = int(sf_readf_short(File, Shorts.data(), ShortChunk));
        return ShortsEnd > 0;
    }

    void Fill(int frames) {
        const int fc = Info.channels;
        while ((Fifo.size() - FifoStart) / fc < size_t(frames) && !Done) {
            if (InFrames == 0 && !InputDone) {
                InFrames = sf_readf_float(File, In.data(), Chunk);
                InPos = 0;
                if (InFrames < Chunk)
                    InputDone = true;
            }
            if (Src == nullptr) {
                Fifo.insert(Fifo.end(), In.begin(), In.begin() + InFrames * fc);
                InFrames = 0;
                if (InputDone)
                    Done = true;
                continue;
            }
            size_t used = 0, made = 0;
            const bool flushing = InFrames == 0;
            // Null input once the file is read: the converter empties itself.
            const soxr_error_t error =
                !flushing ? soxr_process(Src, In.data() + InPos * fc, size_t(InFrames), &used,
                                         Out.data(), Chunk, &made)
                          : soxr_process(Src, nullptr, 0, nullptr, Out.data(), Chunk, &made);
            if (error) {
                Done = true;
                break;
            }
            InPos += sf_count_t(used);
            InFrames -= sf_count_t(used);
            const sf_count_t keep = std::min<sf_count_t>(sf_count_t(made), OutLimit - OutTotal);
            Fifo.insert(Fifo.end(), Out.begin(), Out.begin() + keep * fc);
            OutTotal += keep;
            if (OutTotal >= OutLimit)
                Done = true;
            if (flushing && made == 0)
                Done = true;
        }
    }

    int OutChannels;
    SF_INFO Info{};
    SNDFILE* File = nullptr;
    soxr_t Src = nullptr;
    std::vector<float> In, Out, Fifo;
    std::vector<short> Shorts;
    int ShortsAt = 0, ShortsEnd = 0;  // frames of Shorts not handed out yet
    size_t FifoStart = 0;
    sf_count_t InFrames = 0, InPos = 0;
    sf_count_t OutLimit = 0, OutTotal = 0;
    bool InputDone = false, Done = false;
};

class ReplayStream final : public SoundStream {
  public:
    struct Setup {
        std::unique_ptr<BlockReader> Reader;
        PcmFormat Format;
        int Frames;
        StreamCallbacks Callbacks;
        platform::VirtualClock* Clock;
        int64_t StartNs;
        bool RealTime;
        std::function<void()> OnEnd;
        std::atomic<bool>* Finished;
        // Frames of the recording handed out by this driver's inputs so far;
        // a new input carries on after them.
        std::atomic<int64_t>* HandedOut;
    };

    explicit ReplayStream(Setup setup)
        : S(std::move(setup)),
          BlockNs(int64_t(S.Frames) * NsPerSecond / platform::SampleRate),
          First(S.HandedOut->load() / S.Frames),
          Next(First) {
        S.Reader->Skip(Next * S.Frames);
    }
    ~ReplayStream() override { Close(); }

    void AddBuffer(uint8_t* data, int32_t bytes, int index) override {
        if (index < 0 || index >= int(States.size()))
            return;
        {
            std::lock_guard guard(Lock);
            if (States[index] == Held)
                return;
            if (States[index] == Delivered)
                --Outstanding;
            States[index] = Held;
            Buffers.push_back({data, bytes, index});
            Cv.notify_all();
        }
        if (!S.RealTime)
            Pump();
    }
    void Start() override {
        {
            std::lock_guard guard(Lock);
            Running = true;
            if (S.RealTime && !Thread.joinable() && !Quit)
                Thread = std::thread([this] { Run(); });
            Cv.notify_all();
        }
        if (!S.RealTime)
            Pump();
    }
    void Stop() override {
        std::lock_guard guard(Lock);
        Running = false;
    }
    void Reset() override {
        std::lock_guard guard(Lock);
        for (auto& b : Buffers)
            States[b.Index] = Away;
        Buffers.clear();
    }
    void Close() override {
        {
            std::lock_guard guard(Lock);
            Quit = true;
            Cv.notify_all();
        }
        if (Thread.joinable())
            Thread.join();
    }

  private:
    enum BufferState : uint8_t { Away, Held, Delivered };
    struct Buffer {
        uint8_t* Data;
        int32_t Bytes;
        int Index;
    };

    // Free-running: the next block goes out on the thread that handed the
    // previous one back (the reader's), once nothing else is out; no thread
    // switch per block.
    void Pump() {
        std::lock_guard producing(ProduceLock);
        Buffer buffer{};
        {
            std::lock_guard guard(Lock);
            if (!Running || Quit || EndSent || Outstanding != 0 || Buffers.empty())
                return;
            buffer = TakeLocked();
        }
        if (!Produce(buffer))
            SendEnd();
    }

    // Real time: one block every BlockNs of the machine's monotonic clock.
    void Run() {
        const auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            Buffer buffer{};
            {
                std::unique_lock lock(Lock);
                // Block k is due when its last frame would have been captured.
                const int64_t due = (Next - First + 1) * BlockNs;
                Cv.wait_until(lock, t0 + std::chrono::nanoseconds(due), [this] { return Quit; });
                Cv.wait(lock, [this] { return Quit || (Running && !Buffers.empty()); });
                if (Quit)
                    return;
                buffer = TakeLocked();
            }
            if (!Produce(buffer))
                break;
        }
        {
            std::unique_lock lock(Lock);
            Cv.wait(lock, [this] { return Quit || Outstanding == 0; });
            if (Quit)
                return;
        }
        SendEnd();
    }

    Buffer TakeLocked() {
        Buffer buffer = Buffers.front();
        Buffers.pop_front();
        States[buffer.Index] = Delivered;
        ++Outstanding;
        return buffer;
    }

    // Fills `buffer` with the next block and hands it over; false (and the
    // buffer back with the driver) when the recording has nothing left.
    bool Produce(const Buffer& buffer) {
        const int channels = S.Format.Channels;
        const int blockAlign = std::max<int>(S.Format.BlockAlign, 1);
        const int frames = std::min(buffer.Bytes / blockAlign, S.Frames);
        const bool direct = S.Format.BitsPerSample == 16 && S.Reader->GivesPcm16();
        int got = 0;
        try {
            if (direct) {
                got = S.Reader->ReadPcm16(buffer.Data, frames);
            } else {
                Samples.resize(size_t(frames) * channels);
                got = S.Reader->Read(Samples.data(), frames);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "replay: %s\n", e.what());
        }
        if (got == 0) {
            std::lock_guard guard(Lock);
            States[buffer.Index] = Held;
            Buffers.push_front(buffer);
            --Outstanding;
            return false;
        }
        if (!direct)
            Convert(Samples.data(), frames * channels, buffer.Data);
        S.HandedOut->fetch_add(frames);
        const int64_t k = Next++;
        S.Clock->SetBase(platform::UtcTime::FromNanoseconds(S.StartNs + (k + 1) * BlockNs));
        S.Callbacks.Filled(buffer.Index, S.StartNs + k * BlockNs);
        return true;
    }

    void SendEnd() {
        {
            std::lock_guard guard(Lock);
            if (EndSent)
                return;
            EndSent = true;
        }
        S.Finished->store(true);
        if (S.Callbacks.Ended)
            S.Callbacks.Ended();
        if (S.OnEnd)
            S.OnEnd();
    }

    void Convert(const float* in, int count, uint8_t* out) const {
        if (S.Format.BitsPerSample == 16) {
            for (int i = 0; i < count; ++i) {
                const long v = std::clamp(std::lrint(in[i] * 32768.0f), -32768L, 32767L);
                const auto u = static_cast<uint16_t>(v);
                out[2 * i] = uint8_t(u & 0xFF);
                out[2 * i + 1] = uint8_t(u >> 8);
            }
        } else {
            for (int i = 0; i < count; ++i)
                out[i] = uint8_t(std::clamp(std::lrint(in[i] * 128.0f) + 128, 0L, 255L));
        }
    }

    Setup S;
    int64_t BlockNs;
    std::mutex ProduceLock;  // one block at a time: the reader and the reading of the file
    const int64_t First;     // the block this input started with
    int64_t Next;            // ProduceLock (free-running) or the replay thread
    std::vector<float> Samples;
    bool EndSent = false;  // Lock
    std::mutex Lock;
    std::condition_variable Cv;
    std::deque<Buffer> Buffers;
    std::array<BufferState, 16> States{};
    int Outstanding = 0;
    bool Running = false;
    bool Quit = false;
    std::thread Thread;
};

// Playback is held, never played.
class HeldStream final : public SoundStream {
  public:
    void AddBuffer(uint8_t*, int32_t, int) override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    void Close() override {}
};

}  // namespace

ReplayDriver::ReplayDriver(std::filesystem::path path, platform::VirtualClock& clock,
                           ReplayOptions options)
    : Path(std::move(path)), Clock(clock), Options(std::move(options)) {
    BlockReader probe(Path, 1);
    FileRate = probe.FileInfo().samplerate;
    FileChannelCount = probe.FileInfo().channels;
    if (Options.Start) {
        Start = *Options.Start;
    } else {
        SF_INFO info{};
        SNDFILE* file = sf_open(Path.c_str(), SFM_READ, &info);
        std::optional<platform::UtcTime> bwf;
        if (file) {
            bwf = ReadBwfStart(file, info.samplerate);
            sf_close(file);
        }
        Start = bwf ? *bwf : platform::LinuxClock().Now();
    }
    Clock.SetBase(Start);
}

ReplayDriver::~ReplayDriver() = default;

std::vector<std::string> ReplayDriver::InputDevices() {
    return {Path.filename().string()};
}

std::vector<std::string> ReplayDriver::OutputDevices() {
    return {"none"};
}

std::unique_ptr<SoundStream> ReplayDriver::OpenInput(int, const PcmFormat& format,
                                                     unsigned framesPerBuffer,
                                                     StreamCallbacks callbacks) {
    if (format.SamplesPerSec != uint32_t(platform::SampleRate) ||
        (format.BitsPerSample != 16 && format.BitsPerSample != 8) || format.Channels < 1 ||
        format.Channels > 2 || framesPerBuffer == 0 || !callbacks.Filled)
        return nullptr;
    ReplayStream::Setup setup;
    try {
        setup.Reader = std::make_unique<BlockReader>(Path, format.Channels);
    } catch (const AudioFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return nullptr;
    }
    setup.Format = format;
    setup.Frames = int(framesPerBuffer);
    setup.Callbacks = std::move(callbacks);
    setup.Clock = &Clock;
    setup.StartNs = Start.AsNanoseconds();
    setup.RealTime = Options.RealTime;
    setup.OnEnd = Options.OnEnd;
    setup.Finished = &FinishedFlag;
    setup.HandedOut = &DeliveredFrames;
    return std::make_unique<ReplayStream>(std::move(setup));
}

std::unique_ptr<SoundStream> ReplayDriver::OpenOutput(int, const PcmFormat&, unsigned) {
    return std::make_unique<HeldStream>();
}

}  // namespace audio
