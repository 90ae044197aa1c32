#pragma once
// The seam between the receiving chain and the window.
//
// The worker never touches a widget, nor names one: it says which read-out
// changes (its caption, hint, state, visibility, bar position or repaint) as
// a DisplayChange and hands it to a Display. The window puts each read-out on
// its control and each state in its colour (app/DisplayApply.cpp), on its own
// thread, queued and in the order given, and never makes the worker wait;
// tests record the changes; headless mode echoes the status line.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// What is shown, named for what it means.
enum class Readout : uint8_t {
    Station,           // the station's name; its state the reception
    PcTime,            // the PC's date and time; its state the last dT
    Tuning,            // the receiver's tuning error dF
    Snr,               // the tones' signal-to-noise ratio
    InputLevel,        // the sound input's level
    BlankerThreshold,  // the noise blanker's threshold
    Blanking,          // shown while the noise blanker cuts clicks
    UpperToneShare,    // the upper tone's share of the block
    LowerToneShare,    // the lower tone's share of the block
    StatusLine,
    DtTolerance,  // the dT tolerance in use
};

// What a read-out's colour says.
enum class State : uint8_t {
    Idle,        // Station: nothing heard
    Carrier,     // Station: a carrier; an RWM marker or part of its carrier
    Receiving,   // Station: a telegram coming in; RWM's whole carrier
    Unexpected,  // Station: a frame that did not start as a telegram; RWM's lower tone the stronger
    Agrees,      // PcTime: the last dT within the tolerance
    Disagrees,   // PcTime: the last dT beyond it
    Normal,      // InputLevel
    Overdriven,  // InputLevel
    Stale,       // InputLevel, Snr: the last value of a replay that has ended
};

enum class Property : uint8_t { Caption, Hint, State, Visible, Position, Repaint };

const char* ReadoutName(Readout r);
const char* PropertyName(Property p);
const char* StateName(State s);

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

    Readout Target{};
    Property What{};
    TextForm Form = TextForm::Given;
    int64_t Value = 0;  // State, visibility (0/1), position; unused for texts
    double Number = 0;  // for the texts made with a number
    std::array<char, TextCapacity + 1> TextBuffer{};  // the fixed part of a text

    // The text as the control shows it (numbers with a point, whatever the locale).
    std::string Text() const;

    static DisplayChange MakeText(Readout target, Property what, std::string_view text);
    static DisplayChange MakeNumberText(Readout target, Property what, TextForm form,
                                        std::string_view fixedPart, double number);
    static DisplayChange MakeValue(Readout target, Property what, int64_t value);
    std::string Describe() const;  // "InputLevel.Caption=weak", for logs and test failures
};

class Display {
  public:
    virtual ~Display() = default;
    // Must not block on the window; called from the worker and the window's thread.
    virtual void Apply(const DisplayChange& change) = 0;

    void SetCaption(Readout r, std::string_view text) {
        Apply(DisplayChange::MakeText(r, Property::Caption, text));
    }
    void SetHint(Readout r, std::string_view text) {
        Apply(DisplayChange::MakeText(r, Property::Hint, text));
    }
    // `prefix` followed by FloatToStr(number).
    void SetHintNumber(Readout r, std::string_view prefix, double number) {
        Apply(DisplayChange::MakeNumberText(r, Property::Hint, TextForm::AfterPrefix, prefix,
                                            number));
    }
    // "%.1f" of `number`, followed by `suffix`.
    void SetCaptionNumber(Readout r, double number, std::string_view suffix) {
        Apply(DisplayChange::MakeNumberText(r, Property::Caption, TextForm::OneDecimalThen, suffix,
                                            number));
    }
    void SetState(Readout r, State state) {
        Apply(DisplayChange::MakeValue(r, Property::State, static_cast<int64_t>(state)));
    }
    void SetVisible(Readout r, bool visible) {
        Apply(DisplayChange::MakeValue(r, Property::Visible, visible));
    }
    void SetPosition(Readout r, int64_t position) {
        Apply(DisplayChange::MakeValue(r, Property::Position, position));
    }
    void Repaint(Readout r) { Apply(DisplayChange::MakeValue(r, Property::Repaint, 0)); }
    void SetStatusLine(std::string_view text) { SetCaption(Readout::StatusLine, text); }
};

// Drops every change.
class NullDisplay final : public Display {
  public:
    void Apply(const DisplayChange&) override {}
};

}  // namespace platform
