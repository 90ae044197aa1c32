// The window's controls, menu and timers in their design state.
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
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "app/CaptionFit.h"
#include "app/Controls.h"
#include "app/FormDesign.h"
#include "app/horavex1.h"

namespace app {

namespace {

// `widget` named, placed and dressed as the design says; the caption is
// the constructor's.
template <typename W>
W* Designed(W* widget, const ControlDesign& design) {
    widget->setObjectName(QString::fromLatin1(design.Name));
    widget->setGeometry(design.Geometry);
    if (design.FontPixels != 11 || design.Bold || design.Narrow)
        widget->setFont(WindowFont(design.FontPixels, design.Bold, design.Narrow));
    if (design.FontColour)
        SetFontColour(widget, ToQColor(*design.FontColour));
    if (design.Hint)
        widget->setToolTip(QString::fromUtf8(design.Hint));
    if (!design.Visible)
        widget->setVisible(false);
    return widget;
}

QString CaptionOf(const ControlDesign& design) {
    return QString::fromUtf8(design.Caption);
}

QProgressBar* LevelBar(QWidget* parent, const ControlDesign& design) {
    auto* bar = Designed(new QProgressBar(parent), design);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

TForm1::TForm1(FormContext context, QWidget* parent)
    : QWidget(parent), Context(std::move(context)) {
    setObjectName("Form1");
    setWindowTitle("Horavex v.3.1.1");
    setWindowIcon(ProgramIcon());
    // Single border, no maximise button, fixed client area.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The design's 275 x 146 and one line for the reception beside the
    // status line.
    setFixedSize(275, 146 + ReceptionLineHeight);
    setFont(WindowFont(11));
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, ToQColor(Colour::clBtnFace));
    face.setColor(QPalette::Button, ToQColor(Colour::clBtnFace));
    setPalette(face);
    // Controls without a hint of their own show this one: Qt passes an
    // unanswered tool-tip request on to the parent.
    setToolTip("Right Click for additional SETTINGS");

    CreateControls();
    CreateMenu();
    CreateTimers();
    ConnectHandlers();
}

TForm1::~TForm1() {
    Shutdown();
}

void TForm1::CreateControls() {
    const auto label = [this](const char* name, bool rightAligned = false) {
        const ControlDesign& design = DesignOf(name);
        return Designed(new TLabel(CaptionOf(design), this, rightAligned), design);
    };
    const auto dial = [this](const char* name) {
        const ControlDesign& design = DesignOf(name);
        return Designed(new QRadioButton(CaptionOf(design), GroupBox1), design);
    };
    const auto check = [this](const char* name) {
        const ControlDesign& design = DesignOf(name);
        return Designed(new QCheckBox(CaptionOf(design), this), design);
    };

    Label1 = label("Label1");
    Label2 = label("Label2");
    Image1 = Designed(new TImage(this), DesignOf("Image1"));
    Label3 = label("Label3");
    Label4 = label("Label4", true);
    Label5 = label("Label5");
    Label6 = label("Label6");

    const ControlDesign& group = DesignOf("GroupBox1");
    GroupBox1 = Designed(new QGroupBox(CaptionOf(group), this), group);
    RadioButton1 = dial("RadioButton1");
    RadioButton2 = dial("RadioButton2");
    RadioButton3 = dial("RadioButton3");
    RadioButton4 = dial("RadioButton4");

    CheckBox1 = check("CheckBox1");

    const ControlDesign& panel = DesignOf("Panel1");
    Panel1 = Designed(new TPanel(CaptionOf(panel), this), panel);
    Panel1->setFont(WindowFont(11));
    Panel1->SetColour(ToQColor(Colour::clBtnFace));

    StatusBar1 = Designed(new TStatusBar(this), DesignOf("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    ProgressBar1 = LevelBar(this, DesignOf("ProgressBar1"));

    const ControlDesign& input = DesignOf("ComboBox1");
    ComboBox1 = Designed(new QComboBox(this), input);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(CaptionOf(input));

    CheckBox2 = check("CheckBox2");
    ProgressBar2 = LevelBar(this, DesignOf("ProgressBar2"));
    CheckBox3 = check("CheckBox3");

    Label7 = label("Label7");
    Label8 = label("Label8", true);

    KeepReadoutsApart();
    SetFocusOrder();
}

// The read-outs follow their captions, each as far as the next control
// (2 px before it): the input name up to the level, the level and the SNR
// sharing the rest of the top line, the threshold, dF and the clock up to
// the level bars and the lightning symbol.
void TForm1::KeepReadoutsApart() {
    TLabel::ShareLine({Label1, Label5, Label4});
    Label3->KeepWithin(246);
    Label2->KeepWithin(254);
    Label7->ShareLineWith(Label8);
    FitFixedCaptions();
    PlaceThreshold();
    Label6->KeepWithin(246);
}

void TForm1::SetFocusOrder() {
    // A right click on the input box, its edit field included, is the
    // window's too: neither has a menu of its own.
    ComboBox1->setContextMenuPolicy(Qt::NoContextMenu);
    ComboBox1->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);

    // The design's tab order: the time-correction switch, the dial group,
    // the input box, the other two switches. Focus starts on the first.
    setTabOrder(CheckBox1, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, RadioButton4);
    setTabOrder(RadioButton4, ComboBox1);
    setTabOrder(ComboBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    CheckBox1->setFocus();
}

// The threshold beside "Noise Blanker", in its size and on its baseline.
void TForm1::PlaceThreshold() {
    Label6->setFont(CheckBox2->font());
    QStyleOptionButton option;
    option.initFrom(CheckBox2);
    option.text = CheckBox2->text();
    const QRect text =
        CheckBox2->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, CheckBox2);
    const QFontMetrics box(CheckBox2->font());
    const int baseline =
        CheckBox2->y() + text.top() + (text.height() - box.height()) / 2 + box.ascent();
    const int top =
        baseline - QFontMetrics(Label6->font()).ascent() - Label6->contentsMargins().top();
    Label6->move(std::max(Label6->x(), CheckBox2->x() + CheckBox2->width() + 2), top);
}

// The captions that never change, in the room their controls show: a dial
// button as far as its group box's frame.
void TForm1::FitFixedCaptions() {
    for (QRadioButton* button : {RadioButton1, RadioButton2, RadioButton3, RadioButton4}) {
        const int shown = std::min(button->width(), GroupBox1->width() - 2 - button->x());
        FitCaption(*button, button->text(), button->font(), shown);
    }
    // "Noise Blanker" as wide as the threshold beside it allows; the three
    // switches then in one size, the largest that fits all of them.
    constexpr int ThresholdRoom = 44;  // "20.0 dB" before the level bars
    const int natural = CaptionWidth(*CheckBox2, CheckBox2->text(), CheckBox2->font());
    CheckBox2->resize(std::clamp(natural, CheckBox2->width(), 246 - ThresholdRoom - CheckBox2->x()),
                      CheckBox2->height());
    QFont switches = CheckBox1->font();
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
        const QFont fitting = FittingFont(*box, box->text(), CheckBox1->font(), box->width());
        if (QFontInfo(fitting).pixelSize() < QFontInfo(switches).pixelSize())
            switches = fitting;
    }
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
        if (box->font() != switches)
            box->setFont(switches);
    FitCaption(*GroupBox1, GroupBox1->title(), GroupBox1->font(), GroupBox1->width());
    FitCaption(*Panel1, Panel1->text(), WindowFont(11), Panel1->width());
}

void TForm1::CreateMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->setFont(WindowFont(11));
    PopupMenu1->setToolTipsVisible(false);

