// The hive reader and writer on small inline texts.
#include "platform/reg_text.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace reg = platform::reg;

namespace {

constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// Takes one path component per turn. At the last one slash is npos, so substr takes the whole rest
// and the path becomes empty, which ends the loop. A missing component ends it too, with null, and
// an empty path answers the root. The result points into the hive, which must outlive it.
const reg::Key* KeyAt(const reg::Hive& hive, std::string_view path) {
  const reg::Key* key = &hive.root;
  while (key != nullptr && !path.empty()) {
    const size_t slash = path.find('\\');
    key = key->FindSubkey(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return key;
}

std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::vector<BYTE> Text(std::string_view s) {  // a REG_SZ's bytes, NUL included
  auto bytes = Bytes(s);
  bytes.push_back(0);
  return bytes;
}

// A value that must be found after parsing. The key path is relative to the hive's root, and an
// empty value name means the default value, written as @ in the text.
struct Expected {
  std::string key;
  const char* value;
  DWORD type;
  std::vector<BYTE> data;
};

// The two lists are checked differently: each entry of values must be present but extra ones go
// unnoticed, while problem_lines must match whole and in order. Lines count from 1, and 0 marks a
// problem with the file as a whole.
struct ParseCase {
  const char* name;
  std::string text;
  std::vector<Expected> values;
  std::vector<size_t> problem_lines;
  bool writable = true;
};

std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Short texts are spelt out in the table. Those that test a cap are built from the reg::kMax
// constants, so they stay right at the limit when a constant changes.
std::vector<ParseCase> ParseCases() {
  std::vector<ParseCase> cases = {
      {"strings and escapes",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"s\"=\"a\\\\b\\\"c\"\n@=\"d\"\n\"empty\"=\"\"\n\"q\\\"n\" = \"x\"\n",
       {{"A", "s", REG_SZ, Text("a\\b\"c")},
        {"A", "", REG_SZ, Text("d")},
        {"A", "empty", REG_SZ, Text("")},
        {"A", "q\"n", REG_SZ, Text("x")}},
       {}},
      {"dwords",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"d\"=dword:0000abcd\n\"short\"=dword:1f\n\"max\"=dword:FFFFFFFF\n",
       {{"A", "d", REG_DWORD, {0xcd, 0xab, 0, 0}},
        {"A", "short", REG_DWORD, {0x1f, 0, 0, 0}},
        {"A", "max", REG_DWORD, {0xff, 0xff, 0xff, 0xff}}},
       {}},
      {"hex, typed hex and continuation lines",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01,02,\\\n  03, 4\n\"none\"=hex:\n"
       "\"multi\"=hex(7):61,00,00\n\"sz\"=hex(1):41\n\"wrapped\"=hex:\\\n  ff\n",
       {{"A", "b", REG_BINARY, {1, 2, 3, 4}},
        {"A", "none", REG_BINARY, {}},
        {"A", "multi", 7, {0x61, 0, 0}},
        {"A", "sz", REG_SZ, {0x41}},
        {"A", "wrapped", REG_BINARY, {0xff}}},
       {}},
      {"byte order mark and CR-LF lines",
       "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"x\"=\"y\"\r\n\"h\"=hex:01,\\\r\n  02\r\n",
       {{"A\\B", "x", REG_SZ, Text("y")}, {"A\\B", "h", REG_BINARY, {1, 2}}},
       {}},
      {"names ignore case and keep the first spelling",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Key]\n\"Value\"=dword:1\n[hkey_local_machine\\KEY]\n\"VALUE\"=dword:2\n",
       {{"key", "value", REG_DWORD, {2, 0, 0, 0}}},
       {}},
      {"malformed value lines are listed and the rest is read",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n"
       "\"nine\"=dword:123456789\n"  // 4
       "\"esc\"=\"\\q\"\n"           // 5
       "\"open\"=\"no close\n"       // 6
       "\"digit\"=hex:0g\n"          // 7
       "\"comma\"=hex:01,\n"         // 8
       "\"space\"=hex:01 02\n"       // 9
       "\"tag\"=str:foo\n"           // 10
       "bare=1\n"                    // 11
       "\"after\"=\"a\" b\n"         // 12
       "\"type\"=hex(zz):01\n"       // 13
       "\"blank\"=hex:01,\\\n\n"     // 14, 15
       "\"good\"=dword:7\n"          // 16
       "\"end\"=hex:01,\\\n",        // 17
       {{"A", "good", REG_DWORD, {7, 0, 0, 0}}},
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}},
      {"unreadable sections keep their lines unread",
       "REGEDIT4\n\n\"orphan\"=\"x\"\n"                  // 3
       "[HKEY_CURRENT_USER\\Other]\n\"lost\"=\"1\"\n"    // 4
       "[HKEY_LOCAL_MACHINE\\Open\n\"lost\"=\"2\"\n"     // 6
       "[HKEY_LOCAL_MACHINE\\A\\\\B]\n\"lost\"=\"3\"\n"  // 8
       "[-HKEY_LOCAL_MACHINE\\A]\n"                      // 10
       "[HKEY_LOCAL_MACHINE\\A]\n\"kept\"=\"4\"\n",
       {{"A", "kept", REG_SZ, Text("4")}},
       {3, 4, 6, 8, 10}},
      {"a wrong header makes the hive read-only but still read",
       "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"b\"\n",
       {{"A", "a", REG_SZ, Text("b")}},
       {1},
       false},
      {"empty text is an empty hive", "", {}, {}},
  };

  ParseCase too_large{"a file over the size cap is not read", std::string(reg::kMaxHiveBytes + 1, ' '), {}, {0}, false};
  cases.push_back(std::move(too_large));

  std::string big = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"big\"=hex:" + Repeat("00,", reg::kMaxValueBytes) + "00\n";
  cases.push_back({"a value over the size cap is kept unread", big, {}, {4}});

  std::string deep = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE" + Repeat("\\k", reg::kMaxDepth + 1) + "]\n";
  deep += "[HKEY_LOCAL_MACHINE" + Repeat("\\k", reg::kMaxDepth) + "]\n\"v\"=dword:1\n";
  // The expected path has kMaxDepth components: kMaxDepth - 1 pieces that end in a backslash and a
  // last one without.
  cases.push_back({"keys nested past the cap are kept unread",
                   deep,
                   {{Repeat("k\\", reg::kMaxDepth - 1) + "k", "v", REG_DWORD, {1, 0, 0, 0}}},
                   {3}});
  return cases;
}

