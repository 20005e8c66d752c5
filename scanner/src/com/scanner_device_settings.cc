// The device's settings, looked up at the first open of a session in the
// imaging class key: which instance is the device, its switches, and the
// address the device client connects to.
#include "com/scanner.h"
#include "com/wide_string.h"
#include "device/device_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTextSize = 260;

}  // namespace

// Walks the instances under the imaging class key and stops at the first match, so enumeration
// order decides between several candidates. Everything that depends on the device, its key,
// switches and address, is read only after the match; a lookup that finds nothing leaves this
// object's earlier settings in place.
HRESULT CScanner::GetDIScanDeviceSettings(const char* wanted, std::string& address, std::string& instance_key) {
  CLog* log = log_.get();
  const char* name = wanted != nullptr ? wanted : "";
  address.clear();
  LogPrintf(log, kLogGeneral, "GetDIScannerDeviceSettings -  CreateFileName %s", name);
  HKEY class_key = nullptr;
  LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImagingClassPath, 0, KEY_READ, &class_key);
  if (error != ERROR_SUCCESS) {
    LogPrintf(log, kLogError, "GetDIScannerDeviceSettings -  SetupDiOpenClassRegKey  KEY_READ problem %d 0x%X",
              static_cast<int>(error), static_cast<unsigned>(error));
    // S_FALSE passes SUCCEEDED(), so a caller has to compare with S_OK to learn whether a device
    // was found.
    return S_FALSE;
  }

  HRESULT found = S_FALSE;
  char instance[kTextSize];
  for (DWORD index = 0;; ++index) {
    // RegEnumKeyExA overwrites the length with that of the name it returns, so it is set again on
    // each pass. Left at 4 after "0000", it would be too small for "0001" and its terminator, and
    // the enumeration would end early.
    DWORD length = sizeof(instance);
    // Any error ends the search, not just the end of the list; found is then still S_FALSE.
    if (RegEnumKeyExA(class_key, index, instance, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string data_path = std::string(instance) + "\\DeviceData";
    // Declared and zeroed inside the loop, so that text from one instance is not carried into the
    // comparison for the next.
    char registered[kTextSize] = {};
    uint32_t io_type = 0;
    const bool typed = ReadRegistryDword(class_key, data_path.c_str(), "FennoIOType", &io_type);
    // Type 5 selects the network path: the name to compare is then NetworkDeviceID in the
    // DeviceData subkey, not CreateFileName in the instance key itself, and the address is built
    // by NetworkAddress. An instance without FennoIOType is handled as a local one.
    const bool network = typed && io_type == 5;
    if (!typed) {
      ReadRegistryString(class_key, instance, "CreateFileName", registered, sizeof(registered));
      LogPrintf(log, kLogDetail, "idx %u  registry CreateFilename %s desired deviceName is %s", index, registered, name);
    } else if (network) {
      ReadRegistryString(class_key, data_path.c_str(), "NetworkDeviceID", registered, sizeof(registered));
      LogPrintf(log, kLogDetail, "GetDIScanDeviceSettings: idx %u - registry %s is %s, desired deviceName is %s", index,
                "NetworkDeviceID", registered, name);
    } else {
      ReadRegistryString(class_key, instance, "CreateFileName", registered, sizeof(registered));
      LogPrintf(log, kLogDetail, "GetDIScanDeviceSettings: idx %u  registry CreateFilename %s desired deviceName is %s", index,
                registered, name);
    }
    if (!StartsWithIgnoringCase(registered, name)) {
      LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings:Not a Match  idx %u  Reg CreateFileName  %s  desired device is %s",
                index, registered, name);
      continue;
    }

    // At most four characters are kept: "0003" stays whole, "00031" becomes "0003" and "12" stays
    // "12". The minimum keeps assign from reading past the end of a shorter name.
    instance_key.assign(instance, std::min<size_t>(4, std::strlen(instance)));
    // The lock covers only the copy into the member, which other threads may share; its five bytes
    // hold the four characters and the terminator.
    object_lock_.Enter();
    std::snprintf(device_instance_key_, sizeof(device_instance_key_), "%s", instance_key.c_str());
    object_lock_.Leave();
    char friendly[kTextSize] = {};
    ReadRegistryString(class_key, instance, "DriverDesc", friendly, sizeof(friendly));
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: Match  idx %u  Reg Port  %s  CreateFileName %s Friendlyname %s", index,
              registered, name, friendly);
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: DeviceDataPath %s", data_path.c_str());
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: ImgLog, is Image Logging activated?");
    ReadSwitches(class_key, data_path);

    char model[kTextSize] = {};
    ReadRegistryString(class_key, data_path.c_str(), "ModelString", model, sizeof(model));
    if (!network) {
      // A local device is opened under the name the caller asked for, not under the registered
      // text it was matched with.
      address = name;
      LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: pszCreateFileName2: %s", address.c_str());
    } else {
      address = NetworkAddress(class_key, instance, data_path, model, name);
    }
    // S_OK says that an instance was found, not that its address is usable: NetworkAddress can
    // return an empty string.
    found = S_OK;
    break;
  }
  RegCloseKey(class_key);
  return found;
}

