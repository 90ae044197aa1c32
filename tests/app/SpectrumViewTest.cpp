// The tuning view behind the menu's "Spectrum..." item: it opens as a window
// of its own, reads the worker's blocks only while shown, gains one
// waterfall row per update with audio, and follows the dial and dF.
#include <QAction>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <numbers>
#include <random>

#include "FormFixture.h"
#include "app/SpectrumWindow.h"
#include "receiver/BlockTap.h"
#include "spectrum/Band.h"

namespace app::test {
namespace {

using SpectrumViewTest = FormTest;

// What the worker would hand over: `count` blocks of a tone at `hz`.
void OfferTone(receiver::BlockTap& tap, double hz, int count, long& position) {
    std::vector<float> block(receiver::BlockTap::BlockSize);
    for (int b = 0; b < count; ++b) {
        for (float& x : block) {
            x = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * position / 12000.0));
            ++position;
        }
        tap.Offer(block.data());
    }
}

TEST_F(SpectrumViewTest, OpensOnItsItemAndReadsOnlyWhileShown) {
    TForm1& form = Start();
    form.show();
    ASSERT_EQ(form.SpectrumView(), nullptr);
    receiver::BlockTap& tap = *Receiver.Tap;
    long position = 0;

    form.Spectrum1->trigger();
    SpectrumWindow* view = form.SpectrumView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(form.size(), QSize(275, 161));

    // One row per update that brought audio; none for an update without.
    for (int update = 1; update <= 12; ++update) {
        OfferTone(tap, 2837, 1, position);
        view->Update();
        ASSERT_EQ(view->Rows().Count(), update);
    }
    view->Update();
    EXPECT_EQ(view->Rows().Count(), 12);
    // Several blocks between two updates still make one row.
    OfferTone(tap, 2837, 3, position);
    view->Update();
    EXPECT_EQ(view->Rows().Count(), 13);

    // A second of audio: the tone stands out on its bin, the marks are the
    // 136000 Hz dial's, and the zoomed band holds them.
    OfferTone(tap, 2837, 10, position);
    view->Update();
    const SpectrumScene& scene = view->Scene();
    ASSERT_FALSE(scene.Peaks.empty());
    EXPECT_NEAR(scene.Peaks[0].Hz, 2837, 0.5);
    EXPECT_EQ(scene.Marks.LowerToneHz, 2830);
    EXPECT_EQ(scene.Marks.UpperToneHz, 3170);
    EXPECT_TRUE(scene.Band.Contains(2630) && scene.Band.Contains(3370));
    EXPECT_GT(scene.Range.Top, scene.Peaks[0].Db);
    EXPECT_FALSE(scene.DfHz);

    view->SetFullBand(true);
    view->Update();
    OfferTone(tap, 2837, 1, position);
    view->Update();
    EXPECT_EQ(view->Scene().Band.LowHz, 0);
    EXPECT_EQ(view->Scene().Band.HighHz, 6000);

    // Closed, the tap keeps nothing: the worker's offers cost nothing.
    view->close();
    OfferTone(tap, 2837, 1, position);
    std::vector<float> block(receiver::BlockTap::BlockSize);
    EXPECT_FALSE(tap.Take(block.data()));

    // Opened again it starts afresh, and reuses the one window.
    form.Spectrum1->trigger();
    EXPECT_EQ(form.SpectrumView(), view);
    EXPECT_EQ(view->Rows().Count(), 0);
}

TEST_F(SpectrumViewTest, FollowsTheDialAndTheMeasuredDf) {
    TForm1& form = Start();
    form.Spectrum1->trigger();
    SpectrumWindow* view = form.SpectrumView();
    long position = 0;

    form.RadioButton3->setChecked(true);
    Receiver.Index = 12;
    Receiver.Mean = 6.9;
    OfferTone(*Receiver.Tap, 437, 1, position);
    view->Update();
    EXPECT_EQ(view->Scene().Marks.LowerToneHz, 430);
    EXPECT_EQ(view->Scene().Marks.WideCentreHz, 430.4);
    EXPECT_TRUE(view->Scene().Title.contains("HGA22"));
    ASSERT_TRUE(view->Scene().DfHz);
    EXPECT_EQ(*view->Scene().DfHz, 6.9);

    form.RadioButton4->setChecked(true);
    view->Update();
    EXPECT_EQ(view->Scene().Marks.LowerToneHz, 1000);
    EXPECT_EQ(view->Scene().Marks.UpperToneHz, 0);
    EXPECT_TRUE(view->Scene().Title.contains("9995 kHz"));
}

