// The status timers at the edges of their thresholds.
#include "FormFixture.h"
#include "app/Controls.h"

namespace app::test {
namespace {

using TimerTest = FormTest;

// One Timer1Timer input (estimate index, mean dF, spread) and the caption, font colour and tooltip
// Label3 should then show.
struct Timer1Case {
    int Index;
    double Mean, Spread;
    const char* Text;
    app::Colour Colour;
    const char* Hint;
};

TEST_F(TimerTest, Timer1ShowsTimeAndDfByIndexAndSpread) {
    TForm1& form = Start();
    form.show();  // a hidden window measures its labels only when shown
    // The cases sit at the thresholds: index 0 shows only "counting...", indexes up to 9 stay grey
    // whatever the spread, and a spread of 0.0100001 at index 11 turns maroon even though it
    // prints as 0.010.
    const Timer1Case cases[] = {
        {0, 1.5, 0.001, "dF= counting...", Colour::clGray, "Please wait..."},
        {1, 1.5, 0.001, "dF=1.500 Hz +-0.001 Hz", Colour::clGray, "Please wait..."},
        {9, -0.25, 0.5, "dF=-0.250 Hz +-0.500 Hz", Colour::clGray, "Please wait..."},
        {10, 1.5, 0.001, "dF=1.500 Hz +-0.001 Hz", Colour::clGreen, "Frequency is stable, OK"},
        {10, 1.5, 0.01, "dF=1.500 Hz +-0.010 Hz", Colour::clGreen, "Frequency is stable, OK"},
        {11, 1.5, 0.0100001, "dF=1.500 Hz +-0.010 Hz", Colour::clMaroon,
         "Frequency is unstable, please wait..."},
        {1023, 2.125, 3, "dF=2.125 Hz +-3.000 Hz", Colour::clMaroon,
         "Frequency is unstable, please wait..."},
    };
    for (const Timer1Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The same form is reused, so each case overwrites the receiver's values before the tick
        // reads them.
        Receiver.Index = c.Index;
        Receiver.Mean = c.Mean;
        Receiver.Spread = c.Spread;
        form.Timer1Timer();
        EXPECT_EQ(form.Label3->text().toStdString(), c.Text);
        EXPECT_EQ(FontColour(form.Label3), ToQColor(c.Colour));
        EXPECT_EQ(form.Label3->toolTip().toStdString(), c.Hint);
        EXPECT_EQ(form.Label2->text().toStdString(), "05/03/2024 19:04:09");
        // Label3 must be at least as wide as its text, so a longer caption is never cut.
        EXPECT_GE(form.Label3->width(),
                  form.Label3->fontMetrics().horizontalAdvance(form.Label3->text()));
    }
}

// Writes says whether one Timer2Timer tick creates df.txt for this index and spread.
struct Timer2Case {
    int Index;
    double Spread;
    bool Writes;
};

TEST_F(TimerTest, Timer2KeepsOneLineWhileDfIsStable) {
    TForm1& form = Start();
    // Only index 11 or 1023 with a spread below 0.01 writes; index 10, a spread of exactly 0.01,
    // and index 0 do not.
    const Timer2Case cases[] = {
        {10, 0.001, false}, {11, 0.01, false}, {11, 0.0099, true},
        {0, 0.0, false},    {1023, 0.0, true},
    };
    // The value is written with three decimals, so the file holds "-1.234".
    Receiver.Mean = -1.2345;
    for (const Timer2Case& c : cases) {
        SCOPED_TRACE(c.Index);
        // Removing the file first shows whether this tick alone wrote it.
        std::filesystem::remove(Dir / "df.txt");
        Receiver.Index = c.Index;
        Receiver.Spread = c.Spread;
        form.Timer2Timer();
        EXPECT_EQ(std::filesystem::exists(Dir / "df.txt"), c.Writes);
        if (c.Writes) {
            EXPECT_EQ(ReadLines(Dir / "df.txt"), std::vector<std::string>{"-1.234"});
        }
    }
}

// With a 7-minute period, minutes 0, 7 and 56 are multiples of 7 and write at second 0; minutes 8
// and 59, and second 1, do not.
TEST_F(TimerTest, Timer3WritesAtSecondZeroOfThePeriodsMinutes) {
    WriteSettings("[FILE]\nWRITE_DF_TO_FILE=1\nWRITE_DF_PERIOD_MIN=7\n");
    TForm1& form = Start();
    Receiver.Mean = 0.5;
    Receiver.Spread = 0.25;
    struct Tick {
        int Minute, Second;
        bool Writes;
    };
    const Tick ticks[] = {{0, 0, true},  {0, 1, false}, {7, 0, true},
                          {8, 0, false}, {56, 0, true}, {59, 0, false}};
    // df.txt is appended to, so the expected line count grows by one per writing tick.
    size_t expected = 0;
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.Minute * 100 + t.Second);
        // 2024-03-05 19:mm:ss.400 UTC
        Clock.SetBase(platform::UtcTime{1709665200 + t.Minute * 60 + t.Second, 400'000'000});
        form.Timer3Timer();
        expected += t.Writes;
        const auto lines = ReadLines(Dir / "df.txt");
        ASSERT_EQ(lines.size(), expected);
        if (t.Writes) {
            char line[64];
            std::snprintf(line, sizeof line, "05/03/2024 19:%02d:%02d DF=0.500 +-0.250 Hz",
                          t.Minute, t.Second);
            EXPECT_EQ(lines.back(), line);
        }
    }
    // A stable dF then replaces the file with one line.
    Receiver.Index = 11;
    Receiver.Spread = 0.001;
    form.Timer2Timer();
    EXPECT_EQ(ReadLines(Dir / "df.txt"), std::vector<std::string>{"0.500"});

    // Switched off: nothing more.
    form.WritedFtoLogFile1->trigger();
    // Minute 0, second 0 would write if the setting were still on, so a line count of one proves
    // it is off.
    Clock.SetBase(platform::UtcTime{1709665200, 0});
    form.Timer3Timer();
    EXPECT_EQ(ReadLines(Dir / "df.txt").size(), 1u);
}

}  // namespace
}  // namespace app::test
