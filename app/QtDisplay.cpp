#include "app/QtDisplay.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <array>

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

QtDisplay::QtDisplay(const platform::SystemClock* clock, std::FILE* echo)
    : Clock(clock), Echo(echo) {}

void QtDisplay::Attach(TForm1* form) {
    std::lock_guard guard(Lock);
    Form = form;
}

void QtDisplay::Apply(const platform::DisplayChange& change) {
    const bool status = change.Target == platform::Control::StatusBar1 &&
                        change.What == platform::Property::Caption;
    Pending pending{change, status && Echo ? Clock->Now() : platform::UtcTime{}};
    bool onWindowThread;
    {
        std::lock_guard guard(Lock);
        if (Detached || !Form)
            return;
        onWindowThread = QThread::currentThread() == Form->thread();
        if (!onWindowThread || !Queue.empty()) {
            Queue.push_back(pending);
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
    ApplyNow(pending);
}

void QtDisplay::Drain() {
    {
        std::lock_guard guard(Lock);
        if (Detached)
            return;
        Batch.swap(Queue);
        DrainScheduled = false;
    }
    // Within one batch only the last change of each control's property is
    // seen; status lines are all kept, for the echo.
    std::array<bool, 16 * 8> seen{};
    std::vector<const Pending*> keep;
    keep.reserve(Batch.size());
    for (auto it = Batch.rbegin(); it != Batch.rend(); ++it) {
        const auto& c = it->Change;
        const bool status =
            c.Target == platform::Control::StatusBar1 && c.What == platform::Property::Caption;
        const size_t key = static_cast<size_t>(c.Target) * 8 + static_cast<size_t>(c.What);
        if (!status && key < seen.size()) {
            if (seen[key])
                continue;
            seen[key] = true;
        }
        keep.push_back(&*it);
    }
    for (auto it = keep.rbegin(); it != keep.rend(); ++it)
        ApplyNow(**it);
    Batch.clear();
}

void QtDisplay::ApplyNow(const Pending& pending) {
    const auto& c = pending.Change;
    if (Echo && c.Target == platform::Control::StatusBar1 &&
        c.What == platform::Property::Caption) {
        const std::string text(c.Text());
        if (text != LastStatus) {
            LastStatus = text;
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::fprintf(Echo, "%s %s\n", FormatUtcStamp(pending.Stamp).c_str(), line.c_str());
            std::fflush(Echo);
        }
    }
    Form->ApplyChange(c);
}

void QtDisplay::Detach() {
    std::lock_guard guard(Lock);
    Detached = true;
    Queue.clear();
}

}  // namespace app