TEST(RegText, ParsesTableOfTexts) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const reg::Hive hive = reg::ParseHive(c.text, kRoot);
    EXPECT_EQ(hive.writable, c.writable);
    std::vector<size_t> lines;
    for (const reg::Problem& p : hive.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, c.problem_lines);
    for (const Expected& e : c.values) {
      SCOPED_TRACE(e.key + " / " + e.value);
      const reg::Key* key = KeyAt(hive, e.key);
      // This must be an ASSERT, as the next line dereferences the key. It leaves the whole test,
      // so later cases do not run after such a failure.
      ASSERT_NE(key, nullptr);
      const reg::Value* value = key->FindValue(e.value);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->type, e.type);
      EXPECT_EQ(value->data, e.data);
    }
  }
}

TEST(RegText, TooManyEntriesMakeTheHiveReadOnly) {
  std::string text = "REGEDIT4\n\n";
  // The bound is inclusive, so the text holds kMaxEntries + 1 keys. Exactly kMaxEntries are kept,
  // and a save is ruled out because it would lose the one left over.
  for (size_t i = 0; i <= reg::kMaxEntries; ++i) text += "[HKEY_LOCAL_MACHINE\\k" + std::to_string(i) + "]\n";
  const reg::Hive hive = reg::ParseHive(text, kRoot);
  EXPECT_FALSE(hive.writable);
  EXPECT_EQ(reg::CountEntries(hive.root), reg::kMaxEntries);
}

