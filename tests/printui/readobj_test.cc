// A second, independent reading of printface.dll: llvm-readobj's view of its
// headers, exports and resource tree must agree with our reader's.
#include "printface_dll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <tuple>

namespace printui_test {
namespace {

// Standard error is merged into the result, so a failed check that prints it also shows the tool's
// own messages. The exit status is not looked at.
std::string readobj(const std::string& options)
{
    const std::string command = std::string(LLVM_READOBJ) + " " + options + " '" + printface_path() + "' 2>&1";
    // The deleter closes the pipe on every return and is not run for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    return out;
}

// Each smatch holds iterators into the text, so the caller's string must outlive the result. The
// regex is needed only while the vector is built and may be a temporary.
std::vector<std::smatch> matches(const std::string& text, const std::regex& re)
{
    return {std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()};
}

TEST(PrintfaceReadobj, HeadersAgree)
{
    // Only the entry point is compared with our reader; machine, DLL flag and magic are looked for
    // in the tool's text.
    const std::string out = readobj("--file-headers");
    const PeImage& dll = printface_dll();
    EXPECT_NE(out.find("IMAGE_FILE_MACHINE_AMD64"), std::string::npos) << out;
    EXPECT_NE(out.find("IMAGE_FILE_DLL"), std::string::npos);
    EXPECT_NE(out.find("Magic: 0x20B"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("AddressOfEntryPoint: 0x([0-9A-F]+)")));
    EXPECT_EQ(std::stoul(m[1], nullptr, 16), dll.entry_point());
}

TEST(PrintfaceReadobj, ExportsAgree)
{
    const std::string out = readobj("--coff-exports");
    // Sets make the order of the two listings irrelevant.
    std::set<std::pair<std::string, uint32_t>> theirs, ours;
    // An export table slot with address 0 is unused; it names nothing.
    for (const auto& m : matches(out, std::regex(R"(Export \{\s*Ordinal: \d+\s*Name: ([^\n]*)\n\s*RVA: 0x([0-9A-F]+))")))
        if (const uint32_t rva = uint32_t(std::stoul(m[2], nullptr, 16)))
            theirs.emplace(m[1], rva);
    for (const Export& e : printface_dll().exports())
        ours.emplace(e.name, e.rva);
    EXPECT_EQ(theirs, ours) << out;
    EXPECT_EQ(ours.size(), 1u);
}

TEST(PrintfaceReadobj, ResourceTreesAgree)
{
    const std::string out = readobj("--coff-resources");
    using Entry = std::tuple<uint32_t, uint32_t, uint32_t, size_t>;  // type, name, language, size
    std::set<Entry> theirs, ours;
    // These carry the latest heading down to each DataSize line: type 5, name 100, language 1033,
    // then size 200 give {5, 100, 1033, 200}. On a DataSize line m[1] is unmatched and compares as
    // empty, so the last branch takes m[3].
    uint32_t type = 0, name = 0, language = 0;
    static const std::regex line(R"((Type|Name|Language): [^\n]*\(ID (\d+)\)|DataSize: (\d+))");
    for (const auto& m : matches(out, line)) {
        if (m[1] == "Type") type = uint32_t(std::stoul(m[2]));
        else if (m[1] == "Name") name = uint32_t(std::stoul(m[2]));
        else if (m[1] == "Language") language = uint32_t(std::stoul(m[2]));
        else theirs.emplace(type, name, language, std::stoul(m[3]));
    }
    for (const Resource& r : printface_dll().resources())
        ours.emplace(r.type, r.name, r.language, r.data.size());
    EXPECT_EQ(theirs, ours);
    // Two empty sets would also agree; the count shows that leaves were read.
    EXPECT_EQ(ours.size(), 110u);
}

}  // namespace
}  // namespace printui_test
