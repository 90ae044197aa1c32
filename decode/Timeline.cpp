#include "decode/Timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "decode/TelegramDecoder.h"

namespace decode {

using namespace telegram;

namespace {

constexpr double Never = -std::numeric_limits<double>::infinity();
// A constant field supports the chosen value when, summed over the window,
// that value's evidence is at least any other value's.
constexpr double ConstantFieldNats = 0;
// The lead of the best time over the next that a period adds at most at a
// weak signal; below FixNats by more than this, a decision is periods away.
constexpr double FarNats = 30;

}  // namespace

Timeline::Timeline(int utcOffsetHours)
    : Calendar(utcOffsetHours),
      UtcOffset(utcOffsetHours),
      Window(Calendar, MaxWindow + MaxDelay),
      Search(Calendar, MaxWindow + MaxDelay),
      Periods(HeldPeriods),
      Audios(AudioPeriods, std::vector<float>(AudioSamples)) {}

void Timeline::Reset() {
    NewGrid();
}

void Timeline::NewGrid() {
    Window.Clear();
    for (Held& h : Periods)
        h.Number = -1;
    Have = Following = Any = false;
    LastEvidence = 0;
}

Timeline::Held& Timeline::Slot(int64_t number) {
    Held& h = Periods[static_cast<size_t>(number % HeldPeriods)];
    if (h.Number != number) {
        h.Number = number;
        h.Read = h.Pending = h.Decoded = false;
    }
    return h;
}

const Timeline::Held* Timeline::Find(int64_t number) const {
    if (number < 0)
        return nullptr;
    const Held& h = Periods[static_cast<size_t>(number % HeldPeriods)];
    return h.Number == number ? &h : nullptr;
}

PeriodRecord& Timeline::RecordFor(int64_t number) {
    return Slot(number).Record;
}

float* Timeline::AudioFor(int64_t number) {
    return Audios[static_cast<size_t>(number % AudioPeriods)].data();
}

const PeriodRecord* Timeline::Period(int64_t number) const {
    const Held* h = Find(number);
    return h && h->Read ? &h->Record : nullptr;
}

const float* Timeline::Audio(int64_t number) const {
    const PeriodRecord* period = Period(number);
    if (period == nullptr || !period->AudioHeld || number <= Newest - AudioPeriods)
        return nullptr;
    return Audios[static_cast<size_t>(number % AudioPeriods)].data();
}

const TelegramLikelihood& Timeline::EvidenceOf(int64_t number, bool confirming) const {
    const Held* h = Find(number);
    if (h == nullptr || !h->Read || !h->Record.TimeTelegram)
        return Nothing;
    if (!h->Decoded)
        return h->Record.Likelihood;
    // A period the receiver read stands for itself: it weighs in only in
    // confirming the timeline it agrees with.
    const bool agrees = Have && h->DecodedUtc == UtcOf(number);
    return confirming && agrees ? h->Record.Likelihood : Nothing;
}

void Timeline::Add(int64_t number, double placeLogChance, std::vector<Confirmed>& confirmed) {
    if (Any && number <= Newest)
        return;
    const int64_t previous = Any ? Newest : number - 1;
    Any = true;
    Newest = number;
    Held& held = Slot(number);
    held.Read = true;
    held.Pending = Have && Following && held.Record.TimeTelegram && !held.Decoded;
    // The window runs on to this period, over any it missed. Following, it
    // is made only when a bound cannot confirm a telegram (Confirms).
    if (!(Following && Window.Empty())) {
        if (Window.Empty() || number - previous > MaxWindow)
            Window.Clear();
        const int64_t from = Window.Empty() ? number : previous + 1;
        for (int64_t n = from; n <= number; ++n)
            Window.Push(EvidenceOf(n, Following));
    }
    if (Have && Following) {
        ConfirmOldest(confirmed);
        if (number - LastConfirmed >= MaxDelay)
            LetGo();
    } else {
        while (Window.Size() > MaxWindow)
            Window.PopOldest();
        // Far from a decision, a search every third period is enough.
        if (LastEvidence >= FixNats - FarNats || number % 3 == 0)
            SearchFirstFix(placeLogChance, confirmed);
    }
}

int64_t Timeline::WindowOldest() const {
    return Newest - Window.Size() + 1;
}

void Timeline::Rebuild(int64_t from) {
    Window.Clear();
    for (int64_t n = std::max(from, Newest - MaxWindow + 1); n <= Newest; ++n)
        Window.Push(EvidenceOf(n, Following));
}

void Timeline::SearchFirstFix(double placeLogChance, std::vector<Confirmed>& confirmed) {
    LastEvidence = 0;
    if (Window.Saying() == 0)
        return;  // every time ties
    const TimeSearch::Best best = Search.TopTwo(Window);
    LastEvidence =
        best.First.Valid() && best.Second.Valid() ? best.First.Score - best.Second.Score : 0;
    if (!best.First.Valid() || LastEvidence < FixNats || placeLogChance > PlaceLogChance)
        return;
    if (Search.LeadOverAll(Window, best.First) < FixNats || !ConstantFieldsAgree(best.First))
        return;
    // The bytes of the time found read back as that time.
    const int64_t oldest = WindowOldest();
    const int64_t utc = best.First.FirstUtc + 10 * (Newest - oldest);
    const Bytes bytes = Encode(utc, 0, UtcOffset);
    const FrameResult frame = DecodeFrame(bytes.data(), bytes.size(), Chars, true, UtcOffset);
    if (frame.What != FrameResult::Verdict::Accepted || frame.TelegramUtc != utc)
        return;
    // The most recent periods wait for confirmation like every other.
    StartFollowing({Newest, utc, static_cast<int>((best.First.Number - oldest) & 15)}, Newest);
    for (Held& held : Periods)
        held.Pending = held.Number > Newest - MaxDelay && held.Read && held.Record.TimeTelegram &&
                       !held.Decoded;
    Rebuild(Newest - MaxDelay + 1);
    ConfirmOldest(confirmed);
}

bool Timeline::ConstantFieldsAgree(const TimeHypothesis& best) const {
    // Every fixed character, and the date bytes over each stretch of periods
    // that states one date.
    std::array<int, FixedCount + 3> positions{};
    for (int i = 0; i < FixedCount; ++i)
        positions[static_cast<size_t>(i)] = FixedAt[i];
    positions[FixedCount] = DayAt;
    positions[FixedCount + 1] = MonthAt;
    positions[FixedCount + 2] = YearAt;
    const int64_t oldest = Newest - Window.Size() + 1;
    for (const int position : positions) {
        std::array<double, 256> run{};
        int value = -1;
        auto supported = [&] {
            if (value < 0)
                return true;
            double others = Never;
            for (int v = 0; v < 256; ++v)
                if (v != value)
                    others = std::max(others, run[static_cast<size_t>(v)]);
            return run[static_cast<size_t>(value)] - others >= ConstantFieldNats;
        };
        for (int64_t n = oldest; n <= Newest; ++n) {
            const Bytes bytes = Encode(best.FirstUtc + 10 * (n - oldest), 0, UtcOffset);
            if (bytes[position] != value) {
                if (!supported())
                    return false;
                run.fill(0);
                value = bytes[position];
            }
            const TelegramLikelihood& e = EvidenceOf(n, false);
            for (int v = 0; v < 256; ++v)
                run[static_cast<size_t>(v)] += e.Byte[position][v];
        }
        if (!supported())
            return false;
    }
    return true;
}

double Timeline::LeadBound(int64_t from) const {
    // Every other time and number differs from the timeline's telegram in
    // at least two of these positions in every period (the checksum covers
    // the others), so it can gain no more than its two best changes there
    // and every other change that gains.
    constexpr int Varying[] = {NumberAt, SecondAt, MinuteAt, HourAt,
                               DayAt,    MonthAt,  YearAt,   ChecksumAt};
    double bound = 0;
    for (int64_t n = from; n <= Newest; ++n) {
        const TelegramLikelihood& e = EvidenceOf(n, true);
        const Bytes bytes = Encode(UtcOf(n), NumberOf(n), UtcOffset);
        std::array<double, std::size(Varying)> gains;
        for (size_t i = 0; i < gains.size(); ++i) {
            const auto& ll = e.Byte[Varying[i]];
            const uint8_t own = bytes[Varying[i]];
            float other = -std::numeric_limits<float>::infinity();
            for (int v = 0; v < 256; ++v)
                if (v != own)
                    other = std::max(other, ll[v]);
            gains[i] = double{other} - ll[own];
        }
        std::sort(gains.begin(), gains.end(), std::greater<>());
        double gain = gains[0] + gains[1];
        for (size_t i = 2; i < gains.size(); ++i)
            gain += std::max(0.0, gains[i]);
        bound -= gain;
    }
    return bound;
}

double Timeline::Presence(int64_t number) const {
    const TelegramLikelihood& own = Find(number)->Record.Likelihood;
    const Bytes bytes = Encode(UtcOf(number), NumberOf(number), UtcOffset);
    double presence = 0;
    for (int i = 0; i < Chars; ++i)
        presence += own.Byte[i][bytes[i]];
    return presence;
}

bool Timeline::Confirms(int64_t j) {
    if (Presence(j) < PresenceNats)
        return false;
    // A bound first; the search over every time only where it says too little.
    if (LeadBound(j) >= ConfirmNats)
        return true;
    if (Window.Empty() || WindowOldest() != j || Window.Size() != Newest - j + 1)
        Rebuild(j);
    if (Window.Saying() == 0)
        return false;  // nothing weighs for the timeline or against it
    // The timeline, with its telegram numbers, against every other time
    // and number over the periods from j on.
    const TimeHypothesis line{UtcOf(j), NumberOf(j),
                              TimeSearch::Score(Window, UtcOf(j), NumberOf(j))};
    const TimeSearch::Best best = Search.TopTwo(Window, line.Score - ConfirmNats);
    const TimeHypothesis& rival = best.First.Same(line) ? best.Second : best.First;
    return line.Score - rival.Score >= ConfirmNats;
}

void Timeline::ConfirmOldest(std::vector<Confirmed>& confirmed) {
    // The oldest period waiting first: it has the most periods after it.
    for (int64_t j = Newest - MaxDelay; j <= Newest; ++j) {
        Held* held = Find(j) ? &Slot(j) : nullptr;
        if (held == nullptr || !held->Pending)
            continue;
        if (Confirms(j)) {
            confirmed.push_back({j, Encode(UtcOf(j), NumberOf(j), UtcOffset)});
            LastConfirmed = std::max(LastConfirmed, j);
        } else if (j > Newest - MaxDelay) {
            return;  // the periods to come may still confirm it
        }
        held->Pending = false;
        if (!Window.Empty() && WindowOldest() == j)
            Window.PopOldest();
    }
    Window.Clear();
}

void Timeline::NoteDecoded(int64_t number, const Bytes& bytes, int64_t utc) {
    Held& noted = Slot(number);
    noted.Decoded = true;
    noted.DecodedUtc = utc;
    noted.Pending = false;  // the receiver's, not to be handed on again
    const Line line{number, utc, static_cast<int>(((bytes[NumberAt] >> 4) - number) & 15)};
    if (Have && UtcOf(number) == utc) {
        const bool resumed = !Following;
        StartFollowing(line, number);
        if (resumed)
            Rebuild(number + 1);
        return;
    }
    // A telegram that contradicts the timeline moves it only together with
    // another decoded one that agrees with it.
    for (const Held& other : Periods)
        if (other.Decoded && other.Number != number && other.Number > number - MaxWindow &&
            other.DecodedUtc - utc == 10 * (other.Number - number)) {
            StartFollowing(line, number);
            for (Held& held : Periods)
                held.Pending = false;
            Rebuild(number + 1);
            return;
        }
}

void Timeline::StartFollowing(const Line& line, int64_t confirmedAt) {
    const bool same = Have && line.Utc - 10 * line.Number == Anchor.Utc - 10 * Anchor.Number;
    LastConfirmed = same ? std::max(LastConfirmed, confirmedAt) : confirmedAt;
    Have = Following = true;
    Anchor = line;
    LastEvidence = 0;
}

void Timeline::LetGo() {
    Following = false;
    for (Held& held : Periods)
        held.Pending = false;
    // The search starts again from the periods since the last confirmed one.
    Rebuild(LastConfirmed + 1);
}

}  // namespace decode
