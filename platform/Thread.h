#pragma once
#include <thread>

namespace platform {

// Asks for SCHED_FIFO on the calling thread. False when refused (no
// CAP_SYS_NICE or rtprio limit): the thread then goes on at normal priority.
bool RequestRealtimePriority();

void SleepMilliseconds(int ms);

}  // namespace platform
