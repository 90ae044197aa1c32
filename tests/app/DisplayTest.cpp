// The window's display queue: the worker's changes reach the controls in
// order, on the window's thread, and headless mode prints the status lines.
#include <QCoreApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <cstdio>
#include <thread>

#include "FormFixture.h"
#include "app/Controls.h"
#include "app/QtDisplay.h"

namespace app::test {
namespace {

using DisplayTest = FormTest;
using platform::Colour;
using platform::Control;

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
        display.SetColour(Control::Panel1, Colour::clLime);
        display.SetFontColour(Control::Label2, Colour::clRed);
        display.SetCaption(Control::Label5, "weak");
        display.SetHint(Control::Label5, "input level 0.001");
        display.SetVisible(Control::Image1, true);
        display.SetPosition(Control::ProgressBar2, 250);
        display.SetPosition(Control::ProgressBar1, -3);
        display.SetCaption(Control::dTtolerance1, "dT tolerance=12.5 ms");
        for (int i = 0; i < 1000; ++i)
            display.SetPosition(Control::ProgressBar1, i % 50);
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
    EXPECT_EQ(FontColour(form.Label2), ToQColor(Colour::clRed));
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

TEST_F(DisplayTest, BarPositionsClampToTheirEnds) {
    TForm1& form = Build();
    QtDisplay display(&Clock, nullptr);
    display.Attach(&form);
    const std::pair<int64_t, int> cases[] = {{-1, 0},    {0, 0},     {37, 37},
                                             {100, 100}, {101, 100}, {1LL << 40, 100}};
    for (const auto& [position, shown] : cases) {
        display.SetPosition(Control::ProgressBar2, position);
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

}  // namespace
}  // namespace app::test
