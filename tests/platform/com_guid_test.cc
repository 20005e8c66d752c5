#include "platform/com.h"

#include <gtest/gtest.h>

namespace {

const GUID kScanner = {0xB69D5A93, 0x353B, 0x4232, {0x82, 0x2A, 0x68, 0x8C, 0x66, 0x20, 0xEC, 0xB8}};

TEST(GuidText, PrintsUpperCaseAndReadsBothCases) {
  EXPECT_EQ(platform::GuidToString(kScanner), "{B69D5A93-353B-4232-822A-688C6620ECB8}");
  EXPECT_EQ(platform::GuidToString(GUID{}), "{00000000-0000-0000-0000-000000000000}");

  // The identifiers Windows gives these, which peers built elsewhere use.
  const std::pair<const GUID*, const char*> well_known[] = {
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {&IID_IGlobalInterfaceTable, "{00000146-0000-0000-C000-000000000046}"},
      {&CLSID_StdGlobalInterfaceTable, "{00000323-0000-0000-C000-000000000046}"},
  };
  for (const auto& [guid, text] : well_known) EXPECT_EQ(platform::GuidToString(*guid), text);

  struct Row {
    const char* text;
    GUID guid;
  };
  const Row rows[] = {
      {"{B69D5A93-353B-4232-822A-688C6620ECB8}", kScanner},
      {"{b69d5a93-353b-4232-822a-688c6620ecb8}", kScanner},
      // The type-library id as the registrar writes it, with mixed case.
      {"{F52EA31E-84DF-4f3f-8F7E-4885E15A8CB0}",
       {0xF52EA31E, 0x84DF, 0x4F3F, {0x8F, 0x7E, 0x48, 0x85, 0xE1, 0x5A, 0x8C, 0xB0}}},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
       {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto guid = platform::GuidFromString(row.text);
    ASSERT_TRUE(guid.has_value());
    EXPECT_EQ(*guid, row.guid);
    EXPECT_EQ(platform::GuidFromString(platform::GuidToString(*guid)), *guid);
  }
}

TEST(GuidText, RejectsAnythingButTheExactBracedForm) {
  const char* rows[] = {
      "",
      "B69D5A93-353B-4232-822A-688C6620ECB8",      // no braces
      "{B69D5A93-353B-4232-822A-688C6620ECB8",     // no closing brace
      "B69D5A93-353B-4232-822A-688C6620ECB8}",     // no opening brace
      "(B69D5A93-353B-4232-822A-688C6620ECB8)",    // wrong brackets
      "{B69D5A93-353B-4232-822A-688C6620ECB8} ",   // trailing text
      " {B69D5A93-353B-4232-822A-688C6620ECB8}",   // leading text
      "{B69D5A93-353B-4232-822A-688C6620ECB}",     // one digit short
      "{B69D5A93-353B-4232-822A-688C6620ECB80}",   // one digit long
      "{B69D5A93353B-4232-822A-688C6620ECB8-}",    // dash moved
      "{B69D5A93-353B-4232-822A+688C6620ECB8}",    // wrong separator
      "{B69D5A93-353B-4232-822A-688C6620ECG8}",    // not a hex digit
      "{+69D5A93-353B-4232-822A-688C6620ECB8}",    // a sign where a digit goes
      "{ B69D5A9-353B-4232-822A-688C6620ECB8}",    // a space where a digit goes
      "{0x9D5A93-353B-4232-822A-688C6620ECB8}",    // a prefix where digits go
      "{B69D5A93-353B-4232-822A-688C6620EC\xC3\xA9}",  // non-ASCII
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(platform::GuidFromString(text).has_value());
  }
  EXPECT_FALSE(platform::GuidFromString(std::string_view("{B69D5A93-353B-4232-822A-688C6620EC\0\0}", 38)).has_value());
}

}  // namespace
