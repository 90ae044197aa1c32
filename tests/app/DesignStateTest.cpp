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
#include <span>

#include "FormFixture.h"
#include "app/Controls.h"
#include "app/FormDesign.h"
#include "decode/Stations.h"

namespace app::test {
namespace {

using DesignTest = FormTest;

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

// Every control as FormDesign.cpp has it, once the captions have been
// fitted to the faces of this machine.
TEST_F(DesignTest, EveryControlHasItsDesignState) {
    TForm1& form = Build();
    for (const ControlDesign& row : ControlsDesign()) {
        SCOPED_TRACE(row.Name);
        auto* w = form.findChild<QWidget*>(row.Name);
        ASSERT_NE(w, nullptr);
        if (row.Floats) {
            EXPECT_GE(w->x(), row.Geometry.x());
            EXPECT_GE(w->width(), row.Geometry.width());
            EXPECT_GE(w->y(), row.Geometry.y());
            EXPECT_LE(w->y(), row.Geometry.y() + 3);
        } else if (row.AutoSize) {
            // Left edge (right edge for a right-aligned one) and top as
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
        EXPECT_EQ(w->toolTip().toStdString(), row.Hint ? row.Hint : "");
        EXPECT_EQ(w->isVisibleTo(&form), row.Visible);
        // Start-up checks what the settings say; the design checks nothing.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_FALSE(button->isChecked());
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

// The dial buttons name the station table's dials, in its order.
TEST_F(DesignTest, DialButtonsNameTheStationTablesDials) {
    const char* buttons[] = {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4"};
    ASSERT_EQ(std::size(buttons), std::size(decode::Dials));
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const decode::DialInfo& dial = decode::Dials[i];
        EXPECT_EQ(std::string(DesignOf(buttons[i]).Caption),
                  std::to_string(dial.Dial) + (dial.DialInKilohertz ? "kHz" : ""));
    }
    EXPECT_STREQ(DesignOf("Panel1").Caption, decode::StartDial.StationName());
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
    EXPECT_EQ(form.palette().color(QPalette::Window), ToQColor(Colour::clBtnFace));

    for (QProgressBar* bar : {form.ProgressBar1, form.ProgressBar2}) {
        EXPECT_EQ(bar->orientation(), Qt::Vertical);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
    EXPECT_TRUE(form.ComboBox1->isEditable());
    EXPECT_EQ(form.ComboBox1->count(), 0);
    EXPECT_FALSE(form.StatusBar1->isSizeGripEnabled());

    const std::pair<QTimer*, int> timers[] = {
        {form.Timer1, 300}, {form.Timer2, 60000}, {form.Timer3, 1000}};
    for (const auto& [timer, interval] : timers) {
        EXPECT_EQ(timer->interval(), interval);
        EXPECT_TRUE(timer->isActive());
    }
}

// PopupMenu1 as FormDesign.cpp has it: each item in its place, of its kind,
// checked and shown as designed; each radio group exclusive and apart from
// the others.
TEST_F(DesignTest, EveryMenuItemHasItsDesignState) {
    TForm1& form = Build();
    const std::span<const MenuItemDesign> rows = MenuDesign();
    const QList<QAction*> actions = form.PopupMenu1->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(rows.size()));
    QActionGroup* groups[MenuGroups] = {};
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuItemDesign& row = rows[i];
        SCOPED_TRACE(row.Name);
        QAction* a = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(form.*row.Member, a) << "the member is another item";
        EXPECT_EQ(a->objectName().toStdString(), row.Name);
        const bool separator = row.Kind == ItemKind::Separator;
        EXPECT_EQ(a->isSeparator(), separator);
        if (!separator) {
            EXPECT_EQ(a->text().toStdString(), row.Caption);
        }
        const bool radio = row.Kind == ItemKind::Radio;
        EXPECT_EQ(a->isCheckable(), radio || row.Kind == ItemKind::Check);
        EXPECT_EQ(a->isChecked(), row.Checked);
        // Qt disables a hidden item: a hidden "user" item cannot be chosen.
        EXPECT_EQ(a->isEnabled(), row.Kind != ItemKind::Heading && row.Visible);
        EXPECT_EQ(a->isVisible(), row.Visible);
        if (!radio) {
            EXPECT_EQ(a->actionGroup(), nullptr);
        } else {
            ASSERT_GE(row.Group, 0);
            ASSERT_LT(row.Group, MenuGroups);
            ASSERT_NE(a->actionGroup(), nullptr);
            EXPECT_TRUE(a->actionGroup()->isExclusive());
            if (!groups[row.Group])
                groups[row.Group] = a->actionGroup();
            EXPECT_EQ(a->actionGroup(), groups[row.Group]);
        }
    }
    for (int g = 0; g < MenuGroups; ++g)
        for (int h = g + 1; h < MenuGroups; ++h) {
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
