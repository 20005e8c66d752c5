// Reads a hive file in the REGEDIT4 dialect. Lines we cannot read are listed
// as problems and kept verbatim in the tree, so writing the hive back never
// drops them; what cannot be kept that way makes the hive read-only.
#include "platform/reg_text.h"
#include "platform/registry.h"

#include <charconv>

namespace platform::reg {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bounds what a badly damaged file can add to the problem list: 64 entries and one closing note,
// each quoting at most 200 bytes of its line.
constexpr size_t kMaxListedProblems = 64;
constexpr size_t kMaxProblemText = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Physical lines, with the carriage returns of CR-LF files removed.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The line is a view into the text, which must outlive it. A final '\n' adds no empty line:
  // "a\nb\n" gives two lines. After a last line without '\n', pos_ is one past the size, hence the
  // >= test.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  size_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

// Hands out the lines a value continues onto, recording each in `raw` so a
// value we cannot read is kept with all of its lines.
class Continuation {
 public:
  Continuation(Lines& lines, std::string& raw) : lines_(lines), raw_(raw) {}
  // Takes lines from the same reader that Parser::Run uses, so a line handed out here is not seen
  // again as a line of its own.
  bool Next(std::string_view& segment) {
    std::string_view line;
    if (!lines_.Next(line)) {
      // Written back, a blank line follows: keep that form, so a second
      // reading sees the same lines.
      raw_ += '\n';
      return false;
    }
    raw_.append(line);
    raw_ += '\n';
    segment = Trim(line);
    return true;
  }

 private:
  Lines& lines_;
  std::string& raw_;
};

// A quoted text after its opening quote, with the escapes \\ and \".
bool ReadQuoted(std::string_view s, size_t& i, std::string& out, std::string& why) {
  // On entry `i` is just past the opening quote, on success just past the closing one, so the
  // caller can check what follows. The input a\"b" gives the text a"b.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
        why = "unknown escape in a quoted text";
        return false;
      }
      c = s[++i];
    }
    // Tested before the append, so neither a name nor a text grows past kMaxValueBytes.
    if (out.size() >= kMaxValueBytes) {
      why = "text too long";
      return false;
    }
    out += c;
  }
  why = "quoted text without its closing quote";
  return false;
}

// Comma-separated bytes, possibly continued onto further lines after ",\".
bool ReadHexBytes(std::string_view seg, Continuation& more, std::vector<BYTE>& out, std::string& why) {
  // True at the start and after a comma, false after a byte; it decides whether a comma, a digit,
  // a backslash or the end is acceptable next.
  bool expect_byte = true;
  size_t i = 0;
  for (;;) {
    while (i < seg.size() && IsBlank(seg[i])) ++i;
    if (i == seg.size()) {
      // An empty `out` tells "hex:", which is valid data of zero bytes, from "hex:01,", which is
      // refused.
      if (expect_byte && !out.empty()) {
        why = "hex data ends with a comma";
        return false;
      }
      return true;
    }
    const char c = seg[i];
    if (c == '\\') {
      // A continuation is accepted only where a byte could stand and with nothing but blanks
      // behind it: "01,\" goes on to the next line, "01\" is refused.
      if (!expect_byte || !Trim(seg.substr(i + 1)).empty()) {
        why = "misplaced backslash in hex data";
        return false;
      }
      if (!more.Next(seg)) {
        why = "hex data continues past the end of the file";
        return false;
      }
      // Without this test an empty segment would look like the end of the data, and "hex:\" before
      // a blank line would pass as zero bytes.
      if (seg.empty()) {
        why = "hex data continues onto an empty line";
        return false;
      }
      i = 0;
      continue;
    }
    if (!expect_byte) {
      if (c != ',') {
        why = "expected ',' between hex bytes";
        return false;
      }
      expect_byte = true;
      ++i;
      continue;
    }
    int value = HexDigit(c);
    if (value < 0) {
      why = "bad hex digit";
      return false;
    }
    ++i;
    // One digit is enough for a byte: "a,1f" gives 0x0a and 0x1f. In "123" the third digit stands
    // where a comma is due and is refused.
    if (i < seg.size() && HexDigit(seg[i]) >= 0) value = value * 16 + HexDigit(seg[i++]);
    if (out.size() >= kMaxValueBytes) {
      why = "value too large";
      return false;
    }
    out.push_back(static_cast<BYTE>(value));
    expect_byte = false;
  }
}

// 1 to 8 hex digits filling the whole of `s`.
bool ReadHexNumber(std::string_view s, DWORD& number) {
  // Eight digits are the most a 32-bit DWORD holds, and each is checked first, so from_chars can
  // neither overflow nor stop early. On failure `number` is left unchanged.
  if (s.empty() || s.size() > 8) return false;
  for (const char c : s)
    if (HexDigit(c) < 0) return false;
  std::from_chars(s.data(), s.data() + s.size(), number, 16);
  return true;
}

