// SIGINT and SIGTERM reach the window's thread as a request to close.
#include <unistd.h>
#include <QCoreApplication>
#include <QObject>
#include <csignal>
#include <cstdio>

#include "FormFixture.h"
#include "app/Signals.h"

namespace app::test {
namespace {

TEST(Signals, TerminationArrivesOnTheWindowThread) {
    App();
    QObject context;
    int calls = 0;
    CatchTerminationSignals(&context, [&calls] { ++calls; });
    for (int signal : {SIGTERM, SIGINT}) {
        const int before = calls;
        ASSERT_EQ(std::raise(signal), 0);
        // The byte is in the pipe once raise() returns; a few turns of the
        // loop hand it over.
        for (int turn = 0; turn < 1000 && calls == before; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(calls, before + 1) << signal;
    }
}

// SIGPIPE ends the program only when standard output has lost its reader.
TEST(Signals, ABrokenStandardOutputClosesLikeSigterm) {
    App();
    QObject context;
    int calls = 0;
    CatchTerminationSignals(&context, [&calls] { ++calls; });
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    for (const bool readerGone : {false, true}) {
        SCOPED_TRACE(readerGone ? "reader gone" : "reader there");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        if (readerGone)
            close(ends[0]);
        const int before = calls;
        ASSERT_EQ(std::raise(SIGPIPE), 0);  // the default action would end the test
        for (int turn = 0; turn < 100 && calls == before; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        dup2(saved, STDOUT_FILENO);
        if (!readerGone)
            close(ends[0]);
        EXPECT_EQ(calls, before + (readerGone ? 1 : 0));
    }
    close(saved);
}

}  // namespace
}  // namespace app::test