TEST(RegText, MalformedLinesSurviveASaveVerbatim) {
  const std::string text =
      "REGEDIT4\n\n"
      "; top comment\n"
      "\"orphan\"=\"no section\"\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"ok\"=dword:00000001\n"
      "\"bad\"=dword:nothex\n"
      "; comment in A\n"
      "\"swallow\"=hex:01,\\\n"
      "[HKEY_LOCAL_MACHINE\\Swallowed]\n"
      "\"later\"=\"belongs to A\"\n"
      "[HKEY_LOCAL_MACHINE\\Broken\n"
      "\"inside\"=\"unread\"\n"
      "[HKEY_LOCAL_MACHINE\\B]\n"
      "\"end\"=hex:02,\\\n";
  reg::Hive hive = reg::ParseHive(text, kRoot);
  ASSERT_TRUE(hive.writable);
  // The five are the orphan value, the bad dword, the value that continues into a section header,
  // the unclosed section, and the value whose continuation meets the end of the text. Comments and
  // the line inside the unclosed section are not counted.
  ASSERT_EQ(hive.problems.size(), 5u);
  // The backslash that ends the "swallow" line joins the next line to it, so this header is taken
  // as part of the broken value. No key arises from it, and "later" falls to A, the section still
  // open.
  EXPECT_EQ(KeyAt(hive, "Swallowed"), nullptr);
  EXPECT_EQ(KeyAt(hive, "Broken"), nullptr);
  ASSERT_NE(KeyAt(hive, "A")->FindValue("later"), nullptr);

  // A change and a save, then a second reading: every kept line is there
  // once, in a place where it reads the same.
  hive.root.FindSubkey("A")->values.push_back({"new", REG_DWORD, {9, 0, 0, 0}});
  const std::string saved = reg::WriteHive(hive);
  for (const char* line : {"; top comment\n", "\"orphan\"=\"no section\"\n", "\"bad\"=dword:nothex\n",
                           "; comment in A\n", "\"swallow\"=hex:01,\\\n[HKEY_LOCAL_MACHINE\\Swallowed]\n",
                           "[HKEY_LOCAL_MACHINE\\Broken\n\"inside\"=\"unread\"\n", "\"end\"=hex:02,\\\n"}) {
    SCOPED_TRACE(line);
    const size_t at = saved.find(line);
    EXPECT_NE(at, std::string::npos);
    // Looks for a second copy behind the first. If the line was not found at all, npos + 1 wraps
    // to 0 and the search fails again, so only the check above reports it.
    EXPECT_EQ(saved.find(line, at + 1), std::string::npos);
  }
  const reg::Hive again = reg::ParseHive(saved, kRoot);
  // The trees must agree after the round trip, including the value added above.
  EXPECT_TRUE(again.root == hive.root);
  EXPECT_EQ(again.kept, hive.kept);
  // The same lines are listed, though kept sections move to the top.
  auto texts = [](const reg::Hive& h) {
    // Line numbers and order change when sections move, so only the texts are compared. A multiset
    // still notices a line listed twice.
    std::multiset<std::string> all;
    for (const reg::Problem& p : h.problems) all.insert(p.text);
    return all;
  };
  EXPECT_EQ(texts(again), texts(hive));
  // Writing is stable: a second save of the same content gives the same bytes, so kept lines
  // neither pile up nor wander from save to save.
  EXPECT_EQ(reg::WriteHive(again), saved);
}

// The value is written alone into a key K, and its line is expected directly below that key's
// header.
struct WriteCase {
  const char* name;
  reg::Value value;
  const char* line;  // the start of the value's line as written
};

