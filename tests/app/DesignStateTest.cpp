// The window as it stands before start-up, control by control.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <optional>

#include "FormFixture.h"
#include "app/Controls.h"

namespace app::test {
namespace {

using DesignTest = FormTest;

struct ControlRow {
    const char* Name;
    QRect Geometry;
    const char* Caption;  // null: no caption to compare
    const char* Hint;
    bool Visible;
    std::optional<bool> Checked;
    int FontPixels;
    bool Bold;
    std::optional<platform::Colour> FontColour;
    bool AutoSize;  // a label: its width follows its caption
    // Placed by its neighbours in the face in use: no further left or up
    // than designed, and a few pixels at most further down.
    bool Floats = false;
};

QString CaptionOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* bar = qobject_cast<QStatusBar*>(w))
        return bar->currentMessage();
    return {};
}

TEST_F(DesignTest, EveryControlHasItsDesignState) {
    TForm1& form = Build();
    const auto navy = platform::Colour::clNavy;
    const ControlRow rows[] = {
        {"Label1", {96, 8, 76, 13}, "Sound Input (L):", "", true, {}, 11, false, {}, true},
        {"Label2", {96, 110, 74, 16}, "Date/Time", "", true, {}, 15, true, navy, true},
        {"Image1", {256, 104, 17, 17}, nullptr, "", false, {}, 11, false, {}, false},
        {"Label3",
         {96, 95, 62, 16},
         "dF= ?.? Hz",
         "Frequency shift",
         true,
         {},
         15,
         false,
         navy,
         true},
        {"Label4", {250, 8, 23, 13}, "SNR", nullptr, true, {}, 11, false, {}, true},
        {"Label5", {176, 8, 22, 13}, "level", "input level", true, {}, 11, false, {}, true, true},
        {"Label6", {192, 64, 21, 13}, "       ", "", true, {}, 11, false, {}, true, true},
        {"GroupBox1", {8, 8, 81, 89}, "Dial, Hz", "", true, {}, 11, false, {}, false},
        {"RadioButton1", {8, 16, 57, 17}, "136000", "", true, false, 11, false, {}, false},
        {"RadioButton2", {8, 32, 57, 17}, "135500", "", true, false, 11, false, {}, false},
        {"RadioButton3", {8, 48, 57, 17}, "135000", "", true, false, 11, false, {}, false},
        {"RadioButton4",
         {8, 64, 113, 17},
         "9995kHz",
         "RWM freq 4996 kHz, 9996 kHz, 14996 kHz",
         true,
         false,
         11,
         false,
         {},
         false},
        {"CheckBox1",
         {96, 48, 145, 17},
         "Enable Time Correction",
         "",
         true,
         false,
         11,
         false,
         {},
         false},
        {"Panel1",
         {8, 100, 81, 25},
         "DCF39",
         "",
         true,
         {},
         11,
         false,
         platform::Colour::clWindowText,
         false},
        {"StatusBar1", {0, 142, 275, 19}, "", "", true, {}, 11, false, {}, false},
        {"ProgressBar1", {260, 24, 9, 81}, nullptr, "", true, {}, 11, false, {}, false},
        {"ComboBox1", {96, 24, 145, 21}, "default", "", true, {}, 11, false, {}, false},
        {"CheckBox2",
         {96, 64, 89, 17},
         "Noise Blanker",
         "",
         true,
         false,
         11,
         false,
         {},
         false,
         true},
        {"ProgressBar2", {248, 24, 9, 81}, nullptr, "", true, {}, 11, false, {}, false},
        {"CheckBox3",
         {96, 80, 129, 17},
         "Check Parity of Data",
         "",
         true,
         false,
         11,
         false,
         {},
         false},
        {"Label7", {8, 128, 60, 13}, "no TLG yet", nullptr, true, {}, 11, false, navy, true},
        {"Label8", {223, 128, 50, 13}, "weak: off", nullptr, true, {}, 11, false, navy, true},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.Name);
        auto* w = form.findChild<QWidget*>(row.Name);
        ASSERT_NE(w, nullptr);
        if (row.Floats) {
            EXPECT_GE(w->x(), row.Geometry.x());
            EXPECT_GE(w->width(), row.Geometry.width());
            EXPECT_GE(w->y(), row.Geometry.y());
            EXPECT_LE(w->y(), row.Geometry.y() + 3);
        } else if (row.AutoSize) {
            // Left edge (right edge for the right-aligned Label4) and top as
            // designed; wide enough for the caption in our font.
            auto* label = static_cast<QLabel*>(w);
            if (label->alignment() & Qt::AlignRight) {
                EXPECT_EQ(w->geometry().right(), row.Geometry.right());
            } else {
                EXPECT_EQ(w->x(), row.Geometry.x());
            }
            EXPECT_EQ(w->y(), row.Geometry.y());
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(label->text()));
        } else {
            EXPECT_EQ(w->geometry(), row.Geometry);
        }
        if (row.Caption) {
            EXPECT_EQ(CaptionOf(w).toStdString(), row.Caption);
        }
        if (row.Hint) {
            EXPECT_EQ(w->toolTip().toStdString(), row.Hint);
        }
        EXPECT_EQ(w->isVisibleTo(&form), row.Visible);
        if (row.Checked) {
            EXPECT_EQ(static_cast<QAbstractButton*>(w)->isChecked(), *row.Checked);
        }
        // The design size, or a smaller one of the same face (not below
        // 7 pt) where the caption needs it with the fonts of this machine.
        if (w->font().pixelSize() != row.FontPixels) {
            EXPECT_LT(QFontInfo(w->font()).pixelSize(), row.FontPixels);
            EXPECT_GE(QFontInfo(w->font()).pointSizeF(), 7.0 - 1e-6);
        }
        EXPECT_EQ(w->font().bold(), row.Bold);
        if (row.FontColour) {
            EXPECT_EQ(FontColour(w), ToQColor(*row.FontColour));
        }
    }
}

