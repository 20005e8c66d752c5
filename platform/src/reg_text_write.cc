// Writes a hive in the REGEDIT4 dialect. Every value is written in a form that
// reads back to the same type and bytes: text only where it would, hex
// otherwise. Lines kept from an earlier reading go back where they came from.
#include "platform/reg_text.h"
#include "platform/registry.h"

#include <cstdio>

namespace platform::reg {

namespace {

constexpr size_t kHexLineWidth = 76;

// Accepts well-formed UTF-8 only (no overlong forms, surrogates or code
// points past U+10FFFF), so the file stays UTF-8.
bool IsUtf8(const BYTE* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const BYTE c = s[i];
    size_t more = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// The quoted form reads back as the text plus one NUL: usable only for data
// that is exactly that, on one line, in UTF-8.
bool StringFormReadsBack(const std::vector<BYTE>& data) {
  if (data.empty() || data.back() != 0) return false;
  const size_t n = data.size() - 1;
  for (size_t i = 0; i < n; ++i)
    if (data[i] == 0 || data[i] == '\n' || data[i] == '\r') return false;
  return IsUtf8(data.data(), n);
}

void AppendQuoted(std::string& out, const char* s, size_t n) {
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\\' || s[i] == '"') out += '\\';
    out += s[i];
  }
  out += '"';
}

void AppendHex(std::string& out, const std::vector<BYTE>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t line_start = out.rfind('\n') + 1;  // npos + 1 is 0
  for (size_t i = 0; i < data.size(); ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
    if (i + 1 == data.size()) break;
    out += ',';
    if (out.size() - line_start >= kHexLineWidth) {
      out += "\\\n  ";
      line_start = out.size() - 2;
    }
  }
}

void AppendValue(std::string& out, const Value& value) {
  if (value.name.empty())
    out += '@';
  else
    AppendQuoted(out, value.name.data(), value.name.size());
  out += '=';
  const std::vector<BYTE>& data = value.data;
  if (value.type == REG_SZ && StringFormReadsBack(data)) {
    AppendQuoted(out, reinterpret_cast<const char*>(data.data()), data.size() - 1);
  } else if (value.type == REG_DWORD && data.size() == 4) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x",
                  unsigned(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
    out += text;
  } else {
    char text[24];
    if (value.type == REG_BINARY)
      std::snprintf(text, sizeof text, "hex:");
    else
      std::snprintf(text, sizeof text, "hex(%x):", unsigned(value.type));
    out += text;
    AppendHex(out, data);
  }
  out += '\n';
}

// A section always ends in a blank line: kept lines that continue onto the
// next line then continue onto that blank line, as when they were read.
void AppendSection(std::string& out, const std::string& path, const Key& key) {
  out += '[';
  out += path;
  out += "]\n";
  for (const Value& value : key.values) AppendValue(out, value);
  out += key.kept;
  out += '\n';
}

void AppendSubkeys(std::string& out, std::string& path, const Key& key) {
  for (const auto& [name, sub] : key.subkeys) {
    const size_t length = path.size();
    path += '\\';
    path += name;
    AppendSection(out, path, *sub);
    AppendSubkeys(out, path, *sub);
    path.resize(length);
  }
}

}  // namespace

std::string WriteHive(const Hive& hive) {
  std::string out = "REGEDIT4\n\n";
  if (!hive.kept.empty()) {
    out += hive.kept;
    out += '\n';
  }
  std::string path = hive.root_name;
  if (!hive.root.values.empty() || !hive.root.kept.empty()) AppendSection(out, path, hive.root);
  AppendSubkeys(out, path, hive.root);
  return out;
}

}  // namespace platform::reg
