// Every text of the window whole and clear of every other, with the face
// this run's fontconfig gives it (the test runs once with DejaVu Sans alone
// and once with Liberation Sans): the captions of the design, and the longest
// ones the program writes while it runs.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <cstdlib>
#include <string>

#include "FormFixture.h"
#include "app/Controls.h"

namespace app::test {
namespace {

// DejaVu Sans alone, as fontconfig sees it on a machine without other faces:
// chosen before the application starts, by the face this run is for.
const bool FaceChosen = [] {
    const char* face = std::getenv("HORAVEX_EXPECTED_FACE");
    if (face && std::string(face) == "DejaVu Sans")
        setenv("FONTCONFIG_FILE", HORAVEX_DEJAVU_ONLY_FONTS, 1);
    return true;
}();

using platform::Readout;

struct Text {
    const QWidget* Owner;
    QString Caption;
    QRect Ink;  // window coordinates: the advance across, the glyphs' height
};

QRect InWindow(const QWidget& form, const QWidget& w, const QRect& r) {
    return QRect(w.mapTo(&form, r.topLeft()), r.size());
}

// Where `caption` sits when drawn from `left` with its line's top at `top`.
QRect InkOf(const QFont& font, const QString& caption, int left, int top) {
    const QFontMetrics metrics(font);
    const QRect tight = metrics.tightBoundingRect(caption);
    return QRect(left, top + metrics.ascent() + tight.top(), metrics.horizontalAdvance(caption),
                 tight.height());
}

class CaptionTest : public FormTest {
  protected:
    // Every text of the window, each checked to fit the room it is drawn in.
    std::vector<Text> Texts(const TForm1& form) {
        std::vector<Text> texts;
        auto add = [&](const QWidget& w, const QString& caption, const QRect& room,
                       const QRect& ink) {
            SCOPED_TRACE(w.objectName().toStdString() + ": " + caption.toStdString());
            EXPECT_GE(QFontInfo(w.font()).pointSizeF(), 7.0 - 1e-6);
            EXPECT_LE(ink.left(), ink.right());
            EXPECT_TRUE(room.contains(QRect(ink.left(), room.top(), ink.width(), 1)))
                << "text " << ink.left() << ".." << ink.right() << " in room " << room.left()
                << ".." << room.right();
            texts.push_back({&w, caption, ink});
        };
        for (const TLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5,
                                    form.Label6, form.Label7, form.Label8}) {
            const QRect shown = InWindow(form, *label, label->rect());
            const int width = QFontMetrics(label->font()).horizontalAdvance(label->text());
            const int left =
                label->alignment() & Qt::AlignRight ? shown.right() + 1 - width : shown.left();
            add(*label, label->text(), shown,
                InkOf(label->font(), label->text(), left, shown.top()));
        }
        for (const QRadioButton* b :
             {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4})
            AddButton(form, *b, QStyle::SE_RadioButtonContents, add);
        for (const QCheckBox* b : {form.CheckBox1, form.CheckBox2, form.CheckBox3})
            AddButton(form, *b, QStyle::SE_CheckBoxContents, add);

        QStyleOptionGroupBox group;
        group.initFrom(form.GroupBox1);
        group.text = form.GroupBox1->title();
        group.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = form.GroupBox1->style()->subControlRect(
            QStyle::CC_GroupBox, &group, QStyle::SC_GroupBoxLabel, form.GroupBox1);
        add(*form.GroupBox1, group.text, InWindow(form, *form.GroupBox1, form.GroupBox1->rect()),
            InkOf(form.GroupBox1->font(), group.text, form.GroupBox1->x() + title.left(),
                  form.GroupBox1->y() + title.top()));

        const QRect panel = InWindow(form, *form.Panel1, form.Panel1->contentsRect());
        const int panelText =
            QFontMetrics(form.Panel1->font()).horizontalAdvance(form.Panel1->text());
        add(*form.Panel1, form.Panel1->text(), panel,
            InkOf(form.Panel1->font(), form.Panel1->text(), panel.center().x() - panelText / 2,
                  panel.top()));

        const QString status = form.StatusLine();
        const QRect bar = InWindow(form, *form.StatusBar1, form.StatusBar1->rect());
        const int margin = TStatusBar::TextMargin;
        if (!status.isEmpty())
            add(*form.StatusBar1, status, bar.adjusted(margin, 0, -margin, 0),
                InkOf(form.StatusBar1->font(), status, bar.left() + margin, bar.top() + 2));
        return texts;
    }

    template <class Add>
    void AddButton(const TForm1& form, const QAbstractButton& b, QStyle::SubElement contents,
                   Add& add) {
        QStyleOptionButton option;
        option.initFrom(&b);
        option.text = b.text();
        const QRect place = b.style()->subElementRect(contents, &option, &b);
        // What of the button its parent shows (a group box cuts the last dial).
        QRect shown = b.rect();
        if (b.parentWidget() != &form)
            shown &= b.parentWidget()->rect().adjusted(1, 1, -1, -1).translated(-b.pos());
        const QFontMetrics metrics(b.font());
        const int top = place.top() + (place.height() - metrics.height()) / 2;
        add(b, b.text(), InWindow(form, b, shown),
            InWindow(form, b, InkOf(b.font(), b.text(), place.left(), top)));
    }

