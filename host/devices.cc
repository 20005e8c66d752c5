/*
 * Keeps the list of scanners in the machine's registry hive, one subkey of the class key per
 * device with a "DeviceData" key below it. Listing turns those keys into Device records, and
 * finding and adding both start from that listing. Adding writes the same values that the listing
 * later reads, so a value renamed on one side must be renamed on the other. Removing relies on the
 * instance name the listing stored. A registry failure is turned into one sentence naming the hive
 * file.
 */
#include "devices.h"

#include "named_table.h"

#include "platform/registry.h"
#include "platform/setting_report.h"
#include "scanlink/interfaces.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Listing, adding and removing all work under this key; a device's `instance` is the name of a
// subkey here.
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr uint16_t kDefaultBootstrapPort = 9500;

// Closes its handle at the end of the scope, on early returns too. The open calls write straight
// into `handle`, so a Key is used for one open only, and must not be copied, or the same handle
// would be closed twice.
struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

// Returns an empty string when the value is missing, is not REG_SZ or is longer than 260 bytes, so
// callers cannot tell these from a stored empty text. The buffer's last byte is never offered to
// the query, which keeps the result terminated even if the stored text has no final zero.
std::string ReadString(HKEY key, const char* value) {
  char buffer[261] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return buffer;
}

// Gives no value for a missing entry or one of another type, so a stored 0 stays distinct from
// nothing stored.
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
  // The handle is tested below instead of the result: if it is still null, the instance is read as
  // a device reached by path.
  RegOpenKeyExA(instance, "DeviceData", 0, KEY_READ, &data.handle);
  // An empty optional compares unequal to the constant, so a missing "FennoIOType" also leads to
  // the path branch.
  if (data.handle != nullptr && ReadDword(data.handle, "FennoIOType") == kDevIOTypeNetwork) {
    d.io_type = kDevIOTypeNetwork;
    d.name = ReadString(data.handle, "NetworkDeviceID");
    d.host = ReadString(data.handle, "StaticIP");
    // The stored "PortNumber" is the installer's; the component dials the bootstrap port.
    d.address = d.host + ":" + std::to_string(BootstrapPort());
  } else {
    d.name = path;
    d.host = d.address = path;
  }
  return d;
}

