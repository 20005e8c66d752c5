/*
 * Parses a 64-bit PE module held in memory. The constructor does all the work: it reads the
 * headers at file offsets, fills the section list, and only then follows the data directories.
 * That order matters because the export, import and resource readers turn RVAs into file bytes
 * through at_rva, which searches the section list. Resource spans point into bytes_ instead of
 * copying it, so they last only as long as that buffer.
 */
#include "pe_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace printui_test {
namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kMaxSections = 96;
constexpr size_t kMaxNameLength = 4096;
constexpr size_t kMaxEntries = 65536;

void need(bool ok, const char* what)
{
    if (!ok)
        throw PeError(what);
}

}  // namespace

uint16_t le16(std::span<const uint8_t> b, size_t at)
{
    // Subtracting avoids the wrap that at + 2 could suffer for a huge offset, and the first test
    // keeps the subtraction from going below zero. With 10 bytes, 8 passes and 9 throws.
    need(at <= b.size() && b.size() - at >= 2, "read past the end");
    return uint16_t(b[at] | b[at + 1] << 8);
}

uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    // Bytes 50 45 00 00 give 0x4550 | 0x0000 << 16 = 0x00004550.
    return le16(b, at) | uint32_t(le16(b, at + 2)) << 16;
}

PeImage PeImage::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    need(bool(in), "cannot open the module");
    // The whole file is loaded before parsing. An empty file gives an empty vector, which the
    // constructor's first le16 refuses.
    return PeImage(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

PeImage::PeImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
{
    // The view must be of the member: the parameter has already been moved from.
    const std::span<const uint8_t> b(bytes_);
    need(le16(b, 0) == 0x5A4D, "no MZ header");
    const uint32_t pe = le32(b, 0x3C);
    need(le32(b, pe) == kPeSignature, "no PE signature");
    const size_t coff = pe + 4;
    machine_ = le16(b, coff);
    const uint16_t section_count = le16(b, coff + 2);
    const uint16_t optional_size = le16(b, coff + 16);
    characteristics_ = le16(b, coff + 18);
    // The COFF header takes 20 bytes and the optional header follows it.
    const size_t opt = coff + 20;
    optional_magic_ = le16(b, opt);
    need(optional_magic_ == 0x20B, "not PE32+");
    need(optional_size >= 112, "optional header too short");
    entry_point_ = le32(b, opt + 16);
    const uint32_t directory_count = le32(b, opt + 108);
    // Sixteen directories need 112 + 16 * 8 = 240 bytes of optional header.
    need(directory_count <= 16 && 112 + size_t(directory_count) * 8 <= optional_size,
         "bad data directory count");

    need(section_count <= kMaxSections, "too many sections");
    // The table's place follows from the declared optional header size, not from the number of
    // directories.
    const size_t table = opt + optional_size;
    for (size_t i = 0; i < section_count; ++i) {
        const size_t s = table + i * 40;
        Section sec;
        need(s + 40 <= b.size(), "section table past the end");
        // An eight-character name fills the field and has no NUL, so the count must also end the
        // loop.
        for (size_t k = 0; k < 8 && b[s + k]; ++k)
            sec.name.push_back(char(b[s + k]));
        sec.virtual_size = le32(b, s + 8);
        sec.virtual_address = le32(b, s + 12);
        sec.raw_size = le32(b, s + 16);
        sec.raw_offset = le32(b, s + 20);
        sec.characteristics = le32(b, s + 36);
        // at_rva relies on this check: it later tests offsets against raw_size alone.
        need(sec.raw_offset <= b.size() && b.size() - sec.raw_offset >= sec.raw_size,
             "section data past the end");
        sections_.push_back(sec);
    }

    // A directory beyond the declared count reads as {0, 0}, like an empty one, so the callers
    // test only the RVA.
    auto directory = [&](uint32_t index) {
        if (index >= directory_count)
            return std::pair<uint32_t, uint32_t>{0, 0};
        return std::pair{le32(b, opt + 112 + index * 8), le32(b, opt + 116 + index * 8)};
    };
    if (auto [rva, size] = directory(0); rva)
        read_exports(rva, size);
    if (auto [rva, size] = directory(1); rva)
        read_imports(rva, size);
    if (auto [rva, size] = directory(2); rva)
        read_resources(rva, size);
}

const Section* PeImage::section_of(uint32_t rva) const
{
    // The larger size counts, since a section may be longer in memory or in the file. With address
    // 0x1000, virtual size 0x200 and raw size 0x400, 0x13FF matches and 0x1400 does not.
    for (const Section& s : sections_)
        if (rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size))
            return &s;
    return nullptr;
}

