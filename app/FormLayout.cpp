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
#include <iterator>

#include "app/CaptionFit.h"
#include "app/Controls.h"
#include "app/horavex1.h"
#include "decode/Stations.h"

namespace app {

namespace {

template <typename W>
W* Named(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QProgressBar* LevelBar(QWidget* parent, const char* name, int left) {
    auto* bar = Named(new QProgressBar(parent), name, left, 24, 9, 81);
    bar->setOrientation(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// A dial button's caption: "136000", "9995kHz".
QString DialCaption(const decode::DialInfo& dial) {
    return QString::number(dial.Dial) + (dial.DialInKilohertz ? "kHz" : "");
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
    face.setColor(QPalette::Window, ToQColor(platform::Colour::clBtnFace));
    face.setColor(QPalette::Button, ToQColor(platform::Colour::clBtnFace));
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
    Label1 = Named(new TLabel("Sound Input (L):", this), "Label1", 96, 8, 76, 13);

    Label2 = Named(new TLabel("Date/Time", this), "Label2", 96, 110, 74, 16);
    Label2->setFont(WindowFont(15, true));
    SetFontColour(Label2, ToQColor(platform::Colour::clNavy));

    Image1 = Named(new TImage(this), "Image1", 256, 104, 17, 17);
    Image1->setVisible(false);

    Label3 = Named(new TLabel("dF= ?.? Hz", this), "Label3", 96, 95, 62, 16);
    Label3->setFont(WindowFont(15, false, true));
    SetFontColour(Label3, ToQColor(platform::Colour::clNavy));
    Label3->setToolTip("Frequency shift");

    Label4 = Named(new TLabel("SNR", this, true), "Label4", 250, 8, 23, 13);
    // What it measures, for those who compare it with the SNR in 500 Hz of
    // the reception figures (measured by bench_df).
    Label4->setToolTip(
        "SNR\n"
        "The tone in the 50 Hz resonator against the noise beside it in the\n"
        "500 Hz one, smoothed over about 0.3 s: not the SNR in 500 Hz of the\n"
        "reception figures. DCF39 at 10 dB in 500 Hz reads about 26 dB here,\n"
        "at 20 dB about 42 dB, at 0 dB about 8 dB. RWM's tone is on for a\n"
        "tenth of each second and reads far lower.");

    Label5 = Named(new TLabel("level", this), "Label5", 176, 8, 22, 13);
    Label5->setToolTip("input level");

    Label6 = Named(new TLabel("       ", this), "Label6", 192, 64, 21, 13);

    GroupBox1 = Named(new QGroupBox("Dial, Hz", this), "GroupBox1", 8, 8, 81, 89);
    RadioButton1 = Named(new QRadioButton(DialCaption(decode::Dials[0]), GroupBox1), "RadioButton1",
                         8, 16, 57, 17);
    RadioButton2 = Named(new QRadioButton(DialCaption(decode::Dials[1]), GroupBox1), "RadioButton2",
                         8, 32, 57, 17);
    RadioButton3 = Named(new QRadioButton(DialCaption(decode::Dials[2]), GroupBox1), "RadioButton3",
                         8, 48, 57, 17);
    RadioButton4 = Named(new QRadioButton(DialCaption(decode::Dials[3]), GroupBox1), "RadioButton4",
                         8, 64, 113, 17);
    static_assert(std::size(decode::Dials) == 4, "a button for every dial");
    RadioButton4->setToolTip("RWM freq 4996 kHz, 9996 kHz, 14996 kHz");

    CheckBox1 = Named(new QCheckBox("Enable Time Correction", this), "CheckBox1", 96, 48, 145, 17);

    Panel1 = Named(new TPanel(QString::fromLatin1(decode::StartDial.StationName()), this), "Panel1",
                   8, 100, 81, 25);
    Panel1->setFont(WindowFont(11));
    SetFontColour(Panel1, ToQColor(platform::Colour::clWindowText));
    Panel1->SetColour(ToQColor(platform::Colour::clBtnFace));

    StatusBar1 = Named(new TStatusBar(this), "StatusBar1", 0, 127 + ReceptionLineHeight, 275, 19);
    StatusBar1->setSizeGripEnabled(false);

    ProgressBar1 = LevelBar(this, "ProgressBar1", 260);

    ComboBox1 = Named(new QComboBox(this), "ComboBox1", 96, 24, 145, 21);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText("default");

    CheckBox2 = Named(new QCheckBox("Noise Blanker", this), "CheckBox2", 96, 64, 89, 17);
    ProgressBar2 = LevelBar(this, "ProgressBar2", 248);
    CheckBox3 = Named(new QCheckBox("Check Parity of Data", this), "CheckBox3", 96, 80, 129, 17);

    // The line above the status bar: which decoder found the last telegram
    // (and how long ago, once that is more than a minute), and what the
    // weak-signal decoder does.
    Label7 = Named(new TLabel("no TLG yet", this), "Label7", 8, 128, 60, 13);
    Label7->setToolTip(
        "The decoder that found the last telegram shown: the receiver or the weak-signal "
        "decoder; its age once it is more than a minute old");
    Label8 = Named(new TLabel("weak: off", this, true), "Label8", 223, 128, 50, 13);
    Label8->setToolTip(
        "The weak-signal decoder: off, searching for a first time, or tracking the time the "
        "telegrams state since then (local time)");
    for (TLabel* label : {Label7, Label8})
        SetFontColour(label, ToQColor(platform::Colour::clNavy));

    // The read-outs follow their captions, each as far as the next control
    // (2 px before it): the input name up to the level, the level and the SNR
    // sharing the rest of the top line, the threshold, dF and the clock up to
    // the level bars and the lightning symbol.
    TLabel::ShareLine({Label1, Label5, Label4});
    Label3->KeepWithin(246);
    Label2->KeepWithin(254);
    Label7->ShareLineWith(Label8);
    FitFixedCaptions();
    PlaceThreshold();
    Label6->KeepWithin(246);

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

    QActionGroup* groups[5];
    for (auto& group : groups) {
        group = new QActionGroup(this);
        group->setExclusive(true);
    }
    auto item = [&](QAction*& member, const char* name, const char* caption, int group,
                    bool radio) {
        member = PopupMenu1->addAction(QString::fromLatin1(caption));
        member->setObjectName(QString::fromLatin1(name));
        if (radio) {
            member->setCheckable(true);
            groups[group]->addAction(member);
        }
    };
    auto check = [&](QAction*& member, const char* name, const char* caption) {
        item(member, name, caption, 0, false);
        member->setCheckable(true);
    };
    auto heading = [&](QAction*& member, const char* name, const char* caption) {
        item(member, name, caption, 0, false);
        member->setEnabled(false);
    };
    auto separator = [&](QAction*& member, const char* name) {
        member = PopupMenu1->addSeparator();
        member->setObjectName(QString::fromLatin1(name));
    };

    check(WritedFtoLogFile1, "WritedFtoLogFile1", "write dF to logfile");
    WritedFtoLogFile1->setChecked(true);
    heading(Period1, "Period1", "Period:");
    item(N5min1, "N5min1", "5 min", 0, true);
    item(N10min1, "N10min1", "10 min", 0, true);
    item(N15min1, "N15min1", "15 min", 0, true);
    N15min1->setChecked(true);
    item(N20min1, "N20min1", "20 min", 0, true);
    item(N30min1, "N30min1", "30 min", 0, true);
    item(user1, "user1", "user", 0, true);
    user1->setVisible(false);
    separator(N2, "N2");
    check(writedTtologfile1, "writedTtologfile1", "write dT to logfile");
    separator(N3, "N3");
    heading(NBthreshold1, "NBthreshold1", "NB threshold:");
    item(N10dB1, "N10dB1", "10 dB", 1, true);
    item(N15dB1, "N15dB1", "15 dB", 1, true);
    item(N20dB1, "N20dB1", "20 dB", 1, true);
    item(N25dB1, "N25dB1", "25 dB", 1, true);
    item(user2, "user2", "user", 1, true);
    user2->setVisible(false);
    separator(N1, "N1");
    heading(dTtolerance1, "dTtolerance1", "dT tolerance:");
    item(N50ms1, "N50ms1", "50 ms", 2, true);
    item(N100ms1, "N100ms1", "100 ms", 2, true);
    item(N200ms1, "N200ms1", "200 ms", 2, true);
    item(N300ms1, "N300ms1", "300 ms", 2, true);
    item(user3, "user3", "user", 2, true);
    user3->setVisible(false);
    item(auto1, "auto1", "auto", 2, true);
    separator(N4, "N4");
    heading(Demodulator1, "Demodulator1", "Demodulator:");
    item(N1filterdetector1, "N1filterdetector1", "one filter / detector", 3, true);
    item(twofiltersdetectors1, "twofiltersdetectors1", "two filters / detectors", 3, true);
    check(weaksignaldecoder1, "weaksignaldecoder1", "weak-signal decoder");
    weaksignaldecoder1->setChecked(true);
    separator(N5, "N5");
    item(SoundInputLEFT1, "SoundInputLEFT1", "Sound Input LEFT", 4, true);
    item(SoundInputRIGHT1, "SoundInputRIGHT1", "Sound Input RIGHT", 4, true);
    separator(N6, "N6");
    item(Spectrum1, "Spectrum1", "Spectrum...", 0, false);
    item(History1, "History1", "History...", 0, false);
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
        {N5min1, &TForm1::N5min1Click},
        {N10min1, &TForm1::N10min1Click},
        {N15min1, &TForm1::N15min1Click},
        {N20min1, &TForm1::N20min1Click},
        {N30min1, &TForm1::N30min1Click},
        {user1, &TForm1::user1Click},
        {writedTtologfile1, &TForm1::writedTtologfile1Click},
        {N10dB1, &TForm1::N10dB1Click},
        {N15dB1, &TForm1::N15dB1Click},
        {N20dB1, &TForm1::N20dB1Click},
        {N25dB1, &TForm1::N25dB1Click},
        {user2, &TForm1::user2Click},
        {N50ms1, &TForm1::N50ms1Click},
        {N100ms1, &TForm1::N100ms1Click},
        {N200ms1, &TForm1::N200ms1Click},
        {N300ms1, &TForm1::N300ms1Click},
        {user3, &TForm1::user3Click},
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
