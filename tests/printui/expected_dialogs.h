// The dialogs of printface.dll as the print-driver UI host expects them:
// each left-to-right template with its right-to-left partner, and every
// control in tab order with its id, kind, initial text and visibility.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace printui_test {

enum class DialogKind { Page, Popup, VisiblePopup, PopupWithoutSystemMenu };

enum class ControlKind {
    Label,
    GroupBox,
    ComboBox,
    RadioButton,
    CheckBox,
    PushButton,
    DefaultPushButton,
    OwnerDrawnButton,
    OwnerDrawnStatic,
    Edit,
    ListBox,
    Trackbar,
    TreeView,
};

struct ExpectedControl {
    uint32_t id;
    ControlKind kind;
    std::string_view text;
    bool visible = true;
};

struct ExpectedDialog {
    uint16_t ltr, rtl;
    DialogKind kind;
    int16_t width, height;
    std::string_view caption;
    std::vector<ExpectedControl> controls;
};

const std::vector<ExpectedDialog>& expected_dialogs();

}  // namespace printui_test
