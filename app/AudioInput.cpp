#include "app/AudioInput.h"

#include <cmath>

#include "app/Options.h"
#include "audio/PortAudioDriver.h"
#include "audio/ReplayDriver.h"
#include "platform/VirtualClock.h"

namespace app {

std::vector<std::string> SoundCardDevices() {
    // Nothing but the list is asked for: waiting for the server is fine.
    return audio::PortAudioDriver(nullptr, std::chrono::seconds(30)).InputDevices();
}

std::unique_ptr<AudioInput> OpenSoundCard() {
    auto input = std::make_unique<AudioInput>();
    // Timed on the machine's own clock, which lasts as long as the process:
    // work left to a frozen sound server may still use the driver at the end.
    input->Driver = std::make_shared<audio::PortAudioDriver>();
    return input;
}

std::unique_ptr<AudioInput> OpenRecording(const Options& options, platform::VirtualClock& clock) {
    audio::ReplayOptions replay;
    replay.Start = options.Start;
    replay.RealTime = options.Realtime;
    auto input = std::make_unique<AudioInput>();
    input->Driver = std::make_shared<audio::ReplayDriver>(options.InputFile, clock, replay);
    clock.SetOffsetNs(static_cast<int64_t>(std::llround(options.ClockOffset * 1e9)));
    return input;
}

}  // namespace app
