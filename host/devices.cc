#include "devices.h"

#include "platform/registry.h"
#include "scanlink/interfaces.h"

#include <strings.h>

#include <cstdio>

namespace {

constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

std::string ReadString(HKEY key, const char* value) {
  char buffer[261] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return buffer;
}

std::optional<uint32_t> ReadDword(HKEY key, const char* value) {
  uint32_t v = 0;
  DWORD size = sizeof v;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return v;
}

Device ReadDevice(HKEY instance, const std::string& name) {
  Device d;
  d.instance = name;
  d.description = ReadString(instance, "DriverDesc");
  const std::string path = ReadString(instance, "CreateFileName");
  Key data;
  RegOpenKeyExA(instance, "DeviceData", 0, KEY_READ, &data.handle);
  if (data.handle != nullptr && ReadDword(data.handle, "FennoIOType") == kDevIOTypeNetwork) {
    d.io_type = kDevIOTypeNetwork;
    d.name = ReadString(data.handle, "NetworkDeviceID");
    d.address = ReadString(data.handle, "StaticIP") + ":" + ReadString(data.handle, "PortNumber");
  } else {
    d.name = path;
    d.address = path;
  }
  return d;
}

LONG SetString(HKEY key, const char* value, const std::string& text) {
  return RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

LONG SetDword(HKEY key, const char* value, uint32_t v) {
  return RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

}  // namespace

std::vector<Device> ListDevices() {
  std::vector<Device> out;
  Key cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_READ, &cls.handle) != ERROR_SUCCESS) return out;
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(cls.handle, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Key instance;
    if (RegOpenKeyExA(cls.handle, name, 0, KEY_READ, &instance.handle) != ERROR_SUCCESS) continue;
    out.push_back(ReadDevice(instance.handle, name));
  }
  return out;
}

std::optional<Device> FindDevice(const std::string& name) {
  for (const Device& d : ListDevices()) {
    if (name.empty() || strcasecmp(d.description.c_str(), name.c_str()) == 0 ||
        strcasecmp(d.name.c_str(), name.c_str()) == 0)
      return d;
  }
  return std::nullopt;
}

std::optional<std::string> AddDevice(const std::string& name, const std::string& host, uint16_t port,
                                     const std::string& usb_path, std::string& error) {
  for (const Device& d : ListDevices()) {
    if (strcasecmp(d.description.c_str(), name.c_str()) == 0) {
      error = "a device named " + name + " is already added (instance " + d.instance + ")";
      return std::nullopt;
    }
  }
  Key cls;
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cls.handle, nullptr);
  // The next free instance number.
  std::string instance_name;
  for (unsigned n = 0; r == ERROR_SUCCESS && n < 10000; ++n) {
    char candidate[8];
    std::snprintf(candidate, sizeof candidate, "%04u", n);
    Key probe;
    if (RegOpenKeyExA(cls.handle, candidate, 0, KEY_READ, &probe.handle) != ERROR_SUCCESS) {
      instance_name = candidate;
      break;
    }
  }
  Key instance, data;
  if (r == ERROR_SUCCESS && !instance_name.empty())
    r = RegCreateKeyExA(cls.handle, instance_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &instance.handle,
                        nullptr);
  if (r == ERROR_SUCCESS)
    r = RegCreateKeyExA(instance.handle, "DeviceData", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &data.handle, nullptr);
  const bool network = usb_path.empty();
  if (r == ERROR_SUCCESS) r = SetString(instance.handle, "DriverDesc", name);
  if (r == ERROR_SUCCESS) r = SetString(instance.handle, "CreateFileName", network ? name : usb_path);
  if (r == ERROR_SUCCESS) r = SetDword(data.handle, "FennoIOType", network ? kDevIOTypeNetwork : 1);
  if (r == ERROR_SUCCESS) r = SetString(data.handle, "ModelString", "");
  if (network) {
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "NetworkDeviceID", name);
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "StaticIP", host);
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "PortNumber", std::to_string(port));
  }
  if (r != ERROR_SUCCESS || instance_name.empty()) {
    error = "cannot write the device to the registry (Win32 error " + std::to_string(r) + ")";
    return std::nullopt;
  }
  return instance_name;
}
