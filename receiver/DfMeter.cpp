#include "receiver/DfMeter.h"

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

constexpr int SampleRate = platform::SampleRate;
constexpr double Pi = 3.14159265358979323846;

}  // namespace

bool DfMeter::Gate::Open() const {
    return SnrDb > 3 && 1.4 * Fir2BlockMean < Fir1BlockMean && InputLevel > 0.001;
}

void DfMeter::Reset() {
    RestartStatistics();
    Mean.store(0);
    Spread.store(0);
}

void DfMeter::RestartStatistics() {
    Run = Stretch{};
    HalfCycles = 0;
    Samples = 0;
    Position = 0;
    Previous = 0;
    Linked = false;
    Reference = 0;
    Changes = 0;
    Index.store(0);
    ReadingCount.store(0);
    Readings.fill(0);
}

DfMeter::Summary DfMeter::Summarise(const History& history) {
    // The mean is a single-precision sum: s + entry in double, rounded to
    // float. Every entry is a float reading, and double holds more than
    // twice float's digits, so that equals the plain float sum, which
    // takes a third of the time.
    int n = 0;
    float s = 0;
    for (double entry : history) {
        if (entry != 0) {
            ++n;
            s += static_cast<float>(entry);
        }
    }
    const double mean = n > 0 ? static_cast<double>(s / static_cast<float>(n)) : 0.0;
    double q = 0;
    for (double entry : history)
        if (entry != 0)
            q += (entry - mean) * (entry - mean);
    return Summary{mean, n > 0 ? 3 * std::sqrt(q) / n : 0.0};
}

double DfMeter::TimeOf(const Change& c) const {
    // A sin(p) = a and A sin(p + Step) = b give A sin(p) and A cos(p); a
    // falling sign change is the rising one of -y, which passes 0 at
    // p + Step * fraction = 0, p in (-Step, 0].
    const double a = c.Before, b = c.After;
    double s = a * StepSin;
    double k = b - a * StepCos;
    if (!(a < 0)) {
        s = -s;
        k = -k;
    }
    return c.Position + std::clamp(-std::atan2(s, k) / Step, 0.0, 1.0);
}

double DfMeter::OpenHalfCycles() const {
    return Run.Open && Run.Settled ? static_cast<double>(Run.LastCount - Run.StartCount) : 0.0;
}

double DfMeter::OpenSamples() const {
    return Run.Open && Run.Settled ? TimeOf(Run.Last) - TimeOf(Run.Start) : 0.0;
}

void DfMeter::CloseStretch() {
    HalfCycles += OpenHalfCycles();
    Samples += OpenSamples();
    Run.Open = false;
}

void DfMeter::TakeOpenStretch() {
    HalfCycles += OpenHalfCycles();
    Samples += OpenSamples();
    if (Run.Open && Run.Settled) {
        Run.Start = Run.Last;
        Run.StartCount = Run.LastCount;
    }
}

void DfMeter::SignChange(const Change& c, bool strong) {
    ++Changes;
    if (!strong) {
        CloseStretch();
        return;
    }
    Stretch& r = Run;
    if (!r.Open) {
        r.Open = true;
        r.Settled = false;
        r.First = c.Position;
        r.Count = 0;
        r.WaitingSize = 0;
        return;
    }
    ++r.Count;
    if (!r.Settled) {
        if (c.Position - r.First < SettleSamples)
            return;
        r.Settled = true;
        r.Start = r.Last = c;
        r.StartCount = r.LastCount = r.Count;
        return;
    }
    // The older sign changes that the tone has now outlasted by RingSamples
    // are counted.
    constexpr int Size = static_cast<int>(std::tuple_size_v<decltype(r.Waiting)>);
    while (r.WaitingSize > 0 && (c.Position - r.Waiting[r.WaitingFirst].Position >= RingSamples ||
                                 r.WaitingSize == Size)) {
        r.Last = r.Waiting[r.WaitingFirst];
        r.LastCount = r.WaitingCount[r.WaitingFirst];
        r.WaitingFirst = (r.WaitingFirst + 1) % Size;
        --r.WaitingSize;
    }
    const int slot = (r.WaitingFirst + r.WaitingSize) % Size;
    r.Waiting[slot] = c;
    r.WaitingCount[slot] = r.Count;
    ++r.WaitingSize;
}

void DfMeter::AddReading(float df) {
    const int32_t index = Index.load();
    Readings[index] = df;
    Index.store((index + 1) % DfHistorySize);
    ReadingCount.store(ReadingCount.load() + 1);

    const Summary summary = Summarise(Readings);
    Mean.store(summary.Mean);
    Spread.store(summary.Spread);
}

void DfMeter::Process(const SampleBlock& narrowOut, const Gate& gate, float narrowCentre) {
    if (!gate.Open()) {
        if (Linked)
            CloseStretch();
        Linked = false;
        Position += BlockSize;
        return;
    }
    if (const double step = 2 * Pi * static_cast<double>(narrowCentre); step != Step) {
        Step = step;
        StepSin = std::sin(step);
        StepCos = std::cos(step);
    }

    // The sign changes of the block (with the step from the previous block
    // when that counted too), and the largest amplitude among them: the
    // square of A sin(Step) from the two samples of each.
    std::array<Change, BlockSize> changes;
    std::array<double, BlockSize> squares;
    int n = 0;
    double largest = 0;
    auto look = [&](float a, float b, double at) {
        if ((a < 0) == (b < 0))
            return;
        const double s = a * StepSin;
        const double k = b - a * StepCos;
        squares[n] = s * s + k * k;
        largest = std::max(largest, squares[n]);
        changes[n++] = {at, a, b};
    };
    if (Linked)
        look(Previous, narrowOut[0], Position - 1);
    for (int k = 0; k + 1 < BlockSize; ++k)
        look(narrowOut[k], narrowOut[k + 1], Position + k);

    Reference = std::max(std::sqrt(largest) / StepSin, 0.9 * Reference);
    const double floor = AmplitudeShare * Reference * StepSin;
    for (int i = 0; i < n; ++i)
        SignChange(changes[i], squares[i] >= floor * floor);

    Previous = narrowOut[BlockSize - 1];
    Linked = true;
    Position += BlockSize;

    const double samples = PendingSamples();
    if (samples < ReadingSamples)
        return;
    const double half = PendingHalfCycles();
    TakeOpenStretch();
    HalfCycles = 0;
    Samples = 0;
    // Two sign changes per cycle.
    AddReading(static_cast<float>(half * SampleRate * 0.5 / samples -
                                  static_cast<double>(narrowCentre) * SampleRate));
}

}  // namespace receiver
