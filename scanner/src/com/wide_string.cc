/*
 * Turns the host's UTF-16 text into UTF-8 and compares UTF-8 names without regard to case.
 * Conversion finds the length within a bound, then joins surrogate pairs and encodes each
 * character. Comparison decodes one character from each side, folds both to small letters and
 * stops at the first difference.
 */
#include "com/wide_string.h"

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::optional<std::string> NarrowHostString(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  size_t length = 0;
  while (text[length] != u'\0') {
    // Exactly 32767 units followed by a NUL still pass; one unit more is refused.
    if (++length > kMaxHostStringUnits) return std::nullopt;
  }
  for (size_t i = 0; i < length; ++i) {
    char16_t unit = text[i];
    if (IsHigh(unit) && i + 1 < length && IsLow(text[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (IsHigh(unit) || IsLow(unit)) {
      out += '?';
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

namespace {

// One character of 8-bit text: a UTF-8 sequence, or a byte that is not part
// of one, which then stands for itself (outside every code point).
struct TextChar {
  char32_t code;
  size_t length;
};

TextChar NextChar(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // Lies above the last code point, 0x10FFFF, so a stray byte E9 becomes 0x1100E9 and cannot match
  // a real é.
  const TextChar itself{0x110000u + lead, 1};
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return itself;
  }
  if (text.size() < length) return itself;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return itself;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // Indexed by sequence length, to refuse overlong forms: E0 80 80 decodes to 0, below the 0x800
  // that three bytes need.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return itself;
  return {code, length};
}

// The small letter of a capital of the Western code page.
char32_t SmallLetter(char32_t c) {
  // 0xD7 is the multiplication sign; adding 0x20 would turn it into the division sign.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  switch (c) {
    case 0x152: return 0x153;  // Œ
    case 0x160: return 0x161;  // Š
    case 0x17D: return 0x17E;  // Ž
    case 0x178: return 0xFF;   // Ÿ
    default: return c;
  }
}

}  // namespace

// An empty prefix matches any text.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  while (!prefix.empty()) {
    if (text.empty()) return false;
    const TextChar a = NextChar(text), b = NextChar(prefix);
    if (SmallLetter(a.code) != SmallLetter(b.code)) return false;
    text.remove_prefix(a.length);
    prefix.remove_prefix(b.length);
  }
  return true;
}
