// The window's display queue: the worker's changes reach the controls in
// order, on the window's thread, and headless mode prints the status lines.
#include <QCoreApplication>
#include <QImage>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <cstdio>
#include <set>
#include <thread>
#include <tuple>

#include "FormFixture.h"
#include "app/Controls.h"
#include "app/QtDisplay.h"

namespace app::test {
namespace {

using DisplayTest = FormTest;
using platform::Readout;
using platform::State;

TEST(UtcStamp, MillisecondsAndZone) {
    EXPECT_EQ(FormatUtcStamp({1709665449, 250'999'999}), "2024-03-05T19:04:09.250Z");
    EXPECT_EQ(FormatUtcStamp({0, 0}), "1970-01-01T00:00:00.000Z");
}

TEST_F(DisplayTest, ChangesFromAnotherThreadArriveInOrder) {
    TForm1& form = Build();
    std::FILE* echo = std::tmpfile();
    QtDisplay display(&Clock, echo);
    display.Attach(&form);

    std::thread worker([&] {
        display.SetStatusLine("DCF39");
        display.SetState(Readout::Station, State::Receiving);
        display.SetState(Readout::PcTime, State::Disagrees);
        display.SetCaption(Readout::InputLevel, "weak");
        display.SetHint(Readout::InputLevel, "input level 0.001");
        display.SetVisible(Readout::Blanking, true);
        display.SetPosition(Readout::LowerToneShare, 250);
        display.SetPosition(Readout::UpperToneShare, -3);
        display.SetCaption(Readout::DtTolerance, "dT tolerance=12.5 ms");
        for (int i = 0; i < 1000; ++i)
            display.SetPosition(Readout::UpperToneShare, i % 50);
        display.SetStatusLine("DCF39");  // the same text again: not printed again
        display.SetStatusLine("telegram 1");
        display.SetStatusLine("telegram 2");
    });
    worker.join();
    // Nothing has touched the window yet: it is the window's thread's work.
    EXPECT_EQ(form.StatusLine().toStdString(), "");
    QTest::qWait(50);

    EXPECT_EQ(form.StatusLine().toStdString(), "telegram 2");
    EXPECT_EQ(form.Panel1->Colour(), ToQColor(Colour::clLime));
    EXPECT_EQ(FontColour(form.Label2), ToQColor(Colour::clMaroon));
    EXPECT_EQ(form.Label5->text().toStdString(), "weak");
    EXPECT_EQ(form.Label5->toolTip().toStdString(), "input level 0.001");
    EXPECT_TRUE(form.Image1->isVisibleTo(&form));
    EXPECT_EQ(form.ProgressBar2->value(), 100);
    EXPECT_EQ(form.ProgressBar1->value(), 49);
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=12.5 ms");

    std::rewind(echo);
    char buffer[512] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, echo);
    std::fclose(echo);
    EXPECT_EQ(std::string(buffer, n),
              "2024-03-05T19:04:09.250Z DCF39\n"
              "2024-03-05T19:04:09.250Z telegram 1\n"
              "2024-03-05T19:04:09.250Z telegram 2\n");
}

// Each read-out has a control of its own, and each state its colour: the
// station's on the panel's face, the others' on the text.
TEST_F(DisplayTest, ReadoutsLandOnTheirControlsInTheirStatesColours) {
    TForm1& form = Build();
    std::set<const QWidget*> controls;
    for (int r = 0; r <= static_cast<int>(Readout::DtTolerance); ++r) {
        const auto readout = static_cast<Readout>(r);
        if (readout != Readout::DtTolerance) {
            EXPECT_TRUE(controls.insert(form.ControlOf(readout)).second)
                << platform::ReadoutName(readout);
        }
    }
    EXPECT_EQ(controls.count(nullptr), 0u);

    const std::tuple<Readout, State, Colour> cases[] = {
        {Readout::Station, State::Idle, Colour::clGray},
        {Readout::Station, State::Carrier, Colour::clGreen},
        {Readout::Station, State::Receiving, Colour::clLime},
        {Readout::Station, State::Unexpected, Colour::clYellow},
        {Readout::PcTime, State::Agrees, Colour::clGreen},
        {Readout::PcTime, State::Disagrees, Colour::clMaroon},
        {Readout::InputLevel, State::Normal, Colour::clNavy},
        {Readout::InputLevel, State::Overdriven, Colour::clRed},
        {Readout::InputLevel, State::Stale, Colour::clGray},
        {Readout::Snr, State::Stale, Colour::clGray},
    };
    for (const auto& [readout, state, colour] : cases) {
        form.ApplyChange(platform::DisplayChange::MakeValue(readout, platform::Property::State,
                                                            static_cast<int64_t>(state)));
        const QWidget* control = form.ControlOf(readout);
        EXPECT_EQ(control == form.Panel1 ? form.Panel1->Colour() : FontColour(control),
                  ToQColor(colour))
            << platform::ReadoutName(readout) << " " << platform::StateName(state);
    }
}

TEST_F(DisplayTest, BarPositionsClampToTheirEnds) {
    TForm1& form = Build();
    QtDisplay display(&Clock, nullptr);
    display.Attach(&form);
    const std::pair<int64_t, int> cases[] = {{-1, 0},    {0, 0},     {37, 37},
                                             {100, 100}, {101, 100}, {1LL << 40, 100}};
    for (const auto& [position, shown] : cases) {
        display.SetPosition(Readout::LowerToneShare, position);
        EXPECT_EQ(form.ProgressBar2->value(), shown) << position;
    }
}

// On the window's thread a change lands at once, after anything queued.
TEST_F(DisplayTest, WindowThreadChangesKeepTheirPlace) {
    TForm1& form = Build();
    QtDisplay display(&Clock, nullptr);
    display.Attach(&form);
    display.SetStatusLine("now");
    EXPECT_EQ(form.StatusLine().toStdString(), "now");

    std::thread([&] { display.SetStatusLine("from the worker"); }).join();
    display.SetStatusLine("after it");
    EXPECT_EQ(form.StatusLine().toStdString(), "now");
    QTest::qWait(50);
    EXPECT_EQ(form.StatusLine().toStdString(), "after it");

    display.Detach();
    display.SetStatusLine("dropped");
    QTest::qWait(50);
    EXPECT_EQ(form.StatusLine().toStdString(), "after it");
}

// Each new status line reaches the screen whole, its first letter included:
// what the window shows is what the bar draws.
TEST_F(DisplayTest, StatusLinesReachTheScreenFromTheirFirstLetter) {
    TForm1& form = Start();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char* line : {"TLG#3: 05/03/2024 20:04:32 dT=2.509s (1/3)", "End of the recording",
                             "HGA22", "TLG#4: 05/03/2024 20:04:42 dT=2.509s (2/3)"}) {
        SCOPED_TRACE(line);
        form.ApplyChange(platform::DisplayChange::MakeText(Readout::StatusLine,
                                                           platform::Property::Caption, line));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect bar = form.StatusBar1->geometry();
        const QImage shown =
            QGuiApplication::primaryScreen()
                ->grabWindow(form.winId(), bar.x(), bar.y(), bar.width(), bar.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage drawn =
            form.StatusBar1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), drawn.size());
        // The first letter's columns.
        for (int x = 0; x < 3 * TStatusBar::TextMargin; ++x)
            for (int y = 0; y < drawn.height(); ++y)
                ASSERT_EQ(shown.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace app::test