// Readers of a value's data by its tag; `rest` follows the tag.
using DataReader = bool (*)(std::string_view rest, Continuation& more, Value& value, std::string& why);

bool ReadString(std::string_view rest, Continuation&, Value& value, std::string& why) {
  std::string text;
  size_t i = 0;
  if (!ReadQuoted(rest, i, text, why)) return false;
  if (i != rest.size()) {
    why = "text after the closing quote";
    return false;
  }
  value.type = REG_SZ;
  // The terminating NUL belongs to the stored data: "ab" becomes the three bytes 61 62 00. The
  // writer uses the quoted form only for data that ends this way.
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return true;
}

bool ReadDword(std::string_view rest, Continuation&, Value& value, std::string& why) {
  DWORD number = 0;
  if (!ReadHexNumber(rest, number)) {
    why = "dword needs 1 to 8 hex digits";
    return false;
  }
  value.type = REG_DWORD;
  // Stored low byte first: dword:12345678 becomes 78 56 34 12.
  value.data = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
  return true;
}

bool ReadBinary(std::string_view rest, Continuation& more, Value& value, std::string& why) {
  value.type = REG_BINARY;
  return ReadHexBytes(rest, more, value.data, why);
}

bool ReadTypedHex(std::string_view rest, Continuation& more, Value& value, std::string& why) {
  // The number before "):" becomes the type as it stands, with no check against known types:
  // "hex(7):61,00" gives type 7 and the bytes 61 00.
  const size_t close = rest.find("):");
  if (close == std::string_view::npos || !ReadHexNumber(rest.substr(0, close), value.type)) {
    why = "hex(type) needs 1 to 8 hex digits";
    return false;
  }
  return ReadHexBytes(rest.substr(close + 2), more, value.data, why);
}

struct Tag {
  std::string_view prefix;
  DataReader read;
};
// No prefix begins another, so the order does not matter. The match is case-sensitive: "DWORD:"
// ends as an unknown type.
constexpr Tag kTags[] = {
    {"\"", ReadString},
    {"dword:", ReadDword},
    {"hex:", ReadBinary},
    {"hex(", ReadTypedHex},
};

// `"name"=data` or `@=data`, `t` trimmed.
bool ReadValueLine(std::string_view t, Continuation& more, Value& value, std::string& why) {
  // Reads t[0] without a length check; Run has already skipped blank lines. For '@' the name stays
  // empty, which the writer turns back into '@'.
  size_t i = 0;
  if (t[0] == '@') {
    i = 1;
  } else if (t[0] == '"') {
    i = 1;
    if (!ReadQuoted(t, i, value.name, why)) return false;
    if (!ValidValueName(value.name)) {
      why = "bad value name";
      return false;
    }
  } else {
    why = "not a section, a value or a comment";
    return false;
  }
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i == t.size() || t[i] != '=') {
    why = "expected '=' after the value name";
    return false;
  }
  const std::string_view data = Trim(t.substr(i + 1));
  for (const Tag& tag : kTags)
    if (data.substr(0, tag.prefix.size()) == tag.prefix)
      return tag.read(data.substr(tag.prefix.size()), more, value, why);
  why = "unknown value type";
  return false;
}

class Parser {
 public:
  Parser(Hive& hive, std::string_view text) : hive_(hive), lines_(text) {}

  void Run() {
    std::string_view line;
    bool first = true;
    while (lines_.Next(line)) {
      const std::string_view t = Trim(line);
      if (first) {
        first = false;
        if (t == kHeader) continue;
        // A first line that opens a section is still parsed below, so a hive without the header
        // can be read although it is no longer writable.
        Refuse(lines_.number(), "missing REGEDIT4 header", line);
        if (t.empty() || t[0] != '[') {
          Keep(hive_.kept, line);
          continue;
        }
      }
      if (t.empty()) continue;
      if (t[0] == '[') {
        Section(line, t);
        continue;
      }
      // Kept lines go to the key being filled, or to the top of the hive when no section is open.
      std::string& keep = key_ != nullptr ? key_->kept : hive_.kept;
      // Tested before the missing key, so lines of an unreadable section are kept without a report
      // for each; the section's own report covers them.
      if (t[0] == ';' || in_unreadable_section_) {
        Keep(keep, line);
      } else if (key_ == nullptr) {
        Report(lines_.number(), "value outside any section", line);
        Keep(keep, line);
      } else {
        ValueLine(line, t);
      }
    }
  }

