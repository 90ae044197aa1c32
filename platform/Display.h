#pragma once
// The seam between the receiving chain and the window.
//
// The worker never touches a widget: it describes each change of a control
// (caption, hint, font colour, colour, visibility, bar position, repaint) as a
// DisplayChange and hands it to a Display. The window applies the changes on
// its own thread, queued and in the order given, and never makes the worker
// wait; tests record them; headless mode echoes the status line.
// The status line is the caption of StatusBar1.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Colours.h"

namespace platform {

enum class Control : uint8_t {
    Label1,
    Label2,
    Label3,
    Label4,
    Label5,
    Label6,
    Image1,
    Panel1,
    StatusBar1,
    ProgressBar1,
    ProgressBar2,
    dTtolerance1,
};

enum class Property : uint8_t { Caption, Hint, FontColour, Colour, Visible, Position, Repaint };

const char* ControlName(Control c);
const char* PropertyName(Property p);

// How a change's text is made. A number is written out only when the text is
// wanted: a replay makes far more changes than anyone sees, and the display
// shows only the newest of each control's.
enum class TextForm : uint8_t {
    Given,           // the fixed part alone
    AfterPrefix,     // the fixed part, then the number as FloatToStr writes it
    OneDecimalThen,  // the number as "%.1f", then the fixed part
};

// A fixed-size change, so that handing one over allocates nothing.
struct DisplayChange {
    static constexpr size_t TextCapacity = 118;

    Control Target{};
    Property What{};
    TextForm Form = TextForm::Given;
    int64_t Value = 0;  // Colour, visibility (0/1), position; unused for texts
    double Number = 0;  // for the texts made with a number
    std::array<char, TextCapacity + 1> TextBuffer{};  // the fixed part of a text

    // The text as the control shows it (numbers with a point, whatever the locale).
    std::string Text() const;

    static DisplayChange MakeText(Control target, Property what, std::string_view text);
    static DisplayChange MakeNumberText(Control target, Property what, TextForm form,
                                        std::string_view fixedPart, double number);
    static DisplayChange MakeValue(Control target, Property what, int64_t value);
    std::string Describe() const;  // "Label5.Caption=weak", for logs and test failures
};

class Display {
  public:
    virtual ~Display() = default;
    // Must not block on the window; called from the worker and the window's thread.
    virtual void Apply(const DisplayChange& change) = 0;

    void SetCaption(Control c, std::string_view text) {
        Apply(DisplayChange::MakeText(c, Property::Caption, text));
    }
    void SetHint(Control c, std::string_view text) {
        Apply(DisplayChange::MakeText(c, Property::Hint, text));
    }
    // `prefix` followed by FloatToStr(number).
    void SetHintNumber(Control c, std::string_view prefix, double number) {
        Apply(DisplayChange::MakeNumberText(c, Property::Hint, TextForm::AfterPrefix, prefix,
                                            number));
    }
    // "%.1f" of `number`, followed by `suffix`.
    void SetCaptionNumber(Control c, double number, std::string_view suffix) {
        Apply(DisplayChange::MakeNumberText(c, Property::Caption, TextForm::OneDecimalThen, suffix,
                                            number));
    }
    void SetFontColour(Control c, Colour colour) {
        Apply(DisplayChange::MakeValue(c, Property::FontColour, static_cast<int64_t>(colour)));
    }
    void SetColour(Control c, Colour colour) {
        Apply(DisplayChange::MakeValue(c, Property::Colour, static_cast<int64_t>(colour)));
    }
    void SetVisible(Control c, bool visible) {
        Apply(DisplayChange::MakeValue(c, Property::Visible, visible));
    }
    void SetPosition(Control c, int64_t position) {
        Apply(DisplayChange::MakeValue(c, Property::Position, position));
    }
    void Repaint(Control c) { Apply(DisplayChange::MakeValue(c, Property::Repaint, 0)); }
    void SetStatusLine(std::string_view text) { SetCaption(Control::StatusBar1, text); }
};

// Drops every change.
class NullDisplay final : public Display {
  public:
    void Apply(const DisplayChange&) override {}
};

}  // namespace platform
