/*
 * Checks that NarrowHostString turns UTF-16 host text into UTF-8, reads null as empty, puts one
 * question mark for an unpaired surrogate, and gives no value once the text is longer than
 * kMaxHostStringUnits.
 */
#include "com/wide_string.h"

#include <gtest/gtest.h>

namespace {

TEST(WideString, HostTextBecomesUtf8) {
  struct Row {
    const char* name;
    const char16_t* in;
    const char* out;
  } rows[] = {
      {"null", nullptr, ""},
      {"empty", u"", ""},
      {"ascii", u"\\\\.\\Usbscan0", "\\\\.\\Usbscan0"},
      {"two bytes", u"\u00e9", "\xc3\xa9"},
      {"three bytes", u"\u20ac", "\xe2\x82\xac"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", u"a\xD800z", "a?z"},
      {"lone low surrogate", u"\xDC00", "?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = NarrowHostString(row.in);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, row.out);
  }
}

TEST(WideString, LengthIsBounded) {
  // Each x becomes one byte, so the longest accepted text has as many bytes as units.
  std::u16string longest(kMaxHostStringUnits, u'x');
  EXPECT_EQ(NarrowHostString(longest.c_str())->size(), kMaxHostStringUnits);
  longest += u'x';
  EXPECT_FALSE(NarrowHostString(longest.c_str()));
}

}  // namespace
