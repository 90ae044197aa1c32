#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Program.h"
#include "audio/BackgroundWork.h"

int main(int argc, char** argv) {
    const int status = app::RunProgram(argc, argv);
    // Work that a sound server which does not answer still holds (the close
    // of a stream, the reopening of the input, PortAudio's start) gets a last
    // moment. What still runs then is left to that server, with everything
    // it uses, and said in the journal.
    const std::vector<std::string> left =
        audio::BackgroundWork::Process().Finish(std::chrono::milliseconds(200));
    if (!left.empty()) {
        std::string list;
        for (const std::string& what : left)
            list += (list.empty() ? "" : ", ") + what;
        std::fprintf(stderr, "horavex: left to a sound server that does not answer: %s\n",
                     list.c_str());
    }
    return status;
}
