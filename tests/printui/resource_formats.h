// Readers of the resource formats a Windows host loads from printface.dll:
// extended dialog templates, version blocks, bitmap headers and icon groups.
// Malformed data is a PeError.
#pragma once

#include "pe_image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace printui_test {

struct DialogControl {
    uint32_t help_id = 0, ex_style = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    std::string class_name;  // predefined atoms read as their names ("Button")
    std::string text;
    std::vector<uint8_t> creation_data;
    bool operator==(const DialogControl&) const = default;
};

struct DialogTemplate {
    uint16_t version = 0, signature = 0;
    uint32_t help_id = 0, ex_style = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, window_class, caption;
    uint16_t point_size = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    std::string typeface;
    uint16_t declared_controls = 0;
    std::vector<DialogControl> controls;
};

DialogTemplate read_dialog(std::span<const uint8_t> data);

// One node of a version block: key, value bytes, and children.
struct VersionNode {
    std::string key;
    uint16_t type = 0;  // 1 text, 0 binary
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;

    const VersionNode* child(const std::string& name) const;
    std::string text() const;  // a text value without its terminating NULs
};

VersionNode read_version(std::span<const uint8_t> data);

struct BitmapHeader {
    uint32_t header_size = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t compression = 0, image_size = 0, colours_used = 0;
    uint32_t palette_entries() const;   // as a loader counts them
    size_t stride() const;              // bytes per row, padded to 4
};

BitmapHeader read_bitmap_header(std::span<const uint8_t> data);

struct IconGroupEntry {
    uint8_t width = 0, height = 0, colour_count = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t bytes = 0;
    uint16_t icon_id = 0;
};

std::vector<IconGroupEntry> read_icon_group(std::span<const uint8_t> data);

// UTF-16LE to UTF-8, for texts that are ASCII in practice.
std::string narrow(std::span<const uint8_t> utf16);

}  // namespace printui_test
