#pragma once
// Where the program's audio comes from: the sound card, or a recording
// replayed on the virtual clock.
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundDriver.h"

namespace platform {
class VirtualClock;
}  // namespace platform

namespace app {

struct Options;

struct AudioInput {
    std::shared_ptr<audio::SoundDriver> Driver;
};

// Names of the recording devices, numbered as SND_INPUT counts them.
std::vector<std::string> SoundCardDevices();
// The captured buffers are timed on the machine's monotonic clock, the one
// the program's LinuxClock reads.
std::unique_ptr<AudioInput> OpenSoundCard();
// Throws std::exception with one line for the user when the file cannot be used.
std::unique_ptr<AudioInput> OpenRecording(const Options& options, platform::VirtualClock& clock);

}  // namespace app