// Each value found in the registry replaces its field. A missing one leaves the field as it was,
// which is 0 on a new object or whatever an earlier open stored, and the log prints that kept
// value.
void CScanner::ReadSwitches(HKEY class_key, const std::string& data_path) {
  CLog* log = log_.get();
  const char* path = data_path.c_str();
  uint32_t value = 0;
  if (ReadRegistryDword(class_key, path, "ImgLog", &value)) {
    settings_.ImgLog = value;
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings:  Image Logging found ImgLog %u (1=on, 0 off)", value);
  } else {
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: ImgLog %u, Image Logging not found.", settings_.ImgLog.load());
  }
  char text[kTextSize] = {};
  // The class id and the model are read here for the log alone; the caller reads ModelString again
  // for the address.
  if (ReadRegistryString(class_key, path, "FennoCLSID", text, sizeof(text)))
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: CLSID of Fenno driver is %s", text);
  else
    LogPrintf(log, kLogError, " GetDIScanDeviceSettings:Problem: CLSID of Fenno driver not found");
  if (ReadRegistryString(class_key, path, "ModelString", text, sizeof(text)))
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: Model is %s", text);
  else
    LogPrintf(log, kLogError, " GetDIScanDeviceSettings:Problem: Model of Fenno driver not found");

  // {value, field, found line and level, missing line and level}
  struct Switch {
    const char* name;
    // A pointer to the atomic itself, so that one loop can store into any of the settings.
    std::atomic<uint32_t>* field;
    const char* found;
    uint32_t found_level;
    const char* missing;
    uint32_t missing_level;
  };
  // Each text in the table is used as a format with one unsigned argument, so a new entry needs
  // exactly one %u in both its found and its missing line.
  const Switch switches[] = {
      {"MaskADF", &settings_.MaskADF, " GetDIScanDeviceSettings:m_wMaskADF is %u", 8,
       " GetDIScanDeviceSettings:m_wMaskADF not found, set to %u", 8},
      {"SkipPassThruPipe", &settings_.SkipPassThruPipe, "GetDIScanDeviceSettings:SkipPassThruPipe is %u", kLogGeneral,
       "GetDIScannDeviceSettings:SkipPassThruPipe not found, set to %u", kLogGeneral},
      {"ScrollCap0", &settings_.ScrollCap0, "GetDIScanDeviceSettings:ScrollCap0 is %u", 8,
       "GetDIScanDeviceSettings:ScrollCap0 not found, set to %u", 8},
      {"DeviceBW", &settings_.DeviceBW, "GetDIScanDeviceSettings:DeviceBW is %u", kLogGeneral,
       "GetDIScanDeviceSettings:DeviceBW not found, set to %u", kLogError},
      {"URS_Counter", &settings_.URS_Counter, " GetDIScanDeviceSettings:URS_Counter is %u", 8,
       " GetDIScanDeviceSettings:URS_Counter not found, set to %u", 8},
  };
  for (const Switch& s : switches) {
    if (ReadRegistryDword(class_key, path, s.name, &value)) {
      *s.field = value;
      LogPrintf(log, s.found_level, s.found, value);
    } else {
      LogPrintf(log, s.missing_level, s.missing, s.field->load());
    }
  }
}

