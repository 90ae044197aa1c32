#pragma once
#include <stdexcept>

namespace audio {

// A recording that cannot be used: one line for the user, naming the file.
class AudioFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace audio