TEST_F(DesignTest, WindowProgressBarsAndTimers) {
    TForm1& form = Build();
    EXPECT_EQ(form.windowTitle().toStdString(), "Horavex v.3.1.1");
    // The design's client area and the line of reception above the status bar.
    EXPECT_EQ(form.size(), QSize(275, 161));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.toolTip().toStdString(), "Right Click for additional SETTINGS");
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.palette().color(QPalette::Window), ToQColor(platform::Colour::clBtnFace));

    for (QProgressBar* bar : {form.ProgressBar1, form.ProgressBar2}) {
        EXPECT_EQ(bar->orientation(), Qt::Vertical);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_TRUE(form.ComboBox1->isEditable());
    EXPECT_EQ(form.ComboBox1->count(), 0);
    EXPECT_FALSE(form.StatusBar1->isSizeGripEnabled());
    // The SNR read-out's hint is "SNR", and then what it measures.
    EXPECT_TRUE(form.Label4->toolTip().startsWith("SNR\nThe tone in the 50 Hz resonator"));

    const std::pair<QTimer*, int> timers[] = {
        {form.Timer1, 300}, {form.Timer2, 60000}, {form.Timer3, 1000}};
    for (const auto& [timer, interval] : timers) {
        EXPECT_EQ(timer->interval(), interval);
        EXPECT_TRUE(timer->isActive());
    }
}

struct MenuRow {
    const char* Name;
    const char* Caption;
    int Group;  // -1: not a radio item
    bool Checkable;
    bool Checked;
    bool Enabled;
    bool Visible;
    bool Separator;
};

