#include "platform/Display.h"

#include <algorithm>

#include "platform/FloatToStr.h"
#include "platform/FormatC.h"

namespace platform {

const char* ControlName(Control c) {
    switch (c) {
        case Control::Label1:
            return "Label1";
        case Control::Label2:
            return "Label2";
        case Control::Label3:
            return "Label3";
        case Control::Label4:
            return "Label4";
        case Control::Label5:
            return "Label5";
        case Control::Label6:
            return "Label6";
        case Control::Image1:
            return "Image1";
        case Control::Panel1:
            return "Panel1";
        case Control::StatusBar1:
            return "StatusBar1";
        case Control::ProgressBar1:
            return "ProgressBar1";
        case Control::ProgressBar2:
            return "ProgressBar2";
        case Control::dTtolerance1:
            return "dTtolerance1";
    }
    return "?";
}

const char* PropertyName(Property p) {
    switch (p) {
        case Property::Caption:
            return "Caption";
        case Property::Hint:
            return "Hint";
        case Property::FontColour:
            return "FontColour";
        case Property::Colour:
            return "Colour";
        case Property::Visible:
            return "Visible";
        case Property::Position:
            return "Position";
        case Property::Repaint:
            return "Repaint";
    }
    return "?";
}

const char* ColourName(Colour c) {
    switch (c) {
        case Colour::clBlack:
            return "clBlack";  // same value as clWindowText
        case Colour::clMaroon:
            return "clMaroon";
        case Colour::clGreen:
            return "clGreen";
        case Colour::clNavy:
            return "clNavy";
        case Colour::clGray:
            return "clGray";
        case Colour::clRed:
            return "clRed";
        case Colour::clLime:
            return "clLime";
        case Colour::clYellow:
            return "clYellow";
        case Colour::clWhite:
            return "clWhite";
        case Colour::clBtnFace:
            return "clBtnFace";
    }
    return "?";
}

DisplayChange DisplayChange::MakeText(Control target, Property what, std::string_view text) {
    DisplayChange change;
    change.Target = target;
    change.What = what;
    const size_t n = std::min(text.size(), TextCapacity);
    std::copy_n(text.data(), n, change.TextBuffer.data());
    change.TextBuffer[n] = '\0';
    return change;
}

DisplayChange DisplayChange::MakeNumberText(Control target, Property what, TextForm form,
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

DisplayChange DisplayChange::MakeValue(Control target, Property what, int64_t value) {
    DisplayChange change;
    change.Target = target;
    change.What = what;
    change.Value = value;
    return change;
}

std::string DisplayChange::Describe() const {
    std::string s = std::string(ControlName(Target)) + "." + PropertyName(What) + "=";
    switch (What) {
        case Property::Caption:
        case Property::Hint:
            return s + Text();
        case Property::FontColour:
        case Property::Colour:
            return s + ColourName(static_cast<Colour>(Value));
        default:
            return s + std::to_string(Value);
    }
}

}  // namespace platform
