/*
 * Checks the BSTR functions and the task allocator. A BSTR points at its first character, with the
 * byte length stored just before it and a NUL after the last one, so the tests read both sides of
 * the text as well as the reported lengths.
 */
#include "platform/bstr.h"
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The byte length stored in the four bytes before the first character.
uint32_t PrefixBytes(BSTR text) {
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - sizeof prefix, sizeof prefix);
  return prefix;
}

TEST(Bstr, CarriesItsByteLengthBeforeTheTextAndEndsInNul) {
  struct Row {
    const char* name;
    BSTR text;
    std::u16string expected;
  };
  // The rows own their strings, and the loop frees them one by one. u"scan" has 4 characters, so
  // its prefix must be 8: the closing NUL is not counted.
  const Row rows[] = {
      {"from a string", SysAllocString(u"scan"), u"scan"},
      {"empty string", SysAllocString(u""), u""},
      {"embedded NULs", SysAllocStringLen(u"a\0b\0", 4), std::u16string(u"a\0b\0", 4)},
      {"prefix of a longer text", SysAllocStringLen(u"scanner", 4), u"scan"},
      {"no source: zeros", SysAllocStringLen(nullptr, 3), std::u16string(3, u'\0')},
      {"zero length", SysAllocStringLen(nullptr, 0), u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.text, nullptr);
    EXPECT_EQ(PrefixBytes(row.text), row.expected.size() * 2);
    EXPECT_EQ(SysStringByteLen(row.text), row.expected.size() * 2);
    EXPECT_EQ(SysStringLen(row.text), row.expected.size());
    EXPECT_EQ(std::u16string(row.text, SysStringLen(row.text)), row.expected);
    EXPECT_EQ(row.text[row.expected.size()], u'\0');
    SysFreeString(row.text);
  }
}

TEST(Bstr, NullAndOversizedRequests) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // Byte lengths that do not fit the 32-bit prefix are refused before any
  // allocation.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  // 0x80000000 characters make 2^32 bytes, which would wrap to 0 in 32 bits. 0xFFFFFFFF characters
  // would wrap to 0xFFFFFFFE bytes, far more than the one-letter source holds.
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
}

TEST(TaskMemory, AllocatesEvenZeroBytesAndFreesNull) {
  // Zero bytes still give a block, which keeps null free to mean failure.
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
  auto* text = static_cast<char*>(CoTaskMemAlloc(6));
  ASSERT_NE(text, nullptr);
  std::memcpy(text, "hello", 6);
  EXPECT_STREQ(text, "hello");
  CoTaskMemFree(text);
  CoTaskMemFree(nullptr);
}

}  // namespace
