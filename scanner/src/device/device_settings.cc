// Registry reads and writes of the device's settings and the network
// rediscovery's use of the user settings key.
#include "device/device_settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Wraps single registry operations so that failures come back as plain results with predictable
// output. GetRegistryDataTwoPlaces relies on GetRegistryData, which logs around
// ReadRegistryString, and on the empty buffer a failed read leaves behind. OpenSettingsKey reads
// an instance's vendor the same way and builds a per-user path from it. Nothing is cached, so each
// call sees the registry as it is at that moment.
const char kImagingClassPath[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

namespace {

constexpr size_t kTextSize = 260;
// With its terminator, a host of 79 characters just fits the 80-byte buffers of GetNetworkPortID.
constexpr size_t kMaxHost = 79;
constexpr char kDefaultVendor[] = "Brackwell";

// Keeps only the low 32 bits, to match the 0x%08X log format, so the result serves for logging and
// not as a handle.
uint32_t KeyNumber(HKEY key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }

}  // namespace

// The buffer is emptied before anything can fail, so after a false result it reads as "" unless
// size was zero. A null subkey queries the caller's key, which stays open.
bool ReadRegistryString(HKEY key, const char* subkey, const char* name, char* buffer, size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  HKEY opened = nullptr;
  if (subkey != nullptr && RegOpenKeyExA(key, subkey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD length = static_cast<DWORD>(size);
  LONG error = RegQueryValueExA(opened != nullptr ? opened : key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                &length);
  if (opened != nullptr) RegCloseKey(opened);
  // Registry strings need not be stored with a terminator; one that fills the buffer exactly would
  // otherwise have no end.
  buffer[size - 1] = '\0';
  // A value too long for the buffer also lands here and yields "" rather than a cut string.
  // REG_EXPAND_SZ text is returned with its %variables% unexpanded.
  if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

bool ReadRegistryDword(HKEY key, const char* subkey, const char* name, uint32_t* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(key, subkey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD data = 0;
  DWORD length = sizeof(data);
  LONG error = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &length);
  RegCloseKey(opened);
  // The output is assigned only after this check, so a default the caller put there survives a
  // failure.
  if (error != ERROR_SUCCESS || type != REG_DWORD || length != sizeof(data)) return false;
  *value = data;
  return true;
}

HRESULT GetRegistryData(CLog* log, const RegistryPlace& place, const char* name, char* buffer, size_t size) {
  LogPrintf(log, kLogGeneral, "Entry:   GetRegistryData");
  LogPrintf(log, kLogGeneral, "hKeyRoot: 0x%08X, Path:%s", KeyNumber(place.root), place.path.c_str());
  LogPrintf(log, kLogGeneral, "Keyword:   %s", name);
  const bool read = ReadRegistryString(place.root, place.path.c_str(), name, buffer, size);
  LogPrintf(log, kLogGeneral, "Exit:    GetRegistryData");
  return read ? S_OK : E_FAIL;
}

HRESULT GetRegistryDataTwoPlaces(CLog* log, const RegistryPlace& first, const RegistryPlace& second, const char* name,
                                 char* buffer, size_t size, bool* from_second) {
  if (from_second != nullptr) *from_second = false;
  // An empty value counts as missing, so a blank entry in the second place does not hide a filled
  // one in the first.
  if (SUCCEEDED(GetRegistryData(log, second, name, buffer, size)) && buffer[0] != '\0') {
    if (from_second != nullptr) *from_second = true;
    return S_OK;
  }
  // The result can be ignored because a failed read leaves the buffer empty, which the next line
  // tests.
  GetRegistryData(log, first, name, buffer, size);
  return buffer[0] != '\0' ? S_OK : E_FAIL;
}

HRESULT WriteRegistryString(const RegistryPlace& place, const char* name, const char* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(place.root, place.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  LONG error = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text) + 1));
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? S_OK : E_FAIL;
}

LONG OpenSettingsKey(CLog* log, HKEY class_key, const char* instance, HKEY* key, std::string* path) {
  char vendor[kTextSize] = {};
  HKEY instance_key = nullptr;
  if (RegOpenKeyExA(class_key, instance, 0, KEY_READ, &instance_key) == ERROR_SUCCESS) {
    LogPrintf(log, kLogDetail, "OpenSettingsKey: Opened index key %s", instance);
    ReadRegistryString(instance_key, nullptr, "Vendor", vendor, sizeof(vendor));
    RegCloseKey(instance_key);
  } else {
    LogPrintf(log, kLogGeneral, "OpenSettingsKey: Couldn't open index key %s", instance);
  }
  // Covers a missing instance key as well as a missing or empty vendor, so the path never has a
  // blank component.
  if (vendor[0] == '\0') std::snprintf(vendor, sizeof(vendor), "%s", kDefaultVendor);
  // The longest path is 9 + 259 + 9 + 13 = 290 characters, well within these 1040 bytes.
  char settings[4 * kTextSize];
  std::snprintf(settings, sizeof(settings), "%s\\%s\\%s\\%s", "Software", vendor, "Morvane", "Tarn Settings");
  DWORD disposition = 0;
  LONG error = RegCreateKeyExA(HKEY_CURRENT_USER, settings, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                               key, &disposition);
  if (error != ERROR_SUCCESS) {
    LogPrintf(log, kLogDetail, "OpenSettingsKey: Couldn't Open key HKCU\\%s", settings);
  } else if (disposition == REG_CREATED_NEW_KEY) {
    LogPrintf(log, kLogDetail, "OpenSettingsKey: Created key HKCU\\%s", settings);
  } else {
    LogPrintf(log, kLogDetail, "OpenSettingsKey: Opened key HKCU\\%s", settings);
  }
  if (path != nullptr) *path = settings;
  return error;
}

bool IsUsableHost(const std::string& host) {
  if (host.empty() || host.size() > kMaxHost) return false;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
  // the 0x20 test. The backslash is refused because it separates the parts of the address.
  for (unsigned char c : host)
    if (c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool IsUsablePort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  // Five digits give at most 99999, so stoul cannot overflow; "65535" passes and "65536" does not.
  return std::stoul(port) <= 65535;
}