// The size counts the terminating zero, which REG_SZ data is expected to include.
LONG SetString(HKEY key, const char* value, const std::string& text) {
  return RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

LONG SetDword(HKEY key, const char* value, uint32_t v) {
  return RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Why the machine's hive could not be read or written, naming its file.
std::string HiveError(const char* doing, LONG error) {
  static constexpr Named kReasons[] = {
      {ERROR_ACCESS_DENIED, "access denied"},
      {ERROR_BADDB, "not a registry hive file"},
      {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
      {ERROR_PATH_NOT_FOUND, "no registry folder"},
      {ERROR_INVALID_PARAMETER, "invalid parameter"},
  };
  // A code outside the table is shown by its number: 259 becomes "Win32 error 259".
  const char* reason = Find(kReasons, uint32_t(error));
  const std::string why = reason != nullptr ? reason : "Win32 error " + std::to_string(error);
  const std::string file = platform::RegistryHiveFile(HKEY_LOCAL_MACHINE);
  return std::string("cannot ") + doing + " the registry hive " + (file.empty() ? "HKLM.reg" : file) + " (" + why + ")";
}

bool SameName(const Device& d, const std::string& name) {
  return strcasecmp(d.description.c_str(), name.c_str()) == 0 || strcasecmp(d.name.c_str(), name.c_str()) == 0;
}

}  // namespace

uint16_t BootstrapPort() {
  // Read as the component reads it, so that what is listed is what it dials.
  const char* named = std::getenv("SCANLINK_BOOTSTRAP_PORT");
  // Unset and empty both mean the default and are not reported; other unusable text is reported
  // below.
  if (named == nullptr || *named == '\0') return kDefaultBootstrapPort;
  const size_t length = std::strlen(named);
  // Text that is not one to five plain digits becomes 0, which the range check then refuses. The
  // length limit keeps the number at 99999 or less, so the conversion cannot overflow. "9500" is
  // taken, "+9500" turns into 0, and "70000" is converted but is over 65535.
  const unsigned long port =
      length <= 5 && std::strspn(named, "0123456789") == length ? std::strtoul(named, nullptr, 10) : 0;
  if (port >= 1 && port <= 65535) return static_cast<uint16_t>(port);
  platform::ReportUnusableSetting("SCANLINK_BOOTSTRAP_PORT", named, "not a port from 1 to 65535");
  return kDefaultBootstrapPort;
}

std::vector<Device> ListDevices(std::string& error) {
  error.clear();
  std::vector<Device> out;
  Key cls;
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_READ, &cls.handle);
  if (opened != ERROR_SUCCESS) {
    // A hive without the key has no devices; one that cannot be read is said so.
    if (opened != ERROR_FILE_NOT_FOUND) error = HiveError("read", opened);
    return out;
  }
  for (DWORD index = 0;; ++index) {
    char name[64];
    // Set again on each pass, because the call replaces the buffer size with the length of the
    // name it returned.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(cls.handle, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    Key instance;
    // A subkey that cannot be opened is left out, and the listing goes on with the next.
    if (RegOpenKeyExA(cls.handle, name, 0, KEY_READ, &instance.handle) != ERROR_SUCCESS) continue;
    out.push_back(ReadDevice(instance.handle, name));
  }
  return out;
}

// Drops the reason, so an unreadable hive looks the same as a hive with no devices.
std::vector<Device> ListDevices() {
  std::string ignored;
  return ListDevices(ignored);
}

std::optional<Device> FindDevice(const std::string& name, std::string& error) {
  error.clear();
  // Nothing found with an empty `error` means no device matched; a filled `error` means the hive
  // could not be read.
  for (const Device& d : ListDevices(error))
    if (name.empty() || SameName(d, name)) return d;
  return std::nullopt;
}

std::optional<Device> FindDevice(const std::string& name) {
  std::string ignored;
  return FindDevice(name, ignored);
}

std::optional<std::string> AddDevice(const std::string& name, const std::string& host, uint16_t port,
                                     const std::string& usb_path, std::string& error) {
  std::string unreadable;
  const std::vector<Device> devices = ListDevices(unreadable);
  // This has to stop the call: an unreadable hive yields an empty list, which would pass the
  // duplicate check below.
  if (!unreadable.empty()) {
    error = unreadable;
    return std::nullopt;
  }
  for (const Device& d : devices) {
    // Case is ignored, so "office" is refused when "Office" is already there.
    if (strcasecmp(d.description.c_str(), name.c_str()) == 0) {
      error = "a device named " + name + " is already added (instance " + d.instance + ")";
      return std::nullopt;
    }
  }
  Key cls;
  // Creates the class key when it is absent, so the first device can be added to an empty hive.
  LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cls.handle, nullptr);
  // The next free instance number.
  std::string instance_name;
  // A number counts as free when its key does not open, and gaps are filled first: with 0000 and
  // 0002 present the new instance is 0001.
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
  // Each write runs only while `r` is still ERROR_SUCCESS, so the first error survives to the
  // message at the end.
  if (r == ERROR_SUCCESS) r = SetString(instance.handle, "DriverDesc", name);
  // ReadDevice uses this value as the path of a device that is not a network one; for a network
  // device it takes the name from "NetworkDeviceID" instead.
  if (r == ERROR_SUCCESS) r = SetString(instance.handle, "CreateFileName", network ? name : usb_path);
  if (r == ERROR_SUCCESS) r = SetDword(data.handle, "FennoIOType", network ? kDevIOTypeNetwork : 1);
  if (r == ERROR_SUCCESS) r = SetString(data.handle, "ModelString", "");
  if (network) {
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "NetworkDeviceID", name);
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "StaticIP", host);
    if (r == ERROR_SUCCESS) r = SetString(data.handle, "PortNumber", std::to_string(port));
  }
  if (r != ERROR_SUCCESS || instance_name.empty()) {
    error = HiveError("write", r == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : r);
    return std::nullopt;
  }
  return instance_name;
}

bool RemoveDevice(const Device& device, std::string& error) {
  Key cls;
  LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_ALL_ACCESS, &cls.handle);
  // Deletes the whole subtree, since the instance has "DeviceData" below it.
  if (r == ERROR_SUCCESS) r = RegDeleteTreeA(cls.handle, device.instance.c_str());
  if (r == ERROR_SUCCESS) return true;
  error = HiveError("write", r);
  return false;
}
