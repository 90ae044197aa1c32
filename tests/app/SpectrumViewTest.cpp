// The tuning view behind the menu's "Spectrum..." item: it opens as a window
// of its own, reads the worker's blocks only while shown, gains one
// waterfall row per update with audio, and follows the dial and dF.
#include <QAction>
#include <QRadioButton>
#include <cmath>
#include <numbers>

#include "FormFixture.h"
#include "app/SpectrumWindow.h"
#include "receiver/BlockTap.h"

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
    EXPECT_EQ(form.size(), QSize(275, 146));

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

}  // namespace
}  // namespace app::test
