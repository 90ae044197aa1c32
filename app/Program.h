#pragma once

namespace horavex {

// The whole program: options, start-up, the event loop, shutdown. Returns
// the process's exit status.
int RunProgram(int argc, char** argv);

}  // namespace horavex
