// Every dialog template against the table the host is written to: styles,
// sizes, captions, font and each control in tab order; and each right-to-left
// partner against its left-to-right template.
#include "expected_dialogs.h"
#include "printface_dll.h"
#include "resource_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <strings.h>
#include <tuple>

namespace printui_test {
namespace {

// Checks the dialog templates in two ways: against the expected table, and each pair's templates
// against each other. style_of turns a table kind into the raw style a template must carry, while
// kind_of goes the other way and turns a control's raw class and style into a table kind. Pair
// 107/167 is left out of the control-by-control check for 167 and of the byte comparison, because
// its controls come in another order; a separate test compares that pair as unordered collections.
constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsExLayoutRtl = 0x00400000;

// The styles must match in full, not just in some bits. VisiblePopup is Popup plus kWsVisible, and
// PopupWithoutSystemMenu is Popup less 0x00080000, the system menu bit.
uint32_t style_of(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Page: return 0x40C80048;
    case DialogKind::Popup: return 0x80C800C8;
    case DialogKind::VisiblePopup: return 0x90C800C8;
    case DialogKind::PopupWithoutSystemMenu: return 0x80C000C8;
    }
    return 0;
}

// Window class names ignore case in Windows, so "BUTTON" and "Button" are the same class.
bool is_class(const DialogControl& c, const char* name)
{
    return strcasecmp(c.class_name.c_str(), name) == 0;
}

// What the dialog manager makes of a control's class and style.
std::optional<ControlKind> kind_of(const DialogControl& c)
{
    if (is_class(c, "Button")) {
        // The low four bits hold the button type; the rest are separate flags. Plain, automatic
        // and three-state variants share a kind, so a style ending in 0x9, an automatic radio
        // button, gives RadioButton just as 0x4 does.
        switch (c.style & 0xF) {
        case 0x0: return ControlKind::PushButton;
        case 0x1: return ControlKind::DefaultPushButton;
        case 0x2: case 0x3: case 0x5: case 0x6: return ControlKind::CheckBox;
        case 0x4: case 0x9: return ControlKind::RadioButton;
        case 0x7: return ControlKind::GroupBox;
        case 0xB: return ControlKind::OwnerDrawnButton;
        default: return std::nullopt;
        }
    }
    if (is_class(c, "Static"))
        return (c.style & 0x1F) == 0xD ? ControlKind::OwnerDrawnStatic : ControlKind::Label;
    if (is_class(c, "Edit")) return ControlKind::Edit;
    if (is_class(c, "ComboBox")) return ControlKind::ComboBox;
    if (is_class(c, "ListBox")) return ControlKind::ListBox;
    if (is_class(c, "msctls_trackbar32")) return ControlKind::Trackbar;
    if (is_class(c, "SysTreeView32")) return ControlKind::TreeView;
    // An empty result equals no ControlKind, so an unknown class or button type fails the
    // comparison in the table test.
    return std::nullopt;
}

DialogTemplate dialog(uint16_t id)
{
    const Resource* r = printface_dll().find(kRtDialog, id);
    // Throws because ASSERT macros work only in functions returning void; the test framework
    // reports the exception as a failure of the calling test.
    if (!r)
        throw PeError("dialog " + std::to_string(id) + " is missing");
    return read_dialog(r->data);
}

TEST(PrintfaceDialogs, EveryTemplateMatchesTheTable)
{
    for (const ExpectedDialog& e : expected_dialogs())
        for (const uint16_t id : {e.ltr, e.rtl}) {
            SCOPED_TRACE("dialog " + std::to_string(id));
            const DialogTemplate d = dialog(id);
            EXPECT_EQ(d.style, style_of(e.kind));
            // Only the layout bit is compared here, so other extended style bits may be set.
            EXPECT_EQ(d.ex_style & kWsExLayoutRtl, id == e.rtl ? kWsExLayoutRtl : 0u);
            EXPECT_EQ(d.cx, e.width);
            EXPECT_EQ(d.cy, e.height);
            EXPECT_EQ(d.caption, e.caption);
            EXPECT_EQ(d.point_size, 8);
            EXPECT_EQ(d.typeface, "MS Shell Dlg");
            EXPECT_EQ(d.menu, "");
            EXPECT_EQ(d.window_class, "");
            // Must hold before the loop below, which indexes the template's controls by the
            // table's count.
            ASSERT_EQ(d.declared_controls, e.controls.size());
            if (id == 167)
                continue;  // its own order; compared with 107 below
            for (size_t i = 0; i < e.controls.size(); ++i) {
                const DialogControl& c = d.controls[i];
                const ExpectedControl& x = e.controls[i];
                SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(x.id));
                EXPECT_EQ(c.id, x.id);
                EXPECT_EQ(kind_of(c), x.kind) << "class " << c.class_name << " style " << std::hex << c.style;
                EXPECT_EQ(c.text, x.text);
                EXPECT_EQ((c.style & kWsVisible) != 0, x.visible);
                EXPECT_TRUE(c.style & kWsChild);
                // Inside the dialog, where the host can see it (a combo box's
                // height includes its drop-down list).
                const int shown_height = x.kind == ControlKind::ComboBox ? std::min<int>(c.cy, 14) : c.cy;
                EXPECT_GE(c.x, 0);
                EXPECT_GE(c.y, 0);
                EXPECT_LE(c.x + c.cx, d.cx);
                // With a combo box at y 100 and a height of 80, only 14 units count, so it ends at
                // 114 and fits a dialog 120 high.
                EXPECT_LE(c.y + shown_height, d.cy);
            }
        }
}

