/*
 * Reports a rejected setting at most once per process for each variable and value. Both reporters
 * consult the same record before formatting, so a value reported through one stays silent through
 * the other.
 */
#include "platform/setting_report.h"

#include "platform/debug_output.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace platform {
namespace {

std::string Line(const char* variable, std::string_view value, std::string_view why) {
  std::string line = "scanlink: ";
  line += variable;
  line += "=\"" + PrintableText(value) + "\" is not used: ";
  line += why;
  line += "\n";
  return line;
}

// True the first time a variable is reported with this value in this process.
bool FirstReport(const char* variable, std::string_view value) {
  static std::mutex* mutex = new std::mutex;  // never destroyed: unload may still report
  // The reason is not part of the key: the same value rejected again for another reason prints
  // nothing, while a new value for the same variable does.
  static auto* reported = new std::set<std::string>;
  std::lock_guard hold(*mutex);
  return reported->insert(std::string(variable) + "=" + std::string(value)).second;
}

}  // namespace

void ReportUnusableSetting(const char* variable, std::string_view value, std::string_view why) {
  if (!FirstReport(variable, value)) return;
  const std::string line = Line(variable, value, why);
  OutputDebugStringA(line.c_str());
  std::fputs(line.c_str(), stderr);
}

void ReportUnusableSettingOnStandardError(const char* variable, std::string_view value, std::string_view why) {
  if (!FirstReport(variable, value)) return;
  std::fputs(Line(variable, value, why).c_str(), stderr);
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, so without this cast bytes from 0x80 up could compare as negative
    // and be escaped. They pass unchanged, which keeps UTF-8 text whole; a newline becomes \x0A.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace platform
