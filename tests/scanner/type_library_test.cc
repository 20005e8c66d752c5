// The type library's tables against the records and the object they describe.
#include "resources.h"
#include "scanner_fixture.h"
#include "type_library.h"

#include <map>
#include <string>

namespace {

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
  // An unlisted type comes back with size 0, which the test asserts against, so a new field type
  // fails until it is added to the map.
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
      // Rounds the previous field's end up to this field's alignment: an end of 5 with alignment 4
      // gives (5 + 3) / 4 * 4 = 8.
      uint32_t expected = (end + layout.alignment - 1) / layout.alignment * layout.alignment;
      EXPECT_EQ(field.offset, expected);  // natural alignment, nothing more
      end = field.offset + layout.size * field.count;
    }
    // In unsigned arithmetic a record shorter than its fields wraps to a huge difference, so this
    // catches a size that is too small as well as one with too much padding.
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
    // A successful QueryInterface hands out a reference of its own, which has to be given back or
    // the scanner object outlives the test.
    if (answered != nullptr) static_cast<IUnknown*>(answered)->Release();
    EXPECT_FALSE(IsEqualGUID(described.iid, IID_IResolution));
    methods += described.methods.size();
  }
  EXPECT_EQ(library.interfaces.size(), 12u);
  EXPECT_EQ(methods, 57u);  // all but IResolution's one
}

TEST(Resources, ProjectNameAndVersion) {
  EXPECT_STREQ(kProjectName, "zembrix");
  EXPECT_EQ(kVersion.file_version[2], 130);
  EXPECT_STREQ(kVersion.strings[0].value, "140.0.130.000");
}

}  // namespace
