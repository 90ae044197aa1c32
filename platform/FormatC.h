#pragma once
// printf-style formatting with a point as the decimal separator, whatever
// locale the process runs under (Qt adopts the user's locale at start-up).
#include <cstddef>
#include <string>

namespace platform {

std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Into a caller's buffer, allocating nothing; returns what snprintf returns.
int FormatCInto(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace platform
