// Settings from the environment that cannot be used are said once per
// process, on the debugger output and on standard error, instead of being
// dropped in silence.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// "scanlink: <variable>=\"<value>\" is not used: <why>\n", the first time
// only for each variable and value; the value's control bytes are escaped.
void ReportUnusableSetting(const char* variable, std::string_view value, std::string_view why);

// The same line on standard error alone, for the debugger output's own setting.
void ReportUnusableSettingOnStandardError(const char* variable, std::string_view value, std::string_view why);

// The text with every control byte (below 0x20, and 0x7F) as \xNN, so a
// message never carries control characters from a file or a setting; UTF-8
// text is kept as it is.
std::string PrintableText(std::string_view text);

}  // namespace platform
