// The type library's tables against the records and the object they describe.
#include "log/log_sink.h"
#include "module/registration.h"
#include "module/resources.h"
#include "scanner_fixture.h"
#include "module/type_library.h"

#include <map>
#include <string>

namespace {

// Checks fixed tables against facts worked out separately. Record offsets are recomputed from
// element sizes that ElementLayout supplies, every described interface is asked of the fixture's
// scanner object, and the GUIDs, project name and version are compared with literal values. The
// tests share no state, and only the interface test needs the scanner fixture.
struct Layout {
  uint32_t size;
  uint32_t alignment;
};

Layout ElementLayout(const std::string& type) {
  static const std::map<std::string, Layout> layouts = {
      {"unsigned char", {1, 1}}, {"char", {1, 1}},  {"unsigned short", {2, 2}},
      {"short", {2, 2}},         {"unsigned long", {4, 4}}, {"TONEMAP_PARAMETERS", {8, 2}},
  };
  auto found = layouts.find(type);
  // A type missing from the map yields size 0, which the record test asserts against, so a new
  // field type must be added here first. The alignment of 1 keeps the rounding from dividing by
  // zero.
  return found == layouts.end() ? Layout{0, 1} : found->second;
}

TEST(TypeLibrary, RecordsLeaveOnlyAlignmentPadding) {
  const TypeLibrary& library = DriverTypeLibrary();
  EXPECT_EQ(library.records.size(), 14u);
  for (const TypeLibRecord& record : library.records) {
    SCOPED_TRACE(record.name);
    uint32_t end = 0;
    for (const TypeLibField& field : record.fields) {
      SCOPED_TRACE(field.name);
      Layout layout = ElementLayout(field.type);
      ASSERT_NE(layout.size, 0u) << field.type;
      // Rounds the end of the previous field up to the next multiple of the alignment: with end 5
      // and alignment 4, (5 + 3) / 4 * 4 gives 8.
      uint32_t expected = (end + layout.alignment - 1) / layout.alignment * layout.alignment;
      EXPECT_EQ(field.offset, expected);  // natural alignment, nothing more
      // Continues from the recorded offset, not the expected one, so a single misplaced field does
      // not make the fields after it fail as well.
      end = field.offset + layout.size * field.count;
    }
    // The subtraction is unsigned: a record smaller than its fields wraps to a huge value and
    // fails here too.
    EXPECT_LE(record.size - end, 3u);
    EXPECT_EQ(record.size % 4, 0u);
  }
}

TEST_F(ScannerTest, EveryDescribedInterfaceIsAnsweredAndIResolutionIsNotDescribed) {
  const TypeLibrary& library = DriverTypeLibrary();
  EXPECT_STREQ(library.doc_string, "scanlink 1.0 Type Library");
  EXPECT_TRUE(IsEqualGUID(library.coclass_clsid, CLSID_scanner));
  size_t methods = 0;
  for (const TypeLibInterface& described : library.interfaces) {
    SCOPED_TRACE(described.name);
    void* answered = nullptr;
    EXPECT_EQ(scanner_->QueryInterface(described.iid, &answered), S_OK);
    // A successful QueryInterface hands out a reference, which has to be given back to keep the
    // object's count balanced.
    if (answered != nullptr) static_cast<IUnknown*>(answered)->Release();
    EXPECT_FALSE(IsEqualGUID(described.iid, IID_IResolution));
    methods += described.methods.size();
  }
  EXPECT_EQ(library.interfaces.size(), 12u);
  EXPECT_EQ(methods, 57u);  // all but IResolution's one
}

TEST(Identifiers, EachHasTheTextHostsAndPeersKnowItBy) {
  const std::span<const GUID> categories = ImplementedCategories();
  // Fatal on a mismatch, because the rows below index the first three categories.
  ASSERT_EQ(categories.size(), 3u);
  struct Row {
    const char* name;
    const GUID& guid;
    const char* text;
  } rows[] = {
      {"CLSID_scanner", CLSID_scanner, "{B69D5A93-353B-4232-822A-688C6620ECB8}"},
      {"LIBID", LIBID_DRIVERLib, "{F52EA31E-84DF-4F3F-8F7E-4885E15A8CB0}"},
      {"IScanner", IID_IScanner, "{26955994-8038-444B-82FD-794A41367DD7}"},
      {"IADF", IID_IADF, "{F0FE1A19-9C93-4418-BBBD-BF87482F5FE9}"},
      {"IADF2", IID_IADF2, "{D6F31B83-3EFC-4B12-A7BE-1DE76C606981}"},
      {"IADF3", IID_IADF3, "{AB85970A-0581-43B2-AF3A-45E9DF562BF0}"},
      {"ICompression", IID_ICompression, "{E13D2DFA-D08C-4BF0-A964-21FC0EDE1017}"},
      {"IHWProperty", IID_IHWProperty, "{0A5CFEE1-21F4-4811-A52B-C8E5A398B15B}"},
      {"IControlPanel", IID_IControlPanel, "{A7564228-0FBC-4BDF-ADD1-895C3BAACCBA}"},
      {"IReserve", IID_IReserve, "{DB27523C-5AD3-4A7C-9B46-3A488E796FC0}"},
      {"ISPF", IID_ISPF, "{C07F621F-724E-4372-9265-A4E1FAC698C8}"},
      {"IXPA", IID_IXPA, "{2BF83C23-96BE-4E6B-9CBD-F3F6A216377E}"},
      {"IXPA2", IID_IXPA2, "{0AEF8EC0-29C2-4CF3-A89F-4589C76D8DED}"},
      {"IXPA3", IID_IXPA3, "{A3B83F41-503D-4FBF-AF11-6F866D18A3A7}"},
      {"IResolution", IID_IResolution, "{EADCA2A6-336C-48D1-B012-DFC1B52457AF}"},
      {"first category", categories[0], "{F2A5E1D0-F075-4A3B-9D2F-908B3BFE2DD2}"},
      {"second category", categories[1], "{A2D2C384-2021-4105-B2A5-13313FEC1789}"},
      {"third category", categories[2], "{3A10D4E3-3AFF-469F-92EE-1C013F0EB992}"},
      {"log sink class", CLSID_FennoLogSink, "{6AD93CD3-430A-46D4-AA03-BA0F9BCF489A}"},
      {"log sink interface", IID_IFennoLogSink, "{E32B0B26-0EDA-4E0A-9EB0-4BF4CC60842F}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::GuidToString(row.guid), row.text);
  }
  // The registrar script writes the LIBID as its own text has it.
  EXPECT_STREQ(kLibidText, "{F52EA31E-84DF-4f3f-8F7E-4885E15A8CB0}");
  // Compared as a GUID, since the script's text has a lower-case 4f3f where the table above
  // expects 4F3F.
  EXPECT_TRUE(platform::GuidFromString(kLibidText) == LIBID_DRIVERLib);
}

TEST(Resources, ProjectNameAndVersion) {
  EXPECT_STREQ(kProjectName, "zembrix");
  // The number and the text are held separately; 130 is also the third part of the string below,
  // so both change together.
  EXPECT_EQ(kVersion.file_version[2], 130);
  EXPECT_STREQ(kVersion.strings[0].value, "140.0.130.000");
}

}  // namespace
