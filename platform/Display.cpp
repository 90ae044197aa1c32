#include "platform/Display.h"

#include <algorithm>

#include "platform/FloatToStr.h"
#include "platform/FormatC.h"

namespace platform {

const char* ReadoutName(Readout r) {
    switch (r) {
        case Readout::Station:
            return "Station";
        case Readout::PcTime:
            return "PcTime";
        case Readout::Tuning:
            return "Tuning";
        case Readout::Snr:
            return "Snr";
        case Readout::InputLevel:
            return "InputLevel";
        case Readout::BlankerThreshold:
            return "BlankerThreshold";
        case Readout::Blanking:
            return "Blanking";
        case Readout::UpperToneShare:
            return "UpperToneShare";
        case Readout::LowerToneShare:
            return "LowerToneShare";
        case Readout::StatusLine:
            return "StatusLine";
        case Readout::DtTolerance:
            return "DtTolerance";
    }
    return "?";
}

const char* PropertyName(Property p) {
    switch (p) {
        case Property::Caption:
            return "Caption";
        case Property::Hint:
            return "Hint";
        case Property::State:
            return "State";
        case Property::Visible:
            return "Visible";
        case Property::Position:
            return "Position";
        case Property::Repaint:
            return "Repaint";
    }
    return "?";
}

const char* StateName(State s) {
    switch (s) {
        case State::Idle:
            return "Idle";
        case State::Carrier:
            return "Carrier";
        case State::Receiving:
            return "Receiving";
        case State::Unexpected:
            return "Unexpected";
        case State::Agrees:
            return "Agrees";
        case State::Disagrees:
            return "Disagrees";
        case State::Normal:
            return "Normal";
        case State::Overdriven:
            return "Overdriven";
        case State::Stale:
            return "Stale";
    }
    return "?";
}

DisplayChange DisplayChange::MakeText(Readout target, Property what, std::string_view text) {
    DisplayChange change;
    change.Target = target;
    change.What = what;
    const size_t n = std::min(text.size(), TextCapacity);
    std::copy_n(text.data(), n, change.TextBuffer.data());
    change.TextBuffer[n] = '\0';
    return change;
}

DisplayChange DisplayChange::MakeNumberText(Readout target, Property what, TextForm form,
                                            std::string_view fixedPart, double number) {
    DisplayChange change = MakeText(target, what, fixedPart);
    change.Form = form;
    change.Number = number;
    return change;
}

std::string DisplayChange::Text() const {
    const std::string_view fixed = TextBuffer.data();
    switch (Form) {
        case TextForm::Given:
            break;
        case TextForm::AfterPrefix:
            return std::string(fixed) + FloatToStr(Number);
        case TextForm::OneDecimalThen:
            return FormatC("%.1f", Number) + std::string(fixed);
    }
    return std::string(fixed);
}

DisplayChange DisplayChange::MakeValue(Readout target, Property what, int64_t value) {
    DisplayChange change;
    change.Target = target;
    change.What = what;
    change.Value = value;
    return change;
}

std::string DisplayChange::Describe() const {
    std::string s = std::string(ReadoutName(Target)) + "." + PropertyName(What) + "=";
    switch (What) {
        case Property::Caption:
        case Property::Hint:
            return s + Text();
        case Property::State:
            return s + StateName(static_cast<State>(Value));
        default:
            return s + std::to_string(Value);
    }
}

}  // namespace platform
