#include "decode/WeakDecoder.h"

#include <algorithm>
#include <cmath>

#include "decode/TelegramDecoder.h"
#include "platform/SignalConstants.h"

namespace decode {

using namespace grid;

namespace {

constexpr int DelaySteps = WeakDecoder::DecisionDelaySamples / Step;
// Following the places: the next start is looked for this many steps
// either side of where the spacing puts it, and more while the spacing is
// not yet known to a step a period.
constexpr int FollowSteps = 4;
constexpr double SettledDriftSteps = 1;
// Once the places are followed, only this many steps either side of each
// are scored: enough for the fold over the periods before, at every spacing
// it tries, to read scores worked out around those periods' places.
constexpr int AroundSteps(double drift) {
    return FollowSteps + TelegramPlaces::FoldPeriods * (static_cast<int>(drift) + 1) + 2;
}
// The fold at a followed place tells little when noise would reach it with
// this chance; after FoldPeriods such places in a row the places are sought
// afresh.
constexpr double FaintLogChance = -6.9;  // ln 1e-3
// The end of a telegram handed on is looked for this far either side of its
// place (samples), and of a decoded one's end as the receiver reckons it.
constexpr int RefineSamples = 8;
constexpr int NoteRefineSamples = 36;
static_assert(NoteRefineSamples < Timeline::AudioMargin);

// The audio kept for a telegram starting at grid step `start`.
int64_t AudioFirst(int64_t start) {
    return start * Step - Timeline::AudioMargin;
}
// Decoded telegrams on a grid of places lie within this many steps of it.
constexpr double OnGridSteps = 8;
// How the tuning error measured on a telegram moves the mixers, and how a
// followed place moves the spacing.
constexpr double TuningGain = 0.5;
constexpr double SpacingGain = 0.25;
// Periods on a new grid of places are numbered clear of the old ones.
constexpr int64_t NewGridNumbers = 1000;

}  // namespace

WeakDecoder::WeakDecoder(const WeakDecoderSettings& settings)
    : Config(settings),
      Patterns(settings.MarkHz, settings.SpaceHz),
      Grid(settings.MarkHz, settings.SpaceHz),
      Refiner(settings.MarkHz, settings.SpaceHz, NoteRefineSamples),
      Line(settings.UtcOffsetHours),
      NoteAudio(Timeline::AudioSamples) {
    Confirmed.reserve(WeakDecoderResult::Capacity);
    Reset();
}

void WeakDecoder::Reset() {
    Grid.Reset();
    Scores.Reset();
    Line.Reset();
    Locked = HaveGrid = false;
    LastStart = LastNumber = 0;
    Spacing = PeriodSteps;
    LockLogChance = 0;
    Faint = 0;
    NextFrame = 0;
    RecentCount = 0;
    NotePending = false;
    Result = {};
}

const WeakDecoderResult& WeakDecoder::ProcessBlock(const float* block) {
    Result.Count = 0;
    Grid.Process(block, platform::BlockSize, GridWanted());
    if (!Windowed())
        Scores.Update(Grid, Patterns);
    TakeNote();
    if (!Locked)
        FindPlaces();
    FollowPlaces();
    return Result;
}

void WeakDecoder::NoteAcceptedTelegram(const uint8_t* bytes, double endSample) {
    std::copy(bytes, bytes + TelegramChars, NoteBytes.begin());
    NoteEnd = endSample;
    NotePending = true;
}

void WeakDecoder::TakeNote() {
    if (!NotePending)
        return;
    NotePending = false;
    const FrameResult frame =
        DecodeFrame(NoteBytes.data(), NoteBytes.size(), TelegramChars, true, Config.UtcOffsetHours);
    if (frame.What != FrameResult::Verdict::Accepted)
        return;
    // The end as the audio has it, and the tuning error on the way.
    double end = NoteEnd;
    const int64_t first = std::llround(NoteEnd) - TelegramSamples - Timeline::AudioMargin;
    if (Grid.CopyAudio(first, Timeline::AudioSamples, NoteAudio.data())) {
        const RefinedEnd refined =
            Refiner.Refine(Patterns, {NoteAudio.data(), first, Timeline::AudioSamples}, NoteBytes,
                           NoteEnd, NoteRefineSamples, Grid.OffsetHz());
        if (refined.Valid) {
            end = refined.EndSample;
            Grid.Retune(Grid.OffsetHz() + TuningGain * (refined.OffsetHz - Grid.OffsetHz()));
        }
    }
    const int64_t start = std::llround((end - TelegramSamples) / Step);
    int64_t number = 0;
    if (!NumberOf(start, number)) {
        // The receiver's telegram sets the grid of places.
        Line.NewGrid();
        number = LastNumber + NewGridNumbers;
        LockAt(start, HaveGrid ? Spacing : PeriodSteps, Timeline::PlaceLogChance, number, true);
    }
    Line.NoteDecoded(number, NoteBytes, frame.TelegramUtc);
}

bool WeakDecoder::NumberOf(int64_t start, int64_t& number) const {
    if (!HaveGrid)
        return false;
    const int64_t k = std::llround(static_cast<double>(start - LastStart) / Spacing);
    if (k < 0 || std::fabs(static_cast<double>(start - LastStart) - k * Spacing) > OnGridSteps)
        return false;
    number = LastNumber + k;
    return true;
}

void WeakDecoder::FindPlaces() {
    while (!Locked && Scores.Done() >= NextFrame + PeriodSteps + DelaySteps) {
        const TelegramPlace place = Places.Search(Scores, NextFrame, Timeline::PlaceLogChance);
        NextFrame += PeriodSteps;
        if (!place.Found || place.LogChance > Timeline::PlaceLogChance)
            continue;
        int64_t number = 0;
        if (!NumberOf(place.Start, number)) {
            Line.NewGrid();
            number = LastNumber + NewGridNumbers;
        }
        LockAt(place.Start, place.Spacing, place.LogChance, number, false);
        // The periods folded with the newest, as far as the grid still holds them.
        for (int j = place.Periods - 1; j >= 0; --j) {
            const int64_t start = place.Start - std::llround(j * place.Spacing);
            if (Grid.Holds(start) && Grid.Holds(start + (TelegramChars - 1) * CharSteps))
                Place(start, number - j);
        }
    }
}

void WeakDecoder::LockAt(int64_t start, double spacing, double logChance, int64_t number,
                         bool decoded) {
    Locked = HaveGrid = true;
    FromDecoded = decoded;
    Spacing = spacing;
    LockLogChance = logChance;
    Faint = 0;
    Followed = 0;
    LastStart = start - std::llround(spacing);
    LastNumber = number - 1;
}

bool WeakDecoder::Windowed() const {
    return Locked && (FromDecoded || Settled());
}

bool WeakDecoder::Settled() const {
    return Followed >= TelegramPlaces::FoldPeriods;
}

double WeakDecoder::Drift() const {
    return Settled() ? SettledDriftSteps : TelegramPlaces::MaxDriftSteps;
}

bool WeakDecoder::GridWanted() const {
    if (!Windowed())
        return true;
    // The stretch around the next telegram that its place, its characters
    // and the decision after it need, a block either side.
    const double expected = static_cast<double>(LastStart) + Spacing;
    const int around = AroundSteps(Drift());
    const double from = Step * (expected - around) - platform::BlockSize;
    const double to =
        Step * (expected + around + TelegramSteps + DelaySteps + BitSteps) + platform::BlockSize;
    const double block = static_cast<double>(Grid.SamplesSeen());
    return block + platform::BlockSize > from && block < to;
}

void WeakDecoder::FollowPlaces() {
    while (Locked) {
        const double expected = static_cast<double>(LastStart) + Spacing;
        const double drift = Drift();
        if (Windowed()) {
            // Only the scores around the place are worked out.
            const int64_t centre = std::llround(expected);
            const int around = AroundSteps(drift);
            if (Grid.StepsReady() < centre + around + TelegramSteps + DelaySteps)
                return;
            Scores.ScoreAround(Grid, Patterns, centre - around, centre + around);
        } else if (static_cast<double>(Scores.Done()) <=
                   expected + FollowSteps + drift + DelaySteps) {
            return;
        }
        // Until the places have been followed a while, the spacing may be
        // anything a sound card's clock makes it.
        const bool settled = Settled();
        const TelegramPlace near = TelegramPlaces::Near(
            Scores, expected, Spacing, FollowSteps + static_cast<int>(drift), drift);
        int64_t start = std::llround(expected);
        if (near.Found && near.LogChance <= FaintLogChance) {
            start = near.Start;
            Spacing += (settled ? SpacingGain : 1.0) * (near.Spacing - Spacing);
            Faint = 0;
            ++Followed;
        } else if (++Faint >= TelegramPlaces::FoldPeriods) {
            // Nothing on the grid any longer: look for the places afresh.
            Locked = false;
            NextFrame = std::max<int64_t>(Scores.Done() - PeriodSteps - DelaySteps, 0);
            return;
        }
        if (Grid.Holds(start) && Grid.Holds(start + (TelegramChars - 1) * CharSteps)) {
            Place(start, LastNumber + 1);
        } else {
            LastStart = start;
            ++LastNumber;
        }
    }
}

void WeakDecoder::Place(int64_t start, int64_t number) {
    PeriodRecord& period = Line.RecordFor(number);
    ReadPeriod(Grid, Patterns, start, period);
    RecentFixedMeans[RecentCount++ % RecentFixedMeans.size()] = period.FixedMean;
    const size_t held = std::min(RecentCount, RecentFixedMeans.size());
    double mean = 0;
    for (size_t i = 0; i < held; ++i)
        mean += RecentFixedMeans[i] / static_cast<double>(held);
    Weigh(period, Patterns, SnrOfMetric(mean));
    period.AudioHeld =
        Grid.CopyAudio(AudioFirst(start), Timeline::AudioSamples, Line.AudioFor(number));
    LastStart = start;
    LastNumber = number;
    Confirmed.clear();
    Line.Add(number, LockLogChance, Confirmed);
    Release(Confirmed);
}

void WeakDecoder::Release(const std::vector<Timeline::Confirmed>& confirmed) {
    for (const Timeline::Confirmed& c : confirmed) {
        const PeriodRecord* period = Line.Period(c.Number);
        const float* audio = Line.Audio(c.Number);
        if (period == nullptr || audio == nullptr || Result.Count >= WeakDecoderResult::Capacity)
            continue;
        const double guess = CharacterPatterns::GuessHz(period->Guess);
        const RefinedEnd refined =
            Refiner.Refine(Patterns, {audio, AudioFirst(period->Start), Timeline::AudioSamples},
                           c.Bytes, period->RoughEnd, RefineSamples, Grid.OffsetHz() + guess);
        if (!refined.Valid)
            continue;
        Grid.Retune(Grid.OffsetHz() + TuningGain * (refined.OffsetHz - Grid.OffsetHz()));
        WeakTelegram& t = Result.Telegrams[static_cast<size_t>(Result.Count++)];
        t.Bytes = c.Bytes;
        t.EndSample = refined.EndSample;
    }
}

}  // namespace decode
