// The bitmaps and the icon: each at the size and depth the pages are laid out
// for, uncompressed, complete, and the 32-bit ones with real alpha.
#include "printface_dll.h"
#include "resource_formats.h"

#include <gtest/gtest.h>

#include <set>

namespace printui_test {
namespace {

// One table of ids, sizes and depths drives three tests over the bitmaps in the DLL's resources.
// The first matches each row against the bitmap's header and byte count, then compares the set of
// ids both ways. The next two read pixel bytes, and find them by counting on the 40-byte header
// and palette layout that the first test checks. The icon has its own test, which follows the
// group entry to the image it names.
struct ExpectedBitmap {
    uint16_t id;
    int width, height, bits;
};

// The fifty rows are also the full list of bitmap ids, so a bitmap added to the DLL needs a row
// here and a higher count in the module test's expected map.
const ExpectedBitmap kBitmaps[] = {
    {109, 160, 120, 24},
    {115, 24, 24, 4}, {116, 24, 24, 4}, {117, 24, 24, 4}, {118, 24, 24, 4},
    {119, 24, 24, 4}, {120, 24, 24, 4}, {121, 24, 24, 4},
    {129, 37, 22, 4}, {164, 68, 58, 4},
    {142, 28, 28, 4}, {143, 28, 27, 4}, {144, 28, 28, 4}, {145, 27, 28, 4},
    {150, 48, 48, 24}, {151, 48, 48, 24}, {152, 48, 48, 24}, {153, 48, 48, 24},
    {154, 48, 48, 24}, {155, 48, 48, 24}, {156, 48, 48, 24}, {157, 48, 48, 24},
    {158, 48, 48, 24}, {159, 48, 48, 24}, {182, 48, 48, 24}, {183, 48, 48, 24},
    {184, 48, 48, 24}, {234, 48, 48, 24}, {235, 48, 48, 24}, {990, 48, 48, 24},
    {997, 48, 48, 24},
    {160, 48, 48, 32}, {161, 48, 48, 32}, {188, 48, 48, 32}, {989, 48, 48, 32},
    {991, 48, 48, 32}, {992, 48, 48, 32}, {993, 48, 48, 32}, {994, 48, 48, 32},
    {996, 48, 48, 32},
    {232, 155, 100, 8}, {233, 155, 100, 8}, {242, 155, 100, 8},
    {244, 155, 100, 4}, {251, 155, 100, 4}, {252, 155, 100, 4},
    {500, 155, 100, 24}, {501, 155, 100, 24}, {502, 155, 100, 24}, {504, 155, 100, 24},
};

TEST(PrintfaceArtwork, EveryBitmapHasItsSizeAndDepth)
{
    std::set<uint32_t> expected, found;
    for (const ExpectedBitmap& e : kBitmaps) {
        SCOPED_TRACE("bitmap " + std::to_string(e.id));
        expected.insert(e.id);
        const Resource* r = printface_dll().find(kRtBitmap, e.id);
        // Stops the whole test, because the header is read through this pointer next.
        ASSERT_NE(r, nullptr);
        const BitmapHeader h = read_bitmap_header(r->data);
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);  // positive: rows stored bottom-up
        EXPECT_EQ(h.bits, e.bits);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.compression, 0u);  // BI_RGB
        // A palette may be shorter than the depth allows but not empty: 1 to 16 entries at 4 bits.
        // Rows are padded to four bytes, so bitmap 129, 37 pixels wide at 4 bits, has a stride of
        // 20; with 16 palette entries it takes 40 + 64 + 20 * 22 = 544 bytes.
        if (e.bits <= 8)
            EXPECT_TRUE(h.palette_entries() > 0 && h.palette_entries() <= (1u << e.bits));
        else
            EXPECT_EQ(h.palette_entries(), 0u);
        // Header, palette and every row, and nothing cut short.
        EXPECT_EQ(r->data.size(), 40 + h.palette_entries() * 4 + h.stride() * size_t(e.height));
    }
    for (const Resource& r : printface_dll().resources())
        if (r.type == kRtBitmap)
            found.insert(r.name);
    // Fails for an id only in the DLL as well as for one only in the table.
    EXPECT_EQ(found, expected);
}

// Alpha blending takes premultiplied colour: no channel above its alpha. The
// pictures must be really translucent somewhere, not opaque with alpha 0.
TEST(PrintfaceArtwork, AlphaBitmapsArePremultipliedAndTranslucent)
{
    for (const ExpectedBitmap& e : kBitmaps) {
        if (e.bits != 32)
            continue;
        SCOPED_TRACE("bitmap " + std::to_string(e.id));
        const auto data = printface_dll().find(kRtBitmap, e.id)->data;
        std::set<int> alphas;
        // Pixels start right after the header since these bitmaps have no palette. Each is blue,
        // green, red, alpha.
        for (size_t at = 40; at + 4 <= data.size(); at += 4) {
            const uint8_t alpha = data[at + 3];
            alphas.insert(alpha);
            // White at half strength must be stored as 128, 128, 128, 128; colour bytes of 255
            // with alpha 128 would fail.
            ASSERT_LE(data[at], alpha);
            ASSERT_LE(data[at + 1], alpha);
            ASSERT_LE(data[at + 2], alpha);
        }
        EXPECT_TRUE(alphas.count(0) && alphas.count(255));
        EXPECT_GT(alphas.size(), 2u) << "no partly transparent pixels";
    }
}

TEST(PrintfaceArtwork, NoBitmapIsBlank)
{
    for (const ExpectedBitmap& e : kBitmaps) {
        SCOPED_TRACE("bitmap " + std::to_string(e.id));
        const auto data = printface_dll().find(kRtBitmap, e.id)->data;
        const BitmapHeader h = read_bitmap_header(data);
        const auto pixels = data.subspan(40 + h.palette_entries() * 4);
        // Bitmap 115 filled with palette index 5 would be 0x55 throughout, as its 12-byte rows
        // need no padding, and so leave one distinct value.
        EXPECT_NE(std::set<uint8_t>(pixels.begin(), pixels.end()).size(), 1u) << "a blank picture";
    }
}

TEST(PrintfaceArtwork, IconGroupHoldsOne32By32SixteenColourImage)
{
    const Resource* group = printface_dll().find(kRtGroupIcon, 127);
    ASSERT_NE(group, nullptr);
    const auto entries = read_icon_group(group->data);
    ASSERT_EQ(entries.size(), 1u);
    const IconGroupEntry& e = entries[0];
    EXPECT_EQ(e.width, 32);
    EXPECT_EQ(e.height, 32);
    EXPECT_EQ(e.colour_count, 16);
    EXPECT_EQ(e.bits, 4);
    // Links the group to the icon resource looked up below.
    EXPECT_EQ(e.icon_id, 1);

    const Resource* icon = printface_dll().find(kRtIcon, 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data.size(), e.bytes);
    const BitmapHeader h = read_bitmap_header(icon->data);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.height, 64);  // the colour rows, then the mask rows
    EXPECT_EQ(h.bits, 4);
    // The mask has one bit per pixel, so 32 pixels make 4 bytes, already a multiple of four.
    const size_t mask_stride = 4;
    EXPECT_EQ(icon->data.size(), 40 + h.palette_entries() * 4 + h.stride() * 32 + mask_stride * 32);
}

}  // namespace
}  // namespace printui_test
