#include "app/AudioInput.h"

#include <stdexcept>

#include "app/Options.h"
#include "platform/VirtualClock.h"

namespace horavex {

namespace {

// No devices at all; every open fails.
class NoSoundDriver final : public audio::SoundDriver {
  public:
    std::vector<std::string> InputDevices() override { return {}; }
    std::vector<std::string> OutputDevices() override { return {}; }
    std::unique_ptr<audio::SoundStream> OpenInput(int, const audio::PcmFormat&,
                                                  audio::StreamCallbacks) override {
        return nullptr;
    }
    std::unique_ptr<audio::SoundStream> OpenOutput(int, const audio::PcmFormat&) override {
        return nullptr;
    }
};

}  // namespace

std::vector<std::string> SoundCardDevices() {
    return NoSoundDriver().InputDevices();
}

std::unique_ptr<AudioInput> OpenSoundCard() {
    auto input = std::make_unique<AudioInput>();
    input->Driver = std::make_shared<NoSoundDriver>();
    return input;
}

std::unique_ptr<AudioInput> OpenRecording(const Options&, platform::VirtualClock&) {
    throw std::runtime_error("replaying a recording is not available in this build");
}

}  // namespace horavex
