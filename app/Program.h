#pragma once

namespace app {

// The whole program: options, start-up, the event loop, shutdown. Returns
// the process's exit status.
int RunProgram(int argc, char** argv);

}  // namespace app
