// SIGINT and SIGTERM reach the window's thread as a request to close.
#include <QCoreApplication>
#include <QObject>
#include <csignal>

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

}  // namespace
}  // namespace app::test