// Builds the address in three steps: get the host through GetNetworkPortID, read the port number,
// then check both before joining them. A failure in any of these steps clears usable and falls
// back to the wanted name; only a settings key that cannot be opened gives an empty result.
std::string CScanner::NetworkAddress(HKEY class_key, const char* instance, const std::string& data_path,
                                     const char* model, const char* wanted) {
  CLog* log = log_.get();
  HKEY settings = nullptr;
  std::string settings_path;
  if (OpenSettingsKey(log, class_key, instance, &settings, &settings_path) != ERROR_SUCCESS) return {};
  char instance_key[5] = {};
  // Cut to four characters like the key kept by GetDIScanDeviceSettings. Instance "0003" with
  // model "M1" gives a user key ending in "0003_M1".
  std::snprintf(instance_key, sizeof(instance_key), "%s", instance);
  // These places start at a root key, so the class path is put in front of data_path, which is
  // relative to class_key.
  const RegistryPlace device{HKEY_LOCAL_MACHINE, std::string(kImagingClassPath) + "\\" + data_path};
  const RegistryPlace user{HKEY_CURRENT_USER, settings_path + "\\" + instance_key + "_" + model};
  char port[kTextSize] = {};
  HRESULT r = GetNetworkPortID(log, device, user, port, sizeof(port));
  // An explicit list instead of SUCCEEDED(r): a success code that is not named here still makes
  // the address unusable.
  bool usable = r == S_OK || r == kAddressNotWrittenBack || r == S_REDISCOVERED || r == S_DNS_ASSUMED ||
                r == S_STATIC_IP_ASSUMED;
  if (r == S_REDISCOVERED) LogPrintf(log, kLogDetail, " GetDIScanDeviceSettings:S_REDISCOVERED - %s", port);
  if (!usable) {
    if (r == E_REDISCOVERY_MUTEX_FAIL || r == E_REDISCOVERY_MUTEX_FAIL2)
      LogPrintf(log, kLogGeneral, " GetDIScanDeviceSettings:REDISCOVERY PROBLEM: E_REDISCOVERY_MUTEX_FAIL");
    else if (r == E_DEVICE_NOT_FOUND)
      LogPrintf(log, kLogGeneral, " GetDIScanDeviceSettings:REDISCOVERY PROBLEM: E_DEVICE_NOT_FOUND");
    else if (r == E_NO_NETWORK_DATA)
      LogPrintf(log, kLogGeneral, " GetDIScanDeviceSettings:REDISCOVERY PROBLEM: E_NO_NETWORK_DATA");
    else
      LogPrintf(log, kLogGeneral, " GetDIScanDeviceSettings:REDISCOVERY PROBLEM: Unknown error - %s: %s", "PortID", port);
  }
  // Room for seven characters and the terminator; the largest TCP port, 65535, needs five.
  char port_number[8] = {};
  if (SUCCEEDED(GetRegistryData(log, device, "PortNumber", port_number, sizeof(port_number)))) {
    LogPrintf(log, kLogDetail, " GetDIScanDeviceSettings:%s is %s", "PortNumber", port_number);
  } else {
    LogPrintf(log, kLogDetail, " GetDIScanDeviceSettings:Port Number: %s not found", "PortNumber");
    // There is no default port, so a host without a port number is not used either.
    usable = false;
  }
  // Texts from the registry or the store go into the address only when they
  // cannot change its form.
  if (usable && (!IsUsableHost(port) || !IsUsablePort(port_number))) {
    LogPrintf(log, kLogError, "GetDIScanDeviceSettings: address %s port %s refused", port, port_number);
    usable = false;
  }
  std::string address;
  if (usable) {
    // Large enough for the longest case: 259 characters of host, 7 of port and 12 of fixed text
    // come to 278. Host "scan1" and port "1234" give \name:scan1\port:1234.
    char text[2 * kTextSize];
    std::snprintf(text, sizeof(text), "\\%s:%s\\%s:%s", "name", port, "port", port_number);
    address = text;
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: After Rediscovery: pszCreateFileName2: %s", address.c_str());
  } else {
    // The caller still gets something to connect to, namely the name it passed in.
    address = wanted;
    LogPrintf(log, kLogGeneral, "GetDIScanDeviceSettings: REDISCOVERY FAILED; original address was: pszCreateFileName2: %s",
              address.c_str());
  }
  RegCloseKey(settings);
  return address;
}
