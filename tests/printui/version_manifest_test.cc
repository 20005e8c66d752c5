// The version block Windows shows in a file's properties, and the manifest
// that makes the host's dialogs use version 6 of the common controls.
#include "printface_dll.h"
#include "resource_formats.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace printui_test {
namespace {

TEST(PrintfaceVersion, FixedFieldsNameAVersionedPrinterDriver)
{
    const Resource* r = printface_dll().find(kRtVersion, 1);
    ASSERT_NE(r, nullptr);
    const VersionNode root = read_version(r->data);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // This is the size of VS_FIXEDFILEINFO, so all the offsets read below lie inside it.
    ASSERT_EQ(root.value.size(), 52u);
    const std::span<const uint8_t> fixed(root.value);
    EXPECT_EQ(le32(fixed, 0), 0xFEEF04BDu);
    // Each version fills two 32-bit words with the more significant number in the high half:
    // 313.127 is 313 << 16 | 127.
    EXPECT_EQ(le32(fixed, 8), (0u << 16) | 3);      // file version 0.3.313.127
    EXPECT_EQ(le32(fixed, 12), (313u << 16) | 127);
    EXPECT_EQ(le32(fixed, 16), (70u << 16) | 101);  // product version 70.101.506.0
    EXPECT_EQ(le32(fixed, 20), (506u << 16) | 0);
    EXPECT_EQ(le32(fixed, 28), 0u);                 // no flags: not debug, not pre-release
    EXPECT_EQ(le32(fixed, 32), 0x00040004u);        // VOS_NT_WINDOWS32
    EXPECT_EQ(le32(fixed, 36), 3u);                 // VFT_DRV
    EXPECT_EQ(le32(fixed, 40), 0xCu);               // VFT2_DRV_VERSIONED_PRINTER
}

TEST(PrintfaceVersion, StringsAreExactlyTheFiveUsEnglishOnes)
{
    const VersionNode root = read_version(printface_dll().find(kRtVersion, 1)->data);
    const VersionNode* strings = root.child("StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    // The key is the language and the code page in hex, 0409 and 04b0, and its letters may have
    // either case.
    EXPECT_TRUE(table.key == "040904b0" || table.key == "040904B0") << table.key;

    // Comparing whole maps fails on a missing, extra or changed string alike. If a key occurred
    // twice, the later text would be kept.
    std::map<std::string, std::string> found;
    for (const VersionNode& s : table.children) {
        EXPECT_EQ(s.type, 1) << s.key;
        found[s.key] = s.text();
    }
    const std::map<std::string, std::string> expected = {
        {"FileVersion", "70.101.506.00"},
        {"ProductVersion", "70.101.506.00"},
        {"FileDescription", "Sorrel UI Application"},
        {"InternalName", "SorrelUI"},
        {"Comments", "DLL which is responsible for handling UI for Sorrel architecture"},
    };
    EXPECT_EQ(found, expected);

    const VersionNode* vars = root.child("VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = vars->child("Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    // The same language and code page as in the table's key, here as two binary words.
    EXPECT_EQ(le16(translation->value, 0), 0x0409);
    EXPECT_EQ(le16(translation->value, 2), 0x04B0);
}

std::map<std::string, std::string> attributes(const std::string& element)
{
    std::map<std::string, std::string> out;
    // The custom delimiter is needed because the pattern itself contains )" and would end a plain
    // raw string. Names are letters only and the match is not anchored, so xmlns:asm="x" is stored
    // under "asm".
    static const std::regex attribute(R"re(([A-Za-z]+)="([^"]*)")re");
    for (std::sregex_iterator it(element.begin(), element.end(), attribute), end; it != end; ++it)
        out[(*it)[1]] = (*it)[2];
    return out;
}

// The text between `<tag` and the end of that element's opening tag.
std::string element(const std::string& xml, const std::string& tag, size_t from = 0)
{
    // The tag matches as a prefix: "assembly" would also find <assemblyIdentity. Without a closing
    // bracket the rest of the text is returned.
    const size_t start = xml.find("<" + tag, from);
    if (start == std::string::npos)
        return {};
    return xml.substr(start, xml.find('>', start) - start);
}

TEST(PrintfaceManifest, DependsOnCommonControlsSixForAmd64)
{
    // A DLL carries its manifest under ID 2; ID 1 is the one for executables.
    const Resource* r = printface_dll().find(kRtManifest, 2);
    ASSERT_NE(r, nullptr);
    const std::string xml(r->data.begin(), r->data.end());
    // Searching backwards from 0 can match only at the very start, so nothing may precede the
    // declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);

    // The first assemblyIdentity in the text is taken as the module's own. If it were absent, the
    // map would be empty and at() would throw.
    const auto self = attributes(element(xml, "assemblyIdentity"));
    EXPECT_EQ(self.at("processorArchitecture"), "amd64");
    EXPECT_FALSE(self.at("name").empty());

    const size_t dependency = xml.find("<dependentAssembly>");
    ASSERT_NE(dependency, std::string::npos);
    // Starting at the dependency skips the module's own identity, which the search would otherwise
    // find again.
    const auto controls = attributes(element(xml, "assemblyIdentity", dependency));
    const std::map<std::string, std::string> expected = {
        {"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "amd64"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"},
    };
    EXPECT_EQ(controls, expected);
}

}  // namespace
}  // namespace printui_test
