// The history view behind the menu's "History..." item and the picture that
// --history writes: what they draw from the record, and where the view opens.
#include <QAction>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "FormFixture.h"
#include "app/HistoryPicture.h"
#include "app/HistoryWindow.h"

namespace app::test {
namespace {

using HistoryViewTest = FormTest;

TEST(HistoryPicture, DtScaleShowsMillisecondsAndSecondsAlike) {
    const std::pair<double, double> cases[] = {
        {0, 0},       {0.0005, 0.5}, {0.001, 1}, {-0.001, -1},
        {0.01, 2},    {0.1, 3},      {1, 4},     {-2.5, -(1 + std::log10(2500.0))},
        {1e-5, 0.01},
    };
    for (const auto& [seconds, position] : cases)
        EXPECT_NEAR(DtScale(seconds), position, 1e-12) << seconds;
}

// The colours of the marks, where the drawing puts the receiver's and the
// weak-signal decoder's telegrams.
int Count(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST(HistoryPicture, MarksEachTelegramByItsDecoderAndEveryClockSetting) {
    App();
    constexpr QRgb Receiver = qRgb(0x60, 0xB0, 0xFF), Weak = qRgb(0xFF, 0xB0, 0x30);
    constexpr QRgb Set = qRgb(0x40, 0xD0, 0x60), NotSet = qRgb(0xFF, 0x50, 0x50);
    const double t0 = 1'780'000'000;
    struct Case {
        bool Receiver, Weak, Set, NotSet;
    } cases[] = {{true, false, false, false}, {false, true, true, false}, {true, true, true, true}};
    for (const Case& c : cases) {
        history::ReceptionHistory h(history::Span::WholeRun);
        for (int i = 0; i < 30; ++i) {
            const bool weak = c.Weak && (!c.Receiver || i >= 15);
            h.Add(history::TelegramMark{
                t0 + 10.0 * i, 0.0086 + 0.0001 * (i % 3),
                weak ? decode::TelegramSource::WeakDecoder : decode::TelegramSource::Receiver,
                false});
            h.Add(history::LevelSample{t0 + 10.0 * i, 25.0f + i % 4, i > 3, -0.4f});
        }
        if (c.Set)
            h.Add(history::CorrectionMark{t0 + 95, 2.5, true});
        if (c.NotSet)
            h.Add(history::CorrectionMark{t0 + 195, 2.5, false});
        const HistoryScene scene = SceneOf(h.Read(), "a test");
        EXPECT_EQ(scene.From, t0);
        EXPECT_EQ(scene.To, t0 + 290);
        QImage image(900, 600, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            DrawHistory(painter, image.rect(), scene);
        }
        // The legend draws one of each; the plots the rest.
        EXPECT_EQ(Count(image, Receiver) > 60, c.Receiver);
        EXPECT_EQ(Count(image, Weak) > 60, c.Weak);
        EXPECT_EQ(Count(image, Set) > 60, c.Set);
        EXPECT_EQ(Count(image, NotSet) > 60, c.NotSet);
    }
}

TEST(HistoryPicture, TheRecordsStretchEndsNowForARunningProgram) {
    history::ReceptionHistory h(history::Span::LastDay);
    EXPECT_EQ(SceneOf(h.Read(), "empty", 1000.0).To, 1000.0);
    EXPECT_EQ(SceneOf(h.Read(), "empty", 1000.0).From, 940.0);
    h.Add(history::LevelSample{500, 10, false, 0});
    EXPECT_EQ(SceneOf(h.Read(), "one", 1000.0).From, 500.0);
    EXPECT_EQ(SceneOf(h.Read(), "one").To, 500.0);
    EXPECT_EQ(SceneOf(h.Read(), "one").From, 440.0);
}

TEST(HistoryPicture, WritesAPngOrSaysItCannot) {
    App();
    history::ReceptionHistory h(history::Span::WholeRun);
    h.Add(history::TelegramMark{1000, 2.5, decode::TelegramSource::Receiver, false});
    const auto path = std::filesystem::temp_directory_path() / "horavex-history-test.png";
    ASSERT_TRUE(WriteHistoryPicture(SceneOf(h.Read(), "t"), QString::fromStdString(path)));
    const QImage written(QString::fromStdString(path));
    EXPECT_EQ(written.size(), QSize(1100, 720));
    std::filesystem::remove(path);
    EXPECT_FALSE(WriteHistoryPicture(SceneOf(h.Read(), "t"), "/nonexistent/folder/h.png"));
}

// The menu item opens the view beside the main window, on the chain's
// history; Escape closes it, and it opens again as the same window.
TEST_F(HistoryViewTest, OpensBesideTheWindowOnItsItem) {
    TForm1& form = Start();
    form.move(100, 100);
    form.show();
    Receiver.Record->Add(history::TelegramMark{Clock.Now().AsDouble() - 30, 0.009,
                                               decode::TelegramSource::WeakDecoder, false});
    ASSERT_EQ(form.HistoryView(), nullptr);
    form.History1->trigger();
    HistoryWindow* view = form.HistoryView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->frameGeometry().intersects(form.frameGeometry()));
    ASSERT_EQ(view->Scene().Record.Telegrams.size(), 1u);
    EXPECT_EQ(view->Scene().To, Clock.Now().AsDouble());
    EXPECT_TRUE(view->Scene().Title.contains("24 hours"));

    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    form.History1->trigger();
    EXPECT_EQ(form.HistoryView(), view);
    EXPECT_TRUE(view->isVisible());
}

}  // namespace
}  // namespace app::test