TEST(PrintfaceDialogs, TheDialogIdsAreExactlyThePairs)
{
    std::set<uint32_t> expected, found;
    for (const ExpectedDialog& e : expected_dialogs())
        expected.insert({e.ltr, e.rtl});
    for (const Resource& r : printface_dll().resources())
        if (r.type == kRtDialog)
            found.insert(r.name);
    EXPECT_EQ(found, expected);
    // 28 pairs with no id used twice; a repeated id would collapse in the set and lower the count.
    EXPECT_EQ(expected.size(), 56u);
}

// A host lays out either template of a pair with the same code, so the
// partner must be the same template byte for byte but for the layout flag.
TEST(PrintfaceDialogs, PartnersDifferOnlyInTheLayoutFlag)
{
    for (const ExpectedDialog& e : expected_dialogs()) {
        // Reordered controls cannot match byte for byte.
        if (e.ltr == 107)
            continue;
        SCOPED_TRACE("pair " + std::to_string(e.ltr) + "/" + std::to_string(e.rtl));
        const Resource* ltr = printface_dll().find(kRtDialog, e.ltr);
        const Resource* rtl = printface_dll().find(kRtDialog, e.rtl);
        ASSERT_TRUE(ltr && rtl);
        std::vector<uint8_t> mirrored(rtl->data.begin(), rtl->data.end());
        // The extended style takes bytes 8 to 11, low byte first, so the flag 0x00400000 is bit
        // 0x40 of byte 10. Clearing it passes even if it was never set; the table test is what
        // requires it on the partner.
        ASSERT_GE(mirrored.size(), 12u);
        mirrored[10] &= uint8_t(~(kWsExLayoutRtl >> 16));  // extended style, third byte
        // Templates of different lengths also compare unequal.
        EXPECT_TRUE(std::ranges::equal(mirrored, ltr->data));
    }
}

TEST(PrintfaceDialogs, ShortcutsPartnerHasTheSameControlsInAnotherOrder)
{
    const DialogTemplate ltr = dialog(107), rtl = dialog(167);
    EXPECT_EQ(rtl.style, ltr.style);
    EXPECT_EQ(rtl.ex_style, ltr.ex_style | kWsExLayoutRtl);
    EXPECT_EQ(rtl.cx, ltr.cx);
    EXPECT_EQ(rtl.cy, ltr.cy);
    EXPECT_EQ(rtl.caption, ltr.caption);

    // A tuple supplies the ordering the multisets need, and holds position and size too, so a
    // control that moved on the page counts as different.
    auto key = [](const DialogControl& c) { return std::tuple(c.id, c.class_name, c.text, c.style, c.ex_style, c.x, c.y, c.cx, c.cy); };
    // Multisets keep duplicates: a control that appears twice in one template must appear twice in
    // the other.
    std::multiset<decltype(key(ltr.controls[0]))> a, b;
    for (const auto& c : ltr.controls)
        a.insert(key(c));
    for (const auto& c : rtl.controls)
        b.insert(key(c));
    EXPECT_EQ(a, b);
    EXPECT_NE(ltr.controls, rtl.controls) << "the partner's tab order should differ";
}

TEST(PrintfaceDialogs, PlaceholderPagesHaveNoControls)
{
    for (const uint16_t id : {165, 173}) {
        SCOPED_TRACE(id);
        const DialogTemplate d = dialog(id);
        // Checks the count stated in the template as well as the list the reader built from it.
        EXPECT_EQ(d.declared_controls, 0);
        EXPECT_TRUE(d.controls.empty());
    }
}

}  // namespace
}  // namespace printui_test
