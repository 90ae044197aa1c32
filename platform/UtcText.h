#pragma once
// UTC instants as text, ISO 8601, for the command lines and the generator's
// truth files.
#include <optional>
#include <string>

#include "platform/SystemClock.h"

namespace platform {

// yyyy-mm-ddThh:mm:ss, 'T' or a blank between date and time, then up to nine
// digits of the second's fraction, then 'Z', an offset (+hh:mm, -hhmm) or
// nothing (UTC): "2024-03-05T19:04:09Z", "2024-03-05T19:04:09.250Z",
// "2024-03-05 19:04:09", "2024-03-05T20:04:09+01:00". Empty when the text is
// none of these or names no day of the calendar.
std::optional<UtcTime> ParseUtc(const std::string& text);

// "2026-03-29T00:59:02Z", or with at least milliseconds:
// "2026-03-29T00:59:02.100Z", "2026-03-29T00:59:02.1234567Z".
std::string FormatUtc(UtcTime t);

}  // namespace platform
