#pragma once
// What the window asks of the receiving chain: the worker, its filters and
// statistics, and the sound input. Not a QObject, and nothing here knows Qt;
// the window and the tests talk to the chain through this one class.
//
// Units: filter edges, centres and widths are fractions of SampleRate;
// delays in seconds; times in whole seconds since 1970 UTC.
#include <cstdint>
#include <string>
#include <vector>

#include "decode/ReceptionStatus.h"
#include "receiver/StationFilters.h"

namespace receiver {
class BlockTap;
}
namespace history {
class ReceptionHistory;
}

namespace app {

class ReceiverControl {
  public:
    virtual ~ReceiverControl() = default;

    // --- the worker ---
    // Starts the worker; throws when its thread cannot be had.
    virtual void StartWorker() = 0;
    // Waits until the worker rests between two iterations (it then no longer
    // counts as processing). With outsideRead the worker must not be
    // waiting in the read either (the caller closes the input first so that
    // a waiting read returns). False, and nothing done, before the start:
    // there is no worker to resume then.
    virtual bool Pause(bool outsideRead) = 0;
    virtual void Resume() = 0;
    // Ends the worker for good; nothing of the chain is touched afterwards.
    virtual void Stop() = 0;

    // --- a station button (only while paused) ---
    // Fir1's centre in Hz, rounded to the nearest whole Hz.
    virtual int Fir1CentreHz() const = 0;
    // Tunes the chain to `station`: its four band-pass filters with cleared
    // history, its receive mode, the dF statistics started again; for a
    // telegram station its delay from the settings and the dT statistics
    // started again, for RWM no minute marker taken in the next 50 s.
    virtual void TuneTo(const receiver::StationFilters& station) = 0;
    // The worker's block, Fir1Out and Fir2Out to zero.
    virtual void ClearBlocks() = 0;

    // --- dF results, read by the timers without a pause ---
    struct DfStatistics {
        int Readings = 0;  // in the history, up to its length
        double Mean = 0;   // Hz
        double Spread = 0;
    };
    virtual DfStatistics Df() const = 0;

    // --- the sound input ---
    // Names of the recording devices, numbered as SND_INPUT counts them.
    virtual std::vector<std::string> InputDevices() = 0;
    virtual void CloseInput() = 0;
    // Opens recording on `device` (-1: the default) with `channels`, and the
    // playback device of the same number; a failure is reported by the sound
    // device's own message and leaves that side closed.
    virtual void OpenInput(int device, int channels) = 0;
    // A replayed recording has been read to its end.
    virtual bool InputEnded() const = 0;
    // The worker runs its iterations: started, and neither paused nor stopped.
    virtual bool WorkerProcessing() const = 0;

    // --- the spectrum view ---
    // Every block the worker reads, for one reader on the window's thread.
    virtual receiver::BlockTap& SpectrumTap() = 0;

    // --- reception beside the status line, from any thread ---
    // Which decoder found the last telegram, what the weak-signal decoder does.
    virtual decode::ReceptionStatus Reception() const = 0;
    // Telegrams, clock settings, SNR and dF over time, for the history view.
    virtual const history::ReceptionHistory& History() const = 0;
};

}  // namespace app