TEST_F(DesignTest, EveryMenuItemHasItsDesignState) {
    TForm1& form = Build();
    const MenuRow rows[] = {
        {"WritedFtoLogFile1", "write dF to logfile", -1, true, true, true, true, false},
        {"Period1", "Period:", -1, false, false, false, true, false},
        {"N5min1", "5 min", 0, true, false, true, true, false},
        {"N10min1", "10 min", 0, true, false, true, true, false},
        {"N15min1", "15 min", 0, true, true, true, true, false},
        {"N20min1", "20 min", 0, true, false, true, true, false},
        {"N30min1", "30 min", 0, true, false, true, true, false},
        {"user1", "user", 0, true, false, true, false, false},
        {"N2", "", -1, false, false, true, true, true},
        {"writedTtologfile1", "write dT to logfile", -1, true, false, true, true, false},
        {"N3", "", -1, false, false, true, true, true},
        {"NBthreshold1", "NB threshold:", -1, false, false, false, true, false},
        {"N10dB1", "10 dB", 1, true, false, true, true, false},
        {"N15dB1", "15 dB", 1, true, false, true, true, false},
        {"N20dB1", "20 dB", 1, true, false, true, true, false},
        {"N25dB1", "25 dB", 1, true, false, true, true, false},
        {"user2", "user", 1, true, false, true, false, false},
        {"N1", "", -1, false, false, true, true, true},
        {"dTtolerance1", "dT tolerance:", -1, false, false, false, true, false},
        {"N50ms1", "50 ms", 2, true, false, true, true, false},
        {"N100ms1", "100 ms", 2, true, false, true, true, false},
        {"N200ms1", "200 ms", 2, true, false, true, true, false},
        {"N300ms1", "300 ms", 2, true, false, true, true, false},
        {"user3", "user", 2, true, false, true, false, false},
        {"auto1", "auto", 2, true, false, true, true, false},
        {"N4", "", -1, false, false, true, true, true},
        {"Demodulator1", "Demodulator:", -1, false, false, false, true, false},
        {"N1filterdetector1", "one filter / detector", 3, true, false, true, true, false},
        {"twofiltersdetectors1", "two filters / detectors", 3, true, false, true, true, false},
        {"weaksignaldecoder1", "weak-signal decoder", -1, true, true, true, true, false},
        {"N5", "", -1, false, false, true, true, true},
        {"SoundInputLEFT1", "Sound Input LEFT", 4, true, false, true, true, false},
        {"SoundInputRIGHT1", "Sound Input RIGHT", 4, true, false, true, true, false},
        {"N6", "", -1, false, false, true, true, true},
        {"Spectrum1", "Spectrum...", -1, false, false, true, true, false},
        {"History1", "History...", -1, false, false, true, true, false},
    };
    const QList<QAction*> actions = form.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(rows)));
    QActionGroup* groups[5] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const MenuRow& row = rows[i];
        SCOPED_TRACE(row.Name);
        QAction* a = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(a->objectName().toStdString(), row.Name);
        EXPECT_EQ(a->isSeparator(), row.Separator);
        if (!row.Separator) {
            EXPECT_EQ(a->text().toStdString(), row.Caption);
        }
        EXPECT_EQ(a->isCheckable(), row.Checkable);
        EXPECT_EQ(a->isChecked(), row.Checked);
        // Qt disables a hidden item: a hidden "user" item cannot be chosen.
        EXPECT_EQ(a->isEnabled(), row.Enabled && row.Visible);
        EXPECT_EQ(a->isVisible(), row.Visible);
        if (row.Group < 0) {
            EXPECT_EQ(a->actionGroup(), nullptr);
        } else {
            ASSERT_NE(a->actionGroup(), nullptr);
            EXPECT_TRUE(a->actionGroup()->isExclusive());
            if (!groups[row.Group])
                groups[row.Group] = a->actionGroup();
            EXPECT_EQ(a->actionGroup(), groups[row.Group]);
        }
    }
    for (int g = 0; g < 5; ++g)
        for (int h = g + 1; h < 5; ++h) {
            EXPECT_NE(groups[g], groups[h]);
        }
}

// A right click on a control without a menu of its own opens the window's.
TEST_F(DesignTest, RightClickAnywhereOpensThePopupMenu) {
    TForm1& form = Build();
    form.show();
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.Label1, form.CheckBox1, form.RadioButton2, form.StatusBar1, form.Panel1,
             form.GroupBox1, form.ComboBox1, form.ComboBox1->lineEdit(), &form}) {
        SCOPED_TRACE(w->objectName().toStdString());
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &event);
        EXPECT_TRUE(form.PopupMenu1->isVisible());
        form.PopupMenu1->hide();
    }
}

}  // namespace
}  // namespace app::test
