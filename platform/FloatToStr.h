#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The desktop library's FloatToStr: general format, at most 15 significant
// digits, no trailing zeros; fixed notation from 0.00001 up to 15 integer
// digits, otherwise "d.dddE-d" (no '+', no leading exponent zeros).
// Writes at most `size` bytes including the terminating zero and returns the
// length written. Allocates nothing.
std::size_t FloatToStr(double value, char* out, std::size_t size);
std::string FloatToStr(double value);

}  // namespace platform
