#include "decode/TimeEvidence.h"

#include <algorithm>
#include <array>

#include "decode/TimeRows.h"
#include "platform/WideLoops.h"

namespace decode {

using namespace rows;

namespace {

// The incremental tables are summed afresh after this many changes, so that
// rounding cannot pile up.
constexpr int RebuildEvery = 256;

}  // namespace

EvidenceWindow::EvidenceWindow(const HypothesisCalendar& calendar, int capacity)
    : Days(calendar),
      Ring(static_cast<size_t>(capacity)),
      Says(static_cast<size_t>(capacity)),
      Checksums(new float[static_cast<size_t>(Rows) * 256]),
      TimeFields(2 * static_cast<size_t>(Rows)),
      Sums(Chars) {
    Clear();
}

HORAVEX_WIDE_LOOPS void EvidenceWindow::Add(const TelegramLikelihood& period, int64_t index,
                                            float sign, bool set) {
    const auto& rows = RowTable();
    const int64_t offset = index - Reference;
    // Every row adds one straight run of the checksum's evidence, starting
    // where its time bytes' sum says.
    std::array<float, 512> checks;
    ChecksumRun(period, offset, sign, checks.data());
    for (int t = 0; t < Rows; ++t) {
        const RowBytes& b = rows[static_cast<size_t>(Mod(t + offset, Rows))];
        float* row = &Checksums[static_cast<size_t>(t) * 256];
        const float* run = &checks[static_cast<size_t>(b.Sum & 0xFF)];
        const float quiet = sign * static_cast<float>(TimeFieldScore(period, b, 0));
        const float summer = sign * static_cast<float>(TimeFieldScore(period, b, 1));
        if (set) {
            std::copy(run, run + 256, row);
            TimeFields[static_cast<size_t>(t)] = quiet;
            TimeFields[static_cast<size_t>(Rows + t)] = summer;
        } else {
            AddRun(row, run);
            TimeFields[static_cast<size_t>(t)] += quiet;
            TimeFields[static_cast<size_t>(Rows + t)] += summer;
        }
    }
    for (int n = 0; n < 16; ++n) {
        const float v =
            sign * period.Byte[NumberAt][NumberByte(static_cast<int>((n + offset) & 15))];
        Numbers[static_cast<size_t>(n)] = set ? v : Numbers[static_cast<size_t>(n)] + v;
    }
    for (int i = 0; i < Chars; ++i)
        for (int v = 0; v < 256; ++v) {
            float& sum = Sums[static_cast<size_t>(i)][v];
            sum = (set ? 0.0f : sum) + sign * period.Byte[i][v];
        }
}

void EvidenceWindow::Clear() {
    Head = Count = SayingCount = 0;
    Unset = true;
    OldestIndex = 0;
    Reference = 0;
    ChangesSinceRebuild = 0;
}

void EvidenceWindow::Push(const TelegramLikelihood& period) {
    if (Count == Capacity())
        PopOldest();
    const auto slot = static_cast<size_t>((Head + Count) % Capacity());
    Ring[slot] = period;
    Noted(slot);
    ++Count;
    Joined(Newest());
}

bool EvidenceWindow::PushOldest(const TelegramLikelihood& period) {
    if (Count == Capacity())
        return false;
    Head = (Head + Capacity() - 1) % Capacity();
    Ring[static_cast<size_t>(Head)] = period;
    Noted(static_cast<size_t>(Head));
    if (++Count > 1)
        --OldestIndex;
    Joined(OldestIndex);
    return true;
}

void EvidenceWindow::Joined(int64_t index) {
    if (Count == 1) {
        // The tables start afresh from this period.
        Reference = index;
        ChangesSinceRebuild = 0;
        Unset = true;
    } else if (++ChangesSinceRebuild >= RebuildEvery) {
        Rebuild();
        return;
    }
    // The first period that says anything sets the tables, the others add.
    if (Says[Slot(index)]) {
        Add(Period(index), index, 1.0f, Unset);
        Unset = false;
    }
}

void EvidenceWindow::Noted(size_t slot) {
    const auto& bytes = Ring[slot].Byte;
    Says[slot] = std::any_of(bytes.begin(), bytes.end(), [](const std::array<float, 256>& b) {
        return std::any_of(b.begin(), b.end(), [](float v) { return v != 0.0f; });
    });
    SayingCount += Says[slot];
}

void EvidenceWindow::PopOldest() {
    if (Count == 0)
        return;
    const int leaving = Head;
    Head = (Head + 1) % Capacity();
    --Count;
    SayingCount -= Says[static_cast<size_t>(leaving)];
    ++OldestIndex;
    if (Count == 0)
        return;  // the tables start afresh with the next period
    if (++ChangesSinceRebuild >= RebuildEvery)
        Rebuild();
    else if (Says[static_cast<size_t>(leaving)])
        Add(Ring[static_cast<size_t>(leaving)], OldestIndex - 1, -1.0f, false);
}

void EvidenceWindow::Rebuild() {
    Reference = OldestIndex;
    ChangesSinceRebuild = 0;
    Unset = true;
    for (int64_t k = Oldest(); k <= Newest(); ++k)
        if (Says[Slot(k)]) {
            Add(Period(k), k, 1.0f, Unset);
            Unset = false;
        }
}

}  // namespace decode