TEST(RegText, WriterUsesTextOnlyWhereItReadsBack) {
  // As hex, a hundred bytes take about 300 characters, far over the line limit checked below, so
  // this value has to wrap.
  const std::vector<BYTE> long_binary(100, 0xab);
  // Quoted text gains its closing NUL on reading. Data without that NUL, with another one inside,
  // with a line break or with invalid UTF-8 would not come back the same, so it is written as
  // hex(1). A dword is stored low byte first, so cd ab 00 80 reads 8000abcd; three bytes cannot be
  // put that way and become hex(4).
  const WriteCase cases[] = {
      {"plain text", {"s", REG_SZ, Text("C:\\path \"q\"")}, "\"s\"=\"C:\\\\path \\\"q\\\"\"\n"},
      {"UTF-8 text", {"u", REG_SZ, Text("\xE2\x82\xAC")}, "\"u\"=\"\xE2\x82\xAC\"\n"},
      {"default value", {"", REG_SZ, Text("d")}, "@=\"d\"\n"},
      {"text without its NUL", {"n", REG_SZ, Bytes("ab")}, "\"n\"=hex(1):61,62\n"},
      {"text with a NUL inside", {"m", REG_SZ, Bytes(std::string_view("a\0b\0", 4))}, "\"m\"=hex(1):61,00,62,00\n"},
      {"text with a line break", {"l", REG_SZ, Text("a\nb")}, "\"l\"=hex(1):61,0a,62,00\n"},
      {"text that is not UTF-8", {"x", REG_SZ, Text("\xC3\x28")}, "\"x\"=hex(1):c3,28,00\n"},
      {"overlong UTF-8", {"o", REG_SZ, Text("\xC0\xAF")}, "\"o\"=hex(1):c0,af,00\n"},
      {"empty text data", {"e", REG_SZ, {}}, "\"e\"=hex(1):\n"},
      {"dword", {"d", REG_DWORD, {0xcd, 0xab, 0, 0x80}}, "\"d\"=dword:8000abcd\n"},
      {"dword of the wrong size", {"w", REG_DWORD, {1, 2, 3}}, "\"w\"=hex(4):01,02,03\n"},
      {"binary", {"b", REG_BINARY, {0, 0xff}}, "\"b\"=hex:00,ff\n"},
      {"expandable text", {"x2", REG_EXPAND_SZ, Text("%T%")}, "\"x2\"=hex(2):25,54,25,00\n"},
      {"long binary wraps", {"long", REG_BINARY, long_binary}, "\"long\"=hex:ab,ab,"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    reg::Hive hive;
    hive.root_name = kRoot;
    hive.root.subkeys["K"] = std::make_unique<reg::Key>();
    hive.root.subkeys["K"]->values.push_back(c.value);
    const std::string text = reg::WriteHive(hive);
    EXPECT_NE(text.find(std::string("[HKEY_LOCAL_MACHINE\\K]\n") + c.line), std::string::npos) << text;
    // Measures each line without its line break, so the limit is 80 characters of content.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 80u);
    const reg::Hive again = reg::ParseHive(text, kRoot);
    EXPECT_TRUE(again.problems.empty());
    EXPECT_TRUE(again.root == hive.root);
  }
}

TEST(RegText, OneCompareForLookupAndOrder) {
  EXPECT_EQ(reg::CompareNames("Software", "SOFTWARE"), 0);
  EXPECT_LT(reg::CompareNames("a", "B"), 0);
  // Z is 0x5A and the underscore 0x5F, so Zeta comes first. Folded to lower case, z would be 0x7A
  // and the order would turn round, which would change the enumeration order as well.
  EXPECT_LT(reg::CompareNames("Zeta", "_x"), 0);  // letters compare as upper case
  EXPECT_LT(reg::CompareNames("ab", "abc"), 0);
  EXPECT_NE(reg::CompareNames("\xC3\xA9", "\xC3\x89"), 0);  // only ASCII folds
}

}  // namespace