 private:
  void Report(size_t number, std::string why, std::string_view text) {
    if (hive_.problems.size() > kMaxListedProblems) return;
    // The 65th problem is replaced by a note and later ones are dropped. Refuse clears `writable`
    // even when its report is dropped.
    if (hive_.problems.size() == kMaxListedProblems) {
      hive_.problems.push_back({number, "further unreadable lines not listed", ""});
      return;
    }
    hive_.problems.push_back({number, std::move(why), std::string(text.substr(0, kMaxProblemText))});
  }
  void Refuse(size_t number, std::string why, std::string_view text) {
    Report(number, std::move(why), text);
    hive_.writable = false;
  }
  static void Keep(std::string& keep, std::string_view line) {
    keep.append(line);
    keep += '\n';
  }

  // Splits "[ROOT\a\b]" into its key names below the root.
  bool SplitSection(std::string_view t, std::vector<std::string_view>& names, const char*& why) const {
    if (t.size() < 2 || t.back() != ']') {
      why = "section without its closing bracket";
      return false;
    }
    std::string_view inner = t.substr(1, t.size() - 2);
    size_t slash = inner.find('\\');
    // With no backslash `slash` is npos and the whole text is compared, so "[ROOT]" leaves `names`
    // empty and selects the root key itself.
    if (CompareNames(inner.substr(0, slash), hive_.root_name) != 0) {
      why = "section outside this hive";
      return false;
    }
    while (slash != std::string_view::npos) {
      inner.remove_prefix(slash + 1);
      slash = inner.find('\\');
      const std::string_view name = inner.substr(0, slash);
      if (!ValidKeyName(name)) {
        why = "bad key name";
        return false;
      }
      if (names.size() == kMaxDepth) {
        why = "keys nested too deeply";
        return false;
      }
      names.push_back(name);
    }
    return true;
  }

  void Section(std::string_view line, std::string_view t) {
    std::vector<std::string_view> names;
    const char* why = "";
    if (!SplitSection(t, names, why)) {
      Unreadable(line, why);
      return;
    }
    // Counts the keys to be made before making any, so a refused section leaves no partial path
    // behind. With only "a" present, a\b\c counts 2.
    size_t missing = 0;
    const Key* probe = &hive_.root;
    for (const std::string_view name : names) {
      probe = probe == nullptr ? nullptr : probe->FindSubkey(name);
      if (probe == nullptr) ++missing;
    }
    // The subtraction cannot wrap, because entries_ is never raised above kMaxEntries.
    if (missing > kMaxEntries - entries_) {
      hive_.writable = false;
      Unreadable(line, "too many keys and values in one hive");
      return;
    }
    entries_ += missing;
    Key* key = &hive_.root;
    for (const std::string_view name : names) {
      // An existing key is reused, so a section that appears twice adds to the same key.
      auto& slot = key->subkeys[std::string(name)];
      if (!slot) slot = std::make_unique<Key>();
      key = slot.get();
    }
    key_ = key;
    in_unreadable_section_ = false;
  }

  // The section and its lines up to the next section are kept at the top of
  // the hive, where no readable section claims them.
  void Unreadable(std::string_view line, std::string why) {
    Report(lines_.number(), why + "; its lines are kept unread", line);
    Keep(hive_.kept, line);
    // Cleared so that later lines do not land in the section read before this one.
    key_ = nullptr;
    in_unreadable_section_ = true;
  }

  void ValueLine(std::string_view line, std::string_view t) {
    // Taken before the value is read, because continuation lines advance the counter and a problem
    // should point to the value's first line.
    const size_t number = lines_.number();
    std::string raw(line);
    raw += '\n';
    Continuation more(lines_, raw);
    Value value;
    std::string why;
    if (!ReadValueLine(t, more, value, why)) {
      Report(number, why, line);
      key_->kept += raw;
      return;
    }
    // A repeated name replaces type and data in place, so the last one wins but keeps the first
    // one's position and spelling. It adds no entry and therefore works even at the limit.
    if (Value* existing = key_->FindValue(value.name)) {
      existing->type = value.type;
      existing->data = std::move(value.data);
      return;
    }
    if (entries_ >= kMaxEntries) {
      Refuse(number, "too many keys and values in one hive", line);
      key_->kept += raw;
      return;
    }
    ++entries_;
    key_->values.push_back(std::move(value));
  }

  Hive& hive_;
  Lines lines_;
  // Keys below the root and values share this one count.
  size_t entries_ = 0;
  Key* key_ = nullptr;
  bool in_unreadable_section_ = false;
};

}  // namespace

Hive ParseHive(std::string_view text, std::string_view root_name) {
  Hive hive;
  hive.root_name = root_name;
  if (text.size() > kMaxHiveBytes) {
    hive.problems.push_back({0, "hive file larger than " + std::to_string(kMaxHiveBytes) + " bytes", ""});
    hive.writable = false;
    return hive;
  }
  // Left in place, the mark would make the first line differ from the header and the hive
  // read-only.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Parser(hive, text).Run();
  return hive;
}

}  // namespace platform::reg
