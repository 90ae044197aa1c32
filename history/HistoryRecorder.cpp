#include "history/HistoryRecorder.h"

namespace history {

HistoryRecorder::HistoryRecorder(ReceptionHistory& history, const platform::SystemClock& clock,
                                 decode::BlockDecoder* inner,
                                 std::function<std::optional<double>()> df)
    : History(history), Clock(clock), Inner(inner), Df(std::move(df)) {}

bool HistoryRecorder::DecodeBlock(const decode::BlockContext& block) {
    const bool pause = Inner ? Inner->DecodeBlock(block) : true;
    // Silence since the start has no SNR yet.
    if (block.InputLevel > 0) {
        SnrSum += block.SnrDb;
        ++Heard;
    }
    if (++Blocks < BlocksPerSample)
        return pause;
    if (Heard > 0) {
        LevelSample sample;
        sample.At = Clock.Now().AsDouble();
        sample.SnrDb = static_cast<float>(SnrSum / Heard);
        if (const std::optional<double> df = Df ? Df() : std::nullopt) {
            sample.HaveDf = true;
            sample.DfHz = static_cast<float>(*df);
        }
        History.Add(sample);
    }
    Blocks = 0;
    Heard = 0;
    SnrSum = 0;
    return pause;
}

void HistoryRecorder::TelegramShown(const decode::TelegramEvent& event) {
    // Where the program clock stood when the telegram ended: its time plus
    // its own offset, which holds for one found late too.
    History.Add(TelegramMark{static_cast<double>(event.TelegramUtc) + event.RawDt, event.RawDt,
                             event.Source, event.Late});
}

void HistoryRecorder::ClockCorrected(const decode::CorrectionEvent& event) {
    History.Add(CorrectionMark{static_cast<double>(event.At), event.Dt, event.Succeeded});
}

}  // namespace history
