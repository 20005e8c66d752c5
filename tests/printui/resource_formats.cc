/*
 * Decodes dialog, version, bitmap and icon group resources from byte spans into structs that own
 * their data. The readers go through le16 and le32, so truncated input throws. The dialog and
 * version readers share utf16z, which advances the caller's offset, and align4, which rounds it
 * up. Alignment is counted from the start of the span, so a span must begin where its resource
 * does.
 */
#include "resource_formats.h"

#include <algorithm>

namespace printui_test {
namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxVersionDepth = 8;

void need(bool ok, const char* what)
{
    if (!ok)
        throw PeError(what);
}

size_t align4(size_t at)
{
    // 26 becomes 28, and 28 stays 28.
    return (at + 3) & ~size_t(3);
}

// A NUL-terminated UTF-16 string at `at`; `at` moves past the NUL.
std::string utf16z(std::span<const uint8_t> b, size_t& at)
{
    // Each code unit yields one character, so a surrogate pair becomes two question marks. Without
    // a NUL, le16 throws at the end of the data.
    std::string out;
    for (;;) {
        const uint16_t c = le16(b, at);
        at += 2;
        if (!c)
            return out;
        need(out.size() < kMaxText, "text too long");
        out.push_back(c < 0x80 ? char(c) : '?');
    }
}

// A name or an ordinal, as dialog templates hold menus, classes and titles.
std::string name_or_ordinal(std::span<const uint8_t> b, size_t& at)
{
    // The order is that of the predefined class atoms from 0x80 on: 0x82 picks index 2, "Static".
    static const char* const atoms[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
    // 0xFFFF announces an ordinal in the next word, four bytes in all; 100 reads as "#100". A
    // first word of 0 is an empty string and takes two.
    if (le16(b, at) == 0xFFFF) {
        const uint16_t ordinal = le16(b, at + 2);
        at += 4;
        if (ordinal >= 0x80 && ordinal <= 0x85)
            return atoms[ordinal - 0x80];
        return "#" + std::to_string(ordinal);
    }
    return utf16z(b, at);
}

VersionNode read_node(std::span<const uint8_t> b, size_t at, size_t end, int depth)
{
    need(depth < kMaxVersionDepth, "version block nested too deeply");
    const uint16_t length = le16(b, at);
    // The minimum of 6 also guarantees that the child loop below moves forward.
    need(length >= 6 && at + length <= end, "version node outside its parent");
    const size_t node_end = at + length;
    VersionNode node;
    const uint16_t value_length = le16(b, at + 2);
    node.type = le16(b, at + 4);
    size_t p = at + 6;
    node.key = utf16z(b, p);
    p = align4(p);
    // A text value counts characters, a binary one bytes.
    const size_t declared = node.type == 1 ? value_length * size_t(2) : value_length;
    // A node without a value may end before the padding after its key. With length 10 and the key
    // "a", p is aligned from 10 to 12; clamping it back to 10 keeps the subtraction below from
    // wrapping.
    const size_t value_start = std::min(p, node_end);
    const size_t value_bytes = std::min(declared, node_end - value_start);
    node.value.assign(b.begin() + long(value_start), b.begin() + long(value_start + value_bytes));
    p = align4(value_start + value_bytes);
    // Fewer than 6 bytes cannot hold a node header and are left as padding. A child's length
    // excludes the padding after it, hence the alignment: 40 + 30 leads to 72.
    while (p + 6 <= node_end) {
        node.children.push_back(read_node(b, p, node_end, depth + 1));
        p = align4(p + le16(b, p));
    }
    return node;
}

}  // namespace

std::string narrow(std::span<const uint8_t> utf16)
{
    std::string out;
    // The span sets the length, so NULs are kept, and an odd last byte is ignored.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const uint16_t c = le16(utf16, i);
        out.push_back(c < 0x80 ? char(c) : '?');
    }
    return out;
}

