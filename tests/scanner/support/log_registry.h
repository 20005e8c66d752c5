// The scanner class's logging values in this test process's HKLM hive.
#pragma once
#include <cstdint>
#include <string>

// "Software\Brackwell\Vantyr\Fenno\{B69D5A93-353B-4232-822A-688C6620ECB8}"
extern const char kScannerLogKey[];

void WriteLogValue(const char* name, uint32_t value);
void WriteLogValue(const char* name, const std::string& value);
// Removes the key with its values.
void DeleteLogKey();

// Logging switched on for `level` to `destination` (1 file, 2 debugger,
// 4 sink), and to `file` when one is given.
void WriteLogSettings(uint32_t level, uint32_t destination, const std::string& file = "");

// The text of a file, "" when it cannot be read.
std::string ReadFileText(const std::string& path);