// RWM's tone is on for a tenth of each second: the analysed second holds
// it at its edge as often as in its middle. The peaks are those of the
// strongest levels of the last second, so the tone leads the list.
TEST_F(SpectrumViewTest, PulsedToneLeadsThePeaks) {
    TForm1& form = Start();
    form.RadioButton4->setChecked(true);
    form.Spectrum1->trigger();
    SpectrumWindow* view = form.SpectrumView();
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.02);
    long position = 0;
    for (int block = 0; block < 60; ++block) {
        std::vector<float> samples(receiver::BlockTap::BlockSize);
        for (float& x : samples) {
            const bool on = position % 12000 < 1200;
            x = static_cast<float>(
                noise(rng) +
                (on ? 0.1 * std::sin(2 * std::numbers::pi * 1000 * position / 12000.0) : 0.0));
            ++position;
        }
        Receiver.Tap->Offer(samples.data());
        view->Update();
        if (block >= 12) {
            ASSERT_FALSE(view->Scene().Peaks.empty()) << block;
            ASSERT_NEAR(view->Scene().Peaks[0].Hz, 1000, 1.0) << block;
        }
    }
}

// The second tone filter is drawn only where the demodulator uses it.
TEST_F(SpectrumViewTest, SecondFilterOnlyWithTwoDetectorsOnATelegramDial) {
    TForm1& form = Start();
    form.Spectrum1->trigger();
    SpectrumWindow* view = form.SpectrumView();
    struct Case {
        const char* Button;
        bool Two;
        bool Shown;
    } cases[] = {{"RadioButton1", true, true},
                 {"RadioButton1", false, false},
                 {"RadioButton3", true, true},
                 {"RadioButton4", true, false}};
    for (const Case& c : cases) {
        form.findChild<QRadioButton*>(c.Button)->setChecked(true);
        (c.Two ? form.twofiltersdetectors1 : form.N1filterdetector1)->trigger();
        view->Update();
        EXPECT_EQ(view->Scene().ShowFir2, c.Shown) << c.Button << " " << c.Two;
    }
}

// The view opens beside the main window, never over it; Escape closes it.
// The frequency under the mouse is shown with its offset from the nearest
// tone; once the recording has ended, the waterfall says so.
TEST_F(SpectrumViewTest, OpensBesideClosesOnEscapeAndReadsUnderTheMouse) {
    TForm1& form = Start();
    form.move(100, 100);
    form.show();
    form.Spectrum1->trigger();
    SpectrumWindow* view = form.SpectrumView();
    EXPECT_FALSE(view->frameGeometry().intersects(form.frameGeometry()));

    view->PointAt(std::nullopt);
    EXPECT_FALSE(view->Scene().CursorHz);
    const QWidget* canvas = view->findChild<QWidget*>("SpectrumCanvas");
    ASSERT_NE(canvas, nullptr);
    const SpectrumLayout shown = LayOutSpectrum(canvas->rect(), view->Scene());
    view->PointAt(shown.Spectrum.center().x());
    ASSERT_TRUE(view->Scene().CursorHz);
    EXPECT_TRUE(view->Scene().Band.Contains(*view->Scene().CursorHz));

    EXPECT_EQ(CursorText(2835.24, view->Scene().Marks).toStdString(),
              "2835.2 Hz: +5.2 Hz from the 2830 Hz tone");
    EXPECT_EQ(CursorText(3160.0, view->Scene().Marks).toStdString(),
              "3160.0 Hz: -10.0 Hz from the 3170 Hz tone");

    EXPECT_EQ(view->Scene().TopLabel.toStdString(), "now");
    Receiver.Ended = true;
    view->Update();
    EXPECT_EQ(view->Scene().TopLabel.toStdString(), "end");
    EXPECT_EQ(view->Scene().Note.toStdString(), "the recording has ended");

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// In a narrow view the legend takes a line of its own instead of running
// under the title, and the frequency axis keeps several labels.
TEST_F(SpectrumViewTest, NarrowViewKeepsTitleLegendAndAxisApart) {
    SpectrumScene scene;
    scene.Title = "DCF39 on the 136000 Hz dial, upper side band";
    scene.Marks = spectrum::MarksFor(receiver::Stations[0]);
    const SpectrumLayout narrow = LayOutSpectrum(QRect(0, 0, 492, 320), scene);
    EXPECT_GT(narrow.Legend.top(), narrow.Title.top());
    EXPECT_FALSE(narrow.Legend.intersects(narrow.Title));
    const SpectrumLayout wide = LayOutSpectrum(QRect(0, 0, 1000, 560), scene);
    EXPECT_EQ(wide.Legend, wide.Title);
    for (const SpectrumLayout& l : {narrow, wide}) {
        EXPECT_GT(l.Readings.top(), l.Legend.bottom());
        EXPECT_GT(l.Tones.top(), l.Readings.bottom());
        EXPECT_GT(l.Spectrum.top(), l.Tones.bottom());
        EXPECT_GT(l.Waterfall.top(), l.Spectrum.bottom());
    }
}

}  // namespace
}  // namespace app::test