    QActionGroup* groups[MenuGroups];
    for (auto& group : groups) {
        group = new QActionGroup(this);
        group->setExclusive(true);
    }
    for (const MenuItemDesign& design : MenuDesign()) {
        QAction*& item = this->*design.Member;
        item = design.Kind == ItemKind::Separator
                   ? PopupMenu1->addSeparator()
                   : PopupMenu1->addAction(QString::fromUtf8(design.Caption));
        item->setObjectName(QString::fromLatin1(design.Name));
        if (design.Kind == ItemKind::Radio || design.Kind == ItemKind::Check)
            item->setCheckable(true);
        if (design.Kind == ItemKind::Radio)
            groups[design.Group]->addAction(item);
        if (design.Kind == ItemKind::Heading)
            item->setEnabled(false);
        if (design.Checked)
            item->setChecked(true);
        if (!design.Visible)
            item->setVisible(false);
    }
}

void TForm1::CreateTimers() {
    auto timer = [this](QTimer*& member, const char* name, int interval) {
        member = new QTimer(this);
        member->setObjectName(QString::fromLatin1(name));
        member->setInterval(interval);
        member->start();
    };
    timer(Timer1, "Timer1", 300);
    timer(Timer2, "Timer2", 60000);
    timer(Timer3, "Timer3", 1000);
}

void TForm1::ConnectHandlers() {
    // A radio button's handler runs when it becomes checked, by a click or
    // from code; a check box's on every change of state, either way.
    auto onChecked = [this](QRadioButton* button, void (TForm1::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                (this->*handler)();
        });
    };
    onChecked(RadioButton1, &TForm1::RadioButton1Click);
    onChecked(RadioButton2, &TForm1::RadioButton2Click);
    onChecked(RadioButton3, &TForm1::RadioButton3Click);
    onChecked(RadioButton4, &TForm1::RadioButton4Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);

    // Only the user's pick or edit, never a text set from code.
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        // An edited text is no list entry; leaving the entry must not cost
        // the user what was typed.
        if (ComboBox1->currentIndex() != -1) {
            const int cursor = ComboBox1->lineEdit()->cursorPosition();
            ComboBox1->setCurrentIndex(-1);
            ComboBox1->setEditText(typed);
            ComboBox1->lineEdit()->setCursorPosition(cursor);
        }
        ComboBox1Change();
    });

    // Menu items: `triggered` comes from the user only, so checking an item
    // from code never runs its handler.
    const std::pair<QAction*, void (TForm1::*)()> items[] = {
        {WritedFtoLogFile1, &TForm1::WritedFtoLogFile1Click},
        {writedTtologfile1, &TForm1::writedTtologfile1Click},
        {auto1, &TForm1::auto1Click},
        {N1filterdetector1, &TForm1::N1filterdetector1Click},
        {twofiltersdetectors1, &TForm1::twofiltersdetectors1Click},
        {weaksignaldecoder1, &TForm1::weaksignaldecoder1Click},
        {SoundInputLEFT1, &TForm1::SoundInputLEFT1Click},
        {SoundInputRIGHT1, &TForm1::SoundInputRIGHT1Click},
        {Spectrum1, &TForm1::Spectrum1Click},
        {History1, &TForm1::History1Click},
    };
    for (const auto& [action, handler] : items)
        connect(action, &QAction::triggered, this, handler);
    for (const MenuItemDesign& item : MenuDesign())
        if (item.Preset || item.IsUserItem())
            connect(this->*item.Member, &QAction::triggered, this,
                    [this, &item] { ChoosePreset(item); });

    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
}

// Controls without a menu of their own leave the event unanswered and Qt
// hands it up to the window.
void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

QString TForm1::StatusLine() const {
    return StatusBar1->currentMessage();
}

}  // namespace app