    // Texts must not touch each other nor the controls that draw no text;
    // on one line they keep `apart` pixels apart, so that none runs into the
    // next (the window's usual texts 3, its widest ones at least 1).
    void ExpectApart(const TForm1& form, int apart = 3) {
        const std::vector<Text> texts = Texts(form);
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(texts[i].Ink.adjusted(-apart, 0, apart, 0).intersects(texts[j].Ink))
                    << texts[i].Caption.toStdString() << " and " << texts[j].Caption.toStdString();
            for (const QWidget* other : std::initializer_list<const QWidget*>{
                     form.ProgressBar1, form.ProgressBar2, form.Image1, form.ComboBox1})
                EXPECT_FALSE(texts[i].Ink.intersects(other->geometry()))
                    << texts[i].Caption.toStdString() << " and "
                    << other->objectName().toStdString();
        }
    }
};

TEST_F(CaptionTest, TheFaceIsTheOneThisRunIsFor) {
    const char* face = std::getenv("HORAVEX_EXPECTED_FACE");
    ASSERT_NE(face, nullptr) << "run through ctest, which names the face";
    TForm1& form = Start();
    for (const QWidget* w : std::initializer_list<const QWidget*>{&form, form.Label2, form.Panel1})
        EXPECT_EQ(QFontInfo(w->font()).family().toStdString(), face)
            << w->objectName().toStdString();
}

TEST_F(CaptionTest, DesignCaptionsFitAndStayApart) {
    TForm1& form = Start();
    form.show();
    ExpectApart(form);
}

// The texts of the window's run as a recording's replay shows them: side by
// side at the window's size where they fit (all of them with Liberation
// Sans), smaller only together, and the threshold on the baseline of
// "Noise Blanker" beside it.
TEST_F(CaptionTest, NeighboursShareSizeAndBaseline) {
    TForm1& form = Start();
    form.show();
    const std::pair<Readout, const char*> usual[] = {
        {Readout::InputLevel, "-23.8 dB"},
        {Readout::Snr, "40.9dB"},
        {Readout::BlankerThreshold, "20.0 dB"},
    };
    for (const auto& [readout, text] : usual)
        form.ApplyChange(
            platform::DisplayChange::MakeText(readout, platform::Property::Caption, text));
    ExpectApart(form);

    const auto pixels = [](const QWidget* w) { return QFontInfo(w->font()).pixelSize(); };
    EXPECT_EQ(pixels(form.CheckBox2), pixels(form.CheckBox1));
    EXPECT_EQ(pixels(form.CheckBox3), pixels(form.CheckBox1));
    EXPECT_EQ(pixels(form.Label6), pixels(form.CheckBox1));
    EXPECT_EQ(pixels(form.Label1), pixels(form.Label5));
    EXPECT_EQ(pixels(form.Label5), pixels(form.Label4));
    if (std::string(std::getenv("HORAVEX_EXPECTED_FACE")) == "Liberation Sans") {
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 form.Label1, form.Label5, form.Label4, form.CheckBox2, form.Label6})
            EXPECT_EQ(pixels(w), 11) << w->objectName().toStdString();
    }

    QStyleOptionButton option;
    option.initFrom(form.CheckBox2);
    option.text = form.CheckBox2->text();
    const QRect place = form.CheckBox2->style()->subElementRect(QStyle::SE_CheckBoxContents,
                                                                &option, form.CheckBox2);
    const QFontMetrics box(form.CheckBox2->font());
    const int boxBaseline =
        form.CheckBox2->y() + place.top() + (place.height() - box.height()) / 2 + box.ascent();
    const int labelBaseline = form.Label6->y() + form.Label6->contentsRect().top() +
                              QFontMetrics(form.Label6->font()).ascent();
    EXPECT_EQ(labelBaseline, boxBaseline);
}

// The widest texts of each read-out: a level over the limit beside a high
// SNR, the highest threshold, a far-off dF, a clock of wide digits, a
// telegram line with its dT spread and agreement count, the longest station
// name.
TEST_F(CaptionTest, LongestRunTimeCaptionsFitAndStayApart) {
    TForm1& form = Start();
    form.show();
    const std::pair<Readout, const char*> longest[] = {
        {Readout::InputLevel, "-5.8 dB over"},
        {Readout::Snr, "38.8dB"},
        {Readout::BlankerThreshold, "25.0 dB"},
        {Readout::Tuning, "dF=-148.888 Hz +-18.888 Hz"},
        {Readout::PcTime, "28/08/2028 08:48:58"},
        {Readout::StatusLine, "TLG#12: 28/08/2028 08:48:58 dT=2.509s+-12ms (3/3)"},
        {Readout::Station, "HGA22"},
    };
    form.Label7->SetCaption("TLG: receiver, 59 min ago");
    form.Label8->SetCaption("weak: tracking since 20:48");
    for (const auto& [readout, text] : longest)
        form.ApplyChange(
            platform::DisplayChange::MakeText(readout, platform::Property::Caption, text));
    form.SoundInputRIGHT1Click();
    ExpectApart(form, 1);
}

}  // namespace
}  // namespace app::test
