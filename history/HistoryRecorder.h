#pragma once
// Fills a ReceptionHistory from the running chain, on the worker's thread:
// told of every telegram shown and every clock setting by the decoders, and,
// standing in the loop's decoder step in front of the real decoder, taking
// the SNR of every block and every ten seconds of audio a level sample with
// the dF in force. It never blocks the worker beyond a copy under the
// history's lock.
#include <functional>
#include <optional>

#include "decode/BlockDecoder.h"
#include "decode/ReceptionStatus.h"
#include "history/ReceptionHistory.h"
#include "platform/SystemClock.h"

namespace history {

class HistoryRecorder final : public decode::ReceptionListener, public decode::BlockDecoder {
  public:
    static constexpr int BlocksPerSample = 100;

    // `df`: the chain's DfMean while it has one. Every reference must
    // outlive the recorder; `inner` may be null (nothing decoded).
    HistoryRecorder(ReceptionHistory& history, const platform::SystemClock& clock,
                    decode::BlockDecoder* inner, std::function<std::optional<double>()> df);

    bool DecodeBlock(const decode::BlockContext& block) override;
    void TelegramShown(const decode::TelegramEvent& event) override;
    void ClockCorrected(const decode::CorrectionEvent& event) override;

  private:
    ReceptionHistory& History;
    const platform::SystemClock& Clock;
    decode::BlockDecoder* Inner;
    std::function<std::optional<double>()> Df;
    int Blocks = 0;
    int Heard = 0;  // blocks with input, of those
    double SnrSum = 0;
};

}  // namespace history