std::span<const uint8_t> PeImage::at_rva(uint32_t rva, uint32_t size) const
{
    const Section* s = section_of(rva);
    need(s != nullptr, "address outside every section");
    const uint32_t within = rva - s->virtual_address;
    // Only bytes present in the file are read; a tail the loader zero-fills is refused.
    need(within <= s->raw_size && s->raw_size - within >= size, "data past its section");
    return std::span<const uint8_t>(bytes_).subspan(s->raw_offset + within, size);
}

std::string PeImage::string_at_rva(uint32_t rva) const
{
    // The length is unknown, so each byte is looked up separately and a name that runs off its
    // section throws. 4096 characters pass; one more is refused.
    std::string out;
    for (;; ++rva) {
        const uint8_t c = at_rva(rva, 1)[0];
        if (!c)
            return out;
        need(out.size() < kMaxNameLength, "name too long");
        out.push_back(char(c));
    }
}

void PeImage::read_exports(uint32_t rva, uint32_t size)
{
    // The fixed part of the directory is 40 bytes, so that much is demanded even if the header
    // declares less.
    const auto dir = at_rva(rva, std::max<uint32_t>(size, 40));
    const uint32_t base = le32(dir, 16);
    const uint32_t functions = le32(dir, 20), names = le32(dir, 24);
    // The limits also keep the products below from wrapping: 0x40000000 * 4 would be 0 in 32 bits.
    need(functions <= kMaxEntries && names <= kMaxEntries, "too many exports");
    const auto eat = at_rva(le32(dir, 28), functions * 4);
    const auto name_table = at_rva(le32(dir, 32), names * 4);
    const auto ordinals = at_rva(le32(dir, 36), names * 2);
    for (uint32_t i = 0; i < functions; ++i) {
        const uint32_t target = le32(eat, i * 4);
        if (!target)
            continue;  // an unused slot, not an export
        // The ordinal table holds slot indexes without the base: with base 1, slot 0 is ordinal 1.
        // If several names share a slot, the last one is kept.
        Export e{"", base + i, target};
        for (uint32_t n = 0; n < names; ++n)
            if (le16(ordinals, n * 2) == i)
                e.name = string_at_rva(le32(name_table, n * 4));
        exports_.push_back(e);
    }
}

void PeImage::read_imports(uint32_t rva, uint32_t)
{
    for (uint32_t i = 0;; ++i) {
        need(i < kMaxEntries, "too many imports");
        // Descriptors are 20 bytes each. The list ends at one whose name and address table RVAs
        // are both zero; the directory's declared size is not used.
        const auto d = at_rva(rva + i * 20, 20);
        if (le32(d, 12) == 0 && le32(d, 16) == 0)
            return;
        imports_.push_back(string_at_rva(le32(d, 12)));
    }
}

void PeImage::read_resources(uint32_t rva, uint32_t size)
{
    const auto tree = at_rva(rva, size);
    // type / name / language: three levels, the leaves data entries.
    auto entries = [&](uint32_t offset) {
        // A directory has a 16-byte header ending in two counts, string-named entries and numbered
        // ones, then 8 bytes per entry. All offsets are relative to the start of the tree.
        const uint32_t count = uint32_t(le16(tree, offset + 12)) + le16(tree, offset + 14);
        need(count <= kMaxEntries, "too many resource entries");
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = le32(tree, offset + 16 + i * 8);
            need(!(id & 0x80000000u), "a resource named by a string");
            out.emplace_back(id, le32(tree, offset + 20 + i * 8));
        }
        return out;
    };
    // The high bit marks a subdirectory and the rest is its offset: 0x80000030 leads to 0x30.
    auto subdirectory = [](uint32_t entry) {
        need(entry & 0x80000000u, "a leaf where a directory belongs");
        return entry & 0x7FFFFFFFu;
    };
    // The depth is fixed at three, so a directory that points back to itself cannot cause endless
    // descent.
    for (auto [type, type_dir] : entries(0))
        for (auto [name, name_dir] : entries(subdirectory(type_dir)))
            for (auto [language, leaf] : entries(subdirectory(name_dir))) {
                need(!(leaf & 0x80000000u), "a directory where a leaf belongs");
                need(resources_.size() < kMaxEntries, "too many resources");
                // The data entry is found by tree offset, but the data it describes is given by
                // RVA and so goes through at_rva.
                const uint32_t data_rva = le32(tree, leaf), data_size = le32(tree, leaf + 4);
                resources_.push_back({type, name, language, at_rva(data_rva, data_size)});
            }
}

const Resource* PeImage::find(uint32_t type, uint32_t name) const
{
    // Language is not compared: the first match in tree order wins.
    for (const Resource& r : resources_)
        if (r.type == type && r.name == name)
            return &r;
    return nullptr;
}

}  // namespace printui_test
