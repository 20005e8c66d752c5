// printface.dll as a Windows loader sees it: a 64-bit DLL whose only export
// and entry point is DllMain, that needs nothing beyond KERNEL32, and whose
// resources are all US English.
#include "printface_dll.h"
#include "resource_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <strings.h>

namespace printui_test {
namespace {

TEST(PrintfaceModule, IsA64BitDll)
{
    const PeImage& dll = printface_dll();
    EXPECT_EQ(dll.machine(), 0x8664);            // AMD64
    EXPECT_EQ(dll.optional_magic(), 0x20B);      // PE32+
    EXPECT_TRUE(dll.characteristics() & 0x2000); // IMAGE_FILE_DLL
    EXPECT_TRUE(dll.characteristics() & 0x0002); // executable image
}

TEST(PrintfaceModule, DllMainIsTheOnlyExportAndTheEntryPoint)
{
    const PeImage& dll = printface_dll();
    ASSERT_EQ(dll.exports().size(), 1u);
    EXPECT_EQ(dll.exports()[0].name, "DllMain");
    EXPECT_EQ(dll.entry_point(), dll.exports()[0].rva);
    const Section* code = dll.section_of(dll.entry_point());
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->characteristics & 0x20000000) << "entry point in " << code->name;  // executable
}

TEST(PrintfaceModule, ImportsNothingBeyondKernel32)
{
    for (const std::string& name : printface_dll().imported_dlls())
        EXPECT_EQ(strcasecmp(name.c_str(), "KERNEL32.dll"), 0) << name;
}

TEST(PrintfaceModule, HoldsExactlyItsResourcesAllInUsEnglish)
{
    std::map<uint32_t, int> per_type;
    for (const Resource& r : printface_dll().resources()) {
        EXPECT_EQ(r.language, kUsEnglish) << "type " << r.type << " name " << r.name;
        ++per_type[r.type];
    }
    const std::map<uint32_t, int> expected = {
        {kRtBitmap, 50}, {kRtIcon, 1}, {kRtDialog, 56}, {kRtGroupIcon, 1}, {kRtVersion, 1}, {kRtManifest, 1},
    };
    EXPECT_EQ(per_type, expected);
}

// The reader is fed what a corrupt file could hold and must refuse it.
TEST(PeReader, RefusesMalformedImages)
{
    std::vector<uint8_t> good;
    {
        std::ifstream in(printface_path(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 0x200u);
    const uint32_t pe = le32(good, 0x3C);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"no MZ", [](auto& b) { b[0] = 'X'; }},
        {"PE offset past the end", [](auto& b) { b[0x3C] = 0xFF; b[0x3D] = 0xFF; b[0x3E] = 0xFF; }},
        {"cut inside the headers", [&](auto& b) { b.resize(pe + 40); }},
        {"cut inside the sections", [](auto& b) { b.resize(b.size() / 2); }},
        {"32-bit optional header", [&](auto& b) { b[pe + 24] = 0x0B; b[pe + 25] = 0x01; }},
        {"a section beyond the file", [&](auto& b) {
             const size_t table = pe + 24 + le16(b, pe + 20);
             b[table + 16 + 3] = 0x7F;  // raw size of the first section
         }},
        {"a resource tree that fans out past any real count", [&](auto& b) {
             // Three directories of 64 entries, each entry of one pointing at the
             // next: 64^3 leaves from a tree of under 2 KiB.
             const uint32_t rva = le32(b, pe + 24 + 112 + 2 * 8);
             const size_t table = pe + 24 + le16(b, pe + 20);
             size_t tree = 0;
             for (size_t i = 0; i < le16(b, pe + 6); ++i) {
                 const size_t s = table + i * 40;
                 const uint32_t va = le32(b, s + 12);
                 if (rva >= va && rva - va < le32(b, s + 16))
                     tree = le32(b, s + 20) + (rva - va);
             }
             ASSERT_NE(tree, 0u);
             constexpr uint32_t kFan = 64, kDirectory = 16 + kFan * 8;
             ASSERT_GE(le32(b, pe + 24 + 112 + 2 * 8 + 4), 3 * kDirectory + 16);
             auto put32 = [&](size_t at, uint32_t v) {
                 for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> 8 * k);
             };
             for (uint32_t level = 0; level < 3; ++level) {
                 const size_t dir = tree + level * kDirectory;
                 std::fill(b.begin() + dir, b.begin() + dir + 16, 0);
                 put32(dir + 12, kFan << 16);  // no named entries, kFan by id
                 const uint32_t next = (level + 1) * kDirectory | (level < 2 ? 0x80000000u : 0);
                 for (uint32_t i = 0; i < kFan; ++i) {
                     put32(dir + 16 + i * 8, i + 1);
                     put32(dir + 20 + i * 8, next);
                 }
             }
             put32(tree + 3 * kDirectory, rva);  // the one leaf: no bytes at the tree's start
             put32(tree + 3 * kDirectory + 4, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        EXPECT_THROW(PeImage{std::move(bytes)}, PeError);
    }
    EXPECT_NO_THROW(PeImage{good});
}

// A template or version block cut anywhere short of its end is refused, so a
// reading that passes has seen the whole resource.
TEST(PeReader, RefusesCutTemplatesAndVersionBlocks)
{
    const auto dialog = printface_dll().find(kRtDialog, 101)->data;
    const auto version = printface_dll().find(kRtVersion, 1)->data;
    for (const size_t cut : {size_t(0), size_t(10), size_t(26), dialog.size() / 2, dialog.size() - 1}) {
        SCOPED_TRACE("dialog cut at " + std::to_string(cut));
        EXPECT_THROW(read_dialog(dialog.first(cut)), PeError);
    }
    for (const size_t cut : {size_t(0), size_t(4), version.size() / 2, version.size() - 1}) {
        SCOPED_TRACE("version cut at " + std::to_string(cut));
        EXPECT_THROW(read_version(version.first(cut)), PeError);
    }
    EXPECT_NO_THROW(read_dialog(dialog));
    EXPECT_NO_THROW(read_version(version));
}

}  // namespace
}  // namespace printui_test
