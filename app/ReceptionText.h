#pragma once
// Reception in words, beside the status line and in the state line: which
// decoder found the last telegram and how long ago, and what the
// weak-signal decoder is doing. Plain text, for the window and for SIGUSR1.
#include <cstdint>
#include <string>

#include "decode/ReceptionStatus.h"

namespace app {

struct ReceptionWords {
    // "TLG: receiver", "TLG: weak" (the weak-signal decoder), "TLG: receiver,
    // 3 min ago" once stale, "no TLG yet"
    std::string Last;
    bool Stale = false;  // the last telegram is more than a minute old
    // "weak: off", "weak: searching", "weak: searching 12/45" (the evidence
    // gathered and needed, once the decoder tells), "weak: tracking since 19:04"
    std::string Weak;
};

// A telegram counts as stale once it is older than this.
constexpr int64_t StaleAfterSeconds = 60;

// `now`: the program clock, seconds since 1970; times shown in local time.
ReceptionWords DescribeReception(const decode::ReceptionStatus& status, int64_t now);

// "45 s", "3 min", "47 h", "3 d".
std::string AgeText(int64_t seconds);

// The state line's fields, each " key=value": weak_decoder=, with
// tracking_since= or evidence= and periods=, then last=, last_tlg= and
// last_age= once a telegram has been shown.
std::string ReceptionFields(const decode::ReceptionStatus& status, int64_t now);

}  // namespace app
