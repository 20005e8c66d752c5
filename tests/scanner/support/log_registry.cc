/*
 * Writes the logging values under one HKLM key, opening or creating that key for each value, so
 * the writers need no set-up or order. Both overloads turn their value into bytes and go through
 * one helper.
 */
#include "log_registry.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

const char kScannerLogKey[] = "Software\\Brackwell\\Vantyr\\Fenno\\{B69D5A93-353B-4232-822A-688C6620ECB8}";

namespace {

void SetValue(const char* name, DWORD type, const BYTE* data, DWORD size) {
  HKEY key = nullptr;
  // A failed assertion leaves only this helper; its callers carry on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kScannerLogKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name, 0, type, data, size), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

void WriteLogValue(const char* name, uint32_t value) {
  SetValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void WriteLogValue(const char* name, const std::string& value) {
  // A REG_SZ size counts the terminator: "a.log" is stored as 6 bytes.
  SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}

void DeleteLogKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kScannerLogKey); }

void WriteLogSettings(uint32_t level, uint32_t destination, const std::string& file) {
  WriteLogValue("LogEnabled", 1u);
  WriteLogValue("LogLevel", level);
  WriteLogValue("LogDestination", destination);
  // With no name given, a LogFile value written earlier stays in place.
  if (!file.empty()) WriteLogValue("LogFile", file);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
