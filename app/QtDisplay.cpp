#include "app/QtDisplay.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/horavex1.h"
#include "platform/LocalTime.h"

namespace app {

std::string FormatUtcStamp(platform::UtcTime t) {
    const platform::UtcFields f = platform::SplitUtc(t.Seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.Year, f.Month, f.Day,
                  f.Hour, f.Minute, f.Second, t.Nanoseconds / 1'000'000);
    return text;
}

void WriteOutput(std::FILE* out, const std::string& text) {
    static std::atomic<bool> said{false};
    errno = 0;
    if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0)
        return;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(out);
    if (error != EPIPE && !said.exchange(true))
        std::fprintf(stderr, "horavex: cannot write standard output: %s\n", std::strerror(error));
}

QtDisplay::QtDisplay(const platform::SystemClock* clock, std::FILE* echo)
    : Clock(clock), Echo(echo) {}

void QtDisplay::Attach(TForm1* form) {
    std::lock_guard guard(Lock);
    Form = form;
}

bool QtDisplay::IsStatusLine(const platform::DisplayChange& c) {
    return c.Target == platform::Readout::StatusLine && c.What == platform::Property::Caption;
}

size_t QtDisplay::SlotOf(const platform::DisplayChange& c) {
    return (static_cast<size_t>(c.Target) * PropertySlots + static_cast<size_t>(c.What)) %
           SlotCount;
}

void QtDisplay::Apply(const platform::DisplayChange& change) {
    const bool status = IsStatusLine(change);
    const platform::UtcTime stamp = status && Echo ? Clock->Now() : platform::UtcTime{};
    {
        std::lock_guard guard(Lock);
        if (Detached || !Form)
            return;
        const bool onWindowThread = QThread::currentThread() == Form->thread();
        if (!onWindowThread || Waiting) {
            const Pending pending{change, stamp, ++Queued};
            if (status)
                StatusLines.push_back(pending);
            else
                Newest[SlotOf(change)] = pending;
            Waiting = true;
            // One wake-up of the window's thread per batch, and batches at
            // most every DrainDelayMs: a full-speed replay makes hundreds of
            // changes a second, which nobody could see one by one.
            if (!DrainScheduled) {
                DrainScheduled = true;
                QMetaObject::invokeMethod(
                    Form, [this] { QTimer::singleShot(DrainDelayMs, Form, [this] { Drain(); }); },
                    Qt::QueuedConnection);
            }
            return;
        }
    }
    // On the window's thread with nothing queued ahead: at once.
    ApplyNow(Pending{change, stamp, 0});
}

void QtDisplay::Drain() {
    {
        std::lock_guard guard(Lock);
        if (Detached)
            return;
        Batch.swap(StatusLines);
        for (Pending& slot : Newest) {
            if (slot.Order != 0) {
                Batch.push_back(slot);
                slot.Order = 0;
            }
        }
        Waiting = false;
        DrainScheduled = false;
    }
    std::sort(Batch.begin(), Batch.end(),
              [](const Pending& a, const Pending& b) { return a.Order < b.Order; });
    for (const Pending& pending : Batch)
        ApplyNow(pending);
    Batch.clear();
}

void QtDisplay::ApplyNow(const Pending& pending) {
    const auto& c = pending.Change;
    if (Echo && IsStatusLine(c)) {
        const std::string text(c.Text());
        if (text != LastStatus) {
            LastStatus = text;
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            WriteOutput(Echo, FormatUtcStamp(pending.Stamp) + " " + line + "\n");
        }
    }
    Form->ApplyChange(c);
}

void QtDisplay::Detach() {
    std::lock_guard guard(Lock);
    Detached = true;
    StatusLines.clear();
    Newest.fill(Pending{});
    Waiting = false;
}

}  // namespace app