DialogTemplate read_dialog(std::span<const uint8_t> b)
{
    DialogTemplate d;
    d.version = le16(b, 0);
    d.signature = le16(b, 2);
    need(d.version == 1 && d.signature == 0xFFFF, "not an extended dialog template");
    d.help_id = le32(b, 4);
    d.ex_style = le32(b, 8);
    d.style = le32(b, 12);
    d.declared_controls = le16(b, 16);
    // Coordinates are signed: 0xFFFE reads as -2.
    d.x = int16_t(le16(b, 18));
    d.y = int16_t(le16(b, 20));
    d.cx = int16_t(le16(b, 22));
    d.cy = int16_t(le16(b, 24));
    size_t at = 26;
    d.menu = name_or_ordinal(b, at);
    d.window_class = name_or_ordinal(b, at);
    d.caption = utf16z(b, at);
    // The font fields exist only with this bit; reading them without it would consume the first
    // control's bytes.
    if (d.style & 0x40) {  // DS_SETFONT
        d.point_size = le16(b, at);
        d.weight = le16(b, at + 2);
        // The plain indexing below has no check of its own.
        need(at + 6 <= b.size(), "font past the end");
        d.italic = b[at + 4];
        d.charset = b[at + 5];
        at += 6;
        d.typeface = utf16z(b, at);
    }
    for (uint16_t i = 0; i < d.declared_controls; ++i) {
        // Strings and creation data can end anywhere, but a control starts on a multiple of four:
        // 61 moves to 64.
        at = align4(at);
        DialogControl c;
        c.help_id = le32(b, at);
        c.ex_style = le32(b, at + 4);
        c.style = le32(b, at + 8);
        c.x = int16_t(le16(b, at + 12));
        c.y = int16_t(le16(b, at + 14));
        c.cx = int16_t(le16(b, at + 16));
        c.cy = int16_t(le16(b, at + 18));
        c.id = le32(b, at + 20);
        at += 24;
        c.class_name = name_or_ordinal(b, at);
        c.text = name_or_ordinal(b, at);
        const uint16_t extra = le16(b, at);
        at += 2;
        need(at + extra <= b.size(), "creation data past the end");
        c.creation_data.assign(b.begin() + long(at), b.begin() + long(at + extra));
        at += extra;
        d.controls.push_back(std::move(c));
    }
    return d;
}

const VersionNode* VersionNode::child(const std::string& name) const
{
    // Only direct children are searched, with exact case.
    for (const VersionNode& c : children)
        if (c.key == name)
            return &c;
    return nullptr;
}

std::string VersionNode::text() const
{
    std::string s = narrow(value);
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

VersionNode read_version(std::span<const uint8_t> data)
{
    return read_node(data, 0, data.size(), 0);
}

uint32_t BitmapHeader::palette_entries() const
{
    // An explicit count wins. Otherwise 4 bits give 16 colours, 8 give 256, and 24 give none.
    if (colours_used)
        return colours_used;
    return bits <= 8 ? 1u << bits : 0;
}

size_t BitmapHeader::stride() const
{
    // Five pixels at 24 bits are 120 bits: (120 + 31) / 32 * 4 = 16 bytes. A negative width counts
    // as 0.
    return (size_t(std::max(width, 0)) * bits + 31) / 32 * 4;
}

BitmapHeader read_bitmap_header(std::span<const uint8_t> b)
{
    BitmapHeader h;
    h.header_size = le32(b, 0);
    need(h.header_size == 40, "not a BITMAPINFOHEADER");
    h.width = int32_t(le32(b, 4));
    // The sign is kept, as a negative height marks a top-down bitmap.
    h.height = int32_t(le32(b, 8));
    h.planes = le16(b, 12);
    h.bits = le16(b, 14);
    h.compression = le32(b, 16);
    h.image_size = le32(b, 20);
    h.colours_used = le32(b, 32);
    return h;
}

std::vector<IconGroupEntry> read_icon_group(std::span<const uint8_t> b)
{
    need(le16(b, 0) == 0 && le16(b, 2) == 1, "not an icon group");
    std::vector<IconGroupEntry> out;
    for (size_t i = 0, count = le16(b, 4); i < count; ++i) {
        // Entries of 14 bytes follow a 6-byte header, so the second starts at 20. The byte at
        // offset 3 is reserved and skipped.
        const size_t at = 6 + i * 14;
        need(at + 14 <= b.size(), "icon entry past the end");
        out.push_back({b[at], b[at + 1], b[at + 2], le16(b, at + 4), le16(b, at + 6), le32(b, at + 8),
                       le16(b, at + 12)});
    }
    return out;
}

}  // namespace printui_test
