// A small reader of 64-bit Windows modules, enough to check what we build:
// headers, sections, exports, imported DLL names and the resource tree.
// It reads a file as untrusted bytes: every offset is bounds-checked and a
// malformed image is a PeError, never a read past the end.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace printui_test {

struct PeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Section {
    std::string name;
    uint32_t virtual_address = 0, virtual_size = 0;
    uint32_t raw_offset = 0, raw_size = 0;
    uint32_t characteristics = 0;
};

struct Export {
    std::string name;  // empty for an export by ordinal only
    uint32_t ordinal = 0;
    uint32_t rva = 0;
};

// One leaf of the resource tree: type / name / language, all numeric.
struct Resource {
    uint32_t type = 0, name = 0, language = 0;
    std::span<const uint8_t> data;
};

class PeImage {
public:
    static PeImage load(const std::string& path);
    explicit PeImage(std::vector<uint8_t> bytes);

    uint16_t machine() const { return machine_; }
    uint16_t characteristics() const { return characteristics_; }
    uint16_t optional_magic() const { return optional_magic_; }
    uint32_t entry_point() const { return entry_point_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Export>& exports() const { return exports_; }
    const std::vector<std::string>& imported_dlls() const { return imports_; }
    const std::vector<Resource>& resources() const { return resources_; }

    // Null when absent.
    const Resource* find(uint32_t type, uint32_t name) const;
    const Section* section_of(uint32_t rva) const;

private:
    std::span<const uint8_t> at_rva(uint32_t rva, uint32_t size) const;
    std::string string_at_rva(uint32_t rva) const;
    void read_exports(uint32_t rva, uint32_t size);
    void read_imports(uint32_t rva, uint32_t size);
    void read_resources(uint32_t rva, uint32_t size);

    std::vector<uint8_t> bytes_;
    uint16_t machine_ = 0, characteristics_ = 0, optional_magic_ = 0;
    uint32_t entry_point_ = 0;
    std::vector<Section> sections_;
    std::vector<Export> exports_;
    std::vector<std::string> imports_;
    std::vector<Resource> resources_;
};

// Little-endian reads from a span, bounds-checked.
uint16_t le16(std::span<const uint8_t> b, size_t at);
uint32_t le32(std::span<const uint8_t> b, size_t at);

}  // namespace printui_test
