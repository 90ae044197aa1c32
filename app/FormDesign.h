#pragma once
// The window as designed, control by control and menu item by menu item:
// the one description that FormLayout.cpp builds the window from, and that
// the window's test holds the built window to once its captions are fitted
// to the faces in use.
#include <QRect>
#include <optional>
#include <span>
#include <string>

#include "app/Colours.h"

class QAction;

namespace app {

class TForm1;

struct ControlDesign {
    const char* Name = nullptr;
    QRect Geometry;
    const char* Caption = nullptr;  // null: the control shows none
    const char* Hint = nullptr;     // null: the window's own
    bool Visible = true;
    int FontPixels = 11;  // the window's font, unless larger
    bool Bold = false;
    bool Narrow = false;  // the condensed cut
    std::optional<Colour> FontColour = std::nullopt;
    // A label whose width follows its caption.
    bool AutoSize = false;
    // Placed by its neighbours in the face in use: no further left or up
    // than designed, and a few pixels at most further down.
    bool Floats = false;
};

// In the order the window creates them (which is also the order they are
// stacked and reached by the keyboard, unless set otherwise).
std::span<const ControlDesign> ControlsDesign();
// The row of `name`; it must be there.
const ControlDesign& DesignOf(const char* name);

enum class ItemKind {
    Command,  // runs its handler
    Check,    // a switch of its own
    Radio,    // one of an exclusive group
    Heading,  // names the group below, never chosen
    Separator,
};

// The radio groups of PopupMenu1, top to bottom.
enum MenuGroup : int {
    DfPeriodGroup,
    NbThresholdGroup,
    DtToleranceGroup,
    DemodulatorGroup,
    SoundInputGroup,
};
constexpr int MenuGroups = 5;

struct MenuItemDesign {
    QAction* TForm1::*Member;
    const char* Name;
    const char* Caption;  // "" for a separator
    ItemKind Kind;
    int Group = -1;  // radio items: which of MenuGroups
    bool Checked = false;
    // A hidden "user" item of a preset group shows a value set in the file
    // that none of the group's presets offers.
    bool Visible = true;
    // An item of a preset group (the first three): the value it sets, in the
    // unit of its caption. Start-up checks the item whose value is stored,
    // the handler stores it.
    std::optional<double> Preset = std::nullopt;

    bool IsUserItem() const { return Kind == ItemKind::Radio && !Visible; }
};

// PopupMenu1, top to bottom.
std::span<const MenuItemDesign> MenuDesign();
// The row of the item `member`; it must be there.
const MenuItemDesign& DesignOf(QAction* TForm1::*member);
// The hidden "user" item of a preset group.
const MenuItemDesign& UserItemOf(int group);
// The unit its presets' captions give their values in (" min").
std::string CaptionUnit(int group);

}  // namespace app
